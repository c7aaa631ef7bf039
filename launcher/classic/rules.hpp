#pragma once
// Small rules of the classic window that need no toolkit: which entry a combo box shows, which
// tab opens first, texts in capitals.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trvs::classic {

// The entry a combo box shows for `current`: its index among `values`, or the first entry
// (index 0) with `found` false when it is not among them.
struct ChoiceEntry {
  std::size_t index = 0;
  bool found = false;
};
ChoiceEntry choice_entry(const std::vector<std::string>& values, const std::string& current);

// The tab keys in the order of the tab bar.
inline constexpr std::string_view TAB_KEYS[] = {"game", "graphics", "controls", "cheats", "online", "advanced"};
// The first tab: the one named (TRVS_LAUNCHER_TAB) when it is a tab, else the game tab.
std::string first_tab(const std::optional<std::string>& named);

// A text in capitals, as headings and tab titles show it: ASCII and the Latin-1 letters (the
// accented vowels, ñ, ü, ç of the catalogue's languages); other characters stay as they are,
// whatever the process's locale.
std::string upper_text(std::string_view utf8);

}  // namespace trvs::classic
