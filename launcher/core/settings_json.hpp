#pragma once
// launcher.json as text: a reader that takes every document that Python's json module reads
// (the port's scripts write this file too), bounded in depth, and the writer of the file's
// layout.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trvs {

using Settings = nlohmann::ordered_json;

// How deeply arrays and objects may nest in a settings document: far beyond any real file, and
// shallow enough that every walk over a document that was read stays bounded.
inline constexpr int SETTINGS_DEPTH_LIMIT = 400;

// Reads a JSON document as Python's json.loads does, then keeps what a JSON value of ours cannot
// hold exactly as it was: NaN, Infinity and -Infinity become the double they name (as does a
// number too large for a double, 1e400); an integer that does not fit 64 bits is kept as its
// digits (a raw value, see raw_number); an escaped lone surrogate (\ud83d) is kept in the text
// as its three-byte form, which the writer escapes again. A leading UTF-8 byte order mark is
// skipped. Throws FormatError, naming the byte offset, for text that is not JSON, not UTF-8, or
// nested deeper than SETTINGS_DEPTH_LIMIT.
Settings parse_settings_json(std::string_view text);

// A number kept as its text because no JSON value of ours holds it exactly; raw_text() gives
// that text back, and the writer writes it as it is.
Settings raw_number(std::string_view digits);
bool is_raw_number(const Settings& value);
std::string raw_text(const Settings& value);

// The exact text of launcher.json for a settings map (line ends "\n"): members one a line,
// indented by two spaces a level, characters outside ASCII as they are, numbers with a fraction
// in their shortest form with at least one decimal, NaN and the infinities as Python writes
// them. Throws FormatError for a map nested deeper than SETTINGS_DEPTH_LIMIT.
std::string launcher_json_text(const Settings& settings);

// Whether a value nests deeper than `limit` levels of arrays and objects (walked without
// recursion, so any value can be asked).
bool nested_deeper_than(const Settings& value, int limit);

}  // namespace trvs
