#include "support/self.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "support/binary.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::prepare {

namespace {

constexpr std::string_view SELF_MAGIC("\x4F\x15\x3D\x1D", 4);
constexpr std::string_view ELF_MAGIC("\x7F" "ELF", 4);
constexpr std::string_view ELF_IDENT("\x7F" "ELF\x02\x01\x01", 7);
constexpr std::uint16_t MACHINE_X86_64 = 62;
constexpr std::uint64_t SELF_HEADER_SIZE = 32;
constexpr std::uint64_t ENTRY_SIZE = 32;
constexpr std::uint64_t PROGRAM_HEADER_SIZE = 56;
constexpr std::uint64_t ENCRYPTED = 0x2;
constexpr std::uint64_t COMPRESSED = 0x8;
constexpr std::uint64_t HAS_SEGMENT = 0x800;

ElfHeader read_elf_header(std::string_view data, Wide at) {
  const auto record = wide_span(data, at, 64);
  const auto f = unpack("<16sHHIQQQIHHHHHH", record, 0);
  ElfHeader h;
  h.ident = field_s(f[0]);
  h.type = static_cast<std::uint16_t>(field_u(f[1]));
  h.machine = static_cast<std::uint16_t>(field_u(f[2]));
  h.version = static_cast<std::uint32_t>(field_u(f[3]));
  h.entry = field_u(f[4]);
  h.phoff = field_u(f[5]);
  h.shoff = field_u(f[6]);
  h.flags = static_cast<std::uint32_t>(field_u(f[7]));
  h.ehsize = static_cast<std::uint16_t>(field_u(f[8]));
  h.phentsize = static_cast<std::uint16_t>(field_u(f[9]));
  h.phnum = static_cast<std::uint16_t>(field_u(f[10]));
  h.shentsize = static_cast<std::uint16_t>(field_u(f[11]));
  h.shnum = static_cast<std::uint16_t>(field_u(f[12]));
  h.shstrndx = static_cast<std::uint16_t>(field_u(f[13]));

  if (std::string_view(h.ident).substr(0, ELF_IDENT.size()) != ELF_IDENT || h.machine != MACHINE_X86_64)
    throw FormatError("expected little-endian x86-64 ELF");
  if (h.phentsize != PROGRAM_HEADER_SIZE || h.phnum == 0 || h.phnum >= 256)
    throw FormatError("unsupported program headers");
  return h;
}

// The program header table of an ELF that starts at `base`.
std::vector<ProgramHeader> read_program_headers(std::string_view data, Wide base, const ElfHeader& h) {
  std::vector<ProgramHeader> headers;
  headers.reserve(h.phnum);
  for (std::uint64_t i = 0; i < h.phnum; ++i) {
    const auto record = wide_span(data, base + h.phoff + multiply(PROGRAM_HEADER_SIZE, i), PROGRAM_HEADER_SIZE);
    const auto f = unpack("<IIQQQQQQ", record, 0);
    ProgramHeader p;
    p.type = static_cast<std::uint32_t>(field_u(f[0]));
    p.flags = static_cast<std::uint32_t>(field_u(f[1]));
    p.offset = field_u(f[2]);
    p.vaddr = field_u(f[3]);
    p.paddr = field_u(f[4]);
    p.filesz = field_u(f[5]);
    p.memsz = field_u(f[6]);
    p.align = field_u(f[7]);
    headers.push_back(p);
  }
  return headers;
}

Wide segment_end(const ProgramHeader& p) { return static_cast<Wide>(p.offset) + p.filesz; }

// The image length the headers ask for, refused above the limit before anything is allocated.
std::uint64_t image_end(const std::vector<ProgramHeader>& headers) {
  Wide end = 0;
  for (const auto& p : headers) end = std::max(end, segment_end(p));
  if (end > IMAGE_LIMIT) throw FormatError("probe image exceeds 512 MiB limit");
  return static_cast<std::uint64_t>(end);
}

void mark_missing(SelfImage& result, std::size_t index) {
  result.missing.push_back(index);
  if (required_segment_type(result.program_headers[index].type))
    throw FormatError("required segment " + std::to_string(index) + " is unavailable");
}

}  // namespace

bool required_segment_type(std::uint32_t type) {
  return type == PT_LOAD || type == PT_DYNAMIC || type == PT_SCE_DYNLIBDATA || type == PT_SCE_RELRO;
}

std::string read_self(const std::filesystem::path& path) {
  const std::string name = path_text(path.filename());
  auto too_large = [&] {
    return FormatError(name + " is larger than " + std::to_string(SELF_FILE_LIMIT >> 20) +
                       " MiB: it is no executable of a game dump");
  };
  std::error_code ec;
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > SELF_FILE_LIMIT && !ec) throw too_large();
  // Read one byte past the limit: a file that grew meanwhile is refused too.
  std::string bytes = read_prefix(path, static_cast<std::size_t>(SELF_FILE_LIMIT + 1));
  if (bytes.size() > SELF_FILE_LIMIT) throw too_large();
  if (bytes.empty()) throw FormatError(name + " is empty (0 bytes): the game files are incomplete");
  return bytes;
}

SelfImage parse_self_data(std::string_view data) {
  if (data.empty()) throw FormatError("empty SELF (0 bytes)");
  const auto magic = span(data, 0, 4);
  if (magic == ELF_MAGIC) return parse_plain_elf(data);
  if (magic != SELF_MAGIC) throw FormatError("expected PS4 SELF (or a decrypted ELF)");

  const std::uint64_t count = read_u16(data, 24);
  const std::uint64_t base = SELF_HEADER_SIZE + ENTRY_SIZE * count;
  SelfImage result;
  result.header = read_elf_header(data, base);
  result.program_headers = read_program_headers(data, base, result.header);
  const auto& headers = result.program_headers;
  const std::uint64_t end = image_end(headers);

  // The table was read whole above, so the header area lies inside the data.
  const std::uint64_t header_end = result.header.phoff + PROGRAM_HEADER_SIZE * result.header.phnum;
  result.image = zeroed(static_cast<std::size_t>(std::max(end, header_end)));
  const auto header_area = wide_span(data, base, header_end);
  std::copy(header_area.begin(), header_area.end(), result.image.begin());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered{{0, header_end}};

  result.segments.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto f = unpack("<QQQQ", data, static_cast<std::int64_t>(SELF_HEADER_SIZE + ENTRY_SIZE * i));
    const std::uint64_t properties = field_u(f[0]), offset = field_u(f[1]), size = field_u(f[2]),
                        memory_size = field_u(f[3]);
    result.segments.push_back({unsigned_hex(properties), offset, size});
    if (!(properties & HAS_SEGMENT)) continue;
    if (properties & (ENCRYPTED | COMPRESSED)) throw FormatError("encrypted/compressed SELF segment is unsupported");
    const std::uint64_t index = (properties >> 20) & 0xfff;
    if (index >= headers.size()) throw FormatError("invalid segment index");
    const auto& target = headers[index];
    if (size != target.filesz || size != memory_size) throw FormatError("unsupported blocked segment layout");
    // offset + size stays within `end`: size is this header's filesz.
    const auto bytes = wide_span(data, offset, size);
    std::copy(bytes.begin(), bytes.end(), result.image.begin() + static_cast<std::ptrdiff_t>(target.offset));
    covered.emplace_back(target.offset, target.offset + size);
  }

  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& p = headers[i];
    if (p.filesz == 0) continue;
    const std::uint64_t stop = p.offset + p.filesz;  // within `end`, so no overflow
    const bool whole = std::any_of(covered.begin(), covered.end(),
                                   [&](const auto& r) { return r.first <= p.offset && stop <= r.second; });
    if (!whole) mark_missing(result, i);
  }
  return result;
}

SelfImage parse_self(std::string_view data, std::optional<std::string_view> name) {
  if (!name) return parse_self_data(data);
  try {
    return parse_self_data(data);
  } catch (const FormatError& e) {
    throw FormatError(std::string(*name) + ": " + e.what() +
                      " (the file is damaged or incomplete: copy the game again)");
  }
}

SelfImage parse_plain_elf(std::string_view data) {
  SelfImage result;
  result.header = read_elf_header(data, 0);
  result.program_headers = read_program_headers(data, 0, result.header);
  const std::uint64_t end = image_end(result.program_headers);
  for (std::size_t i = 0; i < result.program_headers.size(); ++i) {
    const auto& p = result.program_headers[i];
    if (p.filesz != 0 && segment_end(p) > data.size()) mark_missing(result, i);
  }
  result.image = zeroed(static_cast<std::size_t>(end));
  const auto kept = std::min<std::uint64_t>(end, data.size());
  std::copy_n(data.begin(), kept, result.image.begin());
  return result;
}

}  // namespace trvs::prepare
