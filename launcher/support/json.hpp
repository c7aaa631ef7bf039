#pragma once
// JSON read from files, peers and scripts, bounded in depth: every walk over a value read this
// way (a copy, a comparison, writing it out) stays far from the end of the stack.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trvs {

// The deepest nesting of arrays and objects that the launcher reads or writes: far beyond any
// real file, far below what a recursive walk can take on the smallest thread stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// The deepest nesting of arrays and objects in JSON text, counted without parsing (brackets
// inside strings do not count); counting stops once it passes `limit`, which is then returned
// plus one. For text that is not valid JSON the count means nothing, but it is still bounded.
std::size_t json_nesting(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

// The value of JSON text, or nothing when it is not valid JSON or nests deeper than
// MAX_JSON_DEPTH.
std::optional<nlohmann::ordered_json> parse_json(std::string_view text);

}  // namespace trvs
