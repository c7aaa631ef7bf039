// The page calls that change options, choose the game folders, open folders and links, make the
// desktop shortcut, and look after the shader cache and the FSR 4 files.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>

#include "core/catalogue.hpp"
#include "core/controls.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "update/fsr4.hpp"
#include "web/api.hpp"

namespace trvs::web {

namespace {

bool is_graphics_key(const std::string& key) { return GRAPHICS_DEFAULTS().contains(key); }

// A value as settings.ini and the plain launcher keys keep it: a whole number without a point,
// a fraction in its shortest form, a text as it is.
std::string value_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double x = value.get<double>();
      if (x == std::trunc(x)) {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", x);
        return buffer;
      }
      return float_text(x);
    }
    default: return value.dump();
  }
}

CallError not_a_number(const std::string& key, const Json& value, const char* wanted) {
  return CallError("set " + key + ": " + value.dump() + " is not " + wanted);
}

// Any number, a flag (1 or 0) or a text holding a decimal number.
double number(const std::string& key, const Json& value) {
  if (value.is_string() || value.is_number() || value.is_boolean()) {
    if (auto x = number_of(value)) return *x;
  }
  throw not_a_number(key, value, "a number");
}

// A whole number: a fraction is cut toward zero, a text must hold a whole number.
std::int64_t whole_number(const std::string& key, const Json& value) {
  constexpr double LIMIT = 9.2e18;  // inside the range of a 64-bit integer
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
      break;
    case Json::value_t::number_float: {
      double x = std::trunc(value.get<double>());
      if (x >= -LIMIT && x <= LIMIT) return static_cast<std::int64_t>(x);
      break;
    }
    case Json::value_t::string: {
      std::string_view text = strip(value.get_ref<const std::string&>());
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      if (text.empty() || text.front() == '+') break;
      std::int64_t n = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (error == std::errc() && end == text.data() + text.size()) return n;
      break;
    }
    default: break;
  }
  throw not_a_number(key, value, "a whole number");
}

// A launcher setting as it is stored; CallError when a number is needed and the value is none.
Json launcher_value(const std::string& key, const Json& value) {
  if (key == "fov") return fov_percent(number(key, value));
  if (key == "mouse_turn_boost") return turn_boost(number(key, value));
  if (key == "mouse_sens") {
    // Tenths, an exact half to the even tenth (0.25 gives 0.2), within the slider's range.
    double tenths = std::nearbyint(number(key, value) * 10.0);
    return std::clamp(tenths / 10.0, 0.2, 4.0);
  }
  if (key == "pad_dead_zone" || key == "pad_speaker" || key == "prompt_style" || key == "menu_combo")
    return whole_number(key, value);
  if (value.is_boolean()) return value;
  return value_text(value);
}

// The cache folders' size as the player reads it.
std::string measured_cache() {
  std::uint64_t total = 0;
  for (const auto& folder : cache_paths()) total += folder_size(folder);
  return human_size(total);
}

}  // namespace

Json Api::set(const std::string& key, const Json& value) {
  Json given = value;
  if (key == "launcher_theme" && !(given.is_string() && is_theme(given.get_ref<const std::string&>())))
    given = std::string(DEFAULT_THEME);
  // The page only sends flags, numbers and texts; anything else would end up in the files as
  // something no reader understands.
  if (!(given.is_boolean() || given.is_number() || given.is_string()))
    throw CallError("set " + key + ": " + given.dump() + " is not a value the settings can hold");
  // A line break or NUL would start a line of its own in settings.ini.
  auto breaks = [](const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (breaks(key) || (given.is_string() && breaks(given.get_ref<const std::string&>())))
    throw CallError("set: a key or value with a line break or NUL character cannot be stored");

  if (is_graphics_key(key)) {
    const std::string text = given.is_boolean() ? (given.get<bool>() ? "1" : "0") : value_text(given);
    std::lock_guard lock(mutex_);
    _graphics[key] = text;
    save_settings_locked();
    return text;
  }
  Json stored = launcher_value(key, given);
  std::lock_guard lock(mutex_);
  _settings[key] = stored;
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
std::optional<std::filesystem::path> Api::ask_folder(const char* key) {
  std::filesystem::path start;
  PageHost* window;
  {
    std::lock_guard lock(mutex_);
    start = text_path(setting_text(_settings, key));
    window = _window;
  }
  return window ? window->choose_folder(start) : std::nullopt;
}

Json Api::choose_game() {
  const auto chosen = ask_folder("game_dir");
  if (chosen) {
    const std::filesystem::path folder = game_folder_in(*chosen);
    std::lock_guard lock(mutex_);
    _settings["game_dir"] = path_text(folder);
    save_settings_locked();
  }
  return Json{{"game", _game()}, {"art", _art("pic0.png", 1600)}, {"icon", _art("icon0.png", 128)}};
}

Json Api::choose_update() {
  const auto chosen = ask_folder("update_dir");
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
  } else {
    return nullptr;
  }
  // The runtime makes these folders only when it first needs them; the player may look earlier.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw IoError("cannot create " + path_text(folder) + ": " + error.message());
  if (services_.open_folder) services_.open_folder(folder);
  return nullptr;
}

Json Api::open_bin() {
  const std::filesystem::path bin = startup().PORT_DIR / "bin";
  std::error_code error;
  if (std::filesystem::is_directory(bin, error) && services_.open_folder) services_.open_folder(bin);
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
  if (!url.empty() && services_.open_url) services_.open_url(url);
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

Json Api::cache_confirm_text() { return _t("clear_confirm", Json{{"size", measured_cache()}}); }

Json Api::fsr4_download() {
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
        end = Json{{"state", "error"}, {"text", _t("fsr4_failed", Json{{"error", e.what()}})}};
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
