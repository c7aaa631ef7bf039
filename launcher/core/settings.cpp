/*
 * Loads and saves the two settings files, launcher.json as JSON and settings.ini as texts, and
 * keeps the keys they share in step. A load starts from the registry's defaults and lays the
 * stored values over them; for a shared key a readable value in settings.ini wins over
 * launcher.json. HeldSettings keeps the maps in use beside copies of what was last read, so that
 * its save can work out this holder's own changes and lay just those over what the files hold by
 * then. That save ends with a reload, which renews the copies.
 */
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
    // In the order launcher.json holds them: the options take their registry defaults.
    constexpr std::string_view KEYS[] = {
        "game_dir",       "update_dir",      "language",      "window_size",      "key_map",
        "pad_map",        "mouse_look",      "mouse_sens",    "mouse_invert",     "mouse_turn_boost",
        "check_updates",  "smart_pending",   "precompile",    "draw_pipe",        "nowait_writes",
        "fast_locks",     "res_method",      "discord_rpc",   "pad_dead_zone",    "pad_speaker",
        "fov",            "quick_menu",      "quick_menu_hint", "menu_combo",     "prompt_style",
        "upscale_quality", "game_language"};
    Settings d = Settings::object();
    for (std::string_view key : KEYS) {
      const Option* o = find_option(key);
      // A key without a registry entry starts as an empty object when its name ends in "_map",
      // otherwise as an empty text.
      if (o) d[std::string(key)] = option_default(*o);
      else if (key.ends_with("_map")) d[std::string(key)] = Settings::object();
      else d[std::string(key)] = "";
    }
    return d;
  }();
  return defaults;
}

const Settings& GRAPHICS_DEFAULTS() {
  static const Settings defaults = [] {
    // Each default of a graphics option is a text, which load_graphics and HeldSettings::save rely
    // on when they take the values as strings.
    Settings d = Settings::object();
    for (const Option& o : OPTIONS())
      if (o.file == OptionFile::graphics) d[std::string(o.key)] = option_default(o);
    return d;
  }();
  return defaults;
}

SharedKind shared_kind(std::string_view key) {
  // option() throws std::logic_error for an unknown key, so a key added to SHARED_SETTINGS also
  // needs an entry in the registry.
  switch (option(key).type) {
    case OptionType::number: return SharedKind::number;
    case OptionType::whole: return SharedKind::integer;
    case OptionType::flag: return SharedKind::flag;
    case OptionType::choice: break;
  }
  return SharedKind::text;
}

SettingsFiles settings_files() { return SettingsFiles::of(startup()); }

// Any text that is not empty is true, even "0"; read_shared has its own rule for the texts of
// settings.ini. Null is false.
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
  // The limit lies just under 2^63 (about 9.22e18), because converting a double beyond the range
  // of long long is undefined. Written as a negated test, it also turns away NaN, for which both
  // comparisons are false. -2.7 passes and gives -2.
  if (!(t >= -9.2e18 && t <= 9.2e18)) return std::nullopt;
  return static_cast<long long>(t);
}

std::string with_system_line_ends(const std::string& text) {
  if (LINE_END == "\n") return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  // Expects bare newlines in the text: a carriage return already there is copied as it is and
  // would be doubled by a LINE_END that brings its own.
  for (char c : text) {
    if (c == '\n') out += LINE_END;
    else out += c;
  }
  return out;
}

// A settings.ini value read as the kind of a shared key; nothing leaves the launcher value.
std::optional<Settings> read_shared(SharedKind kind, const std::string& text) {
  switch (kind) {
    // Only "0" and the empty text are off; any other text, "false" included, reads as on.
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
      // Decimals are cut, not rounded: "1.9" gives 1.
      auto i = integer_part(*x);
      if (!i) return std::nullopt;
      return Settings(*i);
    }
  }
  return std::nullopt;
}

void create_settings_file(const SettingsFiles& files) {
  std::error_code ec;
  // An existing file is left alone, so its contents survive. The callers hold the settings.ini
  // lock, which keeps another writer using that lock from creating the file between this test and
  // the write.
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

// The value of a choice nearest to the number a text holds (its default's when it holds none); a
// tie keeps the earlier value.
std::string nearest(const Option& o, const std::string& text) {
  // The argument of value_or is evaluated even when the text holds a number, so an option marked
  // nearest must have a numeric default. The same goes for its choices, whose parsed values are
  // dereferenced unchecked below.
  const double x = parse_decimal(text).value_or(*parse_decimal(o.fallback));
  std::string_view best = o.fallback;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const Choice& c : o.choices) {
    const double d = std::fabs(*parse_decimal(c.value) - x);
    // The strict comparison is what keeps the earlier value on a tie: with values 50 and 100 in
    // that order, "75" is 25 away from both and gives "50".
    if (d < best_distance) {
      best = c.value;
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
  // Infinity and NaN count as no number, so callers need not test for them after a stored number.
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

std::optional<std::string> shared_text(std::string_view key, const Settings& value) {
  // This test comes before shared_kind, which would throw for a key the registry lacks. An empty
  // result tells the callers to leave the key out of their updates.
  if (std::find(SHARED_SETTINGS.begin(), SHARED_SETTINGS.end(), key) == SHARED_SETTINGS.end()) return std::nullopt;
  switch (shared_kind(key)) {
    case SharedKind::flag: return std::string(truthy(value) ? "1" : "0");
    case SharedKind::text: return shown_choice(option(key), value);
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
      // The combo is held within 0 to 3 whatever launcher.json says: 7 is written as "3", -1 as
      // "0".
      if (key == "menu_combo") *i = std::clamp(*i, 0LL, 3LL);
      return std::to_string(*i);
    }
  }
  return std::nullopt;
}

void write_launcher_file(const Settings& settings, const SettingsFiles& files) {
  std::error_code ec;
  fs::create_directories(files.user_dir, ec);
  // HeldSettings::save calls this while it already holds the same lock, so lock_file has to let
  // its holder take it again.
  auto lock = lock_file(files.launcher_file);
  replace_file(files.launcher_file, with_system_line_ends(launcher_json_text(settings)));
}

namespace {

// What was moved aside and why, until the player is told (in the language chosen by then).
std::mutex notice_mutex;
// Guarded by notice_mutex. A second file moved aside before the player is told replaces the first
// notice.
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
    // Thrown to the handler below, so a folder with this name is moved aside like an unreadable
    // file.
    if (!fs::is_regular_file(status)) throw IoError("not a file");
    // One byte more than the limit is enough to tell a file that is too large from one exactly at
    // the limit, without reading all of it.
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
  // The exchange empties the notice, so the next call returns nothing.
  const auto [problem, aside] = *std::exchange(notice, std::nullopt);
  return tr("settings_unreadable", {{"error", problem}, {"path", aside}});
}

// Loading can also write: it may move a bad launcher.json aside, and it takes over a pending
// choice of the menu by rewriting both files. Errors from those steps reach the caller.
Settings load_launcher(const SettingsFiles& files) {
  remove_stale_temporaries(files.launcher_file);
  remove_stale_temporaries(files.settings_file);
  Settings stored = read_launcher_file(files.launcher_file).value_or(Settings::object());
  Settings settings = LAUNCHER_DEFAULTS();
  // Keys that have no default are kept too, so they are still there when the map is written back.
  for (auto it = stored.begin(); it != stored.end(); ++it) settings[it.key()] = std::move(*it);
  // The rest of the program can count on both maps being objects, even after launcher.json was
  // edited by hand.
  for (const char* key : {"key_map", "pad_map"}) {
    if (!settings[key].is_object()) settings[key] = Settings::object();
  }

  const IniMap ini = graphics_options::read_ini(files.settings_file);
  for (std::string_view shared : SHARED_SETTINGS) {
    auto it = ini.find(std::string(shared));
    if (it == ini.end()) continue;
    // A text that does not parse as the key's kind leaves the value from launcher.json or the
    // default in place.
    if (auto value = read_shared(shared_kind(shared), it->second)) settings[std::string(shared)] = *value;
  }

  auto menu = ini.find("upscaling_from_menu");
  // A "1" here means that settings.ini holds choices of upscaler and frame generation still to be
  // taken over. They are copied once into the launcher's settings; a frame_gen or upscaler text
  // not named below changes nothing.
  if (menu != ini.end() && menu->second == "1") {
    auto frame_gen = ini.find("frame_gen");
    if (frame_gen != ini.end() &&
        (frame_gen->second == "off" || frame_gen->second == "fsr3" || frame_gen->second == "dlss"))
      settings["frame_gen"] = frame_gen->second;
    auto upscaler = ini.find("upscaler");
    // A res_method of "patch" is kept whatever the upscaler says. Otherwise "fsr3" becomes
    // "upscale", while "fsr4" and "dlss" keep their names.
    if (upscaler != ini.end() && settings["res_method"] != "patch") {
      if (upscaler->second == "fsr3") settings["res_method"] = "upscale";
      else if (upscaler->second == "fsr4") settings["res_method"] = "fsr4";
      else if (upscaler->second == "dlss") settings["res_method"] = "dlss";
    }
    // launcher.json first: stopped between the two writes, the menu's choice is taken over again
    // at the next load instead of being lost.
    write_launcher_file(settings, files);
    // Clearing the mark makes the takeover happen once; left at "1", it would override the
    // player's later choice in the launcher at every load.
    graphics_options::write_keys(files.settings_file, IniMap{{"upscaling_from_menu", "0"}});
  }
  return settings;
}

// Writes the whole map given, without merging in what another holder has saved since it was
// loaded; HeldSettings::save does that merging.
void save_launcher(const Settings& settings, const SettingsFiles& files) {
  write_launcher_file(settings, files);
  auto lock = lock_file(files.settings_file);
  create_settings_file(files);
  IniMap updates;
  for (std::string_view shared : SHARED_SETTINGS) {
    std::string key(shared);
    if (!settings.contains(key)) continue;
    // A value that cannot be turned into its kind is skipped, so no update is sent for that key.
    if (auto text = shared_text(shared, settings[key])) updates[key] = *text;
  }
  graphics_options::write_keys(files.settings_file, updates);
}

Settings load_graphics(const SettingsFiles& files) {
  remove_stale_temporaries(files.settings_file);
  const IniMap ini = graphics_options::read_ini(files.settings_file);
  Settings g = GRAPHICS_DEFAULTS();
  // Only keys with a graphics default are picked up; other keys in settings.ini, the launcher's
  // shared ones among them, do not enter this map unless they are graphics options.
  for (auto it = g.begin(); it != g.end(); ++it) {
    auto found = ini.find(it.key());
    if (found != ini.end()) *it = found->second;
  }
  // A choice outside its values reads as its default, or as the nearest value where the option
  // says so.
  for (const Option& o : OPTIONS()) {
    if (o.file != OptionFile::graphics || o.type != OptionType::choice) continue;
    Settings& value = g[std::string(o.key)];
    const std::string& text = value.get_ref<const std::string&>();
    // text refers into value, so the replacement has to be a string of its own, complete before
    // the assignment overwrites what text points to.
    if (!is_choice(o, text)) value = o.nearest ? nearest(o, text) : std::string(o.fallback);
  }
  return g;
}

void save_graphics(const Settings& values, const SettingsFiles& files) {
  auto lock = lock_file(files.settings_file);
  create_settings_file(files);
  IniMap updates;
  // Only the keys in the given map are updated, so a caller may pass just a few.
  for (auto it = values.begin(); it != values.end(); ++it) updates[it.key()] = ini_text(*it);
  graphics_options::write_keys(files.settings_file, updates);
}

HeldSettings::HeldSettings(SettingsFiles files) : files_(std::move(files)) { reload(); }

// Reads no file: the given maps count as what was last read, so a save right after this finds no
// changes. The copies are made from the members, not from the moved-out parameters, so launcher
// and graphics must be declared before them in the class.
HeldSettings::HeldSettings(Settings l, Settings g, SettingsFiles files)
    : launcher(std::move(l)), graphics(std::move(g)), files_(std::move(files)),
      loaded_launcher_(launcher), loaded_graphics_(graphics) {}

bool HeldSettings::reload() {
  // Both reloads run before the results are combined; joined directly with ||, a change in the
  // launcher map would skip the graphics one.
  const bool l = reload_launcher();
  const bool g = reload_graphics();
  return l || g;
}

namespace {

// A file read again: the map and the copy of what was read last both take it; whether the map
// changed.
bool take_fresh(Settings fresh, Settings& map, Settings& loaded) {
  // Compared before map is overwritten. Changes in map that were not saved are lost here.
  const bool changed = fresh != map;
  map = fresh;
  loaded = std::move(fresh);
  return changed;
}

}  // namespace

bool HeldSettings::reload_launcher() { return take_fresh(load_launcher(files_), launcher, loaded_launcher_); }

bool HeldSettings::reload_graphics() { return take_fresh(load_graphics(files_), graphics, loaded_graphics_); }

namespace {

// The top-level keys whose value in `now` differs from `before` (new keys included), and the
// keys that `now` no longer has.
struct Changes {
  std::vector<std::string> set;
  std::vector<std::string> erased;
  bool empty() const { return set.empty() && erased.empty(); }
  bool has(const std::string& key) const { return std::find(set.begin(), set.end(), key) != set.end(); }
};

// Compares whole top-level values: one changed entry inside key_map lists "key_map" as a whole.
// From {a: 1, b: 2} to {a: 1, c: 3} it gives set = [c] and erased = [b].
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
  // Both differences are taken against the last read copies before anything is read again, so they
  // hold only what this holder changed.
  const Changes launcher_changes = changes(launcher, loaded_launcher_);
  const Changes graphics_changes = changes(graphics, loaded_graphics_);
  // Both locks are held from the reading to the last write, so no other writer that takes them can
  // slip a change in between. Keep this order, launcher.json first, wherever both are needed; two
  // holders taking them in opposite orders could block each other.
  auto launcher_lock = lock_file(files_.launcher_file);
  auto settings_lock = lock_file(files_.settings_file);

  // What the files hold now, with this holder's changes laid over it.
  Settings fresh = load_launcher(files_);
  // If this holder changed fov and another one has since saved a new language, both survive; for a
  // key that both changed, this holder's value wins.
  for (const auto& key : launcher_changes.set) fresh[key] = launcher[key];
  for (const auto& key : launcher_changes.erased) fresh.erase(key);
  // A game start writes launcher.json even without changes, so that the file is complete with
  // defaults.
  const bool write_launcher = game_start || !launcher_changes.empty();
  if (write_launcher) write_launcher_file(fresh, files_);

  // Read after load_launcher, which may itself have changed settings.ini by clearing
  // upscaling_from_menu.
  const IniMap ini = graphics_options::read_ini(files_.settings_file);
  IniMap updates;
  if (game_start) {
    // The graphics keys as loading reads them: settings.ini's own values, normalised.
    Settings current = load_graphics(files_);
    for (auto it = current.begin(); it != current.end(); ++it) {
      // This holder's own changes are added by the next loop.
      if (graphics_changes.has(it.key())) continue;
      auto found = ini.find(it.key());
      const std::string& text = it->get_ref<const std::string&>();
      // Writes a key that is missing or whose text loading had to correct: an unknown choice in
      // the file is replaced by its default or nearest value, and a text that already matches is
      // not touched.
      if (found == ini.end() || found->second != text) updates[it.key()] = text;
    }
  }
  for (const auto& key : graphics_changes.set) {
    // A key without a graphics default is not written to settings.ini.
    if (GRAPHICS_DEFAULTS().contains(key)) updates[key] = ini_text(graphics[key]);
  }
  if (write_launcher) {
    for (std::string_view shared : SHARED_SETTINGS) {
      const std::string key(shared);
      if (!fresh.contains(key)) continue;
      // A shared key already in settings.ini is rewritten only when this holder changed it, so a
      // value set there by someone else stays. One that is missing is filled in from
      // launcher.json's value.
      if (!launcher_changes.has(key) && ini.find(key) != ini.end()) continue;
      if (auto text = shared_text(shared, fresh[key])) updates[key] = *text;
    }
  }
  // With nothing to update, settings.ini is not even created.
  if (!updates.empty()) {
    create_settings_file(files_);
    graphics_options::write_keys(files_.settings_file, updates);
  }
  // The maps now also take in what others had written, and the renewed copies are what the next
  // save compares with.
  reload();
}

int fov_percent(const Settings& value) { return held_whole(option("fov"), value); }

int turn_boost(const Settings& value) { return held_whole(option("mouse_turn_boost"), value); }

namespace {

void set_defaults(Settings& settings, std::initializer_list<std::string_view> keys) {
  // A key the registry lacks makes option() throw std::logic_error, after the keys before it have
  // already been reset.
  for (std::string_view key : keys) settings[std::string(key)] = option_default(option(key));
}

}  // namespace

// Changes only the map in memory; the files follow when the caller saves.
void default_controls(Settings& settings) {
  settings["key_map"] = Settings::object();
  settings["pad_map"] = Settings::object();
  set_defaults(settings, {"mouse_look", "mouse_sens", "mouse_invert", "mouse_turn_boost", "pad_dead_zone",
                          "pad_speaker", "quick_menu", "quick_menu_hint"});
}

// Resets the controls too. Keys not listed here or in default_controls, such as language and
// game_dir, keep their values.
void default_options(Settings& settings) {
  set_defaults(settings, {"window_size"});
  default_controls(settings);
  set_defaults(settings, {"smart_pending", "precompile", "draw_pipe", "nowait_writes", "fast_locks", "res_method",
                          "frame_gen", "ultrawide", "discord_rpc", "fov"});
}

}  // namespace trvs
