// The page calls that change options, choose the game folders, open folders and links, make the
// desktop shortcut, and look after the shader cache and the FSR 4 files.
#include <cstdint>
#include <system_error>

#include "core/catalogue.hpp"
#include "core/controls.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "core/options.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "update/fsr4.hpp"
#include "web/api.hpp"

namespace trvs::web {

namespace {

// The cache folders' size as the player reads it.
}  // namespace

Json Api::set(const std::string& key, const Json& value) {
  // Only the options the page shows; anything else would reach the files unchecked.
  const Option* option = find_option(key);
  if (!option || !(option->windows & WEB)) throw CallError("set: no option named " + key);
  Json stored;
  try {
    stored = option_value(*option, value);
  } catch (const OptionError& e) {
    throw CallError("set " + key + ": " + e.what());
  }
  std::lock_guard lock(mutex_);
  (option->file == OptionFile::graphics ? _graphics : _settings)[key] = stored;
  save_settings_locked();
  return stored;
}

Json Api::assign_key(const std::string& name, const std::string& key) {
  if (!find_button(name)) throw CallError("assign_key: no button named " + name);
  std::lock_guard lock(mutex_);
  if (!trvs::assign_key(_settings, name, key).stored) return Json{{"ok", false}};
  save_settings_locked();
  return Json{{"ok", true}, {"key_map", _settings["key_map"]}};
}

Json Api::set_pad(const std::string& name, const Json& value) {
  std::lock_guard lock(mutex_);
  Settings& pads = _settings["pad_map"];
  if (!pads.is_object()) pads = Settings::object();
  pads[name] = value;
  save_settings_locked();
  return nullptr;
}

Json Api::reset_controls() {
  {
    std::lock_guard lock(mutex_);
    // From what the files hold now, so that every control ends at its default there.
    _held.reload();
    default_controls(_settings);
    save_settings_locked();
  }
  set("vibration", "100");
  return get_state();
}

Json Api::reset_all() {
  {
    std::lock_guard lock(mutex_);
    _held.reload();
    _graphics = GRAPHICS_DEFAULTS();
    _held.rewrite_graphics();
    default_options(_settings);
    save_settings_locked();
  }
  return get_state();
}

Json Api::set_language(const std::string& code) {
  if (TEXTS().contains(code)) {
    LANG.set(code);
    std::lock_guard lock(mutex_);
    _settings["language"] = code;
    save_settings_locked();
  }
  return get_state();
}

// The folder dialog, opening at the folder stored under `key`. It holds this call, not the lock:
// other calls and events go on meanwhile. Nothing when cancelled or without a window.
std::optional<std::filesystem::path> Api::ask_folder(const char* key, const char* title) {
  std::filesystem::path start;
  PageHost* window;
  {
    std::lock_guard lock(mutex_);
    start = text_path(setting_text(_settings, key));
    window = _window;
  }
  return window ? window->choose_folder(tr(title), start) : std::nullopt;
}

Json Api::choose_game() {
  const auto chosen = ask_folder("game_dir", "choose_game");
  if (chosen) {
    const std::filesystem::path folder = game_folder_in(*chosen);
    std::lock_guard lock(mutex_);
    _settings["game_dir"] = path_text(folder);
    save_settings_locked();
  }
  return Json{{"game", _game()}, {"art", _art("pic0.png", 1600)}, {"icon", _art("icon0.png", 128)}};
}

Json Api::choose_update() {
  const auto chosen = ask_folder("update_dir", "choose_update");
  if (chosen) {
    // Stored as chosen: the folder check looks one level down by itself.
    std::lock_guard lock(mutex_);
    _settings["update_dir"] = path_text(*chosen);
    save_settings_locked();
  }
  return Json{{"game", _game()}};
}

Json Api::open(const std::string& name) {
  const Startup& folders = startup();
  std::filesystem::path folder;
  if (name == "saves") {
    folder = folders.PS4_DIR / "savedata";
  } else if (name == "shots") {
    folder = folders.PS4_DIR / "screenshots";
  } else if (name == "logs") {
    folder = folders.LOGS_DIR;
  } else if (name == "run_logs") {
    std::lock_guard lock(mutex_);
    folder = _run_dir.value_or(folders.LOGS_DIR);
  } else if (name == "last_run") {
    // The run the log viewer shows.
    folder = shown_run(last_game(), folders.LOGS_DIR).value_or(folders.LOGS_DIR);
  } else {
    return nullptr;
  }
  // The runtime makes these folders only when it first needs them; the player may look earlier.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw IoError("cannot create " + path_text(folder) + ": " + error.message());
  _show_folder(folder);
  return nullptr;
}

Json Api::open_bin() {
  const std::filesystem::path bin = startup().PORT_DIR / "bin";
  std::error_code error;
  if (std::filesystem::is_directory(bin, error)) _show_folder(bin);
  return nullptr;
}

Json Api::create_shortcut() {
  try {
    create_play_shortcut();
    return Json{{"text", _t("shortcut_done")}};
  } catch (const std::exception& e) {
    return Json{{"error", _t("shortcut_failed", Json{{"error", e.what()}})}};
  }
}

Json Api::open_url(const std::string& name) {
  std::string url;
  if (name == "donate") {
    url = LINKS().donate;
  } else if (name == "discord") {
    url = LINKS().discord;
  } else if (name == "radmin") {
    url = LINKS().radmin;
  } else if (name == "notes") {
    std::lock_guard lock(mutex_);
    if (_update) url = _update->page;
  }
  _open_address(url);
  return nullptr;
}

Json Api::cache_size() {
  background([this] {
    const std::string size = measured_cache();
    _emit("cache", Json{{"text", _t("cache_size", Json{{"size", size}})}, {"size", size}});
  });
  return nullptr;
}

Json Api::clear_cache() {
  {
    // Held while deleting, so that no game starts on a half-deleted cache.
    std::lock_guard lock(mutex_);
    if (_process) return Json{{"error", _t("busy_running")}};
    trvs::clear_cache();
  }
  cache_size();
  return Json{{"ok", true}};
}

Json Api::cache_confirm_text() {
  bool game_runs;
  {
    std::lock_guard lock(mutex_);
    game_runs = static_cast<bool>(_process);
  }
  const CacheQuestion question = cache_question(game_runs);
  if (question.refused()) return Json{{"error", _t(question.key)}};
  return _t(question.key, Json{{"size", question.size}});
}

Json Api::fsr4_download() {
  // A build without a source has nothing to fetch from: the player hears that, in words of the
  // catalogue (the build setting concerns the packager alone).
  if (!fsr4::offered() && !fsr4::missing(startup().FSR4_DIR).empty()) {
    _emit("fsr4", Json{{"state", "error"}, {"text", _t("fsr4_not_offered")}});
    return nullptr;
  }
  if (_fsr4_busy.exchange(true)) return nullptr;
  try {
    background([this] {
      Json end;
      try {
        fsr4::download(startup().FSR4_DIR, [this](int done, int total) {
          _emit("fsr4", Json{{"state", "busy"},
                             {"text", _t("fsr4_downloading", Json{{"done", done}, {"total", total}})}});
        });
        end = Json{{"state", "ready"}, {"text", _t("fsr4_ready")}};
      } catch (const std::exception& e) {
        // What was fetched stays; the next try fetches only the rest.
        end = Json{{"state", "error"}, {"text", _t("fsr4_failed", Json{{"error", player_error(e)}})}};
      } catch (...) {
        end = Json{{"state", "error"}, {"text", _t("fsr4_failed", Json{{"error", "unknown error"}})}};
      }
      // Free before the page hears of the end, so that its retry is never swallowed.
      _fsr4_busy = false;
      _emit("fsr4", end);
    });
  } catch (...) {
    _fsr4_busy = false;
    throw;
  }
  return nullptr;
}

}  // namespace trvs::web
