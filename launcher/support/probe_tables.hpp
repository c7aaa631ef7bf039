#pragma once
// The dynamic-library tables of a PS4 module (dynamic table, string table, symbol table), read
// the same way for the game's executable and for its libc.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "support/probe.hpp"
#include "support/self.hpp"

namespace trvs::prepare {

// Dynamic tags.
inline constexpr std::uint64_t DT_NULL = 0;
inline constexpr std::uint64_t DT_NEEDED = 1;
inline constexpr std::uint64_t DT_SCE_JMPREL = 0x61000029;
inline constexpr std::uint64_t DT_SCE_PLTRELSZ = 0x6100002D;
inline constexpr std::uint64_t DT_SCE_RELA = 0x6100002F;
inline constexpr std::uint64_t DT_SCE_RELASZ = 0x61000031;
inline constexpr std::uint64_t DT_SCE_STRTAB = 0x61000035;
inline constexpr std::uint64_t DT_SCE_STRSZ = 0x61000037;
inline constexpr std::uint64_t DT_SCE_SYMTAB = 0x61000039;
inline constexpr std::uint64_t DT_SCE_SYMTABSZ = 0x6100003F;

// Symbol types and sections.
inline constexpr std::uint8_t STT_OBJECT = 1;
inline constexpr std::uint8_t STT_FUNC = 2;
inline constexpr std::uint8_t STT_TLS = 6;
inline constexpr std::uint16_t SHN_UNDEF = 0;
inline constexpr std::uint16_t SHN_ABS = 0xFFF1;

inline constexpr std::uint64_t SYMBOL_SIZE = 24;
inline constexpr std::uint64_t DYNAMIC_SIZE = 16;

// The bytes of the first program header of a type in the ELF file image. A missing header ends
// the run without a message of its own (FormatError "").
std::string_view segment_bytes(const SelfImage& elf, std::uint32_t type);

// Dynamic tag -> value.
using TagMap = std::map<std::uint64_t, std::uint64_t>;

// The value of a tag; FormatError with the tag in decimal when the table lacks it.
std::uint64_t tag_value(const TagMap& tags, std::uint64_t tag);

// The table that two tags place (offset and size) in `data`; span's failure when it lies outside.
std::string_view table(std::string_view data, const TagMap& tags, std::uint64_t offset_tag, std::uint64_t size_tag);

// The NUL-terminated ASCII name at `offset` of a string table; the offset must lie inside it.
std::string read_name(std::string_view strings, std::uint64_t offset);

// The symbol record at `at` of a symbol table, its name from `strings`.
Symbol read_symbol(std::string_view symbols, std::uint64_t at, std::string_view strings);

// The part of a stored name before its first "#".
std::string_view nid_part(std::string_view name);

}  // namespace trvs::prepare
