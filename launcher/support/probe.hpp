#pragma once
// The game preparation probe: from a player's plaintext dump it lays out the game's executable
// at its virtual addresses, turns its imports and relocations into simple records, checks
// whether the dump's libc `_init_env` is a lone return instruction, and writes boot.bin,
// eboot.elf, entry.bin and analysis.json for a native entry-point test. Nothing is run.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/self.hpp"

namespace trvs::prepare {

using Json = nlohmann::ordered_json;

// The report's closing words.
inline constexpr std::string_view PROBE_STATUS = "Prepared only; execution and Vulkan are tested separately.";

// The symbol names whose NIDs the report translates back.
extern const std::array<std::string_view, 57> KNOWN_NAMES;

// The 11-character NID under which a PS4 module stores a symbol name.
std::string nid(std::string_view name);

// One symbol of a module's symbol table.
struct Symbol {
  std::string name;          // as stored: a NID, maybe followed by "#" and more fields
  std::uint8_t type = 0;     // low 4 bits of the info byte: 1 object, 2 function, 6 thread-local
  std::uint16_t section = 0; // 0: imported; 0xFFF1: absolute
  std::uint64_t value = 0;
  std::uint64_t size = 0;
};

// A loaded program header as boot.bin lists it.
struct LoadRecord {
  std::uint64_t vaddr = 0;
  std::uint64_t memsz = 0;
  std::uint64_t flags = 0;
};

// A relocation in the probe's own form; kinds:
//   0 the value is an address to store (relative, or a defined symbol plus the addend)
//   1 import `value` (not an object), addend 0      2 import `value` (an object), addend 0..4095
//   3 thread-local module id of import `value`       4 thread-local offset in import `value`
struct ProbeRelocation {
  std::uint64_t target = 0;
  std::uint64_t kind = 0;
  std::int64_t value = 0;
  std::int64_t addend = 0;
};

// The executable laid out for the entry-point test.
struct ProbeImage {
  std::string memory;  // the memory image, indexed by virtual address
  std::uint64_t entry = 0;
  std::vector<LoadRecord> loads;                 // loaded program headers, in table order
  std::vector<ProbeRelocation> relocations;      // in the order made
  std::vector<std::string> imports;              // stored names, numbered from 0
  std::vector<std::string> needed;               // needed modules, in table order
  // Relocation type -> how many, in the order the types first occur.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> relocation_counts;
  std::uint64_t relocation_total = 0;
};

// Lays out an inspected eboot.bin (parse_self's result): the memory image, the dynamic table,
// the symbols, the relocation tables. Throws FormatError; its own messages:
//   "invalid memory image"                      image above 512 MiB, entry point not loaded,
//                                                no loaded program header at all
//   "segment file size exceeds memory size"
//   "" (empty)                                  no dynamic or no dynamic-library data header
//   the tag in decimal, e.g. "1627389993"       a dynamic tag the tables need is missing
//   "bad symbol table size"   "bad relocation table size"
//   "symbol name is not ASCII"
//   "relocation symbol index N is outside the symbol table"
//   "relocation outside mapped segments: 0x..."
//   "unsupported import addend"   "unsupported TLS relocation"   "unsupported relocation N"
//   span's "out of bounds: ..." for a table or name outside its segment or table
ProbeImage build_probe_image(const SelfImage& elf);

// The libc evidence object of a module's bytes; `name` names the file in parse failures.
// Keys in order: sha256, init_env_is_ret, then symbol/address/size/bytes once `_init_env` is
// found and ios_base_init once the ios_base constructor is found, in the order found.
Json libc_evidence(std::string_view data, std::string_view name);
// libc_evidence of a file (read with read_self, named by its file name).
Json inspect_libc(const std::filesystem::path& path);

// Writes boot.bin: header, load records, import names (128 bytes each), relocation records,
// the memory image. An import name of 128 bytes or more stops the writing with FormatError
// "import name too long", leaving what was written before it. IoError when it cannot write.
void write_boot_bin(const std::filesystem::path& path, const ProbeImage& probe, bool init_env_is_ret);

// Writes the report as UTF-8 JSON, indented by two spaces, non-ASCII as is, final line break.
void write_report(const std::filesystem::path& path, const Json& report);

// What a run gives: the report as written and the five lines to print.
struct Prepared {
  Json report;
  std::vector<std::string> lines;
};

// The whole probe of a game folder into an output folder (created with its parents): makes
// boot.bin, eboot.elf, entry.bin and analysis.json in this order, in a work folder inside the
// output folder, and moves them in once all four are written. Throws FormatError or IoError; a
// failed run leaves none of the four files (the previous run's are removed too) and removes an
// output folder that it leaves empty.
Prepared prepare(const std::filesystem::path& game, const std::filesystem::path& out);

// The command line: `<game folder> [--out <folder>]` (also --out=<folder>, -h/--help). The
// output folder defaults to `out` in the parent of the folder that holds `script`. Prints the
// five lines through `print` (one call per line, without its line break) and returns 0; on a
// failure it sends "prepare failed: MESSAGE" through `error` and returns 1; a bad command line
// gets a usage message through `error` and 2.
using Printer = std::function<void(std::string_view line)>;
int main(const std::vector<std::string>& args, const std::filesystem::path& script, const Printer& print,
         const Printer& error);

}  // namespace trvs::prepare
