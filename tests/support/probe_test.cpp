// The game preparation probe: NIDs, the memory image with its relocation records, the libc
// evidence, boot.bin, the report, whole runs on built and real homebrew dumps, and the command
// line, with every failure message of the tool's own checks.
#include "support/probe.hpp"
#include "support/sfo.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/dump.hpp"
#include "fixtures/errors.hpp"
#include "fixtures/probe_writer.hpp"
#include "fixtures/self_writer.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/binary.hpp"
#include "support/digest.hpp"
#include "support/errors.hpp"
#include "support/self.hpp"

namespace trvs::prepare {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test::DynamicEntry;
using test::format_error;
using test::LibcFunction;
using test::ProbeDump;
using test::ProbeEboot;
using test::ProbeLibc;
using test::ProbeRela;
using test::ProbeSymbol;
using test::read_bytes;
using test::TempDir;
using test::TestElf;
using test::TestSegment;
using test::write_bytes;

// The eight bytes of a number, lowest first, as the image and boot.bin hold it: le64(0x1236) is 36
// 12 followed by six zero bytes. Negative values arrive in two's complement, so -8 becomes f8
// followed by seven ff bytes.
std::string le64(std::uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

std::uint64_t u64_at(const std::string& data, std::size_t at) { return read_u64(data, static_cast<std::int64_t>(at)); }

// The form used in the tool's messages and report, such as "0x10". The value passes through a
// signed type, so this is meant for values below 2^63.
std::string hex(std::uint64_t v) { return hex_text(static_cast<std::int64_t>(v)); }

// The IoError message of `f` ("" when it throws none).
template <class F>
std::string io_error(F&& f) {
  // Another exception type passes through and fails the test. An IoError with an empty text would
  // look the same as no error, so callers ask for a result other than "".
  try {
    f();
  } catch (const IoError& e) {
    return e.what();
  }
  return "";
}

// Keeps the order in which the object lists its keys. Tests compare this vector where that order
// is part of the result, which a lookup by key would not show.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// A relocation record in a form that can be compared and printed. Kind 0 holds a finished value
// with the addend already added in. Kinds 1 to 4 hold an import number in value: 1 for an imported
// function, untyped symbol or thread-local, 2 for an imported object plus an addend, 3 and 4 for
// thread-local relocations of type 16 and 17, the last with its addend.
struct Record {
  std::uint64_t target;
  std::uint64_t kind;
  std::int64_t value;
  std::int64_t addend;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{" << hex(r.target) << ", " << r.kind << ", " << r.value << ", " << r.addend << "}";
}

std::vector<Record> records(const ProbeImage& p) {
  std::vector<Record> out;
  for (const auto& r : p.relocations) out.push_back({r.target, r.kind, r.value, r.addend});
  return out;
}

// parse_self gets no file name here. Errors of build_probe_image carry none in either case, so the
// messages expected from it have no prefix.
ProbeImage probe_of(const std::string& eboot) { return build_probe_image(parse_self(eboot)); }

// =============================================================================================
// NIDs and the known names

TEST(Nid, MatchesThePublishedValues) {
  // Import tables name functions by these values, so one wrong character would leave a function
  // unrecognised. Similar names get unrelated NIDs: _exit is 6Z83sYWFlA8 and exit is uMei1W9uyNo.
  EXPECT_EQ(nid("_init_env"), "bzQExy189ZI");
  EXPECT_EQ(nid("__cxa_atexit"), "tsvEmnenz48");
  EXPECT_EQ(nid("_exit"), "6Z83sYWFlA8");
  EXPECT_EQ(nid("__stack_chk_fail"), "Ou3iL1abvng");
  EXPECT_EQ(nid("sceKernelLoadStartModule"), "wzvqT4UqKX8");
  // From the mangled name; "+" stays and "/" becomes "-".
  EXPECT_EQ(nid("_ZNSt8ios_base4InitC1Ev"), "sqWytnhYdEg");
  EXPECT_EQ(nid("malloc"), "gQX+4GDQjpM");
  EXPECT_EQ(nid("printf"), "hcuQgD53UxM");
  EXPECT_EQ(nid("__stack_chk_guard"), "f7uOxY9mM1U");
  // The fixtures spell these two NIDs as constants for the symbols they build. If they drifted
  // from nid(), the libc tests would build symbols that libc_evidence does not look for.
  EXPECT_EQ(std::string(test::INIT_ENV_NID), nid("_init_env"));
  EXPECT_EQ(std::string(test::IOS_BASE_INIT_NID), nid("_ZNSt8ios_base4InitC1Ev"));
}

TEST(Nid, HasElevenCharactersOfTheBase64AlphabetWithDash) {
  for (const auto& name : KNOWN_NAMES) {
    const std::string n = nid(name);
    ASSERT_EQ(n.size(), 11u) << name;
    // isalnum needs a value in the range of unsigned char; a negative plain char would be
    // undefined behaviour. Plus and dash are the two characters beyond letters and digits, and a
    // slash must not appear.
    for (char c : n)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-') << name << " " << n;
  }
}

TEST(Nid, KnownNamesAreFiftySevenDistinctNames) {
  const std::vector<std::string> expected = {
      "_init_env", "atexit", "exit", "_exit", "__cxa_atexit", "__cxa_finalize", "__cxa_guard_acquire",
      "__cxa_guard_release", "__cxa_guard_abort", "__stack_chk_guard", "__stack_chk_fail", "malloc", "free",
      "memcpy", "memmove", "memset", "memcmp", "strlen", "printf", "_ZNSt8ios_base4InitC1Ev",
      "sceKernelLoadStartModule", "sceVideoOutOpen", "sceKernelCreateSema", "sceKernelWaitSema",
      "sceKernelPollSema", "sceKernelSignalSema", "sceKernelCancelSema", "sceKernelDeleteSema",
      "sceAppContentInitialize", "sceAppContentAppParamGetInt", "sceAppContentGetAddcontInfoList",
      "pthread_cond_init", "sceSysmoduleLoadModule", "pthread_mutexattr_init", "gettimeofday",
      "scePthreadMutexattrInit", "scePthreadMutexattrSettype", "scePthreadMutexattrDestroy",
      "scePthreadMutexInit", "scePthreadMutexLock", "scePthreadMutexTrylock", "scePthreadMutexUnlock",
      "scePthreadMutexDestroy", "scePthreadRwlockInit", "scePthreadRwlockDestroy", "scePthreadRwlockRdlock",
      "scePthreadRwlockWrlock", "scePthreadRwlockTryrdlock", "scePthreadRwlockTrywrlock",
      "scePthreadRwlockUnlock", "scePthreadRwlockTimedrdlock", "scePthreadRwlockTimedwrlock",
      "sceKernelGetDirectMemorySize", "sceKernelAllocateDirectMemory", "sceKernelMapDirectMemory",
      "sceKernelReleaseDirectMemory", "sceKernelMunmap"};
  ASSERT_EQ(expected.size(), 57u);
  const std::set<std::string> names(KNOWN_NAMES.begin(), KNOWN_NAMES.end());
  EXPECT_EQ(names.size(), 57u);
  EXPECT_EQ(names, std::set<std::string>(expected.begin(), expected.end()));
  // Import hints go from a NID back to its name, so two names with one NID would make a hint
  // ambiguous. 57 different NIDs rule that out for this list.
  std::set<std::string> nids;
  for (const auto& name : KNOWN_NAMES) nids.insert(nid(name));
  EXPECT_EQ(nids.size(), 57u);
}

// =============================================================================================
// build_probe_image

TEST(ProbeImage, LaysOutTheSampleExecutable) {
  const ProbeEboot e = test::sample_eboot();
  // The same executable as a SELF and as a plain ELF must give one and the same image; the
  // expectations do not depend on which container was read.
  for (const std::string& file : {e.self(), e.plain()}) {
    const ProbeImage p = probe_of(file);
    EXPECT_EQ(p.entry, 0x10u);
    ASSERT_EQ(p.memory.size(), 0x5000u);
    EXPECT_EQ(p.memory.substr(0, 0x40), e.code);
    // No segment covers 0x40 to 0x3fff. The image is one block that starts at address 0, so the
    // gap between the segments has to be filled with zeros.
    EXPECT_EQ(p.memory.substr(0x40, 0x4000 - 0x40), std::string(0x4000 - 0x40, '\0'));
    // The data segment: its file bytes, the absolute symbol's value plus addend at 0x4038, zero
    // after its file bytes up to its memory size. Other relocations change nothing.
    EXPECT_EQ(p.memory.substr(0x4000, 0x38), e.data.substr(0, 0x38));
    EXPECT_EQ(p.memory.substr(0x4038, 8), le64(0x1236));
    EXPECT_EQ(p.memory.substr(0x4040, 0x40), e.data.substr(0x40));
    EXPECT_EQ(p.memory.substr(0x4080), std::string(0x5000 - 0x4080, '\0'));

    // The data segment is a RELRO segment, not a plain loadable one, and is listed all the same.
    // Flags are the ELF permission bits: 5 is read and execute, 6 is read and write.
    ASSERT_EQ(p.loads.size(), 2u);
    EXPECT_EQ(p.loads[0].vaddr, 0u);
    EXPECT_EQ(p.loads[0].memsz, 0x40u);
    EXPECT_EQ(p.loads[0].flags, 5u);
    EXPECT_EQ(p.loads[1].vaddr, 0x4000u);
    EXPECT_EQ(p.loads[1].memsz, 0x1000u);
    EXPECT_EQ(p.loads[1].flags, 6u);

    // Imports: PLT first (printf, _init_env, unknown), then the relocation table
    // (__stack_chk_guard, the thread-local); printf referred to again keeps number 0.
    EXPECT_EQ(p.imports, (std::vector<std::string>{"hcuQgD53UxM#C#C", "bzQExy189ZI#C#C", "unknownNid0#C#C",
                                                   "f7uOxY9mM1U#C#C", "tlsVariable#C#C"}));
    // Ten records for eleven relocations: the absolute symbol at 0x4038 was settled in the image
    // and leaves none. The first three come from the PLT. At 0x4028 printf appears again with its
    // first number, 0, and at 0x4018 kind 0 holds the addend 0x30 itself.
    EXPECT_EQ(records(p), (std::vector<Record>{{0x4000, 1, 0, 0},
                                               {0x4008, 1, 1, 0},
                                               {0x4010, 1, 2, 0},
                                               {0x4018, 0, 0x30, 0},
                                               {0x4020, 2, 3, 16},
                                               {0x4028, 1, 0, 0},
                                               {0x4030, 0, 0x24, 0},
                                               {0x4040, 3, 4, 0},
                                               {0x4048, 4, 4, 8},
                                               {0x4050, 2, 3, 4095}}));
    EXPECT_EQ(p.needed, (std::vector<std::string>{"libkernel.prx", "libc.prx"}));
    using Count = std::pair<std::uint32_t, std::uint64_t>;
    // Pairs of type and count in the order a type is first met, PLT first: three PLT entries and a
    // later one of type 7 make 4. The sum 4 + 1 + 3 + 1 + 1 + 1 is the total of 11, which includes
    // the relocation without a record.
    EXPECT_EQ(p.relocation_counts, (std::vector<Count>{{7, 4}, {8, 1}, {1, 3}, {6, 1}, {16, 1}, {17, 1}}));
    EXPECT_EQ(p.relocation_total, 11u);
  }
}

TEST(ProbeImage, RelocationKindsWithTheirValueAndAddendFields) {
  // One relocation against one symbol, and the single record it must produce. A section other than
  // 0 makes the symbol defined; the symbols given without one are imported.
  struct Case {
    const char* what;
    ProbeSymbol symbol;
    ProbeRela rela;  // symbol index 1
    Record record;   // target 0x4000
  };
  // Defined symbols fold the addend into the value: 0x100 + 8 = 0x108 and 0x100 - 0x10 = 0xf0.
  // Type 8 ignores the symbol, so index 1 and index 0 both work and the addend becomes the value.
  // For an import under types 1, 6 and 7 the symbol's type decides between kind 1 and kind 2,
  // while types 16 and 17 lead to kinds 3 and 4. 4095 is the largest addend accepted for an
  // imported object.
  const Case cases[] = {
      {"type 8: the addend", {.name = "unused"}, {0x4000, 8, 1, -5}, {0x4000, 0, -5, 0}},
      {"type 8 large addend", {.name = "unused"}, {0x4000, 8, 0, 0x7ffffffffff0}, {0x4000, 0, 0x7ffffffffff0, 0}},
      {"type 1 defined", {.name = "d", .type = 2, .section = 3, .value = 0x100}, {0x4000, 1, 1, 8}, {0x4000, 0, 0x108, 0}},
      {"type 6 defined object", {.name = "d", .type = 1, .section = 3, .value = 0x100}, {0x4000, 6, 1, 0},
       {0x4000, 0, 0x100, 0}},
      {"type 7 defined, negative addend", {.name = "d", .type = 2, .section = 3, .value = 0x100}, {0x4000, 7, 1, -0x10},
       {0x4000, 0, 0xf0, 0}},
      {"type 1 imported function", {.name = "f#A#B", .type = 2}, {0x4000, 1, 1, 0}, {0x4000, 1, 0, 0}},
      {"type 6 imported untyped", {.name = "n#A#B", .type = 0}, {0x4000, 6, 1, 0}, {0x4000, 1, 0, 0}},
      {"type 7 imported thread-local", {.name = "t#A#B", .type = 6}, {0x4000, 7, 1, 0}, {0x4000, 1, 0, 0}},
      {"type 1 imported object, addend 16", {.name = "o#A#B", .type = 1}, {0x4000, 1, 1, 16}, {0x4000, 2, 0, 16}},
      {"type 6 imported object, addend 0", {.name = "o#A#B", .type = 1}, {0x4000, 6, 1, 0}, {0x4000, 2, 0, 0}},
      {"type 7 imported object, addend 4095", {.name = "o#A#B", .type = 1}, {0x4000, 7, 1, 4095},
       {0x4000, 2, 0, 4095}},
      {"type 16 imported thread-local", {.name = "t#A#B", .type = 6}, {0x4000, 16, 1, 0}, {0x4000, 3, 0, 0}},
      {"type 17 imported thread-local", {.name = "t#A#B", .type = 6}, {0x4000, 17, 1, 0x40}, {0x4000, 4, 0, 0x40}},
      {"type 17 negative addend", {.name = "t#A#B", .type = 6}, {0x4000, 17, 1, -8}, {0x4000, 4, 0, -8}},
  };
  for (const auto& c : cases) {
    ProbeEboot e;
    // Index 0 of an ELF symbol table is the null symbol, so the symbol under test has to stand at
    // index 1, where the relocations refer to it.
    e.symbols = {{.name = "", .type = 0, .bind = 0}, c.symbol};
    e.rela = {c.rela};
    const ProbeImage p = probe_of(e.self());
    EXPECT_EQ(records(p), std::vector<Record>{c.record}) << c.what;
    // Kind 0 needs no import, even where type 8 names the undefined symbol "unused": a symbol
    // becomes an import when a relocation makes use of it, not by being in the table.
    EXPECT_EQ(p.imports.size(), c.record.kind == 0 ? 0u : 1u) << c.what;
    EXPECT_EQ(p.relocation_total, 1u) << c.what;
    ASSERT_EQ(p.relocation_counts.size(), 1u) << c.what;
    EXPECT_EQ(p.relocation_counts[0], (std::pair<std::uint32_t, std::uint64_t>{c.rela.type, 1})) << c.what;
    // Records leave the image as the file has it.
    EXPECT_EQ(p.memory.substr(0x4000, 8), e.data.substr(0, 8)) << c.what;
  }
}

TEST(ProbeImage, AbsoluteSymbolsAreWrittenIntoTheImage) {
  ProbeEboot e;
  // An absolute symbol has a value that does not move with the image, so the result is known at
  // once: value plus addend is stored in the image, and neither a record nor an import is made.
  e.symbols = {{.name = "", .type = 0, .bind = 0},
               {.name = "abs", .type = 1, .section = test::SECTION_ABSOLUTE, .value = 0x1122334455667788},
               {.name = "absfn", .type = 2, .section = test::SECTION_ABSOLUTE, .value = 0x10}};
  e.plt = {{0x4008, 7, 2, 0}};
  // The targets cover the file bytes of the data segment, its zero-filled tail at 0x4ff8, and the
  // end of the code, where 0x38 + 8 = 0x40 just fits. The segment's permissions do not matter: the
  // code is not writable and is changed too.
  e.rela = {{0x4000, 1, 1, 0}, {0x4010, 6, 1, 0x10}, {0x4ff8, 1, 2, -0x20}, {0x38, 1, 1, 1}};
  const ProbeImage p = probe_of(e.self());
  EXPECT_TRUE(p.relocations.empty());
  EXPECT_TRUE(p.imports.empty());
  EXPECT_EQ(p.memory.substr(0x4000, 8), le64(0x1122334455667788));
  EXPECT_EQ(p.memory.substr(0x4008, 8), le64(0x10));
  EXPECT_EQ(p.memory.substr(0x4010, 8), le64(0x1122334455667798));
  // The eight bytes after the write at 0x4010 are as the file has them: a write covers exactly 8
  // bytes.
  EXPECT_EQ(p.memory.substr(0x4018, 8), e.data.substr(0x18, 8));
  // A sum below zero is stored in two's complement: 0x10 - 0x20 gives 0xfffffffffffffff0.
  EXPECT_EQ(p.memory.substr(0x4ff8, 8), le64(static_cast<std::uint64_t>(0x10 - 0x20)));  // past the file bytes
  EXPECT_EQ(p.memory.substr(0x38, 8), le64(0x1122334455667789));                        // the code's last 8 bytes
  EXPECT_EQ(p.relocation_total, 5u);
}

TEST(ProbeImage, ImportsAreNumberedPltFirstAndOncePerSymbol) {
  ProbeEboot e;
  e.symbols = {{.name = "", .type = 0, .bind = 0},
               {.name = "relaOnly#A#A", .type = 1},
               {.name = "both#A#A", .type = 2},
               {.name = "pltOnly#A#A", .type = 2},
               {.name = "tls#A#A", .type = 6}};
  // The relocation table names symbol 1 first, but the PLT comes first.
  e.rela = {{0x4020, 1, 1, 0}, {0x4028, 6, 2, 0}, {0x4030, 17, 4, 0}, {0x4038, 16, 4, 0}, {0x4040, 1, 1, 8}};
  // Walking the PLT gives symbol 3 number 0 and symbol 2 number 1; its third entry meets symbol 3
  // again and reuses 0. The relocation table then adds symbol 1 as 2 and symbol 4 as 3, and finds
  // symbol 2 already numbered.
  e.plt = {{0x4000, 7, 3, 0}, {0x4008, 7, 2, 0}, {0x4010, 7, 3, 0}};
  const ProbeImage p = probe_of(e.self());
  EXPECT_EQ(p.imports, (std::vector<std::string>{"pltOnly#A#A", "both#A#A", "relaOnly#A#A", "tls#A#A"}));
  // The value field is the import number, not the symbol index: target 0x4020 refers to symbol 1
  // and holds 2. The two thread-local relocations share number 3 and differ in kind; the two uses
  // of symbol 1 share number 2 and differ in addend.
  EXPECT_EQ(records(p), (std::vector<Record>{{0x4000, 1, 0, 0},
                                             {0x4008, 1, 1, 0},
                                             {0x4010, 1, 0, 0},
                                             {0x4020, 2, 2, 0},
                                             {0x4028, 1, 1, 0},
                                             {0x4030, 4, 3, 0},
                                             {0x4038, 3, 3, 0},
                                             {0x4040, 2, 2, 8}}));
  using Count = std::pair<std::uint32_t, std::uint64_t>;
  // Type 17 stands before 16 because 0x4030 comes before 0x4038 in the table; the list is not
  // sorted by type.
  EXPECT_EQ(p.relocation_counts, (std::vector<Count>{{7, 3}, {1, 2}, {6, 1}, {17, 1}, {16, 1}}));
  EXPECT_EQ(p.relocation_total, 8u);
}

TEST(ProbeImage, NoSymbolsAndNoRelocations) {
  ProbeEboot e;
  // A default ProbeEboot names two modules and has neither symbols nor relocations, so clearing
  // the modules leaves its tables empty. Empty tables are accepted; a missing tag is an error of
  // its own.
  e.needed = {};
  const ProbeImage p = probe_of(e.self());
  EXPECT_TRUE(p.relocations.empty());
  EXPECT_TRUE(p.imports.empty());
  EXPECT_TRUE(p.needed.empty());
  EXPECT_TRUE(p.relocation_counts.empty());
  EXPECT_EQ(p.relocation_total, 0u);
  EXPECT_EQ(p.memory.size(), 0x5000u);
}

TEST(ProbeImage, LoadRecordsInTableOrderAndOnlyLoadedTypes) {
  ProbeEboot e;
  TestElf elf = e.elf();
  // A loadable segment after the tables, and one not loaded (type 0x61000001) that has bytes.
  elf.segments.push_back({.type = 1, .flags = 4, .offset = 0x10000, .vaddr = 0x8000, .memsz = 0x100, .bytes = "late"});
  // 0x4100 lies in the zero-filled tail of the data segment, so bytes copied by mistake would show
  // there; the last check of this test looks for them.
  elf.segments.push_back({.type = 0x61000001, .flags = 4, .offset = 0x10100, .vaddr = 0x4100, .bytes = "NOTLOADED"});
  // A relocation-free RELRO segment first in memory but last in the table.
  elf.segments.push_back({.type = test::PT_RELRO, .flags = 4, .offset = 0x10200, .vaddr = 0x2000, .bytes = "relro"});
  // A later loaded segment over the code: copied after it, in table order.
  elf.segments.push_back({.type = 1, .flags = 5, .offset = 0x10300, .vaddr = 0x8, .bytes = "OVER"});
  const ProbeImage p = build_probe_image(parse_self(test::make_self(elf)));
  // The later segment wins where two overlap: code bytes 0 to 7, the four new bytes at 8 to 11,
  // then code from 12 on. Overlap is not an error.
  EXPECT_EQ(p.memory.substr(0, 0x10), e.code.substr(0, 8) + "OVER" + e.code.substr(12, 4));
  ASSERT_EQ(p.loads.size(), 5u);
  EXPECT_EQ(p.loads[4].vaddr, 8u);
  // Address, memory size and flags in table order, so 0x8000 stands before 0x2000. The last memory
  // size was not given and follows from the five bytes of "relro".
  const std::uint64_t expected[][3] = {{0, 0x40, 5}, {0x4000, 0x1000, 6}, {0x8000, 0x100, 4}, {0x2000, 5, 4}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p.loads[i].vaddr, expected[i][0]) << i;
    EXPECT_EQ(p.loads[i].memsz, expected[i][1]) << i;
    EXPECT_EQ(p.loads[i].flags, expected[i][2]) << i;
  }
  // The highest segment end decides, 0x8000 + 0x100, not the end of the last segment in the table.
  EXPECT_EQ(p.memory.size(), 0x8100u);
  EXPECT_EQ(p.memory.substr(0x8000, 4), "late");
  EXPECT_EQ(p.memory.substr(0x8004), std::string(0xfc, '\0'));
  EXPECT_EQ(p.memory.substr(0x2000, 5), "relro");
  EXPECT_EQ(p.memory.substr(0x4100, 9), std::string(9, '\0'));  // not loaded
}

TEST(ProbeImage, EntryAndTargetsAtTheEdgesOfTheSegments) {
  ProbeEboot e;
  e.entry = 0x4fff;  // the last byte of the last segment
  // Each target needs 8 bytes inside one segment. 0x4ff8 + 8 = 0x5000 and 0x38 + 8 = 0x40 end
  // exactly where a segment ends, and 0x4000 and 0 are where one starts. One byte further, 0x4ff9
  // and 0x39 are refused in the failure table below.
  e.rela = {{0x4ff8, 8, 0, 1}, {0x38, 8, 0, 2}, {0x4000, 8, 0, 3}, {0, 8, 0, 4}};
  const ProbeImage p = probe_of(e.self());
  EXPECT_EQ(p.entry, 0x4fffu);
  EXPECT_EQ(records(p),
            (std::vector<Record>{{0x4ff8, 0, 1, 0}, {0x38, 0, 2, 0}, {0x4000, 0, 3, 0}, {0, 0, 4, 0}}));
  // Address 0 is the first byte of the code and a valid entry; it is not taken as a missing one.
  e.entry = 0;
  EXPECT_EQ(probe_of(e.self()).entry, 0u);
}

TEST(ProbeImage, DynamicTableStopsAtTheEndTagAndLaterEntriesWin) {
  ProbeEboot e = test::sample_eboot();
  const auto l = e.layout();
  // tag_values replaces what the builder would write, so the first string-table offset and
  // symbol-table size are wrong. The right ones follow in extra_entries, ahead of the end tag, and
  // must replace them.
  e.tag_values = {{test::TAG_STRTAB, 0x7777777}, {test::TAG_SYMTABSZ, 5}};
  // NEEDED is the exception to the later entry winning: these entries add up, so the third one
  // repeats libkernel.prx at the end of the list.
  e.extra_entries = {{test::TAG_STRTAB, l.strtab}, {test::TAG_SYMTABSZ, l.symsz}, {test::TAG_NEEDED, l.needed_offsets[0]}};
  // Read by mistake, these would add a fourth module, move the symbol table out of its segment and
  // make the relocation size 1, which is not a multiple of 24.
  e.after_end = {{test::TAG_NEEDED, l.needed_offsets[1]}, {test::TAG_SYMTAB, 0x7777777}, {test::TAG_RELASZ, 1}};
  const ProbeImage p = probe_of(e.self());
  EXPECT_EQ(p.needed, (std::vector<std::string>{"libkernel.prx", "libc.prx", "libkernel.prx"}));
  EXPECT_EQ(p.imports.size(), 5u);
  EXPECT_EQ(p.relocation_total, 11u);

  // A tag only after the end tag counts as missing.
  ProbeEboot late = test::sample_eboot();
  // The builder leaves the tag out of its regular place and writes it, with the right value,
  // behind the end tag. The message is a bare number, a different one for each missing tag.
  late.without_tags = {test::TAG_SYMTAB};
  late.after_end = {{test::TAG_SYMTAB, l.symtab}};
  EXPECT_EQ(format_error([&] { probe_of(late.self()); }), "1627390009");
}

// One broken executable per failure of the tool's own checks.
struct ProbeCase {
  // One row of the table of failures. The change goes either to the builder, before it lays out
  // the tables, or to the finished ELF, where segments can be altered directly.
  const char* name;
  std::function<void(ProbeEboot&)> eboot;
  std::function<void(TestElf&)> elf;  // applied after the builder, may be empty
  std::string message;                // ending in '*': a prefix
};

// Order matters: the tables are laid out in e.elf(), so a change to the builder must come before
// it and a change to the segments after it. The tests for empty functions are needed because
// calling an empty std::function throws.
std::string build(const ProbeCase& c, bool plain) {
  ProbeEboot e = test::sample_eboot();
  if (c.eboot) c.eboot(e);
  TestElf elf = e.elf();
  if (c.elf) c.elf(elf);
  return plain ? elf.plain() : test::make_self(elf);
}

class ProbeImageFailure : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeImageFailure, RefusesWithTheExactMessage) {
  const auto& c = GetParam();
  for (bool plain : {false, true}) {
    const std::string file = build(c, plain);
    // Parsing stays outside the try block: each broken file must still parse, and an error from
    // parse_self fails the row instead of passing as the expected one.
    const SelfImage elf = parse_self(file, "eboot.bin");
    // Some rows expect an empty message, so the text alone could not tell a refusal from a normal
    // return.
    bool thrown = false;
    try {
      build_probe_image(elf);
    } catch (const FormatError& e) {
      thrown = true;
      // A message ending in * is compared as a prefix without the star. It serves the rows that
      // leave the numbers after "out of bounds: " open.
      if (c.message.ends_with('*'))
        EXPECT_TRUE(std::string(e.what()).starts_with(c.message.substr(0, c.message.size() - 1))) << e.what();
      else
        EXPECT_EQ(e.what(), c.message) << (plain ? "plain ELF" : "SELF");
    }
    EXPECT_TRUE(thrown) << (plain ? "plain ELF" : "SELF");
  }
}

// Where the builder puts each table of the sample. The rows below compute bad sizes, offsets and
// expected texts from it, so they follow a change of the sample. Both constants must stay ahead of
// the table: objects at namespace scope in one source file are initialised in order of definition,
// and the rows read them.
const test::DynlibLayout SAMPLE_LAYOUT = test::sample_eboot().layout();
const std::uint64_t SAMPLE_DYNLIB_SIZE = SAMPLE_LAYOUT.data.size();

// Overrides what a tag says, so that the tag and the table it describes disagree.
void set_tag(ProbeEboot& e, std::uint64_t tag, std::uint64_t value) { e.tag_values.push_back({tag, value}); }

// The entry is tested against loaded segments with the end left out: code covers 0 to 0x3f, so
// 0x40 is refused. Data at 0x1ffff800 with 0x1000 bytes ends at 0x20000800, above the 512 MiB of
// 0x20000000. A target is tested before its type, so type 5 at 0x100 is reported as outside.
// Bounds messages read offset+size / available: three PLT entries of 24 bytes give +0x48.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeImageFailure,
    ::testing::Values(
        // Memory image
        ProbeCase{"EntryInTheGap", [](ProbeEboot& e) { e.entry = 0x100; }, {}, "invalid memory image"},
        ProbeCase{"EntryJustPastTheCode", [](ProbeEboot& e) { e.entry = 0x40; }, {}, "invalid memory image"},
        ProbeCase{"EntryAtTheImageEnd", [](ProbeEboot& e) { e.entry = 0x5000; }, {}, "invalid memory image"},
        ProbeCase{"EntryFarOut", [](ProbeEboot& e) { e.entry = ~0ull; }, {}, "invalid memory image"},
        ProbeCase{"EntryInANonLoadedSegment", [](ProbeEboot& e) { e.entry = 0x9000; },
                  [](TestElf& elf) {
                    // 0x9000 is inside this segment, but its type is not a loaded one, so the
                    // address is not part of the image and cannot be the entry.
                    elf.segments.push_back({.type = 0x61000001, .offset = 0x20000, .vaddr = 0x9000, .bytes = "x"});
                  },
                  "invalid memory image"},
        ProbeCase{"ImageAbove512MiB", [](ProbeEboot& e) { e.data_vaddr = 0x20000000 - 0x800; }, {},
                  "invalid memory image"},
        ProbeCase{"ImageEndPast64Bits", [](ProbeEboot& e) { e.data_vaddr = ~0ull - 0x800; }, {},
                  "invalid memory image"},
        ProbeCase{"NoLoadedProgramHeader", {},
                  [](TestElf& elf) {
                    // Both loaded segments have to change type; one left over would still make an
                    // image.
                    elf.segments[0].type = 0x61000001;
                    elf.segments[1].type = 0x61000001;
                  },
                  "invalid memory image"},
        ProbeCase{"CodeFileSizeAboveMemorySize", [](ProbeEboot& e) { e.code_memsz = 0x3f; }, {},
                  "segment file size exceeds memory size"},
        ProbeCase{"RelroFileSizeAboveMemorySize", [](ProbeEboot& e) { e.data_memsz = 0x7f; }, {},
                  "segment file size exceeds memory size"},
        // Dynamic table and dynamic-library data
        ProbeCase{"NoDynamicHeader", {}, [](TestElf& elf) { elf.segments[2].type = 0x61000001; }, ""},
        ProbeCase{"NoDynamicLibraryData", {}, [](TestElf& elf) { elf.segments[3].type = 0x61000002; }, ""},
        ProbeCase{"NoStringTableTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_STRTAB}; }, {}, "1627390005"},
        ProbeCase{"NoStringSizeTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_STRSZ}; }, {}, "1627390007"},
        ProbeCase{"NoSymbolTableTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_SYMTAB}; }, {}, "1627390009"},
        ProbeCase{"NoSymbolSizeTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_SYMTABSZ}; }, {}, "1627390015"},
        ProbeCase{"NoPltTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_JMPREL}; }, {}, "1627389993"},
        ProbeCase{"NoPltSizeTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_PLTRELSZ}; }, {}, "1627389997"},
        ProbeCase{"NoRelaTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_RELA}; }, {}, "1627389999"},
        ProbeCase{"NoRelaSizeTag", [](ProbeEboot& e) { e.without_tags = {test::TAG_RELASZ}; }, {}, "1627390001"},
        ProbeCase{"SymbolTableSizeShort",
                  [](ProbeEboot& e) { set_tag(e, test::TAG_SYMTABSZ, SAMPLE_LAYOUT.symsz - 1); }, {},
                  "bad symbol table size"},
        ProbeCase{"SymbolTableSizeLong",
                  [](ProbeEboot& e) { set_tag(e, test::TAG_SYMTABSZ, SAMPLE_LAYOUT.symsz + 4); }, {},
                  "bad symbol table size"},
        ProbeCase{"PltSizeNotAMultiple", [](ProbeEboot& e) { set_tag(e, test::TAG_PLTRELSZ, 3 * 24 - 1); }, {},
                  "bad relocation table size"},
        ProbeCase{"RelaSizeNotAMultiple", [](ProbeEboot& e) { set_tag(e, test::TAG_RELASZ, 8 * 24 + 1); }, {},
                  "bad relocation table size"},
        ProbeCase{"SymbolNameNotAscii", [](ProbeEboot& e) { e.symbols[4].name = "caf\xC3\xA9"; }, {},
                  "symbol name is not ASCII"},
        ProbeCase{"UnusedSymbolNameNotAscii",
                  [](ProbeEboot& e) { e.symbols.push_back({.name = "\x80", .type = 2}); }, {},
                  "symbol name is not ASCII"},
        ProbeCase{"RelocationSymbolIndexOutside", [](ProbeEboot& e) { e.plt[1].symbol = 8; }, {},
                  "relocation symbol index 8 is outside the symbol table"},
        ProbeCase{"RelaSymbolIndexFarOutside", [](ProbeEboot& e) { e.rela[2].symbol = 0xffffffff; }, {},
                  "relocation symbol index 4294967295 is outside the symbol table"},
        // Relocation targets
        ProbeCase{"Type8SevenBytesBeforeTheEnd", [](ProbeEboot& e) { e.rela[0].target = 0x4ff9; }, {},
                  "relocation outside mapped segments: 0x4ff9"},
        ProbeCase{"TargetInTheGap", [](ProbeEboot& e) { e.plt[0].target = 0x100; }, {},
                  "relocation outside mapped segments: 0x100"},
        ProbeCase{"TargetAcrossTheCodeEnd", [](ProbeEboot& e) { e.rela[3].target = 0x39; }, {},
                  "relocation outside mapped segments: 0x39"},
        ProbeCase{"TargetAcrossTwoAdjacentSegments", [](ProbeEboot& e) { e.rela[3].target = 0x3c; },
                  [](TestElf& elf) {
                    // Ends at 0x48, so bytes 0x3c to 0x43 are mapped, 4 in the code and 4 here.
                    // The target is refused all the same: it has to fit in a single segment.
                    elf.segments.push_back({.type = 1, .flags = 4, .offset = 0x20000, .vaddr = 0x40, .bytes = "adjacent"});
                  },
                  "relocation outside mapped segments: 0x3c"},
        ProbeCase{"TargetPastTheImage", [](ProbeEboot& e) { e.rela[7].target = 0x10000000; }, {},
                  "relocation outside mapped segments: 0x10000000"},
        ProbeCase{"TargetNearTheTopOfTheAddressSpace", [](ProbeEboot& e) { e.rela[1].target = ~0ull - 3; }, {},
                  "relocation outside mapped segments: 0xfffffffffffffffc"},
        ProbeCase{"AbsoluteTargetOutside", [](ProbeEboot& e) { e.rela[4].target = 0x3ffc; }, {},
                  "relocation outside mapped segments: 0x3ffc"},
        ProbeCase{"UnknownTypeOutsideIsOutsideFirst",
                  [](ProbeEboot& e) { e.rela[0] = {0x100, 5, 0, 0}; }, {},
                  "relocation outside mapped segments: 0x100"},
        // Import addends
        ProbeCase{"ImportedFunctionAddend16", [](ProbeEboot& e) { e.rela[2].addend = 16; }, {},
                  "unsupported import addend"},
        ProbeCase{"ImportedFunctionAddendInPlt", [](ProbeEboot& e) { e.plt[2].addend = -1; }, {},
                  "unsupported import addend"},
        ProbeCase{"ImportedThreadLocalType1Addend", [](ProbeEboot& e) { e.rela[2] = {0x4028, 1, 6, 8}; }, {},
                  "unsupported import addend"},
        ProbeCase{"ImportedObjectAddend4096", [](ProbeEboot& e) { e.rela[1].addend = 4096; }, {},
                  "unsupported import addend"},
        ProbeCase{"ImportedObjectNegativeAddend", [](ProbeEboot& e) { e.rela[7].addend = -1; }, {},
                  "unsupported import addend"},
        // Thread-local relocations
        ProbeCase{"Type16WithAddend", [](ProbeEboot& e) { e.rela[5].addend = 8; }, {}, "unsupported TLS relocation"},
        ProbeCase{"Type17AgainstDefined", [](ProbeEboot& e) { e.rela[6].symbol = 4; }, {},
                  "unsupported TLS relocation"},
        ProbeCase{"Type16AgainstDefinedThreadLocal",
                  [](ProbeEboot& e) {
                    // The sample has symbols 0 to 7, so this one gets index 8. It has a section
                    // and so is defined; a thread-local relocation needs an imported thread-local
                    // symbol, and the right symbol type alone is not enough.
                    e.symbols.push_back({.name = "ownTls", .type = 6, .section = 5, .value = 0x10});
                    e.rela[5].symbol = 8;
                  },
                  {}, "unsupported TLS relocation"},
        ProbeCase{"Type17AgainstImportedObject", [](ProbeEboot& e) { e.rela[6].symbol = 3; }, {},
                  "unsupported TLS relocation"},
        ProbeCase{"Type16AgainstImportedFunction", [](ProbeEboot& e) { e.rela[5].symbol = 1; }, {},
                  "unsupported TLS relocation"},
        ProbeCase{"Type16AgainstAbsolute", [](ProbeEboot& e) { e.rela[5].symbol = 5; }, {},
                  "unsupported TLS relocation"},
        // Other types
        ProbeCase{"Type5", [](ProbeEboot& e) { e.rela[0].type = 5; }, {}, "unsupported relocation 5"},
        ProbeCase{"Type0", [](ProbeEboot& e) { e.plt[0].type = 0; }, {}, "unsupported relocation 0"},
        ProbeCase{"Type2", [](ProbeEboot& e) { e.rela[3].type = 2; }, {}, "unsupported relocation 2"},
        ProbeCase{"Type37", [](ProbeEboot& e) { e.rela[7].type = 37; }, {}, "unsupported relocation 37"},
        // Tables and names outside their segment or table
        ProbeCase{"StringTablePastTheSegment",
                  [](ProbeEboot& e) { set_tag(e, test::TAG_STRSZ, SAMPLE_DYNLIB_SIZE + 1); }, {},
                  "out of bounds: 0x0+" + hex(SAMPLE_DYNLIB_SIZE + 1) + " / " + hex(SAMPLE_DYNLIB_SIZE)},
        ProbeCase{"SymbolTablePastTheSegment",
                  [](ProbeEboot& e) { set_tag(e, test::TAG_SYMTAB, SAMPLE_DYNLIB_SIZE - 24); }, {},
                  "out of bounds: " + hex(SAMPLE_DYNLIB_SIZE - 24) + "+" + hex(SAMPLE_LAYOUT.symsz) + " / " +
                      hex(SAMPLE_DYNLIB_SIZE)},
        ProbeCase{"PltPastTheSegment", [](ProbeEboot& e) { set_tag(e, test::TAG_JMPREL, SAMPLE_DYNLIB_SIZE); }, {},
                  "out of bounds: " + hex(SAMPLE_DYNLIB_SIZE) + "+0x48 / " + hex(SAMPLE_DYNLIB_SIZE)},
        ProbeCase{"RelaPastTheSegment",
                  [](ProbeEboot& e) { set_tag(e, test::TAG_RELASZ, SAMPLE_LAYOUT.relasz + 48); }, {},
                  "out of bounds: " + hex(SAMPLE_LAYOUT.rela) + "+" + hex(SAMPLE_LAYOUT.relasz + 48) + " / " +
                      hex(SAMPLE_DYNLIB_SIZE)},
        ProbeCase{"SymbolNameOutsideTheStringTable",
                  [](ProbeEboot& e) { e.symbols[4].name_offset = static_cast<std::uint32_t>(SAMPLE_LAYOUT.strsz); },
                  {}, "out of bounds: *"},
        ProbeCase{"SymbolNameFarOutside", [](ProbeEboot& e) { e.symbols[6].name_offset = 0x7fffffff; }, {},
                  "out of bounds: *"}),
    [](const auto& info) { return std::string(info.param.name); });

// =============================================================================================
// libc evidence

TEST(LibcEvidence, InitEnvThatIsASingleReturn) {
  const ProbeLibc libc = test::probe_libc();
  for (const std::string& data : {libc.self(), libc.plain()}) {
    // Not const, because operator[] on a const Json must not be given a missing key; here a
    // missing one yields null and a failed comparison.
    Json j = libc_evidence(data, "libc.prx");
    EXPECT_EQ(keys(j), (std::vector<std::string>{"sha256", "init_env_is_ret", "symbol", "address", "size", "bytes"}));
    // The hash covers the file as given, container included, so the SELF and the plain ELF differ
    // in it while the remaining values agree.
    EXPECT_EQ(j["sha256"], sha256_hex(data));
    // True means that the symbol's bytes are exactly one c3, the x86-64 near return: calling the
    // function does nothing.
    EXPECT_EQ(j["init_env_is_ret"], true);
    EXPECT_EQ(j["symbol"], "bzQExy189ZI#A#B");
    EXPECT_EQ(j["address"], "0x26");  // 0x20 bytes of INT3, then a 6-byte function
    EXPECT_EQ(j["size"], 1);
    EXPECT_EQ(j["bytes"], "c3");
    ASSERT_TRUE(j["sha256"].is_string());
    EXPECT_EQ(j["sha256"].get<std::string>().size(), 64u);
  }
}

TEST(LibcEvidence, OtherCodeIsNotARet) {
  struct Case {
    std::string code;
    std::uint64_t size;
    const char* bytes;
  };
  // A size of ~0 leaves the size to the builder, which takes the length of the code. The evidence
  // covers as many bytes as the symbol's size says: size 2 takes in the INT3 after the return, and
  // size 0 reads nothing. f3c3 also returns, but the test is for the single byte c3 and not for
  // the effect of the code.
  const Case cases[] = {{"\xF3\xC3", ~0ull, "f3c3"},
                        {"\xC3\xC3", ~0ull, "c3c3"},
                        {"\x90", ~0ull, "90"},
                        {"\xC3\xCC", 2, "c3cc"},
                        {"\xC3", 0, ""}};
  for (const auto& c : cases) {
    ProbeLibc libc = test::probe_libc(c.code);
    // Index 1 is _init_env; index 0 is the function ahead of it.
    libc.functions[1].size = c.size;
    Json j = libc_evidence(libc.self(), "libc.prx");
    EXPECT_EQ(keys(j), (std::vector<std::string>{"sha256", "init_env_is_ret", "symbol", "address", "size", "bytes"}));
    EXPECT_EQ(j["init_env_is_ret"], false) << c.bytes;
    EXPECT_EQ(j["bytes"], c.bytes);
    EXPECT_EQ(j["size"], std::string(c.bytes).size() / 2);
  }
}

TEST(LibcEvidence, NoMatchingInitEnvSymbol) {
  auto only = [](const std::vector<LibcFunction>& functions) {
    ProbeLibc libc;
    libc.functions = functions;
    return libc.self();
  };
  const std::string nidv(test::INIT_ENV_NID);
  // A match needs three things: the NID is the whole text before the first #, the symbol is
  // defined, and its type is 2, a function. Each row that has a function fails in one of these
  // points.
  const std::vector<std::vector<LibcFunction>> variants = {
      {},
      {{.name = "hcuQgD53UxM#A#B", .code = "\xC3"}},
      {{.name = nidv + "x#A#B", .code = "\xC3"}},         // another NID that starts the same
      {{.name = "x" + nidv, .code = "\xC3"}},
      {{.name = nidv + "#A#B", .code = "\xC3", .section = 0, .value = 0x20}},  // imported
      {{.name = nidv + "#A#B", .code = "\xC3", .type = 1}},                    // an object
      {{.name = nidv + "#A#B", .code = "\xC3", .type = 0}},
      {{.name = "_init_env", .code = "\xC3"}},            // the plain name, not its NID
  };
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const std::string data = only(variants[i]);
    Json j = libc_evidence(data, "libc.prx");
    // Without a match the details are absent, not empty or null, and init_env_is_ret is still
    // there as false. A libc without the function is a normal result, not an error.
    EXPECT_EQ(j, (Json{{"sha256", sha256_hex(data)}, {"init_env_is_ret", false}})) << i;
    EXPECT_EQ(keys(j), (std::vector<std::string>{"sha256", "init_env_is_ret"})) << i;
  }
}

TEST(LibcEvidence, NidWithoutSuffixAndAnyFields) {
  // The text after the # has no say in the match; it is copied unchanged into symbol.
  for (const std::string& suffix : {""s, "#"s, "#A"s, "#A#B#C"s}) {
    ProbeLibc libc;
    libc.functions = {{.name = std::string(test::INIT_ENV_NID) + suffix, .code = "\xC3"}};
    Json j = libc_evidence(libc.plain(), "libc.prx");
    EXPECT_EQ(j["init_env_is_ret"], true) << suffix;
    EXPECT_EQ(j["symbol"], std::string(test::INIT_ENV_NID) + suffix);
    EXPECT_EQ(j["address"], "0x20");
  }
}

TEST(LibcEvidence, IosBaseInitObject) {
  const std::string ios_code = "\x55\x48\x89\xE5\xE8\x00\x00\x00\x00\x5D\xC3";
  // Three functions in a row: 6 bytes at 0x20, one byte at 0x26, and the constructor at 0x27.
  const ProbeLibc libc = test::probe_libc("\xC3", ios_code);
  Json j = libc_evidence(libc.self(), "libc.prx");
  EXPECT_EQ(keys(j), (std::vector<std::string>{"sha256", "init_env_is_ret", "symbol", "address", "size", "bytes",
                                               "ios_base_init"}));
  EXPECT_EQ(j["init_env_is_ret"], true);
  // The constructor gets an object of its own, with a hash of its code where _init_env has the
  // bytes themselves, and the readable name beside the symbol.
  Json ios = j["ios_base_init"];
  EXPECT_EQ(keys(ios), (std::vector<std::string>{"symbol", "address", "size", "code_sha256", "name"}));
  EXPECT_EQ(ios["symbol"], std::string(test::IOS_BASE_INIT_NID) + "#C#D");
  EXPECT_EQ(ios["address"], "0x27");
  EXPECT_EQ(ios["size"], ios_code.size());
  EXPECT_EQ(ios["code_sha256"], sha256_hex(ios_code));
  EXPECT_EQ(ios["name"], "_ZNSt8ios_base4InitC1Ev");
}

TEST(LibcEvidence, KeysFollowTheOrderTheFunctionsAreFound) {
  ProbeLibc libc;
  // The constructor comes first, one byte at 0x20, which puts _init_env at 0x21. Findings are
  // added in symbol order, so ios_base_init now precedes the details of _init_env, while the first
  // two keys keep their place.
  libc.functions = {{.name = std::string(test::IOS_BASE_INIT_NID) + "#C#D", .code = "\xC3"},
                    {.name = std::string(test::INIT_ENV_NID) + "#A#B", .code = "\xF3\xC3"}};
  Json j = libc_evidence(libc.self(), "libc.prx");
  EXPECT_EQ(keys(j), (std::vector<std::string>{"sha256", "init_env_is_ret", "ios_base_init", "symbol", "address",
                                               "size", "bytes"}));
  EXPECT_EQ(j["init_env_is_ret"], false);
  EXPECT_EQ(j["ios_base_init"]["address"], "0x20");
  EXPECT_EQ(j["address"], "0x21");

  // Only the ios_base constructor.
  libc.functions.pop_back();
  // The constructor alone does not bring in the _init_env details, and init_env_is_ret stays
  // false.
  j = libc_evidence(libc.self(), "libc.prx");
  EXPECT_EQ(keys(j), (std::vector<std::string>{"sha256", "init_env_is_ret", "ios_base_init"}));
  EXPECT_EQ(j["init_env_is_ret"], false);
}

TEST(LibcEvidence, ALaterMatchingSymbolOverrides) {
  ProbeLibc libc;
  const std::string init(test::INIT_ENV_NID);
  // Laid out one after the other: one byte at 0x20, two at 0x21, three at 0x23. Both _init_env
  // symbols match, and the second one has the longer code.
  libc.functions = {{.name = init + "#A#B", .code = "\xC3"},
                    {.name = std::string(test::IOS_BASE_INIT_NID) + "#C#D", .code = "\x90\xC3"},
                    {.name = init + "#B#B", .code = "\x90\x90\xC3"}};
  Json j = libc_evidence(libc.self(), "libc.prx");
  // The second match replaces the values under the keys of the first, so these keep their place
  // ahead of ios_base_init; adding them anew would put them last.
  EXPECT_EQ(keys(j), (std::vector<std::string>{"sha256", "init_env_is_ret", "symbol", "address", "size", "bytes",
                                               "ios_base_init"}));
  EXPECT_EQ(j["init_env_is_ret"], false);
  EXPECT_EQ(j["symbol"], init + "#B#B");
  EXPECT_EQ(j["address"], "0x23");
  EXPECT_EQ(j["size"], 3);
  EXPECT_EQ(j["bytes"], "9090c3");

  // ...and back to a single RET.
  std::swap(libc.functions[0], libc.functions[2]);
  // After the swap the three-byte function is first: 0x20 + 3 + 2 = 0x25 for the single return.
  // The flag has to follow the last match, so an earlier false must not stick.
  j = libc_evidence(libc.self(), "libc.prx");
  EXPECT_EQ(j["init_env_is_ret"], true);
  EXPECT_EQ(j["symbol"], init + "#A#B");
  EXPECT_EQ(j["address"], "0x25");
}

TEST(LibcEvidence, CodeIsReadFromTheSegmentsFileOffset) {
  ProbeLibc libc = test::probe_libc("\xC3", "\x31\xC0\xC3");
  // The address no longer resembles a place in the file. The code must be found through its
  // distance from the segment's start, 0x10026 - 0x10000 = 0x26, added to the segment's file
  // offset.
  libc.code_vaddr = 0x10000;
  Json j = libc_evidence(libc.self(), "libc.prx");
  EXPECT_EQ(j["address"], "0x10026");
  EXPECT_EQ(j["bytes"], "c3");
  EXPECT_EQ(j["init_env_is_ret"], true);
  EXPECT_EQ(j["ios_base_init"]["address"], "0x10027");
  EXPECT_EQ(j["ios_base_init"]["code_sha256"], sha256_hex("\x31\xC0\xC3"));
}

TEST(LibcEvidence, AddressInNoExecutableLoadedSegmentFailsWithAnEmptyMessage) {
  // Each change leaves the symbol matching but puts its address where no code can be read: in a
  // segment without the executable bit, in none, or past the bytes stored in the file. Flags 4 and
  // 6 lack bit 0, so with them no address in the code segment counts.
  std::vector<std::function<void(ProbeLibc&)>> changes = {
      [](ProbeLibc& l) { l.functions[1].value = 0x4000; },  // the data segment: not executable
      [](ProbeLibc& l) { l.functions[1].value = 0x9000; },  // nowhere
      [](ProbeLibc& l) { l.functions[1].value = l.address(2); },  // just past the code's file bytes
      [](ProbeLibc& l) { l.code_flags = 4; },                     // code segment not executable
      [](ProbeLibc& l) { l.code_flags = 6; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    ProbeLibc libc = test::probe_libc();
    changes[i](libc);
    bool thrown = false;
    try {
      libc_evidence(libc.self(), "libc.prx");
    } catch (const FormatError& e) {
      thrown = true;
      EXPECT_EQ(std::string(e.what()), "") << i;
    }
    EXPECT_TRUE(thrown) << i;
  }
  // An ios_base constructor there fails the same way.
  ProbeLibc libc = test::probe_libc("\xC3", "\xC3");
  // 0x4008 is in the data segment. _init_env itself is readable here, so the error stems from the
  // constructor.
  libc.functions[2].value = 0x4008;
  EXPECT_EQ(format_error([&] { libc_evidence(libc.self(), "libc.prx"); }), "");
}

TEST(LibcEvidence, ExecutableFlagIsBitZero) {
  // Bit 0 is set in these three and the write and read bits vary, so execute alone is enough.
  for (std::uint32_t flags : {1u, 3u, 7u}) {
    ProbeLibc libc = test::probe_libc();
    libc.code_flags = flags;
    EXPECT_EQ(libc_evidence(libc.self(), "libc.prx")["init_env_is_ret"], true) << flags;
  }
}

TEST(LibcEvidence, FailuresNameTheFile) {
  const ProbeLibc libc = test::probe_libc();
  auto entries = test::segment_entries(libc.elf());
  // Bit 0x2 marks the segment as encrypted; 0x8, used further down, marks it as compressed. Both
  // are refused with one message.
  entries[0].properties |= 0x2;
  EXPECT_EQ(format_error([&] { libc_evidence(test::make_self(libc.elf(), entries), "libc.prx"); }),
            "libc.prx: encrypted/compressed SELF segment is unsupported (the file is damaged or incomplete: copy "
            "the game again)");
  // The second argument is what the message names. The s suffix keeps the zero byte, at which a
  // plain literal would end.
  EXPECT_EQ(format_error([&] { libc_evidence("MZ\x90\x00"s, "other.prx"); }),
            "other.prx: expected PS4 SELF (or a decrypted ELF) (the file is damaged or incomplete: copy the game "
            "again)");
  // Three bytes are too few for the first read, 0x4 bytes at offset 0. Errors found while parsing
  // get the file name and the advice to copy the game again; those found later, in the symbols and
  // tables, come without either.
  EXPECT_EQ(format_error([&] { libc_evidence(libc.self().substr(0, 3), "libc.prx"); }),
            "libc.prx: out of bounds: 0x0+0x4 / 0x3 (the file is damaged or incomplete: copy the game again)");
}

TEST(LibcEvidence, PartialLastSymbolIsOutOfBounds) {
  ProbeLibc libc = test::probe_libc();
  // 77 bytes, 0x4d: three whole symbols and 5 bytes more. The fourth symbol would start at 0x48
  // and need 0x18 bytes, up to 0x60. build_probe_image refuses such a size up front with a message
  // of its own.
  libc.symtab_size = 3 * 24 + 5;  // the size is not tested for a multiple of 24
  EXPECT_EQ(format_error([&] { libc_evidence(libc.self(), "libc.prx"); }), "out of bounds: 0x48+0x18 / 0x4d");
}

TEST(LibcEvidence, SymbolNameOutsideTheStringTable) {
  ProbeLibc libc = test::probe_libc();
  // A bad name offset makes the whole evidence fail, though this symbol is not one that is looked
  // for: its name has to be read before that is known.
  libc.other_symbols = {{.name = "", .type = 2, .section = 1, .name_offset = 0x7fff}};
  EXPECT_TRUE(format_error([&] { libc_evidence(libc.self(), "libc.prx"); }).starts_with("out of bounds: "));
}

TEST(LibcEvidence, DynamicTableIsReadOverItsWholeSize) {
  // Unlike eboot.bin's, libc's tags count after an end tag too.
  ProbeLibc libc = test::probe_libc();
  // The tags move behind the end tag; a reader that stopped there would find none of them and fail
  // with a missing tag.
  libc.tags_after_end = true;
  const Json j = libc_evidence(libc.self(), "libc.prx");
  EXPECT_EQ(j["init_env_is_ret"], true);
}

TEST(LibcEvidence, MissingTagOrHeader) {
  const std::pair<std::uint64_t, const char*> tags[] = {{test::TAG_STRTAB, "1627390005"},
                                                       {test::TAG_STRSZ, "1627390007"},
                                                       {test::TAG_SYMTAB, "1627390009"},
                                                       {test::TAG_SYMTABSZ, "1627390015"}};
  for (const auto& [tag, message] : tags) {
    ProbeLibc libc = test::probe_libc();
    libc.without_tags = {tag};
    EXPECT_EQ(format_error([&] { libc_evidence(libc.self(), "libc.prx"); }), message);
  }
  // A type that is not recognised hides the header, though its bytes are still in the file. The
  // loss of either header gives an empty message, so again a flag has to record the throw.
  for (std::size_t header : {2u, 3u}) {
    TestElf elf = test::probe_libc().elf();
    elf.segments[header].type = 0x61000001;
    bool thrown = false;
    try {
      libc_evidence(test::make_self(elf), "libc.prx");
    } catch (const FormatError& e) {
      thrown = true;
      EXPECT_EQ(std::string(e.what()), "") << header;
    }
    EXPECT_TRUE(thrown) << header;
  }
}

TEST(LibcEvidence, InspectLibcReadsTheFileAndNamesIt) {
  TempDir dir;
  const ProbeLibc libc = test::probe_libc("\xC3", "\xC3");
  write_bytes(dir / "sce_module" / "libc.prx", libc.self());
  EXPECT_EQ(inspect_libc(dir / "sce_module" / "libc.prx"), libc_evidence(libc.self(), "libc.prx"));

  // An empty file has a message of its own, which tells more than the out-of-bounds read the
  // parser would report.
  write_bytes(dir / "empty" / "libc.prx", "");
  EXPECT_EQ(format_error([&] { inspect_libc(dir / "empty" / "libc.prx"); }),
            "libc.prx is empty (0 bytes): the game files are incomplete");

  auto entries = test::segment_entries(libc.elf());
  entries[2].properties |= 0x8;
  // A name other than libc.prx, to show that the message takes it from the path and not from a
  // fixed text.
  write_bytes(dir / "mine.prx", test::make_self(libc.elf(), entries));
  EXPECT_EQ(format_error([&] { inspect_libc(dir / "mine.prx"); }),
            "mine.prx: encrypted/compressed SELF segment is unsupported (the file is damaged or incomplete: copy "
            "the game again)");

  EXPECT_NE(io_error([&] { inspect_libc(dir / "missing" / "libc.prx"); }), "");
}

TEST(LibcEvidence, RealHomebrewLibcHasNoInitEnv) {
  const auto path = test::homebrew("hello_world") / "sce_module" / "libc.prx";
  // This library has no matching _init_env function, so the short form of the evidence is
  // expected. The same hash returns in the tests of the real dumps below, which carry the same
  // library.
  Json j = inspect_libc(path);
  EXPECT_EQ(j, (Json{{"sha256", "8ac205d14351edb241238b372b2f1c3350a6385a271483d4867fe9a33bc6e4d3"},
                     {"init_env_is_ret", false}}));
}

// =============================================================================================
// boot.bin

ProbeImage hand_made_probe() {
  // Small enough to check byte by byte: 19 bytes of memory, segments of 0x10 and 3 bytes, and
  // names of 15, 127 and 0 bytes, where 127 is the longest that leaves room for a zero byte in a
  // 128-byte slot. The negative value and addend test the storing of signed numbers.
  ProbeImage p;
  p.memory = "0123456789abcdefXYZ";
  p.entry = 0x10;
  p.loads = {{0, 0x10, 5}, {0x10, 3, 6}};
  p.imports = {"hcuQgD53UxM#C#C", std::string(127, 'n'), ""};
  p.relocations = {{0x10, 0, -1, 0}, {0x8, 2, 1, 4095}, {0, 4, 2, -8}};
  return p;
}

TEST(BootBin, ExactLayout) {
  TempDir dir;
  const ProbeImage p = hand_made_probe();
  for (bool ret : {true, false}) {
    write_boot_bin(dir / "boot.bin", p, ret);
    const std::string b = read_bytes(dir / "boot.bin");
    // Header of 56 bytes, then 24 per segment, 128 per import name, 32 per relocation and the
    // memory image: 56 + 48 + 384 + 96 + 19 = 603.
    ASSERT_EQ(b.size(), 56u + 24 * 2 + 128 * 3 + 32 * 3 + 19);
    EXPECT_EQ(b.substr(0, 8), "VSPROBE2");
    EXPECT_EQ(u64_at(b, 8), 19u);
    EXPECT_EQ(u64_at(b, 16), 0x10u);
    // The header counts segments, relocations and imports in this order, but the tables follow as
    // segments, imports, relocations. A reader that takes the tables in the order of the counts
    // would misread the file.
    EXPECT_EQ(u64_at(b, 24), 2u);  // L
    EXPECT_EQ(u64_at(b, 32), 3u);  // R
    EXPECT_EQ(u64_at(b, 40), 3u);  // I
    EXPECT_EQ(u64_at(b, 48), ret ? 1u : 0u);
    EXPECT_EQ(b.substr(56, 48), le64(0) + le64(0x10) + le64(5) + le64(0x10) + le64(3) + le64(6));
    std::size_t at = 56 + 48;
    // Names are filled up with zero bytes to 128. The 15-byte name gets 113 of them, the 127-byte
    // name one, and the empty name is a slot of zeros.
    EXPECT_EQ(b.substr(at, 128), "hcuQgD53UxM#C#C" + std::string(128 - 15, '\0'));
    EXPECT_EQ(b.substr(at + 128, 128), std::string(127, 'n') + '\0');
    EXPECT_EQ(b.substr(at + 256, 128), std::string(128, '\0'));
    at += 3 * 128;
    // Each record is target, kind, value and addend. The value -1 is stored as 64 one bits, and
    // the addend -8 likewise in two's complement.
    EXPECT_EQ(b.substr(at, 96), le64(0x10) + le64(0) + le64(~0ull) + le64(0) +  //
                                    le64(8) + le64(2) + le64(1) + le64(4095) +    //
                                    le64(0) + le64(4) + le64(2) + le64(static_cast<std::uint64_t>(-8)));
    EXPECT_EQ(b.substr(at + 96), p.memory);
  }
}

TEST(BootBin, SizeForCountsAndImageSize) {
  TempDir dir;
  const ProbeImage p = probe_of(test::sample_eboot().self());
  write_boot_bin(dir / "boot.bin", p, false);
  const std::string b = read_bytes(dir / "boot.bin");
  // 5 imports and 10 records, not the 11 relocations of the sample: 56 + 48 + 640 + 320 + 20480 =
  // 21544.
  EXPECT_EQ(b.size(), 56u + 24 * 2 + 128 * 5 + 32 * 10 + 0x5000);
  EXPECT_EQ(b.substr(b.size() - 0x5000), p.memory);

  ProbeImage empty;
  empty.memory = std::string(1, 'x');
  write_boot_bin(dir / "empty.bin", empty, true);
  EXPECT_EQ(read_bytes(dir / "empty.bin"), "VSPROBE2" + le64(1) + le64(0) + le64(0) + le64(0) + le64(0) + le64(1) + "x");
}

TEST(BootBin, ImportNameTooLongLeavesTheFileCutAfterTheEarlierNames) {
  TempDir dir;
  ProbeImage p = hand_made_probe();
  // 128 bytes would fill the slot without a zero byte at the end, so the name is refused.
  p.imports = {"first", "second", std::string(128, 'L'), "after"};
  EXPECT_EQ(format_error([&] { write_boot_bin(dir / "boot.bin", p, true); }), "import name too long");
  const std::string b = read_bytes(dir / "boot.bin");
  // The file is written front to back, and the length of a name is tested when its turn comes. The
  // header, the segments and the first two names are there: 56 + 48 + 256 = 360 bytes. The header
  // already promises four names, so this is no usable boot.bin, and prepare has to remove it.
  ASSERT_EQ(b.size(), 56u + 24 * 2 + 128 * 2);
  EXPECT_EQ(b.substr(0, 8), "VSPROBE2");
  EXPECT_EQ(u64_at(b, 40), 4u);
  EXPECT_EQ(b.substr(56 + 48, 128), "first" + std::string(123, '\0'));
  EXPECT_EQ(b.substr(56 + 48 + 128), "second" + std::string(122, '\0'));

  p.imports = {std::string(300, 'L')};
  EXPECT_EQ(format_error([&] { write_boot_bin(dir / "boot2.bin", p, true); }), "import name too long");
  EXPECT_EQ(read_bytes(dir / "boot2.bin").size(), 56u + 24 * 2);
}

TEST(BootBin, UnwritablePathIsAnIoError) {
  TempDir dir;
  // A regular file takes the place of the folder, so boot.bin cannot be created below it.
  write_bytes(dir / "file", "x");
  EXPECT_NE(io_error([&] { write_boot_bin(dir / "file" / "boot.bin", hand_made_probe(), true); }), "");
}

// =============================================================================================
// write_report

TEST(WriteReport, IndentTwoNonAsciiAsIsFinalLineBreak) {
  TempDir dir;
  Json report;
  report["title"] = "Tárvos Rift ✓";
  report["n"] = 3;
  report["flag"] = false;
  report["list"] = Json::array({1, "two"});
  report["empty_object"] = Json::object();
  report["empty_list"] = Json::array();
  // b before a: members keep the order in which they were added and are not sorted.
  report["nested"] = Json{{"b", 1}, {"a", "x"}};
  write_report(dir / "analysis.json", report);
  EXPECT_EQ(read_bytes(dir / "analysis.json"),
            "{\n"
            "  \"title\": \"Tárvos Rift ✓\",\n"
            "  \"n\": 3,\n"
            "  \"flag\": false,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"two\"\n"
            "  ],\n"
            "  \"empty_object\": {},\n"
            "  \"empty_list\": [],\n"
            "  \"nested\": {\n"
            "    \"b\": 1,\n"
            "    \"a\": \"x\"\n"
            "  }\n"
            "}\n");
  write_report(dir / "empty.json", Json::object());
  EXPECT_EQ(read_bytes(dir / "empty.json"), "{}\n");
}

TEST(WriteReport, UnwritablePathIsAnIoError) {
  TempDir dir;
  write_bytes(dir / "file", "x");
  EXPECT_NE(io_error([&] { write_report(dir / "file" / "analysis.json", Json::object()); }), "");
}

// =============================================================================================
// prepare on built dumps

// What main prints, line by line.
struct Captured {
  std::vector<std::string> out, err;
  // The function returned refers to this object, so the object must stay in place for as long as
  // main may print. The line is copied into a string, as a view may not outlast the call.
  Printer print() {
    return [this](std::string_view line) { out.emplace_back(line); };
  }
  Printer error() {
    return [this](std::string_view line) { err.emplace_back(line); };
  }
};


// The order counts: check_outputs compares it with the keys of the written report, so a new entry
// in the report needs its place here.
const std::vector<std::string> REPORT_KEYS = {
    "source_sha256", "source_bytes", "sfo", "entry", "image_bytes", "program_headers", "self_segments",
    "unavailable_metadata_headers", "needed", "relocation_counts", "import_count", "imports",
    "import_name_hints", "libc_evidence", "bundled_modules", "resources", "resource_bytes", "status"};

// The names prepare writes in its output folder. The failure tests use the same list for the files
// that must be gone after a failed run.
const std::vector<std::string> OUTPUT_FILES = {"boot.bin", "eboot.elf", "entry.bin", "analysis.json"};

std::string missing_line(const std::string& list) {
  return "Unavailable non-loadable metadata headers: " + list + "; not a byte-exact ELF reconstruction";
}

// Checks boot.bin, eboot.elf, entry.bin and analysis.json of a run against the eboot's own probe.
void check_outputs(const fs::path& game, const fs::path& out, const Prepared& run, bool init_env_is_ret) {
  // The expectations are worked out again from the game's files with the functions tested above,
  // so this check serves built and real dumps alike. It shows that prepare combines and writes
  // their results rightly; the exact values are pinned in the tests that call it.
  const std::string eboot = read_bytes(game / "eboot.bin");
  const SelfImage elf = parse_self(eboot, "eboot.bin");
  const ProbeImage p = build_probe_image(elf);
  // A failed ASSERT leaves this function, not the test that called it; the caller goes on with its
  // own checks.
  for (const auto& name : OUTPUT_FILES) ASSERT_TRUE(fs::is_regular_file(out / name)) << name;

  const std::string boot = read_bytes(out / "boot.bin");
  const std::size_t L = p.loads.size(), I = p.imports.size(), R = p.relocations.size();
  ASSERT_EQ(boot.size(), 56 + 24 * L + 128 * I + 32 * R + p.memory.size());
  EXPECT_EQ(boot.substr(0, 8), "VSPROBE2");
  EXPECT_EQ(u64_at(boot, 8), p.memory.size());
  EXPECT_EQ(u64_at(boot, 16), elf.header.entry);
  EXPECT_EQ(u64_at(boot, 24), L);
  EXPECT_EQ(u64_at(boot, 32), R);
  EXPECT_EQ(u64_at(boot, 40), I);
  EXPECT_EQ(u64_at(boot, 48), init_env_is_ret ? 1u : 0u);
  for (std::size_t i = 0; i < L; ++i) {
    EXPECT_EQ(u64_at(boot, 56 + 24 * i), p.loads[i].vaddr);
    EXPECT_EQ(u64_at(boot, 56 + 24 * i + 8), p.loads[i].memsz);
    EXPECT_EQ(u64_at(boot, 56 + 24 * i + 16), p.loads[i].flags);
  }
  for (std::size_t i = 0; i < I; ++i) {
    const std::string slot = boot.substr(56 + 24 * L + 128 * i, 128);
    // Cuts the slot at its first zero byte. A name has at most 127 bytes, so there is one in each
    // slot.
    EXPECT_EQ(slot.substr(0, slot.find('\0')), p.imports[i]);
  }
  EXPECT_EQ(boot.substr(boot.size() - p.memory.size()), p.memory);

  EXPECT_EQ(read_bytes(out / "eboot.elf"), elf.image);
  // The first 1024 bytes of memory, starting at address 0 and not at the entry point. substr stops
  // at the end of a smaller image, and the file is then shorter as well.
  EXPECT_EQ(read_bytes(out / "entry.bin"), p.memory.substr(0, 1024));

  const std::string text = read_bytes(out / "analysis.json");
  // The text shows the exact format; parsing it again below shows that the file reads back as the
  // same report.
  EXPECT_EQ(text, run.report.dump(2) + "\n");
  const Json report = Json::parse(text);
  EXPECT_EQ(report, run.report);
  EXPECT_EQ(keys(report), REPORT_KEYS);
  EXPECT_EQ(report["source_sha256"], sha256_hex(eboot));
  EXPECT_EQ(report["source_bytes"], eboot.size());
  EXPECT_EQ(report["entry"], hex(elf.header.entry));
  EXPECT_EQ(report["image_bytes"], p.memory.size());
  EXPECT_EQ(report["import_count"], I);
  EXPECT_EQ(report["imports"], Json(p.imports));
  EXPECT_EQ(report["needed"], Json(p.needed));
  EXPECT_EQ(report["program_headers"].size(), elf.program_headers.size());
  EXPECT_EQ(report["self_segments"].size(), elf.segments.size());
  EXPECT_EQ(report["unavailable_metadata_headers"], Json(elf.missing));
  EXPECT_EQ(report["libc_evidence"], inspect_libc(game / "sce_module" / "libc.prx"));
  EXPECT_EQ(report["status"], "Prepared only; execution and Vulkan are tested separately.");
  EXPECT_EQ(report["status"], std::string(PROBE_STATUS));
  // The first three lines depend on the dump and are left to the callers; the last two follow from
  // the arguments.
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[3], "Output: " + fs::absolute(out).string());
  EXPECT_EQ(run.lines[4], init_env_is_ret ? "libc _init_env verified RET: True" : "libc _init_env verified RET: False");
}

TEST(PrepareBuilt, WritesTheFourFilesAndTheReport) {
  TempDir dir;
  const ProbeDump dump = test::probe_dump();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const fs::path out = dir / "deep" / "er" / "out";  // created with its parents
  const Prepared run = prepare(game, out);
  check_outputs(game, out, run, true);

  const std::string boot = read_bytes(out / "boot.bin");
  EXPECT_EQ(boot.size(), 56u + 24 * 2 + 128 * 5 + 32 * 10 + 0x5000);
  // The relocation records, as build_probe_image makes them for the sample.
  const std::size_t rec = 56 + 48 + 128 * 5;
  // Three of the ten records, at 32 bytes each: the first PLT entry, the imported object with
  // addend 16 and the same one with addend 4095.
  EXPECT_EQ(boot.substr(rec, 32), le64(0x4000) + le64(1) + le64(0) + le64(0));
  EXPECT_EQ(boot.substr(rec + 4 * 32, 32), le64(0x4020) + le64(2) + le64(3) + le64(16));
  EXPECT_EQ(boot.substr(rec + 9 * 32, 32), le64(0x4050) + le64(2) + le64(3) + le64(4095));
  EXPECT_EQ(read_bytes(out / "entry.bin").size(), 1024u);

  Json r = run.report;
  EXPECT_EQ(r["sfo"], (Json{{"APP_TYPE", 1},
                            {"APP_VER", "01.81"},
                            {"CATEGORY", "gd"},
                            {"TITLE", "Tarvos Rift"},
                            {"TITLE_ID", "CUSA07312"}}));
  EXPECT_EQ(r["entry"], "0x10");
  EXPECT_EQ(r["image_bytes"], 0x5000);
  ASSERT_EQ(r["program_headers"].size(), 4u);
  EXPECT_EQ(r["program_headers"][0], (Json{{"type", 1},
                                           {"flags", 5},
                                           {"offset", 0x1000},
                                           {"vaddr", 0},
                                           {"paddr", 0},
                                           {"filesz", 0x40},
                                           {"memsz", 0x40},
                                           {"align", 0x4000}}));
  EXPECT_EQ(r["program_headers"][1]["type"], 0x61000010);
  EXPECT_EQ(r["program_headers"][1]["memsz"], 0x1000);
  EXPECT_EQ(r["program_headers"][3]["type"], 0x61000000);
  ASSERT_EQ(r["self_segments"].size(), 4u);
  const std::string eboot = dump.eboot;
  // The flags rise by 0x100000 from one segment to the next: the bits from 20 up hold the number
  // of the program header the segment belongs to. The report gives flags as hex text, but offset
  // and size as numbers.
  const char* flags[] = {"0x800", "0x100800", "0x200800", "0x300800"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(keys(r["self_segments"][i]), (std::vector<std::string>{"flags", "offset", "size"}));
    EXPECT_EQ(r["self_segments"][i]["flags"], flags[i]);
  }
  EXPECT_EQ(r["self_segments"][0]["size"], 0x40);
  // The offset counts in the SELF file, not in the rebuilt ELF, so it has to lead to the code in
  // dump.eboot.
  EXPECT_EQ(eboot.substr(r["self_segments"][0]["offset"].get<std::size_t>(), 0x40), ProbeEboot::default_code());
  EXPECT_EQ(r["unavailable_metadata_headers"], Json::array());
  EXPECT_EQ(r["needed"], (Json{"libkernel.prx", "libc.prx"}));
  EXPECT_EQ(r["relocation_counts"], (Json{{"7", 4}, {"8", 1}, {"1", 3}, {"6", 1}, {"16", 1}, {"17", 1}}));
  // Types are text keys in the order they were met; sorted as text they would start with "1".
  EXPECT_EQ(keys(r["relocation_counts"]), (std::vector<std::string>{"7", "8", "1", "6", "16", "17"}));
  EXPECT_EQ(r["import_count"], 5);
  EXPECT_EQ(r["imports"],
            (Json{"hcuQgD53UxM#C#C", "bzQExy189ZI#C#C", "unknownNid0#C#C", "f7uOxY9mM1U#C#C", "tlsVariable#C#C"}));
  // Three of the five imports: unknownNid0 and tlsVariable match no known name and get no entry,
  // not an empty one. The key is the full import name with its fields.
  EXPECT_EQ(r["import_name_hints"], (Json{{"hcuQgD53UxM#C#C", "printf"},
                                          {"bzQExy189ZI#C#C", "_init_env"},
                                          {"f7uOxY9mM1U#C#C", "__stack_chk_guard"}}));
  EXPECT_EQ(keys(r["import_name_hints"]),
            (std::vector<std::string>{"hcuQgD53UxM#C#C", "bzQExy189ZI#C#C", "f7uOxY9mM1U#C#C"}));
  EXPECT_EQ(r["libc_evidence"]["init_env_is_ret"], true);
  EXPECT_EQ(r["libc_evidence"]["sha256"], sha256_hex(dump.libc));
  // Byte order puts libSceFios2.prx ahead of libc.prx, since a capital S sorts before a small c.
  EXPECT_EQ(r["bundled_modules"], (Json{"libSceFios2.prx", "libc.prx"}));
  EXPECT_EQ(r["resources"], Json::object());
  EXPECT_TRUE(r["resources"].is_object());
  EXPECT_EQ(r["resource_bytes"], 0);

  // 0x5000 is printed as 20,480. The relocation count is the total of 11, not the 10 records in
  // boot.bin.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Tarvos Rift | entry=0x10 | image=20,480 bytes",
                                                 "5 imported symbols; 11 relocations; 2 required modules",
                                                 missing_line("[]"), "Output: " + fs::absolute(out).string(),
                                                 "libc _init_env verified RET: True"}));
}

TEST(PrepareBuilt, ResourcesAndBundledModules) {
  TempDir dir;
  ProbeDump dump = test::probe_dump();
  dump.other_modules = {"libSceFios2.prx", "Zeta.prx", "a.prx"};
  // Files at three depths. The count goes by the first part of the path, so audio gathers three
  // files, the empty one and those in subfolders included, while a file at the top is an entry of
  // its own.
  dump.resources = {{"audio/a.bin", std::string(10, 'a')},
                    {"audio/sub/deeper/b.bin", std::string(5, 'b')},
                    {"audio/sub/c.bin", ""},
                    {"readme.txt", "abc"},
                    {"video/intro.bk2", std::string(1000, 'v')}};
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  // An empty folder among the modules: sce_module is listed by entry, without regard to its kind.
  fs::create_directories(game / "sce_module" / "sub");
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
  Json r = run.report;
  EXPECT_EQ(r["bundled_modules"], (Json{"Zeta.prx", "a.prx", "libSceFios2.prx", "libc.prx", "sub"}));
  ASSERT_TRUE(r["resources"].is_object());
  EXPECT_EQ(r["resources"].size(), 3u);
  EXPECT_EQ(r["resources"]["audio"], 3);
  EXPECT_EQ(r["resources"]["readme.txt"], 1);
  EXPECT_EQ(r["resources"]["video"], 1);
  // 10 + 5 + 0 + 3 + 1000 bytes.
  EXPECT_EQ(r["resource_bytes"], 1018);
}

TEST(PrepareBuilt, NonAsciiTitleIsWrittenAsIs) {
  TempDir dir;
  const fs::path game = test::write_probe_dump(dir / "game", test::probe_dump("Tárvos Rift – Ñ"));
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
  // Searched in the raw file, since a parsed report would look the same with escapes in the text.
  EXPECT_NE(read_bytes(dir / "out" / "analysis.json").find("\"TITLE\": \"Tárvos Rift – Ñ\""), std::string::npos);
  EXPECT_EQ(run.lines[0], "Tárvos Rift – Ñ | entry=0x10 | image=20,480 bytes");
}

TEST(PrepareBuilt, DigitGroupsInImageAndRelocationCounts) {
  TempDir dir;
  ProbeEboot e;
  e.data_vaddr = 0xFE000;
  e.data_memsz = 0x2000;  // image: 0x100000 = 1,048,576 bytes
  e.needed = {"libkernel.prx", "libc.prx", "libSceVideoOut.prx"};
  // 1000 targets 8 bytes apart take 8000 bytes and stay inside the data segment of 8192. Type 8
  // uses no symbol, so there are no imports.
  for (std::uint64_t i = 0; i < 1000; ++i) e.rela.push_back({0xFE000 + 8 * i, 8, 0, static_cast<std::int64_t>(i)});
  ProbeDump dump = test::probe_dump();
  dump.eboot = e.self();
  dump.libc = test::probe_libc("\x90\xC3").self();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, false);
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[0], "Tarvos Rift | entry=0x10 | image=1,048,576 bytes");
  EXPECT_EQ(run.lines[1], "0 imported symbols; 1,000 relocations; 3 required modules");
  EXPECT_EQ(run.lines[2], missing_line("[]"));
  EXPECT_EQ(run.lines[4], "libc _init_env verified RET: False");
  // 56 + 48 + 32,000 + 1,048,576: names take no room when nothing is imported.
  EXPECT_EQ(read_bytes(dir / "out" / "boot.bin").size(), 56u + 48 + 32 * 1000 + 0x100000);
  EXPECT_EQ(run.report["relocation_counts"], (Json{{"8", 1000}}));
  EXPECT_EQ(run.report["imports"], Json::array());
  EXPECT_EQ(run.report["import_name_hints"], Json::object());
  EXPECT_EQ(run.report["libc_evidence"]["bytes"], "90c3");
}

TEST(PrepareBuilt, MissingMetadataHeadersAreListed) {
  TempDir dir;
  TestElf elf = test::sample_eboot().elf();
  // The sample has headers 0 to 3, so the added ones get 4, 5 and 6. A header counts as missing
  // when it claims file bytes that the SELF does not carry: 8 for number 4 and 4 for number 6,
  // while number 5 claims none.
  elf.segments.push_back({.type = 0x61000001, .flags = 4, .offset = 0x20000, .filesz = 8, .bytes = ""});
  elf.segments.push_back({.type = 7, .flags = 4, .offset = 0, .filesz = 0, .bytes = ""});  // no bytes: not missing
  elf.segments.push_back({.type = 4, .flags = 4, .offset = 0x20100, .filesz = 4, .bytes = ""});
  ProbeDump dump = test::probe_dump();
  dump.eboot = test::make_self(elf);
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
  EXPECT_EQ(run.report["unavailable_metadata_headers"], (Json{4, 6}));
  EXPECT_EQ(run.lines[2], missing_line("[4, 6]"));

  elf.segments.pop_back();
  dump.eboot = test::make_self(elf);
  test::write_probe_dump(game, dump);
  EXPECT_EQ(prepare(game, dir / "out").lines[2], missing_line("[4]"));
}

TEST(PrepareBuilt, PlainElfEbootAndLibc) {
  TempDir dir;
  ProbeDump dump = test::probe_dump();
  dump.eboot = test::sample_eboot().plain();
  dump.libc = test::probe_libc().plain();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
  // A plain ELF has no SELF segments to report, but the key stays, with an empty list.
  EXPECT_EQ(run.report["self_segments"], Json::array());
  EXPECT_EQ(run.report["program_headers"].size(), 4u);
}

TEST(PrepareBuilt, SmallImageGivesAShortEntryBin) {
  TempDir dir;
  ProbeEboot e;
  // 0x100 + 0x100 = 0x200: the image is 512 bytes, less than the 1024 that entry.bin takes from a
  // larger one.
  e.data_vaddr = 0x100;
  e.data_memsz = 0x100;
  ProbeDump dump = test::probe_dump();
  dump.eboot = e.self();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
  EXPECT_EQ(read_bytes(dir / "out" / "entry.bin").size(), 0x200u);
  EXPECT_EQ(run.lines[0], "Tarvos Rift | entry=0x10 | image=512 bytes");
  EXPECT_EQ(run.lines[1], "0 imported symbols; 0 relocations; 2 required modules");
}

TEST(PrepareBuilt, ImportNameOf127BytesIsAccepted) {
  TempDir dir;
  ProbeEboot e = test::sample_eboot();
  // Symbol 7 becomes import 2. At 127 bytes it is the longest name that fits; 128 is a row of the
  // failure table.
  e.symbols[7].name = std::string(127, 'N');
  ProbeDump dump = test::probe_dump();
  dump.eboot = e.self();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
  EXPECT_EQ(run.report["imports"][2], std::string(127, 'N'));
}

TEST(PrepareBuilt, ImportNameHintsCompareTheNidPart) {
  TempDir dir;
  ProbeEboot e;
  // Hits and near misses side by side: the part before the # must be a known NID as a whole. One
  // character more, or the readable name in its place, gives no hint, and the number and content
  // of the fields play no part.
  e.symbols = {{.name = "", .type = 0, .bind = 0},
               {.name = "hcuQgD53UxM", .type = 2},          // printf, without fields
               {.name = "hcuQgD53UxMx#A#A", .type = 2},     // not a known NID
               {.name = "printf", .type = 2},               // a plain name is no NID
               {.name = "tsvEmnenz48#A#B#C", .type = 2},    // __cxa_atexit
               {.name = "wzvqT4UqKX8#", .type = 2},         // sceKernelLoadStartModule
               {.name = "sqWytnhYdEg#Q#Q", .type = 2}};     // the ios_base constructor
  // The PLT goes through the symbols backwards, from 6 to 1, so imports and hints come out in the
  // reverse order of the symbol table.
  e.plt = {{0x4000, 7, 6, 0}, {0x4008, 7, 5, 0}, {0x4010, 7, 4, 0}, {0x4018, 7, 3, 0}, {0x4020, 7, 2, 0},
           {0x4028, 7, 1, 0}};
  ProbeDump dump = test::probe_dump();
  dump.eboot = e.self();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
  Json r = run.report;
  EXPECT_EQ(r["import_name_hints"], (Json{{"sqWytnhYdEg#Q#Q", "_ZNSt8ios_base4InitC1Ev"},
                                          {"wzvqT4UqKX8#", "sceKernelLoadStartModule"},
                                          {"tsvEmnenz48#A#B#C", "__cxa_atexit"},
                                          {"hcuQgD53UxM", "printf"}}));
  EXPECT_EQ(r["import_count"], 6);
  EXPECT_EQ(run.lines[1], "6 imported symbols; 6 relocations; 2 required modules");
}

TEST(PrepareBuilt, ParamSfoIsReadUpToItsLimit) {
  // The probe reads at most SFO_LIMIT, as the folder check does: a file longer than that is
  // read up to it, and tables beyond it are out of bounds.
  TempDir dir;
  const std::string sfo = test::game_sfo("CUSA07312", "01.81", "Far Title");
  ProbeDump dump = test::probe_dump();
  // The tables are at the front, so cutting the file at the limit loses nothing but filler.
  dump.sfo = sfo + std::string(SFO_LIMIT + 10, '\0');
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  const Prepared run = prepare(game, dir / "out");
  EXPECT_EQ(run.report.at("sfo").at("TITLE"), "Far Title");

  std::string far = sfo;
  // A 20-byte header and five index entries of 16 bytes end at 100, or 0x64, where the filler goes
  // in.
  const std::size_t index_end = 20 + 16 * 5;
  const std::size_t pad = 0x100010;
  far.insert(index_end, std::string(pad, '\0'));
  // The header holds the starts of the key table and the data table at 8 and 12. Both have to move
  // by the filler's length, or the file would be wrong in itself instead of too long.
  for (std::size_t at : {8u, 12u}) {
    const std::uint32_t v = read_u32(far, static_cast<std::int64_t>(at)) + static_cast<std::uint32_t>(pad);
    for (int i = 0; i < 4; ++i) far[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  dump.sfo = far;
  test::write_probe_dump(game, dump);
  // The key table now starts at 0x64 + 0x100010 = 0x100074, past the 0x100000 bytes that were
  // read. The failing access is for 1 byte there.
  EXPECT_EQ(format_error([&] { prepare(game, dir / "out"); }), "out of bounds: 0x100074+0x1 / 0x100000");
}

TEST(PrepareBuilt, RelativeOutputFolderIsPrintedAbsolute) {
  TempDir dir;
  const fs::path game = test::write_probe_dump(dir / "game", test::probe_dump());
  // The current folder belongs to the whole process. It has to be put back on an exception too,
  // before an assertion can leave the test, and before the temporary folder is removed, which some
  // systems refuse while it is in use.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  Prepared run;
  Captured c;
  int code = -1;
  try {
    run = prepare(game, "rel/out");
    // --out is taken relative to the current folder, not to the script's.
    code = main({game.string(), "--out", "rel2"}, "scripts/prepare.py", c.print(), c.error());
  } catch (...) {
    fs::current_path(before);
    throw;
  }
  fs::current_path(before);
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[3], "Output: " + (dir.path() / "rel" / "out").string());
  EXPECT_TRUE(fs::is_regular_file(dir / "rel" / "out" / "analysis.json"));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(c.out.size(), 5u);
  EXPECT_EQ(c.out[3], "Output: " + (dir.path() / "rel2").string());
}

TEST(PrepareBuilt, ASecondRunOverwritesTheFiles) {
  TempDir dir;
  ProbeDump dump = test::probe_dump();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  prepare(game, dir / "out");
  // An executable without imports gives a boot.bin of 20,584 bytes after one of 21,544. The exact
  // sizes in check_outputs would show a tail left from the longer file.
  ProbeEboot e;
  dump.eboot = e.self();
  test::write_probe_dump(game, dump);
  const Prepared run = prepare(game, dir / "out");
  check_outputs(game, dir / "out", run, true);
}

// =============================================================================================
// prepare failures

struct PrepareFailureCase {
  const char* name;
  // Applied to the dump in memory, before it is written. What is done to the written files, such
  // as deleting one, goes into after.
  std::function<void(ProbeDump&)> change;
  std::function<void(const fs::path& game)> after;  // on the written dump; may be empty
  std::string message;   // the FormatError's message, or "IoError" for an IoError
};

class PrepareFailure : public ::testing::TestWithParam<PrepareFailureCase> {};

// A failed run leaves none of the output files: neither its own partial ones nor those of the
// run before (they would look valid beside them), and no work files; other files stay.
TEST_P(PrepareFailure, FailsAndLeavesNoOutputs) {
  const auto& c = GetParam();
  TempDir dir;
  ProbeDump dump = test::probe_dump();
  if (c.change) c.change(dump);
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  if (c.after) c.after(game);
  const fs::path out = dir / "out";
  // False where the row has put a regular file in place of the folder; then nothing can be laid
  // into it beforehand, and the file itself must survive the run.
  const bool folder = !fs::exists(out);
  if (folder) {
    for (const auto& name : OUTPUT_FILES) write_bytes(out / name, "the run before");
    write_bytes(out / "notes.txt", "kept");
  }
  // An IoError is tested by its type and a text that is not empty, a FormatError by its exact
  // text. That text may be empty, hence the flag in the other branch.
  if (c.message == "IoError") {
    EXPECT_NE(io_error([&] { prepare(game, out); }), "");
  } else {
    bool thrown = false;
    try {
      prepare(game, out);
    } catch (const FormatError& e) {
      thrown = true;
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(thrown);
  }
  if (folder) {
    // Whatever is found in the folder is listed, so work files under other names would show as
    // well.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
  } else {
    EXPECT_EQ(read_bytes(out), "a file");
  }
}

TEST(PrepareOutput, AFailedRunLeavesNoEmptyOutputFolder) {
  TempDir dir;
  ProbeDump dump = test::probe_dump();
  dump.sfo = "XPSF" + std::string(40, '\0');  // fails after the other three files are written
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  EXPECT_EQ(format_error([&] { prepare(game, dir / "out"); }), "bad SFO signature");
  EXPECT_FALSE(fs::exists(dir / "out"));
  // An empty folder that was there before the run is removed as well: what counts is that the
  // folder is empty after the failure, not which run made it.
  fs::create_directory(dir / "empty");
  EXPECT_EQ(format_error([&] { prepare(game, dir / "empty"); }), "bad SFO signature");
  EXPECT_FALSE(fs::exists(dir / "empty"));
}

// A valid ELF whose SELF entry 1 is flagged as encrypted. The bytes are unchanged, so the refusal
// rests on the flag.
std::string encrypted_eboot() {
  const TestElf elf = test::sample_eboot().elf();
  auto entries = test::segment_entries(elf);
  entries[1].properties |= 0x2;
  return test::make_self(elf, entries);
}

// Ending of the messages for files that do not parse. It must be defined ahead of the table, whose
// rows join it to their texts when the program starts.
const std::string DAMAGED = " (the file is damaged or incomplete: copy the game again)";

// The rows range over the inputs and the output folder. 100 bytes of eboot.bin, 0x64, end before
// the 64-byte ELF header at 0xa0. The short param.sfo has 4 of the 20 header bytes, 0x14. Errors
// in eboot.bin found after parsing appear as build_probe_image words them, without file name or
// advice.
INSTANTIATE_TEST_SUITE_P(
    Table, PrepareFailure,
    ::testing::Values(
        PrepareFailureCase{"EncryptedEboot", [](ProbeDump& d) { d.eboot = encrypted_eboot(); }, {},
                           "eboot.bin: encrypted/compressed SELF segment is unsupported" + DAMAGED},
        PrepareFailureCase{"TruncatedEboot", [](ProbeDump& d) { d.eboot = d.eboot.substr(0, 100); }, {},
                           "eboot.bin: out of bounds: 0xa0+0x40 / 0x64" + DAMAGED},
        PrepareFailureCase{"EmptyEboot", [](ProbeDump& d) { d.eboot = ""; }, {},
                           "eboot.bin is empty (0 bytes): the game files are incomplete"},
        PrepareFailureCase{"MissingEboot", {}, [](const fs::path& g) { fs::remove(g / "eboot.bin"); }, "IoError"},
        PrepareFailureCase{"EbootTagMissing",
                           [](ProbeDump& d) {
                             ProbeEboot e = test::sample_eboot();
                             e.without_tags = {test::TAG_RELASZ};
                             d.eboot = e.self();
                           },
                           {}, "1627390001"},
        PrepareFailureCase{"EbootRelocationOutside",
                           [](ProbeDump& d) {
                             ProbeEboot e = test::sample_eboot();
                             e.rela[0].target = 0x4ff9;
                             d.eboot = e.self();
                           },
                           {}, "relocation outside mapped segments: 0x4ff9"},
        PrepareFailureCase{"EmptyLibc", [](ProbeDump& d) { d.libc = ""; }, {},
                           "libc.prx is empty (0 bytes): the game files are incomplete"},
        PrepareFailureCase{"CompressedLibc",
                           [](ProbeDump& d) {
                             const TestElf elf = test::probe_libc().elf();
                             auto entries = test::segment_entries(elf);
                             entries[0].properties |= 0x8;
                             d.libc = test::make_self(elf, entries);
                           },
                           {}, "libc.prx: encrypted/compressed SELF segment is unsupported" + DAMAGED},
        PrepareFailureCase{"LibcInitEnvOutsideCode",
                           [](ProbeDump& d) {
                             ProbeLibc l = test::probe_libc();
                             // An address in the data segment, so there is no code to read; the
                             // error has an empty text and the run still has to clear the folder.
                             l.functions[1].value = 0x4000;
                             d.libc = l.self();
                           },
                           {}, ""},
        PrepareFailureCase{"MissingLibc", [](ProbeDump& d) { d.write_libc = false; }, {}, "IoError"},
        PrepareFailureCase{"NoSceModule", [](ProbeDump& d) { d.write_sce_module = false; }, {}, "IoError"},
        PrepareFailureCase{"OutputFolderIsAFile", {},
                           [](const fs::path& g) { write_bytes(g.parent_path() / "out", "a file"); }, "IoError"},
        PrepareFailureCase{"ImportNameTooLong",
                           [](ProbeDump& d) {
                             ProbeEboot e = test::sample_eboot();
                             // One byte over the longest name, found while boot.bin is being
                             // written: the header and two names are already out, and this partial
                             // file must be gone too.
                             e.symbols[7].name = std::string(128, 'N');  // import 2
                             d.eboot = e.self();
                           },
                           {}, "import name too long"},
        PrepareFailureCase{"FirstImportNameTooLong",
                           [](ProbeDump& d) {
                             ProbeEboot e = test::sample_eboot();
                             e.symbols[1].name = std::string(200, 'N');  // import 0
                             d.eboot = e.self();
                           },
                           {}, "import name too long"},
        PrepareFailureCase{"BadSfoSignature", [](ProbeDump& d) { d.sfo = "XPSF" + std::string(40, '\0'); }, {},
                           "bad SFO signature"},
        PrepareFailureCase{"EmptySfo", [](ProbeDump& d) { d.sfo = ""; }, {},
                           "param.sfo is empty (0 bytes): the game files are incomplete"},
        PrepareFailureCase{"ShortSfo", [](ProbeDump& d) { d.sfo = std::string("\0PSF", 4); }, {},
                           "out of bounds: 0x0+0x14 / 0x4"},
        PrepareFailureCase{"MissingSfo", [](ProbeDump& d) { d.write_sfo = false; }, {}, "IoError"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareOutput, IsNotCreatedBeforeTheInputsAreChecked) {
  TempDir dir;
  ProbeDump dump = test::probe_dump();
  // An empty libc.prx is an input error, so no boot.bin may be left, even below a parent folder
  // that did not exist.
  dump.libc = "";
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  EXPECT_NE(format_error([&] { prepare(game, dir / "new" / "out"); }), "");
  EXPECT_FALSE(fs::exists(dir / "new" / "out" / "boot.bin"));
}

// =============================================================================================
// prepare on the real homebrew dumps

struct RealDump {
  // What prepare must find in one homebrew dump. Sizes, counts and hashes are pinned to these
  // particular files, so replacing a dump means new numbers throughout its row.
  const char* name;
  const char* title;
  std::uint64_t entry;
  const char* image;  // in the printed form
  std::uint64_t image_bytes;
  std::uint64_t eboot_bytes;
  const char* eboot_sha256;
  std::vector<std::string> needed;
  std::size_t imports;
  std::uint64_t relocations;  // all of them records: no absolute symbols
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  std::vector<std::pair<std::string, std::string>> hints;
  std::size_t boot_bytes;
  const char* boot_sha256;
  const char* elf_sha256;
  const char* entry_sha256;
};

class PrepareReal : public ::testing::TestWithParam<RealDump> {};

TEST_P(PrepareReal, PreparesTheHomebrewDump) {
  const auto& c = GetParam();
  TempDir dir;
  const fs::path game = test::homebrew(c.name);
  const Prepared run = prepare(game, dir / "out");
  // False for these dumps, since their libc.prx has no matching _init_env.
  check_outputs(game, dir / "out", run, false);
  Json r = run.report;
  EXPECT_EQ(r["source_bytes"], c.eboot_bytes);
  EXPECT_EQ(r["source_sha256"], c.eboot_sha256);
  EXPECT_EQ(r["sfo"]["TITLE"], c.title);
  EXPECT_EQ(r["sfo"]["APP_TYPE"], 1);
  EXPECT_EQ(r["sfo"].size(), 10u);
  EXPECT_EQ(r["entry"], hex(c.entry));
  EXPECT_EQ(r["image_bytes"], c.image_bytes);
  EXPECT_EQ(r["program_headers"].size(), 9u);
  EXPECT_EQ(r["self_segments"].size(), 8u);
  EXPECT_EQ(r["unavailable_metadata_headers"], Json::array());
  EXPECT_EQ(r["needed"], Json(c.needed));
  EXPECT_EQ(r["import_count"], c.imports);
  Json counts = Json::object();
  for (const auto& [type, n] : c.counts) counts[type] = n;
  EXPECT_EQ(r["relocation_counts"], counts);
  Json hints = Json::object();
  for (const auto& [name, known] : c.hints) hints[name] = known;
  EXPECT_EQ(r["import_name_hints"], hints);
  EXPECT_EQ(r["libc_evidence"], (Json{{"sha256", "8ac205d14351edb241238b372b2f1c3350a6385a271483d4867fe9a33bc6e4d3"},
                                      {"init_env_is_ret", false}}));
  EXPECT_EQ(r["bundled_modules"], (Json{"libSceFios2.prx", "libc.prx"}));
  EXPECT_EQ(r["resources"], Json::object());
  EXPECT_EQ(r["resource_bytes"], 0);

  const std::string boot = read_bytes(dir / "out" / "boot.bin");
  EXPECT_EQ(boot.size(), c.boot_bytes);
  EXPECT_EQ(u64_at(boot, 24), 3u);
  EXPECT_EQ(u64_at(boot, 32), c.relocations);
  // The hash also covers the relocation records, which check_outputs does not compare.
  EXPECT_EQ(sha256_hex(boot), c.boot_sha256);
  EXPECT_EQ(sha256_hex(read_bytes(dir / "out" / "eboot.elf")), c.elf_sha256);
  EXPECT_EQ(sha256_hex(read_bytes(dir / "out" / "entry.bin")), c.entry_sha256);

  EXPECT_EQ(run.lines[0], std::string(c.title) + " | entry=" + hex(c.entry) + " | image=" + c.image + " bytes");
  EXPECT_EQ(run.lines[1], std::to_string(c.imports) + " imported symbols; " + std::to_string(c.relocations) +
                              " relocations; " + std::to_string(c.needed.size()) + " required modules");
  EXPECT_EQ(run.lines[2], missing_line("[]"));
}

// In each row the counts by type add up to the relocations: 5 + 8 + 2 = 15 for hello_world. With
// three loaded segments its boot.bin has 56 + 72 + 768 + 480 + 49272 = 50648 bytes. An image size
// such as 33,003 shows that the end of the last segment is not rounded up.
INSTANTIATE_TEST_SUITE_P(
    Homebrew, PrepareReal,
    ::testing::Values(
        RealDump{"hello_world", "OpenOrbis Hello World Sample", 0x60, "49,272", 49272, 21008,
                 "b4bafde2723f14bd1818c8ef6ab36c6700856eac4290a093b5a6159a6d6758b7",
                 {"libkernel.prx", "libc.prx"}, 6, 15,
                 {{"7", 5}, {"8", 8}, {"1", 2}},
                 {{"hcuQgD53UxM#C#C", "printf"}, {"bzQExy189ZI#C#C", "_init_env"}, {"8G2LB+A3rzg#C#C", "atexit"},
                  {"uMei1W9uyNo#C#C", "exit"}},
                 50648, "973e3124f18f06ea4468d64a0f5383a64504e944de2c224f9720c1e4b91ef3c0",
                 "55fc6cc2805ea6d3e25df2fc7a5c9f65c3130709ad288a22ab36c2d25acf3489",
                 "27fa0e763ae89fb5921ddf8151d7293383be6ea7092c33a12b676ae92b6e4aac"},
        RealDump{"graphics", "OpenOrbis Graphics Sample", 0xbc0, "33,003", 33003, 12384,
                 "c5ef4169c8289eeb7a401056242fa67d6a2e1e52f382407c7501f097046ffea7",
                 {"libkernel.prx", "libc.prx", "libSceVideoOut.prx"}, 21, 43,
                 {{"7", 20}, {"8", 21}, {"1", 2}},
                 {{"pO96TwzOm5E#B#B", "sceKernelGetDirectMemorySize"},
                  {"rTXw65xmLIA#B#B", "sceKernelAllocateDirectMemory"},
                  {"L-Q3LEjIbgA#B#B", "sceKernelMapDirectMemory"},
                  {"MBuItvba6z8#B#B", "sceKernelReleaseDirectMemory"},
                  {"tIhsqj0qsFE#C#C", "free"},
                  {"Up36PTk687E#D#D", "sceVideoOutOpen"},
                  {"hcuQgD53UxM#C#C", "printf"},
                  {"bzQExy189ZI#C#C", "_init_env"},
                  {"8G2LB+A3rzg#C#C", "atexit"},
                  {"uMei1W9uyNo#C#C", "exit"}},
                 37195, "c96411989eaa455ac4e00e8176e06fdf7224c90b764ba6ef456947f234293b11",
                 "0d9107f087294f2bc3fc62079d5ee7bbc9e3fe29b0464868c71e1b8897bf59d9",
                 "9dae0db0f6fdf3cfff3dafd5c8cc783554b4938a430d6b3aa2df3c873c8010ae"},
        RealDump{"pngdec", "OpenOrbis PNG Sample", 0x1bc00, "147,875", 147875, 136096,
                 "ff21b3c56b9dea275682d7ebc4ee037c13bc9566c746f82040341d2484f0fa27",
                 {"libkernel.prx", "libc.prx", "libSceVideoOut.prx"}, 37, 64,
                 {{"7", 36}, {"8", 25}, {"6", 1}, {"1", 2}},
                 {{"pO96TwzOm5E#B#B", "sceKernelGetDirectMemorySize"},
                  {"rTXw65xmLIA#B#B", "sceKernelAllocateDirectMemory"},
                  {"L-Q3LEjIbgA#B#B", "sceKernelMapDirectMemory"},
                  {"MBuItvba6z8#B#B", "sceKernelReleaseDirectMemory"},
                  {"tIhsqj0qsFE#C#C", "free"},
                  {"8zTFvBIAIN8#C#C", "memset"},
                  {"Q3VBxCXhUHs#C#C", "memcpy"},
                  {"gQX+4GDQjpM#C#C", "malloc"},
                  {"hcuQgD53UxM#C#C", "printf"},
                  {"Up36PTk687E#D#D", "sceVideoOutOpen"},
                  {"bzQExy189ZI#C#C", "_init_env"},
                  {"8G2LB+A3rzg#C#C", "atexit"},
                  {"uMei1W9uyNo#C#C", "exit"}},
                 154787, "42cb729cf6c8c9289b29d11865e1fb3426732344a474559f68b5e3c1995984f2",
                 "c2b99212482d1f264190bfc2f658543de8bd795d118f3d0add6c4d0586b9a900",
                 "4f789a8842be288f2ef2fdebf78922b23f410eadba3bd79147c9fc43b1f3e282"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareKeyboard, FailsWithoutWritingAnything) {
  // The keyboard dump has no sce_module; its executable's symbol table also names strings past
  // the end of its string table (symbols 56 to 62), which step 5 reads before libc is looked at.
  TempDir dir;
  const fs::path game = test::homebrew("keyboard");
  std::string message;
  bool failed = false;
  try {
    prepare(game, dir / "out");
  } catch (const std::exception& e) {
    failed = true;
    message = e.what();
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(message.starts_with("out of bounds: ")) << message;
  // Each name is looked up by itself, so this holds whether or not the folder exists.
  for (const auto& name : OUTPUT_FILES) EXPECT_FALSE(fs::exists(dir / "out" / name)) << name;
}

// =============================================================================================
// main

TEST(PrepareMain, DefaultOutputIsOutInTheParentOfTheScriptsFolder) {
  TempDir dir;
  const fs::path game = test::write_probe_dump(dir / "game", test::probe_dump());
  // The script does not exist; its path is what counts. The parent of scripts is port, so the
  // default output is port/out, wherever the current folder is.
  const fs::path script = dir / "port" / "scripts" / "prepare.py";
  Captured c;
  EXPECT_EQ(main({game.string()}, script, c.print(), c.error()), 0);
  EXPECT_TRUE(c.err.empty());
  ASSERT_EQ(c.out.size(), 5u);
  EXPECT_EQ(c.out[0], "Tarvos Rift | entry=0x10 | image=20,480 bytes");
  EXPECT_EQ(c.out[1], "5 imported symbols; 11 relocations; 2 required modules");
  EXPECT_EQ(c.out[2], missing_line("[]"));
  EXPECT_EQ(c.out[3], "Output: " + fs::absolute(dir / "port" / "out").string());
  EXPECT_EQ(c.out[4], "libc _init_env verified RET: True");
  for (const auto& name : OUTPUT_FILES) EXPECT_TRUE(fs::is_regular_file(dir / "port" / "out" / name)) << name;
}

TEST(PrepareMain, OutOptionInBothForms) {
  TempDir dir;
  const fs::path game = test::write_probe_dump(dir / "game", test::probe_dump());
  const fs::path script = dir / "port" / "scripts" / "prepare.py";
  // The option before and after the game folder, with its value as the next argument or after an
  // equals sign.
  const std::vector<std::vector<std::string>> command_lines = {
      {game.string(), "--out", (dir / "a").string()},
      {"--out", (dir / "b").string(), game.string()},
      {game.string(), "--out=" + (dir / "c" / "d").string()},
      {"--out=" + (dir / "e").string(), game.string()},
  };
  const char* folders[] = {"a", "b", "c/d", "e"};
  for (std::size_t i = 0; i < command_lines.size(); ++i) {
    Captured c;
    EXPECT_EQ(main(command_lines[i], script, c.print(), c.error()), 0) << i;
    EXPECT_TRUE(c.err.empty()) << i;
    ASSERT_EQ(c.out.size(), 5u) << i;
    // The folder as the system writes it: "c\d" on Windows.
    EXPECT_EQ(c.out[3], "Output: " + fs::absolute(dir / folders[i]).make_preferred().string()) << i;
    EXPECT_TRUE(fs::is_regular_file(dir / folders[i] / "analysis.json")) << i;
  }
  // With --out given, the default folder must not even be created.
  EXPECT_FALSE(fs::exists(dir / "port" / "out"));
}

TEST(PrepareMain, FailureSendsPrepareFailedAndReturnsOne) {
  TempDir dir;
  ProbeDump dump = test::probe_dump();
  dump.eboot = encrypted_eboot();
  const fs::path game = test::write_probe_dump(dir / "game", dump);
  Captured c;
  // Code 1 is for a run that failed, 2 for a command line that was not understood.
  EXPECT_EQ(main({game.string(), "--out", (dir / "out").string()}, dir / "s" / "p.py", c.print(), c.error()), 1);
  EXPECT_TRUE(c.out.empty());
  EXPECT_EQ(c.err, (std::vector<std::string>{"prepare failed: eboot.bin: encrypted/compressed SELF segment is "
                                             "unsupported (the file is damaged or incomplete: copy the game again)"}));

  // A failure without a message of its own still gets the prefix.
  ProbeEboot e = test::sample_eboot();
  dump.eboot = e.self();
  // Built in a function called on the spot. 0x9000 is in no segment, so libc_evidence throws with
  // an empty message.
  dump.libc = [] {
    ProbeLibc l = test::probe_libc();
    l.functions[1].value = 0x9000;
    return l.self();
  }();
  test::write_probe_dump(game, dump);
  Captured empty;
  EXPECT_EQ(main({game.string(), "--out", (dir / "out").string()}, dir / "s" / "p.py", empty.print(), empty.error()), 1);
  EXPECT_EQ(empty.err, (std::vector<std::string>{"prepare failed: "}));

  // System failures: a missing game folder.
  Captured io;
  EXPECT_EQ(main({(dir / "nowhere").string(), "--out", (dir / "out").string()}, dir / "s" / "p.py", io.print(),
                 io.error()),
            1);
  // The exact wording is left open; what is tested is the prefix and that something follows it.
  ASSERT_EQ(io.err.size(), 1u);
  EXPECT_TRUE(io.err[0].starts_with("prepare failed: ")) << io.err[0];
  EXPECT_GT(io.err[0].size(), std::string("prepare failed: ").size());
  EXPECT_TRUE(io.out.empty());
}

TEST(PrepareMain, KeyboardDumpFails) {
  TempDir dir;
  Captured c;
  // The same dump as in PrepareKeyboard, now through main: the error becomes one line and code 1
  // instead of an exception.
  EXPECT_EQ(main({test::homebrew("keyboard").string(), "--out", (dir / "out").string()}, dir / "s" / "p.py",
                 c.print(), c.error()),
            1);
  ASSERT_EQ(c.err.size(), 1u);
  EXPECT_TRUE(c.err[0].starts_with("prepare failed: ")) << c.err[0];
  EXPECT_TRUE(c.out.empty());
}

TEST(PrepareMain, HelpPrintsUsageAndReturnsZero) {
  TempDir dir;
  // Help needs no game folder and is a success, so it goes to normal output with code 0.
  for (const char* option : {"-h", "--help"}) {
    Captured c;
    EXPECT_EQ(main({option}, dir / "port" / "scripts" / "prepare.py", c.print(), c.error()), 0) << option;
    EXPECT_TRUE(c.err.empty()) << option;
    ASSERT_FALSE(c.out.empty()) << option;
    std::string lower = c.out[0];
    // tolower gets an unsigned char, as a negative char would be undefined behaviour.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_NE(lower.find("usage"), std::string::npos) << c.out[0];
  }
  EXPECT_FALSE(fs::exists(dir / "port" / "out"));
}

TEST(PrepareMain, BadCommandLineGivesUsageAndTwo) {
  TempDir dir;
  const fs::path game = test::write_probe_dump(dir / "game", test::probe_dump());
  // No folder, two folders, --out without a value, --out without a folder, and two unknown
  // options. Where a game folder is given it is a valid one, so the command line is the sole
  // reason to fail.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {game.string(), game.string()},
      {game.string(), "--out"},
      {"--out", (dir / "x").string()},
      {game.string(), "--bogus"},
      {game.string(), "-x"},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    Captured c;
    EXPECT_EQ(main(bad[i], dir / "port" / "scripts" / "prepare.py", c.print(), c.error()), 2) << i;
    EXPECT_TRUE(c.out.empty()) << i;
    ASSERT_FALSE(c.err.empty()) << i;
    std::string all;
    // Unlike in the help test, usage may stand on a later line, so the lines are joined first.
    for (const auto& line : c.err) all += line + "\n";
    std::string lower = all;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_NE(lower.find("usage"), std::string::npos) << i << ": " << all;
  }
  // Neither the default folder nor the one named by --out may appear: a command line that is
  // refused must not start a run.
  EXPECT_FALSE(fs::exists(dir / "port" / "out"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
}  // namespace trvs::prepare
