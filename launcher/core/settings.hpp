#pragma once
// The player's two settings files: launcher.json (the launcher's own choices) and settings.ini
// (game options shared with the in-game menu), with the keys mirrored between them.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/identity.hpp"
#include "core/options.hpp"
#include "core/settings_json.hpp"

namespace trvs {

// An ordered map of key to text, integer, number, flag or nested map. The launcher settings may
// hold anything a JSON object holds; the graphics settings hold exactly the keys of
// GRAPHICS_DEFAULTS, every value a text.
using Settings = nlohmann::ordered_json;

// The 27 launcher defaults, in order.
const Settings& LAUNCHER_DEFAULTS();
// The 26 graphics defaults, in order.
const Settings& GRAPHICS_DEFAULTS();

enum class SharedKind { number, integer, flag, text };
// Launcher settings mirrored into settings.ini, whose value wins on load, in the order they are
// first written there.
inline constexpr std::array<std::string_view, 11> SHARED_SETTINGS = {
    "mouse_sens", "mouse_turn_boost", "mouse_invert", "fov", "pad_dead_zone", "pad_speaker",
    "quick_menu", "quick_menu_hint", "menu_combo", "prompt_style", "upscale_quality"};
// How settings.ini holds a shared key, from the kind of its option.
SharedKind shared_kind(std::string_view key);

// The first line of a settings.ini that the launcher creates.
inline constexpr std::string_view SETTINGS_HEADER =
    "# Tarvos Rift (PC port) settings: launcher and in-game menu (Insert)";

// Where the two files live; the process's own files unless a caller names others.
struct SettingsFiles {
  fs::path user_dir;
  fs::path launcher_file;
  fs::path settings_file;
  static SettingsFiles of(const Startup& s) { return {s.USER_DIR, s.LAUNCHER_FILE, s.SETTINGS_FILE}; }
};
SettingsFiles settings_files();

// The largest launcher.json that is read; a larger one counts as unreadable.
inline constexpr std::size_t SETTINGS_FILE_LIMIT = 16 * 1024 * 1024;

// The launcher settings: defaults, then launcher.json, then the shared keys of settings.ini and
// the in-game menu's upscaling choice (which rewrites both files). A launcher.json that cannot be
// read as a settings object is moved aside to launcher.json.bad first (see take_settings_notice);
// when it can be neither read nor moved, IoError. Temporary files that a stopped save left beside
// the two files are removed.
Settings load_launcher(const SettingsFiles& files = settings_files());
// The message for the player once a launcher.json was moved aside, the first time it is asked
// for; nothing otherwise.
std::optional<std::string> take_settings_notice();
// launcher.json, then the shared keys of settings.ini (created with its header when missing).
void save_launcher(const Settings& settings, const SettingsFiles& files = settings_files());
// launcher.json only.
void write_launcher_file(const Settings& settings, const SettingsFiles& files = settings_files());

// The two settings maps as a window or direct play holds them, with what the files held when
// they were last read. The files are the truth: the in-game menu writes settings.ini too, so a
// save writes back only the values that the holder changed since the last read, laid over what
// the files hold at the moment of the save.
class HeldSettings {
 public:
  // Reads both files.
  explicit HeldSettings(SettingsFiles files = settings_files());
  // Holds maps that were read elsewhere (as they were read, or changed since).
  HeldSettings(Settings launcher, Settings graphics, SettingsFiles files = settings_files());

  Settings launcher;  // the launcher settings, changed by the holder
  Settings graphics;  // the graphics settings, changed by the holder

  // Reads both files again (or one of them): the maps become what the files hold. True when a
  // value differs from what was held before.
  bool reload();
  bool reload_launcher();
  bool reload_graphics();
  // Writes what changed since the last read over the files' current values: launcher.json whole
  // when a launcher value changed, and in settings.ini only the changed keys and the shared keys
  // it lacks. Afterwards both maps hold what the files hold. A game start (`game_start`) also
  // writes launcher.json when nothing changed and every graphics key that settings.ini lacks or
  // holds in a form that loading replaces, so the runtime finds each value as the launcher reads
  // it.
  void save(bool game_start = false);
  // The next save writes every graphics key as the map holds it (a reset of every option).
  void rewrite_graphics() { loaded_graphics_ = Settings::object(); }

  const SettingsFiles& files() const { return files_; }

 private:
  SettingsFiles files_;
  Settings loaded_launcher_;
  Settings loaded_graphics_;
};

// The graphics settings from settings.ini, normalised to the allowed values.
Settings load_graphics(const SettingsFiles& files = settings_files());
// Writes the given graphics keys (any subset, texts) into settings.ini.
void save_graphics(const Settings& values, const SettingsFiles& files = settings_files());

// The text a shared key is written as in settings.ini; nothing when the value cannot be read
// as that key's kind.
std::optional<std::string> shared_text(std::string_view key, const Settings& value);

// Whether a value counts as set: true, a non-zero number, a non-empty text, map or list.
bool truthy(const Settings& value);

// A value read as a number: numbers, flags (0 or 1) and decimal texts; nothing otherwise.
std::optional<double> number_of(const Settings& value);

// Field of view for the `fov` setting: a multiple of 5 within 80..200, 100 when unset.
int fov_percent(const Settings& value);
// Fast-turn factor for `mouse_turn_boost`: 1 to 12, 6 when unset.
int turn_boost(const Settings& value);

// The controls' defaults that both windows' control resets restore in the launcher settings:
// bindings, mouse, controller and quick menu (the prompt style and the menu combination stay;
// the vibration is a graphics key the caller sets to "100").
void default_controls(Settings& settings);
// What restoring every option sets in the launcher settings: the controls' defaults and the
// window size, performance, resolution method, frame generation, ultrawide, rich presence and
// field of view (folders, languages, theme, update checks, upscaling quality, prompt style, menu
// combination, nickname and GPU choice stay). The graphics settings become GRAPHICS_DEFAULTS.
void default_options(Settings& settings);

}  // namespace trvs
