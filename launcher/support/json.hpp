#pragma once
// JSON read from files, peers and scripts, bounded in depth: every walk over a value read this
// way (a copy, a comparison, writing it out) stays far from the end of the stack. The grammar is
// Python's json module's, since the port's scripts write these files too.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trvs {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that the launcher reads or writes: far beyond any
// real file, far below what a recursive walk can take on the smallest thread stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// Reads a JSON document as Python's json.loads does, then keeps what a JSON value of ours cannot
// hold exactly as it was: NaN, Infinity and -Infinity become the double they name (as does a
// number too large for a double, 1e400); an integer that does not fit 64 bits is kept as its
// digits (a raw value, see raw_number); an escaped lone surrogate (\ud83d) is kept in the text
// as Python holds it (see decode_text: U+DC80..U+DCFF as the byte it escapes, any other in its
// three-byte form). A repeated name keeps its first place and takes the last value; a leading
// UTF-8 byte order mark is skipped. Throws FormatError, naming the byte offset, for text that is
// not JSON, not UTF-8, or nested deeper than MAX_JSON_DEPTH.
Json read_json(std::string_view text);
// The same, or nothing for text that read_json refuses.
std::optional<Json> parse_json(std::string_view text);

// A number kept as its text because no JSON value of ours holds it exactly; raw_text() gives
// that text back (empty for any other value), and the writers write it as it is.
Json raw_number(std::string_view digits);
bool is_raw_number(const Json& value);
std::string raw_text(const Json& value);

// Whether a value nests deeper than `limit` levels of arrays and objects (walked without
// recursion, so any value can be asked).
bool nested_deeper_than(const Json& value, std::size_t limit);

}  // namespace trvs
