// libFuzzer target: the SELF and ELF inspection on arbitrary bytes. A FormatError with one of
// the inspection's own messages is the expected way to refuse bad input; any other exception or
// message, a crash, a sanitizer report or a broken promise of the result is a finding:
//   - the ELF header passed its checks (identification, machine, 56-byte entries, 1..255 headers);
//   - the image holds every program header's bytes range (offset + filesz), is exactly that
//     long for a plain ELF and at most the header area longer for a SELF, and a plain ELF's
//     image starts with the file's own bytes;
//   - one segment record per SELF entry, none for a plain ELF, flags as "0x" lower-case hex;
//   - the missing list is ascending, never names a required header and names exactly the
//     headers with bytes that neither lie in the file (plain ELF) nor in the header area or one
//     segment-carrying entry (SELF);
//   - a named parse_self wraps exactly the unnamed failure.
// Inputs whose image would end past FUZZ_IMAGE_CAP but within the 512 MiB limit are skipped: each
// would zero-fill up to 512 MiB and slow the run down to a few inputs a second, while the limit itself
// is still tried (an end above 512 MiB is refused before anything is allocated).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/binary.hpp"
#include "support/errors.hpp"
#include "support/self.hpp"

namespace {

using namespace trvs::prepare;

constexpr std::uint64_t FUZZ_IMAGE_CAP = 4u << 20;
constexpr std::string_view ELF_IDENT("\x7F" "ELF\x02\x01\x01", 7);
constexpr std::string_view NAME = "eboot.bin";
constexpr std::string_view NAMED_SUFFIX = " (the file is damaged or incomplete: copy the game again)";

[[noreturn]] void finding(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "self_fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The messages the inspection may refuse input with.
bool known_message(std::string_view message) {
  static constexpr std::string_view FIXED[] = {
      "empty SELF (0 bytes)",
      "expected PS4 SELF (or a decrypted ELF)",
      "expected little-endian x86-64 ELF",
      "unsupported program headers",
      "probe image exceeds 512 MiB limit",
      "encrypted/compressed SELF segment is unsupported",
      "invalid segment index",
      "unsupported blocked segment layout",
  };
  if (std::find(std::begin(FIXED), std::end(FIXED), message) != std::end(FIXED)) return true;
  if (starts_with(message, "out of bounds: ")) return true;
  constexpr std::string_view REQUIRED = "required segment ";
  constexpr std::string_view UNAVAILABLE = " is unavailable";
  if (starts_with(message, REQUIRED) && message.size() > REQUIRED.size() + UNAVAILABLE.size() &&
      message.substr(message.size() - UNAVAILABLE.size()) == UNAVAILABLE) {
    const auto digits = message.substr(REQUIRED.size(), message.size() - REQUIRED.size() - UNAVAILABLE.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

bool hex_flags(std::string_view flags) {
  if (!starts_with(flags, "0x") || flags.size() < 3 || flags.size() > 18) return false;
  const auto digits = flags.substr(2);
  if (digits.size() > 1 && digits[0] == '0') return false;
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the program headers, read as the inspection will read them, put the image's end
// between FUZZ_IMAGE_CAP and the limit. Anything unreadable is left to the inspection.
bool oversized(std::string_view bytes) {
  try {
    const bool plain = starts_with(bytes, "\x7F" "ELF");
    const Wide base = plain ? Wide(0) : multiply(32, read_u16(bytes, 24)) + 32;
    if (base + 64 > bytes.size()) return false;
    const Wide phoff = base + read_u64(bytes, std::int64_t((base + 32).low));
    const std::uint16_t count = read_u16(bytes, std::int64_t((base + 56).low));
    if (count > 255 || phoff + multiply(56, count) > bytes.size()) return false;
    Wide end = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
      const auto at = std::int64_t((phoff + multiply(56, i)).low);
      end = std::max(end, Wide(read_u64(bytes, at + 8)) + read_u64(bytes, at + 32));
    }
    return end > FUZZ_IMAGE_CAP && end <= IMAGE_LIMIT;
  } catch (const trvs::FormatError&) {
    return false;
  }
}

void check(std::string_view bytes, const SelfImage& result) {
  const bool plain = starts_with(bytes, "\x7F" "ELF");
  const ElfHeader& header = result.header;
  if (header.ident.size() != 16 || !starts_with(header.ident, ELF_IDENT))
    finding("ELF identification not checked");
  if (header.machine != 62) finding("machine not checked");
  if (header.phentsize != 56 || header.phnum < 1 || header.phnum > 255)
    finding("program header shape not checked");
  if (result.program_headers.size() != header.phnum) finding("program header count differs from the header");

  Wide end = 0;
  for (const auto& ph : result.program_headers) end = std::max(end, Wide(ph.offset) + ph.filesz);
  if (end > IMAGE_LIMIT) finding("image end above the limit was accepted");
  const std::size_t size = result.image.size();
  if (size < end) finding("image shorter than a program header's range");
  if (plain) {
    if (size != end) finding("plain ELF image is not exactly its end", std::to_string(size));
    const std::size_t copied = std::min<std::size_t>(size, bytes.size());
    if (std::memcmp(result.image.data(), bytes.data(), copied) != 0)
      finding("plain ELF image differs from the file");
    if (!result.segments.empty()) finding("segment records for a plain ELF");
  } else {
    // A SELF's image may only grow past the end to hold the ELF and program headers, and those
    // came from the file.
    const Wide header_end = Wide(header.phoff) + multiply(56, header.phnum);
    if (size != std::max(end, header_end)) finding("SELF image length is neither the end nor the header area");
    if (result.segments.size() != read_u16(bytes, 24)) finding("segment records differ from the entry count");
    for (const auto& segment : result.segments)
      if (!hex_flags(segment.flags)) finding("segment flags not as lower-case hex", segment.flags);
  }

  for (std::size_t i = 0; i < result.missing.size(); ++i) {
    const std::size_t index = result.missing[i];
    if (i > 0 && index <= result.missing[i - 1]) finding("missing list not ascending");
    if (index >= result.program_headers.size()) finding("missing index is not a program header");
    const ProgramHeader& ph = result.program_headers[index];
    if (ph.filesz == 0) finding("header without bytes listed as missing");
    if (required_segment_type(ph.type)) finding("required header missing without a failure");
  }
  // The missing list names exactly the headers with bytes that are not available: for a plain
  // ELF those reaching past the file; for a SELF those that lie wholly neither in the header
  // area nor in the range of one segment-carrying entry (whose index names its header).
  std::vector<std::pair<Wide, Wide>> covered;
  if (!plain) {
    covered.emplace_back(0, Wide(header.phoff) + multiply(56, header.phnum));
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
      const std::uint64_t properties = read_u64(bytes, std::int64_t(32 + 32 * i));
      if (!(properties & 0x800)) continue;
      const ProgramHeader& target = result.program_headers.at((properties >> 20) & 0xfff);
      covered.emplace_back(target.offset, Wide(target.offset) + target.filesz);
    }
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < result.program_headers.size(); ++i) {
    const ProgramHeader& ph = result.program_headers[i];
    const Wide stop = Wide(ph.offset) + ph.filesz;
    const auto holds = [&](const auto& range) { return range.first <= ph.offset && stop <= range.second; };
    const bool available = plain ? stop <= bytes.size() : std::any_of(covered.begin(), covered.end(), holds);
    const bool listed = next < result.missing.size() && result.missing[next] == i;
    if (listed) ++next;
    if (ph.filesz != 0 && available == listed)
      finding("missing list differs from the bytes available", std::to_string(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (oversized(bytes)) return -1;
  std::string message;
  try {
    check(bytes, parse_self_data(bytes));
    return 0;
  } catch (const trvs::FormatError& error) {
    message = error.what();
  }
  if (!known_message(message)) finding("unexpected failure message", message);
  try {
    (void)parse_self(bytes, NAME);
    finding("parse_self with a name accepted what parse_self_data refused");
  } catch (const trvs::FormatError& error) {
    const std::string expected = std::string(NAME) + ": " + message + std::string(NAMED_SUFFIX);
    if (error.what() != expected) finding("named failure not wrapped as promised", error.what());
  }
  return 0;
}
