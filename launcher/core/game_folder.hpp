#pragma once
// Whether the player's folders hold a playable dump of the game, which languages it has, and
// the language number the runtime gets.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"

namespace trvs {

struct GameLanguage {
  std::string_view folder;  // folder name under localcachepink/lumps
  int ps4;                  // PS4 language number
  std::string_view name;    // shown to the player
  unsigned windows_id;      // Windows primary language id
};

inline constexpr std::array<GameLanguage, 17> GAME_LANGUAGES = {{
    {"english", 1, "English", 9},      {"french", 2, "Français", 12},
    {"spanish", 3, "Español", 10},     {"german", 4, "Deutsch", 7},
    {"italian", 5, "Italiano", 16},    {"dutch", 6, "Nederlands", 19},
    {"portuguese", 7, "Português", 22}, {"russian", 8, "Русский", 25},
    {"korean", 9, "한국어", 18},        {"japanese", 0, "日本語", 17},
    {"finnish", 12, "Suomi", 11},      {"swedish", 13, "Svenska", 29},
    {"danish", 14, "Dansk", 6},        {"norwegian", 15, "Norsk", 20},
    {"polish", 16, "Polski", 21},      {"turkish", 19, "Türkçe", 31},
    {"arabic", 21, "العربية", 1},
}};

struct GameCheck {
  bool ok = false;
  std::string message;        // catalogue text in the current language
  bool needs_update = false;  // the base dump is not the port's version: the update folder matters
};

// The folder check of a game folder and an update folder (either may be empty).
GameCheck check_game(const std::string& game_dir, const std::string& update_dir);

// The folder to store for a chosen game folder: the folder itself when it holds eboot.bin, else
// its first sub-folder named after an accepted title id (in sorted order) that holds one (a dump
// often sits one level down), else the folder itself.
std::filesystem::path game_folder_in(const std::filesystem::path& chosen);

// How both windows colour a check's verdict: "ok" for a pass on the tested release; "warn" for a
// pass on another release (its param.sfo names another title id), a failure that needs the update
// folder, or no game folder chosen; "error" for any other failure.
std::string_view verdict_level(const GameCheck& check, const std::string& game_dir);

// The update folder, or its single subfolder holding sce_sys/param.sfo (some extractors add a
// folder level).
std::filesystem::path update_folder_root(const std::string& update_dir);

// The TITLE parameter as shown: printable characters only, without ™ ® and U+FFFD, each word
// capitalised; "Tarvos Rift" when nothing is left.
std::string clean_title(std::string_view title);

// The languages the dump holds (folders under localcachepink/lumps of the game and update
// folders, any letter case), in GAME_LANGUAGES order.
std::vector<GameLanguage> game_languages(const std::string& game_dir, const std::string& update_dir);

// The PS4 language number for the runtime: the chosen game language when the dump has it, else
// the system's interface language when the dump has it, else English, else the first one.
int game_language_id(const Settings& settings);
// The same with the system's interface language given (a Windows language id; 0: none).
int game_language_id(const Settings& settings, unsigned system_language);

// A launcher setting that holds a text; `fallback` when it is absent or not a text.
std::string setting_text(const Settings& settings, const char* key, const std::string& fallback = "");

}  // namespace trvs
