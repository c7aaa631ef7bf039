/*
 * Picks a combo box entry and an opening tab, with a fallback for unknown values, and raises text
 * to capitals.
 */
#include "classic/rules.hpp"

#include <algorithm>
#include <system_error>

#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace trvs::classic {

ChoiceEntry choice_entry(const std::vector<std::string>& values, const std::string& current) {
  const auto it = std::find(values.begin(), values.end(), current);
  // An empty list also gives index 0, so found must be checked before indexing.
  if (it == values.end()) return {0, false};
  return {static_cast<std::size_t>(it - values.begin()), true};
}

std::string first_tab(const std::optional<std::string>& named) {
  if (named)
    for (auto key : TAB_KEYS)
      if (key == *named) return std::string(key);
  return "game";
}

std::string upper_text(std::string_view utf8) {
  std::u32string text = decode_utf8(utf8);
  for (char32_t& c : text) {
    // In both ranges the capital lies 0x20 below: é (0xE9) becomes É (0xC9).
    if (c >= U'a' && c <= U'z') c -= 0x20;
    // à..þ without ÷; ÿ has its capital elsewhere and stays.
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c -= 0x20;
  }
  return encode_utf8(text);
}

}  // namespace trvs::classic
