#include "core/settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "core/catalogue.hpp"
#include "core/folders.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/ini.hpp"
#include "support/text.hpp"

namespace trvs {

using graphics_options::IniMap;

const Settings& LAUNCHER_DEFAULTS() {
  static const Settings defaults = [] {
    Settings d = Settings::object();
    d["game_dir"] = "";
    d["update_dir"] = "";
    d["language"] = "";
    d["window_size"] = "1920x1080";
    d["key_map"] = Settings::object();
    d["pad_map"] = Settings::object();
    d["mouse_look"] = true;
    d["mouse_sens"] = 1.0;
    d["mouse_invert"] = false;
    d["mouse_turn_boost"] = 6;
    d["check_updates"] = true;
    d["smart_pending"] = true;
    d["precompile"] = true;
    d["draw_pipe"] = true;
    d["nowait_writes"] = true;
    d["fast_locks"] = true;
    d["res_method"] = "upscale";
    d["discord_rpc"] = true;
    d["pad_dead_zone"] = 0;
    d["pad_speaker"] = 100;
    d["fov"] = 100;
    d["quick_menu"] = true;
    d["quick_menu_hint"] = true;
    d["menu_combo"] = 0;
    d["prompt_style"] = 0;
    d["upscale_quality"] = "native";
    d["game_language"] = "auto";
    return d;
  }();
  return defaults;
}

const Settings& GRAPHICS_DEFAULTS() {
  static const Settings defaults = [] {
    Settings d = Settings::object();
    for (auto [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"display_mode", "windowed"}, {"render_resolution", "native"},
             {"fps_limit", "60"},          {"vsync", "1"},
             {"anisotropy", "16"},         {"rcas", "0"},
             {"fsr1", "0"},                {"mip_lod_bias", "0"},
             {"lod_distance", "100"},      {"show_fps", "0"},
             {"vibration", "100"},         {"async_shaders", "1"},
             {"stale_readback", "1"},      {"deferred_readback", "1"},
             {"frames_queued", "1"},       {"motion_blur", "1"},
             {"depth_of_field", "1"},      {"bloom", "1"},
             {"film_grain", "1"},          {"camera_shake", "1"},
             {"cheat_god", "0"},           {"cheat_ammo", "0"},
             {"cheat_no_reload", "0"},     {"cheat_sprint", "0"},
             {"cheat_echo", "0"},          {"cheat_chapters", "0"}}) {
      d[key] = value;
    }
    return d;
  }();
  return defaults;
}

SettingsFiles settings_files() { return SettingsFiles::of(startup()); }

bool truthy(const Settings& v) {
  switch (v.type()) {
    case Settings::value_t::boolean: return v.get<bool>();
    case Settings::value_t::number_integer:
    case Settings::value_t::number_unsigned:
    case Settings::value_t::number_float: return v.get<double>() != 0;
    case Settings::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Settings::value_t::object:
    case Settings::value_t::array: return !v.empty();
    default: return false;
  }
}

namespace {

// The integer part of a number, toward zero; nothing when it does not fit.
std::optional<long long> integer_part(double x) {
  double t = std::trunc(x);
  if (!(t >= -9.2e18 && t <= 9.2e18)) return std::nullopt;
  return static_cast<long long>(t);
}

std::string with_system_line_ends(const std::string& text) {
  if (LINE_END == "\n") return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += LINE_END;
    else out += c;
  }
  return out;
}

// A settings.ini value read as the kind of a shared key; nothing leaves the launcher value.
std::optional<Settings> read_shared(SharedKind kind, const std::string& text) {
  switch (kind) {
    case SharedKind::flag: return Settings(!(text == "0" || text.empty()));
    case SharedKind::text: return Settings(text);
    case SharedKind::number: {
      auto x = parse_decimal(text);
      if (!x) return std::nullopt;
      return Settings(*x);
    }
    case SharedKind::integer: {
      auto x = parse_decimal(text);
      if (!x) return std::nullopt;
      auto i = integer_part(*x);
      if (!i) return std::nullopt;
      return Settings(*i);
    }
  }
  return std::nullopt;
}

void create_settings_file(const SettingsFiles& files) {
  std::error_code ec;
  if (fs::exists(files.settings_file, ec)) return;
  fs::create_directories(files.user_dir, ec);
  replace_file(files.settings_file, std::string(SETTINGS_HEADER) + std::string(LINE_END));
}

// The text of any setting value for settings.ini.
std::string ini_text(const Settings& v) {
  switch (v.type()) {
    case Settings::value_t::string: return v.get<std::string>();
    case Settings::value_t::boolean: return v.get<bool>() ? "1" : "0";
    case Settings::value_t::number_float: return float_text(v.get<double>());
    case Settings::value_t::null: return "";
    default: return v.dump();
  }
}

template <std::size_t N>
std::string nearest(const std::array<std::string_view, N>& table, const std::string& text,
                    double fallback) {
  double x = parse_decimal(text).value_or(fallback);
  std::string_view best = table[0];
  double best_distance = std::numeric_limits<double>::infinity();
  for (auto entry : table) {
    double d = std::fabs(*parse_decimal(entry) - x);
    if (d < best_distance) {  // a tie keeps the earlier entry
      best = entry;
      best_distance = d;
    }
  }
  return std::string(best);
}

}  // namespace

std::optional<double> number_of(const Settings& value) {
  double x;
  switch (value.type()) {
    case Settings::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
    case Settings::value_t::number_integer:
    case Settings::value_t::number_unsigned:
    case Settings::value_t::number_float: x = value.get<double>(); break;
    case Settings::value_t::string: return parse_decimal(value.get_ref<const std::string&>());
    default: return std::nullopt;
  }
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

std::optional<std::string> shared_text(std::string_view key, const Settings& value) {
  auto setting = std::find_if(SHARED_SETTINGS.begin(), SHARED_SETTINGS.end(),
                              [&](const SharedSetting& s) { return s.key == key; });
  if (setting == SHARED_SETTINGS.end()) return std::nullopt;
  switch (setting->kind) {
    case SharedKind::flag: return std::string(truthy(value) ? "1" : "0");
    case SharedKind::text:
      if (value.is_string() && one_of(UPSCALE_QUALITIES, value.get_ref<const std::string&>()))
        return value.get<std::string>();
      return std::string("native");
    case SharedKind::number: {
      auto x = number_of(value);
      if (!x) return std::nullopt;
      return fixed_text(*x, 1);
    }
    case SharedKind::integer: {
      auto x = number_of(value);
      if (!x) return std::nullopt;
      auto i = integer_part(*x);
      if (!i) return std::nullopt;
      if (key == "menu_combo") *i = std::clamp(*i, 0LL, 3LL);
      return std::to_string(*i);
    }
  }
  return std::nullopt;
}

void write_launcher_file(const Settings& settings, const SettingsFiles& files) {
  std::error_code ec;
  fs::create_directories(files.user_dir, ec);
  auto lock = lock_file(files.launcher_file);
  replace_file(files.launcher_file, with_system_line_ends(launcher_json_text(settings)));
}

namespace {

// What was moved aside and why, until the player is told (in the language chosen by then).
std::mutex notice_mutex;
std::optional<std::pair<std::string, std::string>> notice;

// launcher.json as a settings object; nothing when it does not exist. A file that cannot be read
// as one is moved aside first (launcher.json.bad, replacing an older one), so that the defaults
// written later lose nothing, and the player is told once. Throws IoError when it can be neither
// read nor moved aside: then nothing may replace it.
std::optional<Settings> read_launcher_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (!fs::exists(status)) return std::nullopt;
  std::string problem;
  try {
    if (!fs::is_regular_file(status)) throw IoError("not a file");
    std::string text = read_prefix(file, SETTINGS_FILE_LIMIT + 1);
    if (text.size() > SETTINGS_FILE_LIMIT) throw FormatError("larger than " + human_size(SETTINGS_FILE_LIMIT));
    Settings parsed = read_json(text);
    if (parsed.is_object()) return parsed;
    problem = "not a JSON object";
  } catch (const std::exception& e) {
    problem = e.what();
  }
  fs::path aside = file;
  aside += ".bad";
  fs::rename(file, aside, ec);
  if (ec) throw IoError("cannot read " + path_text(file) + " (" + problem + ") nor move it aside: " + ec.message());
  std::lock_guard lock(notice_mutex);
  notice.emplace(problem, path_text(aside));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> take_settings_notice() {
  std::lock_guard lock(notice_mutex);
  if (!notice) return std::nullopt;
  const auto [problem, aside] = *std::exchange(notice, std::nullopt);
  return tr("settings_unreadable", {{"error", problem}, {"path", aside}});
}

Settings load_launcher(const SettingsFiles& files) {
  remove_stale_temporaries(files.launcher_file);
  remove_stale_temporaries(files.settings_file);
  Settings stored = read_launcher_file(files.launcher_file).value_or(Settings::object());
  Settings settings = LAUNCHER_DEFAULTS();
  for (auto it = stored.begin(); it != stored.end(); ++it) settings[it.key()] = std::move(*it);
  for (const char* key : {"key_map", "pad_map"}) {
    if (!settings[key].is_object()) settings[key] = Settings::object();
  }

  const IniMap ini = graphics_options::read_ini(files.settings_file);
  for (const auto& shared : SHARED_SETTINGS) {
    auto it = ini.find(std::string(shared.key));
    if (it == ini.end()) continue;
    if (auto value = read_shared(shared.kind, it->second)) settings[std::string(shared.key)] = *value;
  }

  auto menu = ini.find("upscaling_from_menu");
  if (menu != ini.end() && menu->second == "1") {
    auto frame_gen = ini.find("frame_gen");
    if (frame_gen != ini.end() &&
        (frame_gen->second == "off" || frame_gen->second == "fsr3" || frame_gen->second == "dlss"))
      settings["frame_gen"] = frame_gen->second;
    auto upscaler = ini.find("upscaler");
    if (upscaler != ini.end() && settings["res_method"] != "patch") {
      if (upscaler->second == "fsr3") settings["res_method"] = "upscale";
      else if (upscaler->second == "fsr4") settings["res_method"] = "fsr4";
      else if (upscaler->second == "dlss") settings["res_method"] = "dlss";
    }
    // launcher.json first: stopped between the two writes, the menu's choice is taken over again
    // at the next load instead of being lost.
    write_launcher_file(settings, files);
    graphics_options::write_keys(files.settings_file, IniMap{{"upscaling_from_menu", "0"}});
  }
  return settings;
}

void save_launcher(const Settings& settings, const SettingsFiles& files) {
  write_launcher_file(settings, files);
  auto lock = lock_file(files.settings_file);
  create_settings_file(files);
  IniMap updates;
  for (const auto& shared : SHARED_SETTINGS) {
    std::string key(shared.key);
    if (!settings.contains(key)) continue;
    if (auto text = shared_text(shared.key, settings[key])) updates[key] = *text;
  }
  graphics_options::write_keys(files.settings_file, updates);
}

Settings load_graphics(const SettingsFiles& files) {
  remove_stale_temporaries(files.settings_file);
  const IniMap ini = graphics_options::read_ini(files.settings_file);
  Settings g = GRAPHICS_DEFAULTS();
  for (auto it = g.begin(); it != g.end(); ++it) {
    auto found = ini.find(it.key());
    if (found != ini.end()) *it = found->second;
  }
  auto keep_or = [&](const char* key, auto& table, const char* fallback) {
    if (!one_of(table, g[key].get_ref<const std::string&>())) g[key] = fallback;
  };
  keep_or("display_mode", DISPLAY_MODES, "windowed");
  keep_or("render_resolution", RENDER_RESOLUTIONS, "native");
  keep_or("fps_limit", FPS_LIMITS, "60");
  keep_or("anisotropy", ANISOTROPY, "16");
  keep_or("frames_queued", FRAMES_QUEUED, "1");
  g["mip_lod_bias"] = nearest(MIP_BIASES, g["mip_lod_bias"].get<std::string>(), 0.0);
  g["lod_distance"] = nearest(LOD_DISTANCES, g["lod_distance"].get<std::string>(), 100.0);
  return g;
}

void save_graphics(const Settings& values, const SettingsFiles& files) {
  auto lock = lock_file(files.settings_file);
  create_settings_file(files);
  IniMap updates;
  for (auto it = values.begin(); it != values.end(); ++it) updates[it.key()] = ini_text(*it);
  graphics_options::write_keys(files.settings_file, updates);
}

HeldSettings::HeldSettings(SettingsFiles files) : files_(std::move(files)) { reload(); }

HeldSettings::HeldSettings(Settings l, Settings g, SettingsFiles files)
    : launcher(std::move(l)), graphics(std::move(g)), files_(std::move(files)),
      loaded_launcher_(launcher), loaded_graphics_(graphics) {}

bool HeldSettings::reload() {
  const bool l = reload_launcher();
  const bool g = reload_graphics();
  return l || g;
}

bool HeldSettings::reload_launcher() {
  Settings fresh = load_launcher(files_);
  const bool changed = fresh != launcher;
  launcher = fresh;
  loaded_launcher_ = std::move(fresh);
  return changed;
}

bool HeldSettings::reload_graphics() {
  Settings fresh = load_graphics(files_);
  const bool changed = fresh != graphics;
  graphics = fresh;
  loaded_graphics_ = std::move(fresh);
  return changed;
}

namespace {

// The top-level keys whose value in `now` differs from `before` (new keys included), and the
// keys that `now` no longer has.
struct Changes {
  std::vector<std::string> set;
  std::vector<std::string> erased;
  bool empty() const { return set.empty() && erased.empty(); }
  bool has(const std::string& key) const { return std::find(set.begin(), set.end(), key) != set.end(); }
};

Changes changes(const Settings& now, const Settings& before) {
  Changes c;
  if (now.is_object()) {
    for (auto it = now.begin(); it != now.end(); ++it) {
      auto old = before.is_object() ? before.find(it.key()) : before.end();
      if (!before.is_object() || old == before.end() || *old != *it) c.set.push_back(it.key());
    }
  }
  if (before.is_object()) {
    for (auto it = before.begin(); it != before.end(); ++it)
      if (!now.is_object() || !now.contains(it.key())) c.erased.push_back(it.key());
  }
  return c;
}

}  // namespace

void HeldSettings::save(bool game_start) {
  const Changes launcher_changes = changes(launcher, loaded_launcher_);
  const Changes graphics_changes = changes(graphics, loaded_graphics_);
  auto launcher_lock = lock_file(files_.launcher_file);
  auto settings_lock = lock_file(files_.settings_file);

  // What the files hold now, with this holder's changes laid over it.
  Settings fresh = load_launcher(files_);
  for (const auto& key : launcher_changes.set) fresh[key] = launcher[key];
  for (const auto& key : launcher_changes.erased) fresh.erase(key);
  const bool write_launcher = game_start || !launcher_changes.empty();
  if (write_launcher) write_launcher_file(fresh, files_);

  const IniMap ini = graphics_options::read_ini(files_.settings_file);
  IniMap updates;
  if (game_start) {
    // The graphics keys as loading reads them: settings.ini's own values, normalised.
    Settings current = load_graphics(files_);
    for (auto it = current.begin(); it != current.end(); ++it) {
      if (graphics_changes.has(it.key())) continue;
      auto found = ini.find(it.key());
      const std::string& text = it->get_ref<const std::string&>();
      if (found == ini.end() || found->second != text) updates[it.key()] = text;
    }
  }
  for (const auto& key : graphics_changes.set) {
    if (GRAPHICS_DEFAULTS().contains(key)) updates[key] = ini_text(graphics[key]);
  }
  if (write_launcher) {
    for (const auto& shared : SHARED_SETTINGS) {
      const std::string key(shared.key);
      if (!fresh.contains(key)) continue;
      if (!launcher_changes.has(key) && ini.find(key) != ini.end()) continue;
      if (auto text = shared_text(shared.key, fresh[key])) updates[key] = *text;
    }
  }
  if (!updates.empty()) {
    create_settings_file(files_);
    graphics_options::write_keys(files_.settings_file, updates);
  }
  reload();
}

int fov_percent(const Settings& value) {
  auto x = number_of(value);
  if (!x) return 100;
  double steps = std::nearbyint(*x / 5.0);  // halves to even
  return static_cast<int>(std::clamp(steps * 5.0, double(FOV_MIN), double(FOV_MAX)));
}

int turn_boost(const Settings& value) {
  auto x = number_of(value);
  if (!x) return 6;
  return static_cast<int>(std::clamp(std::nearbyint(*x), 1.0, 12.0));
}

std::string size_label(std::string_view size) {
  std::string out(size);
  if (auto x = out.find('x'); x != std::string::npos) out.replace(x, 1, " \xC3\x97 ");
  return out;
}

std::string ultrawide_label(std::string_view size) {
  return size_label(size) + " \xC2\xB7 " + (size == "5120x1440" ? "32:9" : "21:9");
}

void default_controls(Settings& settings) {
  settings["key_map"] = Settings::object();
  settings["pad_map"] = Settings::object();
  settings["mouse_look"] = true;
  settings["mouse_sens"] = 1.0;
  settings["mouse_invert"] = false;
  settings["mouse_turn_boost"] = 6;
  settings["pad_dead_zone"] = 0;
  settings["pad_speaker"] = 100;
  settings["quick_menu"] = true;
  settings["quick_menu_hint"] = true;
}

void default_options(Settings& settings) {
  settings["window_size"] = "1920x1080";
  default_controls(settings);
  for (const char* key : {"smart_pending", "precompile", "draw_pipe", "nowait_writes", "fast_locks"})
    settings[key] = true;
  settings["res_method"] = "upscale";
  settings["frame_gen"] = "off";
  settings["ultrawide"] = "off";
  settings["discord_rpc"] = true;
  settings["fov"] = 100;
}

}  // namespace trvs
