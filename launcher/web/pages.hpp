#pragma once
// The page description: the six pages of the web window with every section, control, option
// list, label, condition and button, labels already in the current language.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_folder.hpp"

namespace trvs::web {

// The page text lookup of the current language: a text, or a list of texts for list entries.
using TextLookup = std::function<nlohmann::ordered_json(const std::string& key)>;

// The ReShade files the port's bin folder may hold.
inline constexpr const char* RESHADE_FILES[] = {"ReShade.ini", "ReShade64.dll", "dxgi.dll"};
// Whether the folder holds any of them.
bool reshade_found(const std::filesystem::path& bin_folder);

// The six pages in order (home, graphics, controls, cheats, online, advanced). `game_languages`
// are the language folders of the stored dump, in the order of GAME_LANGUAGES.
nlohmann::ordered_json page_description(const TextLookup& t, const std::vector<GameLanguage>& game_languages,
                                        bool reshade);

}  // namespace trvs::web
