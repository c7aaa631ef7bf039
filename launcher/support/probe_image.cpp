// The game's executable laid out at its virtual addresses, with its imports and relocations.
#include "support/probe.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "support/binary.hpp"
#include "support/errors.hpp"
#include "support/probe_tables.hpp"

namespace trvs::prepare {

namespace {

// x86-64 relocation types.
constexpr std::uint32_t R_64 = 1;
constexpr std::uint32_t R_GLOB_DAT = 6;
constexpr std::uint32_t R_JUMP_SLOT = 7;
constexpr std::uint32_t R_RELATIVE = 8;
constexpr std::uint32_t R_DTPMOD64 = 16;
constexpr std::uint32_t R_DTPOFF64 = 17;

// Three 8-byte fields: target address, info (symbol index above, type below) and signed addend.
constexpr std::uint64_t RELOCATION_SIZE = 24;

// Lays the executable out at its virtual addresses and turns its relocations into the probe's
// records, stage by stage: memory, dynamic table, symbols, the two relocation tables.
class ImageBuilder {
 public:
  explicit ImageBuilder(const SelfImage& elf) : elf_(elf) {}

  // The order matters: mapped() needs loaded_, the symbols need the tags and the string table, and
  // apply() needs all of them. Import numbers and records start with the DT_SCE_JMPREL table.
  // Works once per builder, because the result is moved out.
  ProbeImage build() {
    lay_out_memory();
    read_dynamic_table();
    read_symbols();
    apply(DT_SCE_JMPREL, DT_SCE_PLTRELSZ);
    apply(DT_SCE_RELA, DT_SCE_RELASZ);
    return std::move(probe_);
  }

 private:
  // Held by reference, and loaded_ points into its program headers, so it has to outlive the
  // builder.
  const SelfImage& elf_;
  ProbeImage probe_;
  std::vector<const ProgramHeader*> loaded_;
  TagMap tags_;
  std::string_view data_;     // the dynamic-library data segment
  std::string_view strings_;  // its string table
  std::vector<Symbol> symbols_;
  // Stored name to its index in probe_.imports.
  std::map<std::string, std::uint64_t, std::less<>> import_numbers_;

  // The whole range must lie in one loaded segment; one that runs from a segment into its
  // neighbour is refused. The sums are made in Wide so that an address near the top of 64 bits
  // does not wrap round to a small one and pass.
  bool mapped(std::uint64_t address, std::uint64_t size) const {
    return std::any_of(loaded_.begin(), loaded_.end(), [&](const ProgramHeader* p) {
      return p->vaddr <= address && static_cast<Wide>(address) + size <= static_cast<Wide>(p->vaddr) + p->memsz;
    });
  }

  void lay_out_memory() {
    for (const auto& p : elf_.program_headers)
      if (p.type == PT_LOAD || p.type == PT_SCE_RELRO) loaded_.push_back(&p);
    Wide size = 0;
    // The image reaches from address 0 to the highest segment end, so an address is its own index
    // into memory. Segments at 0 (0x4000 long) and 0x8000 (0x1000 long) give 0x9000 bytes, with
    // zeros in the gap.
    for (const auto* p : loaded_) size = std::max(size, static_cast<Wide>(p->vaddr) + p->memsz);
    probe_.entry = elf_.header.entry;
    // The limit is checked before the allocation, and it also keeps the later narrowing of
    // addresses to indexes lossless.
    if (loaded_.empty() || size > IMAGE_LIMIT || !mapped(probe_.entry, 1)) throw FormatError("invalid memory image");
    probe_.memory = zeroed(static_cast<std::size_t>(size));
    for (const auto* p : loaded_) {
      // Keeps the copy below inside the image, which was sized by memsz. Bytes between filesz and
      // memsz stay zero.
      if (p->filesz > p->memsz) throw FormatError("segment file size exceeds memory size");
      const auto bytes = wide_span(elf_.image, p->offset, p->filesz);
      // Where segments overlap, the later one in table order overwrites the earlier.
      std::copy(bytes.begin(), bytes.end(), probe_.memory.begin() + static_cast<std::ptrdiff_t>(p->vaddr));
      probe_.loads.push_back({p->vaddr, p->memsz, p->flags});
    }
  }

  // The table runs to its first end tag; a later entry with the same tag wins.
  void read_dynamic_table() {
    const auto dynamic = segment_bytes(elf_, PT_DYNAMIC);
    // DT_NEEDED may occur many times while tags_ keeps one value per tag, so the offsets are
    // gathered here. They become names only after the loop, once the string table is located.
    std::vector<std::uint64_t> needed_offsets;
    for (std::uint64_t at = 0; at < dynamic.size(); at += DYNAMIC_SIZE) {
      const auto entry = wide_span(dynamic, at, DYNAMIC_SIZE);
      const std::uint64_t tag = read_u64(entry, 0), value = read_u64(entry, 8);
      if (tag == DT_NULL) break;
      tags_[tag] = value;
      if (tag == DT_NEEDED) needed_offsets.push_back(value);
    }
    data_ = segment_bytes(elf_, PT_SCE_DYNLIBDATA);
    strings_ = table(data_, tags_, DT_SCE_STRTAB, DT_SCE_STRSZ);
    for (auto offset : needed_offsets) probe_.needed.push_back(read_name(strings_, offset));
  }

  void read_symbols() {
    const auto symbols = table(data_, tags_, DT_SCE_SYMTAB, DT_SCE_SYMTABSZ);
    if (symbols.size() % SYMBOL_SIZE) throw FormatError("bad symbol table size");
    symbols_.reserve(symbols.size() / SYMBOL_SIZE);
    for (std::uint64_t at = 0; at < symbols.size(); at += SYMBOL_SIZE)
      symbols_.push_back(read_symbol(symbols, at, strings_));
  }

  const Symbol& symbol(std::uint64_t index) const {
    if (index >= symbols_.size())
      throw FormatError("relocation symbol index " + std::to_string(index) + " is outside the symbol table");
    return symbols_[index];
  }

  // The number is the size of imports before the name is added, so it always equals the name's
  // index there. Names A, B, A give 0, 1, 0.
  std::uint64_t import_number(const Symbol& s) {
    auto [it, added] = import_numbers_.try_emplace(s.name, probe_.imports.size());
    if (added) probe_.imports.push_back(s.name);
    return it->second;
  }

  void count(std::uint32_t type) {
    ++probe_.relocation_total;
    auto& counts = probe_.relocation_counts;
    // A linear search in a vector keeps the types in the order they first occur, which a sorted
    // map would lose.
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == type; });
    if (it == counts.end()) counts.emplace_back(type, 1);
    else ++it->second;
  }

  void apply(std::uint64_t offset_tag, std::uint64_t size_tag) {
    const auto relocations = table(data_, tags_, offset_tag, size_tag);
    if (relocations.size() % RELOCATION_SIZE) throw FormatError("bad relocation table size");
    for (std::uint64_t at = 0; at < relocations.size(); at += RELOCATION_SIZE) {
      const auto record = wide_span(relocations, at, RELOCATION_SIZE);
      const std::uint64_t target = read_u64(record, 0), info = read_u64(record, 8);
      const std::int64_t addend = read_i64(record, 16);
      // An info of 0x0000000500000007 is type 7 (R_JUMP_SLOT) against symbol 5.
      const auto type = static_cast<std::uint32_t>(info & 0xFFFFFFFF);
      count(type);
      // All 8 bytes of the target must be mapped; the direct write in against_symbol relies on
      // this check for its bounds.
      if (!mapped(target, 8)) throw FormatError("relocation outside mapped segments: " + unsigned_hex(target));
      switch (type) {
        case R_RELATIVE:
          // The addend is itself the address to store, so it goes into the value field and no
          // symbol is looked up.
          probe_.relocations.push_back({target, 0, addend, 0});
          break;
        case R_64:
        case R_GLOB_DAT:
        case R_JUMP_SLOT:
          against_symbol(target, symbol(info >> 32), addend);
          break;
        case R_DTPMOD64:
        case R_DTPOFF64: {
          const Symbol& s = symbol(info >> 32);
          // Only imported thread-local symbols are taken. A module id has no use for an addend, so
          // it must be 0; an offset keeps its addend in the record.
          if (s.section != SHN_UNDEF || s.type != STT_TLS || (type == R_DTPMOD64 && addend != 0))
            throw FormatError("unsupported TLS relocation");
          const auto number = static_cast<std::int64_t>(import_number(s));
          probe_.relocations.push_back({target, type == R_DTPMOD64 ? 3u : 4u, number, addend});
          break;
        }
        default:
          throw FormatError("unsupported relocation " + std::to_string(type));
      }
    }
  }

  void against_symbol(std::uint64_t target, const Symbol& s, std::int64_t addend) {
    // Two's complement wrap-around, as the 64-bit field holds it.
    const std::uint64_t address = s.value + static_cast<std::uint64_t>(addend);
    // An absolute value does not depend on where the image is loaded, so it is written into memory
    // at once, low byte first, and leaves no record: 0x1234 is stored as 34 12 and six zero bytes.
    if (s.section == SHN_ABS) {
      for (int i = 0; i < 8; ++i) probe_.memory[target + i] = static_cast<char>(address >> (8 * i));
      return;
    }
    if (s.section != SHN_UNDEF) {
      // The addend is already folded in: value 0x1000 with addend -8 is recorded as 0xFF8 with
      // addend 0.
      probe_.relocations.push_back({target, 0, static_cast<std::int64_t>(address), 0});
      return;
    }
    const bool object = s.type == STT_OBJECT;
    // The conditional binds last, so the range test is for objects and the zero test for
    // everything else: addend 16 passes for an object and throws for a function.
    if (object ? addend < 0 || addend > 4095 : addend != 0) throw FormatError("unsupported import addend");
    const auto number = static_cast<std::int64_t>(import_number(s));
    probe_.relocations.push_back({target, object ? 2u : 1u, number, addend});
  }
};

}  // namespace

// The result owns its strings and vectors, so elf is needed only during the call.
ProbeImage build_probe_image(const SelfImage& elf) { return ImageBuilder(elf).build(); }

}  // namespace trvs::prepare
