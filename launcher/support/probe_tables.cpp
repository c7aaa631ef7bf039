#include "support/probe_tables.hpp"

#include <algorithm>

#include "support/binary.hpp"
#include "support/errors.hpp"

namespace trvs::prepare {

std::string_view segment_bytes(const SelfImage& elf, std::uint32_t type) {
  for (const auto& p : elf.program_headers)
    if (p.type == type) return wide_span(elf.image, p.offset, p.filesz);
  throw FormatError("");
}

std::uint64_t tag_value(const TagMap& tags, std::uint64_t tag) {
  auto it = tags.find(tag);
  if (it == tags.end()) throw FormatError(std::to_string(tag));
  return it->second;
}

std::string_view table(std::string_view data, const TagMap& tags, std::uint64_t offset_tag, std::uint64_t size_tag) {
  const std::uint64_t offset = tag_value(tags, offset_tag);
  const std::uint64_t size = tag_value(tags, size_tag);
  return wide_span(data, offset, size);
}

std::string read_name(std::string_view strings, std::uint64_t offset) {
  wide_span(strings, offset, 1);
  const auto rest = strings.substr(static_cast<std::size_t>(offset));
  const auto name = rest.substr(0, rest.find('\0'));
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    throw FormatError("symbol name is not ASCII");
  return std::string(name);
}

Symbol read_symbol(std::string_view symbols, std::uint64_t at, std::string_view strings) {
  const auto record = wide_span(symbols, at, SYMBOL_SIZE);
  Symbol s;
  const std::uint32_t name_offset = read_u32(record, 0);
  s.type = read_u8(record, 4) & 0xF;
  s.section = read_u16(record, 6);
  s.value = read_u64(record, 8);
  s.size = read_u64(record, 16);
  s.name = read_name(strings, name_offset);
  return s;
}

std::string_view nid_part(std::string_view name) { return name.substr(0, name.find('#')); }

}  // namespace trvs::prepare
