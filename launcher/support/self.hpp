#pragma once
// SELF and ELF inspection: rebuilds the ELF file image of a plaintext PS4 executable or module
// (eboot.bin, *.prx) from a fake-signed SELF or a plain ELF, without decrypting or
// decompressing anything, and lists the program headers whose bytes the file does not hold.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trvs::prepare {

// The most that an ELF file image may take: 512 MiB.
inline constexpr std::uint64_t IMAGE_LIMIT = 536870912;
// The most that read_self reads of a file: an image at its limit and 64 MiB more for a SELF's
// headers and signature data.
inline constexpr std::uint64_t SELF_FILE_LIMIT = IMAGE_LIMIT + (64 << 20);

// The ELF64 header, its 14 fields in file order.
struct ElfHeader {
  std::string ident;  // the 16 identification bytes
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::uint32_t version = 0;
  std::uint64_t entry = 0;
  std::uint64_t phoff = 0;  // program header table offset, from the start of the ELF
  std::uint64_t shoff = 0;
  std::uint32_t flags = 0;
  std::uint16_t ehsize = 0;
  std::uint16_t phentsize = 0;
  std::uint16_t phnum = 0;
  std::uint16_t shentsize = 0;
  std::uint16_t shnum = 0;
  std::uint16_t shstrndx = 0;
};

// Program header types.
inline constexpr std::uint32_t PT_LOAD = 1;
inline constexpr std::uint32_t PT_DYNAMIC = 2;
inline constexpr std::uint32_t PT_SCE_DYNLIBDATA = 0x61000000;
inline constexpr std::uint32_t PT_SCE_RELRO = 0x61000010;

// One program header, its fields in file order.
struct ProgramHeader {
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint64_t offset = 0;  // position in the ELF file image
  std::uint64_t vaddr = 0;
  std::uint64_t paddr = 0;
  std::uint64_t filesz = 0;
  std::uint64_t memsz = 0;
  std::uint64_t align = 0;
};

// One SELF segment entry as listed: its properties as "0x" lower-case hexadecimal without
// leading zeros, and where its data lies in the SELF.
struct SelfSegment {
  std::string flags;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// What an inspection gives, in this order.
struct SelfImage {
  // The ELF file image: headers and the bytes of every segment the file holds; zero elsewhere.
  std::string image;
  ElfHeader header;
  std::vector<ProgramHeader> program_headers;   // in table order
  std::vector<SelfSegment> segments;            // one per SELF entry; empty for a plain ELF
  std::vector<std::size_t> missing;             // program headers with bytes but none available
};

// Program header types whose bytes an inspection requires: loadable, dynamic, the PS4
// dynamic-library data and the PS4 loadable segment that turns read-only after relocation.
bool required_segment_type(std::uint32_t type);

// The file's bytes. Throws FormatError "NAME is empty (0 bytes): the game files are incomplete"
// (NAME without its folder) for an empty file and "NAME is larger than 576 MiB: ..." for one
// above SELF_FILE_LIMIT (refused from its size, before it is read), IoError "cannot read PATH:
// <system message>" when it cannot be read or is not a regular file.
std::string read_self(const std::filesystem::path& path);

// Inspects a SELF, or a plain ELF (7F 'E' 'L' 'F' at offset 0). Throws FormatError only; the
// checks, in this order:
//   "empty SELF (0 bytes)"
//   span's "out of bounds: ..." for any header, entry, program header or data past the end
//   "expected PS4 SELF (or a decrypted ELF)"
//   "expected little-endian x86-64 ELF"
//   "unsupported program headers"                   entry size not 56, count not 1 to 255
//   "probe image exceeds 512 MiB limit"
//   "encrypted/compressed SELF segment is unsupported"
//   "invalid segment index"
//   "unsupported blocked segment layout"            entry size differs from filesz or memory size
//   "required segment I is unavailable"
SelfImage parse_self_data(std::string_view data);

// parse_self_data; with a name, each of its failures becomes
// "NAME: MESSAGE (the file is damaged or incomplete: copy the game again)".
SelfImage parse_self(std::string_view data, std::optional<std::string_view> name = std::nullopt);

// Inspects a plain ELF, with the header checks and messages of parse_self_data; a program header
// reaching past the end of the file is missing (a required one fails). The image holds the
// file's first bytes, at most its computed end.
SelfImage parse_plain_elf(std::string_view data);

}  // namespace trvs::prepare
