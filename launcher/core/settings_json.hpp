#pragma once
// The text of launcher.json: one member a line, indented by two spaces a level.
#include <string>

#include "support/json.hpp"

namespace trvs {

using Settings = nlohmann::ordered_json;

// The exact text of launcher.json for a settings map (line ends "\n"): members one a line,
// indented by two spaces a level, characters outside ASCII as they are, numbers with a fraction
// in their shortest form with at least one decimal, NaN and the infinities as Python writes
// them, numbers kept as their text (raw_number) as they are, lone surrogates and bytes that are
// no UTF-8 as \uXXXX escapes, as Python's json module writes them. Throws FormatError for a map
// nested deeper than MAX_JSON_DEPTH.
std::string launcher_json_text(const Settings& settings);

}  // namespace trvs
