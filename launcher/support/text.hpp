#pragma once
// Small text helpers shared by the settings readers.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trvs {

// Whether a table of texts holds `value`.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

// The text without surrounding blanks (space, tab, line ends, form feed, vertical tab).
std::string_view strip(std::string_view text);

// A finite decimal number written the usual way ("7", "-0.5", "+1e3", " 2.0 "), or nothing for
// anything else ("", "abc", "inf", "nan", "0x10", "1,5").
std::optional<double> parse_decimal(std::string_view text);

// The shortest text that reads back as the same double, with at least one decimal ("1.0",
// "0.1", "1e+16"), as JSON files of the launcher write numbers with a fraction.
std::string float_text(double value);

// The number with exactly `decimals` digits after the point, correctly rounded ("1.0", "0.2").
std::string fixed_text(double value, int decimals);

// The text with its ASCII letters in lower case (other bytes as they are).
std::string ascii_lower(std::string_view text);

// Replaces every `find` in `text` with `with`, left to right; what was put in is not searched
// again. An empty `find` changes nothing.
void replace_all(std::string& text, std::string_view find, std::string_view with);

// Splits bytes into lines at LF, CR LF or CR. The line ends are not part of the lines; a final
// line end does not start another line.
std::vector<std::string> split_lines(std::string_view bytes);

// UTF-8 decoding as Python's bytes.decode("utf-8", errors): `utf8_replace` replaces every
// maximal invalid subpart with U+FFFD (errors="replace"); `valid_utf8` is the strict check
// (no overlong forms, no surrogates, nothing above U+10FFFF).
std::string utf8_replace(std::string_view bytes);
bool valid_utf8(std::string_view bytes);
// UTF-8 to code points, each maximal invalid part replaced by U+FFFD as utf8_replace does.
std::u32string decode_utf8(std::string_view bytes);
// Code points to UTF-8.
std::string encode_utf8(std::u32string_view text);

// Bytes that may not be UTF-8, as Python's str holds them: valid UTF-8 as its code points, the
// three-byte form of a surrogate (which the settings reader keeps for a lone \ud83d) as that
// surrogate, every other byte b as the surrogate escape U+DC00+b (Python's "surrogateescape",
// as os.fsdecode gives a file name that is not UTF-8). `encode_text` is the way back: a surrogate
// escape becomes its byte again, any other surrogate its three-byte form.
std::u32string decode_text(std::string_view bytes);
std::string encode_text(std::u32string_view text);

}  // namespace trvs
