#pragma once
// PARAM.SFO reader: the parameters a PS4 dump gives about itself in
// sce_sys/param.sfo (title id, title, version, ...).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/ordered_map.hpp>

namespace trvs::prepare {

// The most that load_sfo reads of a file: 1 MiB.
inline constexpr std::size_t SFO_LIMIT = 1048576;

// A parameter: a text (valid UTF-8) or an unsigned 32-bit integer (format 0x0404).
using SfoValue = std::variant<std::string, std::uint32_t>;
// Parameters in index order; a later entry with the same key replaces the value in place.
using SfoMap = nlohmann::ordered_map<std::string, SfoValue>;

// Parses the bytes of a PARAM.SFO. Throws FormatError only; the checks, in this order:
//   "param.sfo is empty (0 bytes): the game files are incomplete"
//   span's "out of bounds: 0x0+0x14 / LENGTH" for data shorter than the header
//   "bad SFO signature"
//   then for each entry N (counted from 0), in index order:
//   span's "out of bounds: ..." for an entry that passes the end
//   span's "out of bounds: KEY_START+0x1 / LENGTH" for a key that starts at or past the end
//   "SFO entry N: key has no terminating NUL"
//   "SFO entry N: key is not valid UTF-8"
//   span's "out of bounds: VALUE_START+LENGTH / ..." for a value that passes the end
//   "bad SFO: integer value of KEY (entry N) is L bytes long, not 4"
// Text values lose their trailing NULs (NULs inside stay); invalid UTF-8 in them becomes U+FFFD.
SfoMap sfo(std::string_view data);

// Reads at most SFO_LIMIT bytes from the start of the file and parses them with sfo. Throws
// IoError "cannot read PATH: <system message>" when the file cannot be opened or read, and the
// FormatErrors of sfo (its integer-length failure already starts with "bad SFO: ").
SfoMap load_sfo(const std::filesystem::path& path);

// load_sfo, or nothing on any of its failures.
std::optional<SfoMap> read_sfo(const std::filesystem::path& path);

// A value as text: a text as it is, an integer in decimal ("1", "81").
std::string sfo_text(const SfoValue& value);


}  // namespace trvs::prepare
