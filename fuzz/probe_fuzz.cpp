// libFuzzer target: the probe's table walk over a whole small dump in one input.
//
// Input framing: the first 4 bytes are the length N of the eboot.bin part (32 bits,
// little-endian); the next N bytes are eboot.bin (fewer when the input ends sooner) and every
// byte after them is sce_module/libc.prx. Shorter inputs than 4 bytes are skipped. A seed is
// made from a dump with
//   python3 -c 'import struct,sys; e=open(sys.argv[1],"rb").read(); l=open(sys.argv[2],"rb").read();
//               sys.stdout.buffer.write(struct.pack("<I",len(e))+e+l)' eboot.bin sce_module/libc.prx > seed
//
// eboot.bin is inspected with its name and laid out (build_probe_image), libc.prx gives its
// evidence (libc_evidence). A FormatError with one of the probe's own messages is the expected
// way to refuse bad input; any other exception or message, a crash, a sanitizer report or a
// broken promise of the result is a finding. What the layout must keep, since the entry-point
// test trusts boot.bin without checking it again:
//   - the load records are the loadable program headers in table order, the memory image ends
//     at the last byte of the highest one and holds the entry point;
//   - every relocation target has its 8 bytes inside one loaded segment;
//   - kinds are 0 to 4 with their addend rules, import numbers lie below the import count and
//     appear in the order of first use, and every import is used;
//   - the type counts add up to the total, which covers at least the records;
//   - names are NUL-free ASCII, so boot.bin's 128-byte slots and the report can hold them.
// The evidence object keeps its key order and its proof (`init_env_is_ret` only for the lone
// byte C3), and serialises as JSON.
// Inputs whose ELF file image or memory image would end past FUZZ_IMAGE_CAP but within the
// 512 MiB limit are skipped: each would zero-fill up to 512 MiB and slow the run down to a few inputs a second,
// while the limits themselves are still tried (an end above 512 MiB is refused before anything
// is allocated).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/binary.hpp"
#include "support/digest.hpp"
#include "support/errors.hpp"
#include "support/probe.hpp"
#include "support/self.hpp"

namespace {

using namespace trvs::prepare;

constexpr std::uint64_t FUZZ_IMAGE_CAP = 4u << 20;
constexpr std::string_view NAMED_SUFFIX = " (the file is damaged or incomplete: copy the game again)";

[[noreturn]] void finding(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "probe_fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool decimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
}

// Whether the program headers of a SELF or plain ELF, read as the inspection will read them, put
// the end of its file image (or, with `laid_out`, of its memory image) between FUZZ_IMAGE_CAP
// and the limit. Anything unreadable is left to the inspection.
bool oversized(std::string_view bytes, bool laid_out) {
  try {
    const bool plain = starts_with(bytes, "\x7F" "ELF");
    const Wide base = plain ? Wide(0) : multiply(32, read_u16(bytes, 24)) + 32;
    if (base + 64 > bytes.size()) return false;
    const Wide phoff = base + read_u64(bytes, std::int64_t((base + 32).low));
    const std::uint16_t count = read_u16(bytes, std::int64_t((base + 56).low));
    if (count > 255 || phoff + multiply(56, count) > bytes.size()) return false;
    Wide file_end = 0, memory_end = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
      const auto at = std::int64_t((phoff + multiply(56, i)).low);
      const std::uint32_t type = read_u32(bytes, at);
      file_end = std::max(file_end, Wide(read_u64(bytes, at + 8)) + read_u64(bytes, at + 32));
      if (laid_out && (type == 1 || type == 0x61000010))
        memory_end = std::max(memory_end, Wide(read_u64(bytes, at + 16)) + read_u64(bytes, at + 40));
    }
    const auto large = [](Wide end) { return end > FUZZ_IMAGE_CAP && end <= IMAGE_LIMIT; };
    return large(file_end) || large(memory_end);
  } catch (const trvs::FormatError&) {
    return false;
  }
}

// The messages build_probe_image may refuse an inspected executable with.
bool known_layout_message(std::string_view message) {
  static constexpr std::string_view FIXED[] = {
      "",  // no dynamic or no dynamic-library data header
      "invalid memory image",
      "segment file size exceeds memory size",
      "bad symbol table size",
      "bad relocation table size",
      "symbol name is not ASCII",
      "unsupported import addend",
      "unsupported TLS relocation",
  };
  if (std::find(std::begin(FIXED), std::end(FIXED), message) != std::end(FIXED)) return true;
  if (decimal(message)) return true;  // a missing dynamic tag
  if (starts_with(message, "out of bounds: ")) return true;
  if (starts_with(message, "relocation outside mapped segments: 0x") &&
      lower_hex(message.substr(std::string_view("relocation outside mapped segments: 0x").size())))
    return true;
  if (starts_with(message, "unsupported relocation ") &&
      decimal(message.substr(std::string_view("unsupported relocation ").size())))
    return true;
  constexpr std::string_view INDEX = "relocation symbol index ";
  constexpr std::string_view OUTSIDE = " is outside the symbol table";
  return starts_with(message, INDEX) && ends_with(message, OUTSIDE) &&
         decimal(message.substr(INDEX.size(), message.size() - INDEX.size() - OUTSIDE.size()));
}

bool loaded(const ProgramHeader& ph) { return ph.type == 1 || ph.type == 0x61000010; }

bool mapped(const ProbeImage& probe, std::uint64_t address, std::uint64_t size) {
  return std::any_of(probe.loads.begin(), probe.loads.end(), [&](const LoadRecord& load) {
    return load.vaddr <= address && Wide(address) + size <= Wide(load.vaddr) + load.memsz;
  });
}

void check_layout(const SelfImage& elf, const ProbeImage& probe) {
  std::size_t next_load = 0;
  Wide end = 0;
  for (const auto& ph : elf.program_headers) {
    if (!loaded(ph)) continue;
    if (next_load >= probe.loads.size()) finding("a loaded program header has no load record");
    const LoadRecord& load = probe.loads[next_load++];
    if (load.vaddr != ph.vaddr || load.memsz != ph.memsz || load.flags != ph.flags)
      finding("load record differs from its program header");
    if (ph.filesz > ph.memsz) finding("a segment larger in the file than in memory was loaded");
    end = std::max(end, Wide(ph.vaddr) + ph.memsz);
  }
  if (next_load != probe.loads.size()) finding("load records for headers that are not loaded");
  if (probe.memory.size() != end) finding("memory image size is not the end of the highest segment");
  if (end > IMAGE_LIMIT) finding("memory image above the limit was accepted");
  if (probe.entry != elf.header.entry) finding("entry point differs from the ELF header");
  if (!mapped(probe, probe.entry, 1)) finding("entry point outside the loaded segments");

  std::size_t next_import = 0;
  for (const auto& relocation : probe.relocations) {
    if (!mapped(probe, relocation.target, 8)) finding("relocation target not inside one loaded segment");
    if (relocation.kind > 4) finding("relocation kind above 4");
    if (relocation.kind == 0) {
      if (relocation.addend != 0) finding("kind 0 with an addend");
      continue;
    }
    if (relocation.value < 0 || static_cast<std::uint64_t>(relocation.value) >= probe.imports.size())
      finding("import number outside the imports", std::to_string(relocation.value));
    const auto index = static_cast<std::size_t>(relocation.value);
    if (index > next_import) finding("imports not numbered in the order of first use");
    if (index == next_import) ++next_import;
    if ((relocation.kind == 1 || relocation.kind == 3) && relocation.addend != 0)
      finding("kind 1 or 3 with an addend");
    if (relocation.kind == 2 && (relocation.addend < 0 || relocation.addend > 4095))
      finding("object import addend outside 0..4095");
  }
  if (next_import != probe.imports.size()) finding("an import no relocation uses");
  for (const auto& name : probe.imports)
    if (!plain_ascii(name)) finding("import name is not NUL-free ASCII");

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < probe.relocation_counts.size(); ++i) {
    const auto [type, count] = probe.relocation_counts[i];
    if (count == 0) finding("a relocation type counted zero times");
    for (std::size_t j = 0; j < i; ++j)
      if (probe.relocation_counts[j].first == type) finding("a relocation type counted twice");
    if (type != 1 && type != 6 && type != 7 && type != 8 && type != 16 && type != 17)
      finding("an unsupported relocation type was counted", std::to_string(type));
    total += count;
  }
  if (total != probe.relocation_total) finding("type counts do not add up to the total");
  if (probe.relocations.size() > total) finding("more relocation records than relocations");
}

void check_evidence(std::string_view libc, const Json& evidence) {
  if (!evidence.is_object() || evidence.size() < 2) finding("evidence is not an object with its two keys");
  auto key = evidence.begin();
  if (key.key() != "sha256" || !key->is_string() || key->get<std::string>() != trvs::sha256_hex(libc))
    finding("evidence does not start with the file's sha256");
  ++key;
  if (key.key() != "init_env_is_ret" || !key->is_boolean()) finding("init_env_is_ret missing or not a flag");
  const bool is_ret = key->get<bool>();
  for (++key; key != evidence.end(); ++key) {
    const std::string& name = key.key();
    if (name != "symbol" && name != "address" && name != "size" && name != "bytes" && name != "ios_base_init")
      finding("unknown evidence key", name);
  }
  if (evidence.contains("bytes")) {
    const std::string bytes = evidence.at("bytes").get<std::string>();
    if (bytes.size() % 2 != 0 || !lower_hex(bytes)) finding("_init_env bytes are not lower-case hex");
    if (evidence.at("size").get<std::uint64_t>() * 2 != bytes.size())
      finding("_init_env bytes differ from its size");
    if (!starts_with(evidence.at("address").get<std::string>(), "0x")) finding("_init_env address not 0x hex");
  }
  if (is_ret && (!evidence.contains("bytes") || evidence.at("bytes") != "c3"))
    finding("init_env_is_ret without the lone C3");
  if (!is_ret && evidence.contains("bytes") && evidence.at("bytes") == "c3")
    finding("a lone C3 not taken as proof");
  if (evidence.contains("ios_base_init")) {
    const Json& ios = evidence.at("ios_base_init");
    if (ios.value("name", "") != "_ZNSt8ios_base4InitC1Ev") finding("ios_base_init without its name");
    const std::string code = ios.value("code_sha256", "");
    if (code.size() != 64 || !lower_hex(code)) finding("ios_base_init code_sha256 is not a SHA-256");
  }
  // analysis.json writes it: strict serialisation must not fail.
  (void)evidence.dump(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint32_t length = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                               std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
  const std::string_view eboot = input.substr(4, length);
  const std::string_view libc = input.substr(4 + eboot.size());
  if (oversized(eboot, true) || oversized(libc, false)) return -1;

  std::optional<SelfImage> elf;
  try {
    elf = parse_self(eboot, "eboot.bin");
  } catch (const trvs::FormatError& error) {
    const std::string_view message = error.what();
    if (!starts_with(message, "eboot.bin: ") || !ends_with(message, NAMED_SUFFIX))
      finding("eboot.bin failure not named", error.what());
  }
  if (elf) {
    try {
      check_layout(*elf, build_probe_image(*elf));
    } catch (const trvs::FormatError& error) {
      if (!known_layout_message(error.what())) finding("unexpected layout failure", error.what());
    }
  }

  try {
    check_evidence(libc, libc_evidence(libc, "libc.prx"));
  } catch (const trvs::FormatError&) {
  }
  return 0;
}
