// SELF and plain ELF inspection: rebuilt images, segment records, the missing list, and every
// failure with its message, on built files and on the real fake-signed homebrew executables.
#include "support/self.hpp"

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/errors.hpp"
#include "fixtures/self_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/binary.hpp"
#include "support/errors.hpp"

namespace trvs::prepare {
namespace {

using test::make_self;
using test::segment_entries;
using test::segment_properties;
using test::SelfEntry;
using test::TestElf;
using test::TestSegment;

using test::format_error;

// A small executable: code, the PS4 read-only-after-relocation data, dynamic table and
// dynamic-library data, plus a comment-like segment (type 0x61000001) that no entry carries.
TestElf sample_elf() {
  // Tests refer to these headers by position: 0 is the code, 1 the RELRO data, 2 the dynamic
  // table, 3 the dynamic-library data, 4 the one without an entry and 5 an empty one. Adding or
  // moving a segment changes the expected indexes, flags and messages below. Header 4 reaches
  // furthest, so the image ends at 0x4000 + 8 = 0x4008.
  TestElf elf;
  elf.entry = 0x10;
  elf.segments = {
      {.type = 1, .flags = 5, .offset = 0x1000, .vaddr = 0, .bytes = std::string(0x40, 'C')},
      {.type = 0x61000010, .flags = 4, .offset = 0x2000, .vaddr = 0x4000, .memsz = 0x4000, .bytes = "RELRO"},
      {.type = 2, .flags = 6, .offset = 0x3000, .bytes = std::string(32, 'D')},
      {.type = 0x61000000, .flags = 4, .offset = 0x3100, .memsz = 0, .bytes = "dynlibdata"},
      {.type = 0x61000001, .flags = 4, .offset = 0x4000, .filesz = 8, .bytes = ""},
      {.type = 7, .flags = 4, .offset = 0, .filesz = 0, .bytes = ""},
  };
  return elf;
}

TEST(SelfInspection, RebuildsTheImageFromPlaintextEntries) {
  const TestElf elf = sample_elf();
  // This gives four entries, for headers 0 to 3. The insertion at position 1 moves the last three
  // to positions 2, 3 and 4. The signature block's 0x110004 holds 1 from bit 20 up, just as the
  // RELRO entry's 0x100800 does, but it lacks the 0x800 bit, so the index bits alone must not
  // decide what is copied.
  auto entries = segment_entries(elf);
  // A signature block between the segments: listed, never copied.
  entries.insert(entries.begin() + 1, SelfEntry{.properties = 0x110004, .data = std::string(0x20, 'S')});
  const std::string self = make_self(elf, entries);
  const SelfImage r = parse_self_data(self);

  EXPECT_EQ(r.image.size(), 0x4008u);  // the uncovered type 0x61000001 header sets the end
  // The 64-byte ELF header and six 56-byte program headers, 400 bytes in all, must arrive
  // unchanged at the start of the image.
  EXPECT_EQ(r.image.substr(0, 64 + 56 * 6), elf.header_area().substr(0, 64 + 56 * 6));
  EXPECT_EQ(r.image.substr(0x1000, 0x40), std::string(0x40, 'C'));
  EXPECT_EQ(r.image.substr(0x2000, 5), "RELRO");
  EXPECT_EQ(r.image.substr(0x3100, 10), "dynlibdata");
  EXPECT_EQ(r.image.substr(0x4000), std::string(8, '\0'));
  // This proves the signature block was left out only as long as no other sample data contains an
  // 'S'.
  EXPECT_EQ(r.image.find('S'), std::string::npos);
  // Header 5 has no entry either, but its filesz is 0, so there is nothing to miss.
  EXPECT_EQ(r.missing, (std::vector<std::size_t>{4}));

  // The literal is split after \x7F because the E of ELF would otherwise be read as one more hex
  // digit.
  EXPECT_EQ(r.header.ident.substr(0, 7), std::string("\x7F" "ELF\x02\x01\x01", 7));
  EXPECT_EQ(r.header.type, 0xfe10);
  EXPECT_EQ(r.header.entry, 0x10u);
  EXPECT_EQ(r.header.phnum, 6);
  ASSERT_EQ(r.program_headers.size(), 6u);
  EXPECT_EQ(r.program_headers[1].type, 0x61000010u);
  EXPECT_EQ(r.program_headers[1].memsz, 0x4000u);
  EXPECT_EQ(r.program_headers[1].vaddr, 0x4000u);

  ASSERT_EQ(r.segments.size(), 5u);
  EXPECT_EQ(r.segments[0].flags, "0x800");
  EXPECT_EQ(r.segments[1].flags, "0x110004");
  EXPECT_EQ(r.segments[1].size, 0x20u);
  EXPECT_EQ(r.segments[2].flags, "0x100800");
  EXPECT_EQ(r.segments[4].flags, "0x300800");
  // Entry data starts after the 32-byte SELF header, five 32-byte entry records and the ELF header
  // area. The 5 includes the inserted signature block. The blocks then follow one another, so the
  // second starts 0x40 bytes later, after the code.
  const auto header_area_end = 32 + 32 * 5 + elf.header_area().size();
  EXPECT_EQ(r.segments[0].offset, header_area_end);
  EXPECT_EQ(r.segments[1].offset, header_area_end + 0x40);
  EXPECT_EQ(self.substr(r.segments[2].offset, 5), "RELRO");

  // The same bytes with a name inspect the same way.
  EXPECT_EQ(parse_self(self, "eboot.bin").image, r.image);
}

// The only segment ends at 0x14, while the program header table ends at 0x200 + 56 = 0x238. The
// image must take the larger of the two ends, or the table would be cut off.
TEST(SelfInspection, HeaderAreaLongerThanTheSegmentsGrowsTheImage) {
  TestElf elf;
  elf.phoff = 0x200;
  elf.segments = {{.type = 1, .offset = 0x10, .bytes = "code"}};
  // The segment at 0x10 covers the ELF type and machine fields in the image. Parsing still
  // succeeds, so the header checks cannot depend on the image after the entries are copied into
  // it.
  const SelfImage r = parse_self_data(make_self(elf));
  EXPECT_EQ(r.image.size(), 0x200u + 56);
  // The entry's bytes land over the copied header area.
  EXPECT_EQ(r.image.substr(0x10, 4), "code");
  // The entry covers only 0x10 to 0x13, so the signature in front of it survives.
  EXPECT_EQ(r.image.substr(0, 4), "\x7F" "ELF");
  EXPECT_TRUE(r.missing.empty());
}

TEST(SelfInspection, CoverageMustBeCompleteWithinOneRange) {
  TestElf elf = sample_elf();
  // Header 4 now spans the end of header 3's entry and 8 bytes past it.
  elf.segments[4].offset = 0x3100 + 6;
  // The range is now 0x3106 to 0x310e, while the entry of header 3 carries 0x3100 to 0x310a. The
  // last four bytes have no source, and partial coverage counts as missing.
  elf.segments[4].filesz = 8;
  EXPECT_EQ(parse_self_data(make_self(elf)).missing, (std::vector<std::size_t>{4}));
  // The range now ends at 0x3106 + 4 = 0x310a, exactly where the carried data ends, so a shared
  // end still counts as covered.
  elf.segments[4].filesz = 4;  // now inside it
  EXPECT_TRUE(parse_self_data(make_self(elf)).missing.empty());
}

// This is the upper edge of the accepted count; the failure table has the 256 that is refused. The
// 255 headers end at 64 + 56 * 255 = 0x3808, so the one byte at 0x4000 lies clear of them and sets
// the image size to 0x4001.
TEST(SelfInspection, AcceptsUpTo255ProgramHeaders) {
  TestElf elf;
  elf.segments.assign(255, TestSegment{.type = 4, .offset = 0, .filesz = 0, .bytes = ""});
  elf.segments[0] = {.type = 1, .offset = 0x4000, .bytes = "x"};
  const SelfImage r = parse_self_data(make_self(elf));
  EXPECT_EQ(r.program_headers.size(), 255u);
  EXPECT_EQ(r.image.size(), 0x4001u);
}

// One broken file per failure, in the order the checks run.
struct FailureCase {
  // The name becomes part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // The file is built when the test runs, not when the table is made.
  std::function<std::string()> build;
  std::string message;
};

// The entries are made before the change runs. A change to the ELF alone therefore leaves them as
// they were, which is how a header and its entry come to disagree, and a header added in the
// change gets no entry.
std::string self_with(const std::function<void(TestElf&, std::vector<SelfEntry>&)>& change) {
  TestElf elf = sample_elf();
  auto entries = segment_entries(elf);
  change(elf, entries);
  return make_self(elf, entries);
}

// Overwrites bytes in place, so the length and the later offsets stay as they were. A plain
// literal passed as the replacement ends at its first NUL, so a zero byte needs a string_view with
// an explicit length.
std::string patched(std::string bytes, std::size_t at, std::string_view with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

class SelfFailure : public ::testing::TestWithParam<FailureCase> {};

// Runs the same bytes through three calls: without a name both functions give the bare message,
// and with a name the message gains a prefix and the advice to copy the game again.
TEST_P(SelfFailure, RefusesWithTheExactMessage) {
  const auto& c = GetParam();
  const std::string data = c.build();
  EXPECT_EQ(format_error([&] { parse_self_data(data); }), c.message);
  EXPECT_EQ(format_error([&] { parse_self(data); }), c.message);
  EXPECT_EQ(format_error([&] { parse_self(data, "libc.prx"); }),
            "libc.prx: " + c.message + " (the file is damaged or incomplete: copy the game again)");
}

// Despite its name this holds the bytes of a whole valid file, with four entries. Its ELF header
// therefore starts at 32 + 32 * 4 = 0xa0, the base for the offsets patched and expected in the
// table.
const std::string SELF_SIZE_0 = make_self(sample_elf());

// The cuts show the order of the reads. At 100 bytes the entry table is incomplete, yet the
// failing read is the ELF header at 0xa0. With 10 bytes left after two program headers, the third
// fails at 0xa0 + 64 + 112 = 0x150, so headers are read one by one. A table offset of 2^64 - 1
// plus 0xa0 must be reported as 0x1000000000000009f, not wrapped. An 8-byte segment at IMAGE_LIMIT
// - 7 ends one byte above the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, SelfFailure,
    ::testing::Values(
        FailureCase{"Empty", [] { return std::string(); }, "empty SELF (0 bytes)"},
        FailureCase{"ThreeBytes", [] { return std::string("\x4F\x15\x3D", 3); }, "out of bounds: 0x0+0x4 / 0x3"},
        FailureCase{"NoEntryCount", [] { return SELF_SIZE_0.substr(0, 25); }, "out of bounds: 0x18+0x2 / 0x19"},
        FailureCase{"CutInEntryTable", [] { return SELF_SIZE_0.substr(0, 100); }, "out of bounds: 0xa0+0x40 / 0x64"},
        FailureCase{"CutInProgramHeaders", [] { return SELF_SIZE_0.substr(0, 0xa0 + 64 + 56 * 2 + 10); },
                    "out of bounds: 0x150+0x38 / 0x15a"},
        FailureCase{"TableOffsetBeyond64Bits",
                    [] { return self_with([](TestElf& e, auto&) { e.phoff = ~0ull; }); },
                    "out of bounds: 0x1000000000000009f+0x38 / " + hex_text(static_cast<std::int64_t>(SELF_SIZE_0.size()))},
        FailureCase{"SegmentDataPastTheEnd",
                    [] {
                      // Entry 2 carries the 0x20 bytes of the dynamic table, which gives the size
                      // in the message. Only its recorded offset is moved past the end.
                      return self_with([](TestElf&, auto& entries) { entries[2].offset = 0x100000; });
                    },
                    "out of bounds: 0x100000+0x20 / " + hex_text(static_cast<std::int64_t>(SELF_SIZE_0.size()))},
        FailureCase{"NeitherSignature", [] { return std::string("MZ\x90\x00", 4) + std::string(60, '\0'); },
                    "expected PS4 SELF (or a decrypted ELF)"},
        FailureCase{"BigEndianElf", [] { return patched(SELF_SIZE_0, 0xa0 + 5, "\x02"); },
                    "expected little-endian x86-64 ELF"},
        FailureCase{"ThirtyTwoBitElf", [] { return patched(SELF_SIZE_0, 0xa0 + 4, "\x01"); },
                    "expected little-endian x86-64 ELF"},
        FailureCase{"OtherMachine",
                    [] { return self_with([](TestElf& e, auto&) { e.machine = 183; }); },
                    "expected little-endian x86-64 ELF"},
        FailureCase{"EntrySize64", [] { return self_with([](TestElf& e, auto&) { e.phentsize = 64; }); },
                    "unsupported program headers"},
        FailureCase{"NoProgramHeaders", [] { return self_with([](TestElf& e, auto&) { e.phnum = 0; }); },
                    "unsupported program headers"},
        FailureCase{"TooManyProgramHeaders", [] { return self_with([](TestElf& e, auto&) { e.phnum = 256; }); },
                    "unsupported program headers"},
        FailureCase{"ImageAboveLimit",
                    [] { return self_with([](TestElf& e, auto&) { e.segments[4].offset = IMAGE_LIMIT - 7; }); },
                    "probe image exceeds 512 MiB limit"},
        FailureCase{"ImageEndPast64Bits",
                    [] { return self_with([](TestElf& e, auto&) { e.segments[4].offset = ~0ull; }); },
                    "probe image exceeds 512 MiB limit"},
        FailureCase{"OneEncryptedAmongPlaintext",
                    [] { return self_with([](TestElf&, auto& entries) { entries[2].properties |= 0x2; }); },
                    "encrypted/compressed SELF segment is unsupported"},
        FailureCase{"Compressed",
                    [] { return self_with([](TestElf&, auto& entries) { entries[0].properties |= 0x8; }); },
                    "encrypted/compressed SELF segment is unsupported"},
        FailureCase{"IndexNotAProgramHeader",
                    [] {
                      // The sample has headers 0 to 5, so 6 is the first index that names none.
                      return self_with([](TestElf&, auto& e) { e[3].properties = segment_properties(6); });
                    },
                    "invalid segment index"},
        FailureCase{"SizeDiffersFromFilesz",
                    [] { return self_with([](TestElf& e, auto&) { e.segments[2].filesz = 31; }); },
                    "unsupported blocked segment layout"},
        FailureCase{"SizeDiffersFromMemorySize",
                    [] { return self_with([](TestElf&, auto& entries) { entries[1].memsz = 0x4000; }); },
                    "unsupported blocked segment layout"},
        FailureCase{"RequiredSegmentNotCarried",
                    [] { return self_with([](TestElf&, auto& entries) { entries.erase(entries.begin() + 2); }); },
                    "required segment 2 is unavailable"},
        FailureCase{"RequiredSegmentCoveredPartly",
                    [] {
                      return self_with([](TestElf& e, auto& entries) {
                        e.segments[3].filesz = 6;  // the entry carries 6 of the 10 bytes...
                        // The data must shrink together with filesz, or the size check would
                        // refuse the file before coverage is looked at.
                        entries[3].data.resize(6);
                        // The new header has index 6 and no entry of its own. It needs 0x3100 to
                        // 0x310a, but header 3's entry now stops at 0x3106. Its type is a required
                        // one, so the gap is an error here, unlike the gap of type 0x61000001,
                        // which is only listed.
                        e.segments.push_back({.type = 0x61000000, .offset = 0x3100, .filesz = 10, .bytes = ""});  // ...this asks for 10
                      });
                    },
                    "required segment 6 is unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelfInspection, NameWrapsOutOfBoundsReadsOfATruncatedEntryTable) {
  // The cut leaves two whole entry records and 5 bytes of the third: 32 + 64 + 5 = 0x65 bytes. The
  // entry count is intact, so the ELF header is still looked for at 0xa0.
  const std::string cut = SELF_SIZE_0.substr(0, 32 + 32 * 2 + 5);
  EXPECT_EQ(format_error([&] { parse_self(cut, "eboot.bin"); }),
            "eboot.bin: out of bounds: 0xa0+0x40 / 0x65 (the file is damaged or incomplete: copy the game again)");
}

TEST(PlainElf, KeepsTheFileAsTheImage) {
  TestElf elf = sample_elf();
  const std::string file = elf.plain();
  // The 100 extra bytes end well below 0x4000, so in both runs header 4 lies past the file.
  for (const std::string& data : {file, file + std::string(100, 'T')}) {
    const SelfImage r = parse_self_data(data);
    EXPECT_EQ(r.image.size(), 0x4008u);
    // Header 4 (type 0x61000001) ends past the file: listed, its bytes zero.
    EXPECT_EQ(r.missing, (std::vector<std::size_t>{4}));
    // Bytes behind the last segment are kept as long as they lie below the image end, and only the
    // rest up to 0x4008 is filled with zeros.
    EXPECT_EQ(r.image.substr(0, data.size()), data);
    EXPECT_EQ(r.image.substr(data.size()), std::string(0x4008 - data.size(), '\0'));
    EXPECT_TRUE(r.segments.empty());
    EXPECT_EQ(r.program_headers.size(), 6u);
  }
  // A file longer than the end: only the first `end` bytes.
  elf.segments.pop_back();
  // With headers 5 and 4 gone, header 3 sets the end: 0x3100 + 10 = 0x310a.
  elf.segments.pop_back();
  const std::string longer = elf.plain() + std::string(64, 'T');
  const SelfImage r = parse_plain_elf(longer);
  EXPECT_EQ(r.image, longer.substr(0, 0x310a));
  EXPECT_TRUE(r.missing.empty());
}

TEST(PlainElf, FailsWithTheSameChecks) {
  const TestElf good = sample_elf();
  // Each call changes a fresh copy of the good file, so the cases cannot affect one another.
  auto with = [&](const std::function<void(TestElf&)>& change) {
    TestElf elf = good;
    change(elf);
    return elf.plain();
  };
  struct Case {
    std::string data, message;
  };
  const std::string plain = good.plain();
  // The second case lacks only the last byte of header 5, which starts at 64 + 56 * 5 = 0x158.
  // Cutting at 0x3010 leaves 16 of the dynamic table's 32 bytes, and a required segment must be
  // there in full.
  const Case cases[] = {
      {plain.substr(0, 63), "out of bounds: 0x0+0x40 / 0x3f"},
      {plain.substr(0, 64 + 56 * 6 - 1), "out of bounds: 0x158+0x38 / 0x18f"},
      {with([](TestElf& e) { e.machine = 3; }), "expected little-endian x86-64 ELF"},
      {with([](TestElf& e) { e.ident[6] = 0; }), "expected little-endian x86-64 ELF"},
      {with([](TestElf& e) { e.phnum = 0; }), "unsupported program headers"},
      {with([](TestElf& e) { e.segments[5].filesz = IMAGE_LIMIT + 1; }), "probe image exceeds 512 MiB limit"},
      // The dynamic segment reaches past the end of the file.
      {plain.substr(0, 0x3010), "required segment 2 is unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_error([&] { parse_plain_elf(c.data); }), c.message);
    // The general entry point must recognise a plain ELF even when it is cut short, and pass the
    // message on unchanged.
    EXPECT_EQ(format_error([&] { parse_self_data(c.data); }), c.message);
  }
}

TEST(ReadSelf, ReadsRefusesEmptyAndReportsUnreadable) {
  test::TempDir dir;
  const std::string self = make_self(sample_elf());
  test::write_bytes(dir / "eboot.bin", self);
  EXPECT_EQ(read_self(dir / "eboot.bin"), self);

  test::write_bytes(dir / "sce_module" / "libc.prx", "");
  // The message gives the file's name without its folder.
  EXPECT_EQ(format_error([&] { read_self(dir / "sce_module" / "libc.prx"); }),
            "libc.prx is empty (0 bytes): the game files are incomplete");

  // The folder exists by now because libc.prx was written into it. It stands for a path that is
  // there but cannot be read as a file.
  for (const auto& path : {dir / "missing.bin", dir / "sce_module"}) {
    try {
      read_self(path);
      // ADD_FAILURE lets the loop go on to the second path, where FAIL would leave the test.
      ADD_FAILURE() << path;
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot read "), std::string::npos) << e.what();
    }
  }
}

// The real fake-signed homebrew executables and stub modules: eight entries each (signature
// blocks 0x..0004 between four segment-carrying ones), nine program headers, nothing missing.
struct RealFile {
  // Relative to the homebrew fixture folder. The test's name is made from it as well.
  const char* path;
  std::uint64_t size;
  std::size_t image_size;
  std::uint64_t code_size;  // filesz of program header 0, the code
};

class RealSelf : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealSelf, InspectsWithoutFailure) {
  const auto& c = GetParam();
  const auto path = std::filesystem::path(TRVS_SHARED_DIR) / "fixtures" / "homebrew" / c.path;
  const std::string data = read_self(path);
  // Stops here if a fixture file was replaced, since the sizes and offsets below hold only for
  // these exact files.
  ASSERT_EQ(data.size(), c.size);
  const SelfImage r = parse_self(data, path.filename().string());

  EXPECT_EQ(r.header.machine, 62);
  EXPECT_EQ(r.header.phoff, 64u);
  EXPECT_EQ(r.program_headers.size(), 9u);
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(r.image.size(), c.image_size);
  EXPECT_EQ(r.program_headers[0].type, 1u);
  EXPECT_EQ(r.program_headers[0].offset, 0x4000u);
  EXPECT_EQ(r.program_headers[0].filesz, c.code_size);
  EXPECT_EQ(r.program_headers[1].type, 0x61000010u);

  ASSERT_EQ(r.segments.size(), 8u);
  // The eighth value depends on the kind of file, so its place holds a null pointer. The loop must
  // stop at 7, because comparing a string with null is undefined.
  const char* flags[] = {"0x110004", "0x2804", "0x310004", "0x102804", "0x510004", "0x202804", "0x710004", nullptr};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(r.segments[i].flags, flags[i]) << i;
  // The last entry carries the dynamic-library data: header 8 in executables, 7 in modules.
  const bool module = path.extension() == ".prx";
  // The bits from 20 up give the header index: 0x802804 holds 8 and 0x702804 holds 7.
  EXPECT_EQ(r.segments[7].flags, module ? "0x702804" : "0x802804");
  EXPECT_EQ(r.segments[0].offset, 0x7a0u);
  EXPECT_EQ(r.segments[1].offset, 0x7a0u + r.segments[0].size);  // the signature block comes first
  EXPECT_EQ(r.segments[1].size, c.code_size);
  // Each carried segment is where its program header says, byte for byte.
  EXPECT_EQ(r.image.substr(0x4000, c.code_size), data.substr(r.segments[1].offset, c.code_size));
  // The ELF header follows the 32-byte SELF header and eight 32-byte entry records, at offset 288.
  EXPECT_EQ(r.image.substr(0, 64), data.substr(32 + 32 * 8, 64));
}

INSTANTIATE_TEST_SUITE_P(
    Homebrew, RealSelf,
    ::testing::Values(RealFile{"hello_world/eboot.bin", 21008, 0x11038, 0x400},
                      RealFile{"graphics/eboot.bin", 12384, 0xdd88, 0x18d0},
                      RealFile{"pngdec/eboot.bin", 136096, 0x2de78, 0x1f500},
                      RealFile{"keyboard/eboot.bin", 1402288, 0x291a10, 0x135e2c},
                      RealFile{"hello_world/sce_module/libc.prx", 3424, 0xca68, 0x188},
                      RealFile{"pngdec/sce_module/libSceFios2.prx", 3200, 0xc930, 0xd8}),
    [](const auto& info) {
      std::string name = info.param.path;
      // Test names may hold only letters, digits and underscores, so hello_world/eboot.bin becomes
      // hello_world_eboot_bin. Two paths that differ only in replaced characters would collide.
      for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace trvs::prepare
