/*
 * Turns the bytes of a PARAM.SFO into an ordered map of parameters. sfo does the parsing in a
 * single pass: it reads the header, then follows each index entry to its key and its value, which
 * lie at offsets from two separate table starts. load_sfo feeds it the start of a file, and
 * read_sfo turns the read and format errors of that into an empty result.
 */
#include "support/sfo.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "support/binary.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace trvs::prepare {

namespace {

constexpr std::uint16_t FORMAT_INTEGER = 0x0404;
constexpr std::int64_t HEADER_SIZE = 20;
constexpr std::int64_t ENTRY_SIZE = 16;

std::string entry_name(std::uint32_t index) { return "SFO entry " + std::to_string(index); }

}  // namespace

SfoMap sfo(std::string_view data) {
  if (data.empty()) throw FormatError("param.sfo is empty (0 bytes): the game files are incomplete");
  const auto header = unpack("<4sIIII", data, 0);
  // The length is given because the signature starts with a NUL, where a plain literal would end.
  if (field_s(header[0]) != std::string_view("\0PSF", 4)) throw FormatError("bad SFO signature");
  // Offsets are widened to 64 bits before they are added, so large 32-bit fields cannot wrap round
  // to a position inside the data.
  const auto key_table = static_cast<std::int64_t>(field_u(header[2]));
  const auto data_table = static_cast<std::int64_t>(field_u(header[3]));
  const auto count = static_cast<std::uint32_t>(field_u(header[4]));

  SfoMap result;
  // Where each key sits in `result`, so a long index stays one pass (ordered_map's own lookup
  // is linear).
  std::unordered_map<std::string, std::size_t> position;
  // Appending through the underlying vector skips ordered_map's own search for duplicates, so
  // `position` is what keeps the keys unique.
  auto& entries = static_cast<SfoMap::Container&>(result);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto entry = unpack("<HHIII", data, HEADER_SIZE + ENTRY_SIZE * static_cast<std::int64_t>(i));
    const auto format = static_cast<std::uint16_t>(field_u(entry[1]));
    const auto length = static_cast<std::int64_t>(field_u(entry[2]));
    const auto value_offset = static_cast<std::int64_t>(field_u(entry[4]));

    // A key has at least its terminating NUL: a start beyond the data is span's failure.
    const std::int64_t key_start = key_table + static_cast<std::int64_t>(field_u(entry[0]));
    span(data, key_start, 1);
    const std::size_t key_end = data.find('\0', static_cast<std::size_t>(key_start));
    if (key_end == std::string_view::npos) throw FormatError(entry_name(i) + ": key has no terminating NUL");
    std::string key(data.substr(static_cast<std::size_t>(key_start), key_end - static_cast<std::size_t>(key_start)));
    if (!valid_utf8(key)) throw FormatError(entry_name(i) + ": key is not valid UTF-8");

    const std::string_view bytes = span(data, data_table + value_offset, length);
    SfoValue value;
    if (format == FORMAT_INTEGER) {
      if (bytes.size() != 4)
        throw FormatError("bad SFO: integer value of " + key + " (entry " + std::to_string(i) + ") is " +
                          std::to_string(bytes.size()) + " bytes long, not 4");
      value = read_u32(bytes, 0);
    } else {
      // With nothing but NULs the search gives npos, and npos + 1 is 0, so the text is empty;
      // "1.00\0\0" has its last other byte at 3 and keeps 4 bytes.
      value = utf8_replace(bytes.substr(0, bytes.find_last_not_of('\0') + 1));
    }

    // The index is the size before the append, which is where a new key lands. `position` holds
    // its own copy, so `key` can be moved afterwards.
    auto [it, fresh] = position.try_emplace(key, entries.size());
    if (fresh) entries.emplace_back(std::move(key), std::move(value));
    else entries[it->second].second = std::move(value);
  }
  return result;
}

SfoMap load_sfo(const std::filesystem::path& path) { return sfo(read_prefix(path, SFO_LIMIT)); }

std::optional<SfoMap> read_sfo(const std::filesystem::path& path) {
  try {
    return load_sfo(path);
  } catch (const IoError&) {
    return std::nullopt;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::string sfo_text(const SfoValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::uint32_t>(value));
}

}  // namespace trvs::prepare
