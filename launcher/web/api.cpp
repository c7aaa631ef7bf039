#include "web/api.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <map>
#include <span>
#include <thread>
#include <utility>

#include "core/catalogue.hpp"
#include "core/controls.hpp"
#include "core/environment.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "core/images.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "update/fsr4.hpp"
#include "web/pages.hpp"

namespace trvs::web {

namespace {

// Catalogue texts that the web window shows verbatim, beside its own texts: the page fills their
// placeholders itself, or asks for the filled text (cache_confirm_text).
constexpr const char* PAGE_CATALOGUE_KEYS[] = {
    "play",          "playing",       "preparing",     "game_folder",        "game_folder_help",
    "update_folder", "update_folder_help",              "browse",             "open_saves",
    "open_shots",    "open_logs",     "donate",        "discord_join",       "footer_hint",
    "language",      "update_now",    "update_notes",  "update_later",       "fsr4_ready",
    "fsr4_missing",  "fsr4_download", "press_key",     "clear_confirm",      "reset_all_confirm",
    "update_previous_failed",         "cleared"};

// The catalogue speaks of the classic window's tabs; in the web window the same options sit on
// other pages, so the references are rewritten (in this order) wherever a catalogue text shows.
struct Replacement {
  std::string_view find, with;
};
constexpr Replacement WEB_REPLACE_ES[] = {
    {"(Avanzado → Método de resolución)", "(Escalado → Método)"},
    {"(Avanzado → Método)", "(Escalado → Método)"},
    {" Método en Avanzado.", ""},
    {"(pestaña Juego)", "(Inicio)"},
};
constexpr Replacement WEB_REPLACE_EN[] = {
    {"(Advanced → Resolution method)", "(Upscaling → Method)"},
    {"(Advanced → Method)", "(Upscaling → Method)"},
    {" Method under Advanced.", ""},
    {"(Game tab)", "(Home)"},
};

// The language whose catalogue tables serve the current language: English for a code without them.
std::string catalogue_language() {
  std::string lang = LANG.get();
  return TEXTS().contains(lang) ? lang : "en";
}

const Texts& web_table() {
  const std::string lang = LANG.get();
  return WEB_TEXTS().contains(lang) ? WEB_TEXTS().at(lang) : WEB_TEXTS().at("en");
}

// Placeholder values from the page's JSON: texts as they are, numbers in decimal.
TrValues tr_values(const Json& values) {
  TrValues out;
  if (!values.is_object()) return out;
  for (auto it = values.begin(); it != values.end(); ++it) {
    const Json& v = *it;
    if (v.is_string()) out.emplace_back(it.key(), v.get<std::string>());
    else if (v.is_number_integer()) out.emplace_back(it.key(), v.get<std::int64_t>());
    else if (v.is_number_unsigned()) out.emplace_back(it.key(), v.get<std::uint64_t>());
    else if (v.is_number_float()) out.emplace_back(it.key(), v.get<double>());
    else out.emplace_back(it.key(), v.dump());
  }
  return out;
}

// ---- arguments of page calls ----

// The positional arguments of one page call, checked as they are read.
class Args {
 public:
  Args(const std::string& call, const Json& args, std::size_t min, std::size_t max) : call_(call) {
    if (args.is_null()) {
      args_ = Json::array();
    } else if (args.is_array()) {
      args_ = args;
    } else {
      throw CallError(call + ": the arguments must be a list");
    }
    if (args_.size() < min || args_.size() > max)
      throw CallError(call + ": takes " + count_text(min, max) + ", got " + std::to_string(args_.size()));
  }

  const Json& any(std::size_t i) const { return args_.at(i); }

  std::string text(std::size_t i) const {
    const Json& v = args_.at(i);
    if (!v.is_string()) throw CallError(call_ + ": argument " + std::to_string(i + 1) + " must be a text");
    return v.get<std::string>();
  }

  bool flag(std::size_t i, bool fallback) const {
    if (i >= args_.size()) return fallback;
    const Json& v = args_.at(i);
    if (!v.is_boolean())
      throw CallError(call_ + ": argument " + std::to_string(i + 1) + " must be true or false");
    return v.get<bool>();
  }

 private:
  std::string call_;
  Json args_;

  static std::string count_text(std::size_t min, std::size_t max) {
    auto n = [](std::size_t k) { return std::to_string(k) + (k == 1 ? " argument" : " arguments"); };
    if (min == max) return min == 0 ? "no arguments" : n(min);
    return min == 0 && max == 1 ? "at most 1 argument" : std::to_string(min) + " to " + n(max);
  }
};

using Handler = Json (*)(Api&, const Args&);

// A page call: how many arguments it takes and what it does with them.
struct PageCall {
  std::size_t min, max;
  Handler run;
};

const std::map<std::string, PageCall, std::less<>>& page_calls() {
  static const std::map<std::string, PageCall, std::less<>> calls = {
      {"get_state", {0, 0, [](Api& a, const Args&) { return a.get_state(); }}},
      {"ready", {0, 0, [](Api& a, const Args&) {
                   a.ready();
                   return Json();
                 }}},
      {"set", {2, 2, [](Api& a, const Args& x) { return a.set(x.text(0), x.any(1)); }}},
      // A capture that produced no key name at all is refused like an empty one.
      {"assign_key", {2, 2, [](Api& a, const Args& x) {
                        return a.assign_key(x.text(0), x.any(1).is_null() ? "" : x.text(1));
                      }}},
      {"set_pad", {2, 2, [](Api& a, const Args& x) { return a.set_pad(x.text(0), x.any(1)); }}},
      {"reset_controls", {0, 0, [](Api& a, const Args&) { return a.reset_controls(); }}},
      {"reset_all", {0, 0, [](Api& a, const Args&) { return a.reset_all(); }}},
      {"set_language", {1, 1, [](Api& a, const Args& x) { return a.set_language(x.text(0)); }}},
      {"choose_game", {0, 0, [](Api& a, const Args&) { return a.choose_game(); }}},
      {"choose_update", {0, 0, [](Api& a, const Args&) { return a.choose_update(); }}},
      {"open", {1, 1, [](Api& a, const Args& x) { return a.open(x.text(0)); }}},
      {"open_bin", {0, 0, [](Api& a, const Args&) { return a.open_bin(); }}},
      {"create_shortcut", {0, 0, [](Api& a, const Args&) { return a.create_shortcut(); }}},
      {"open_url", {1, 1, [](Api& a, const Args& x) { return a.open_url(x.text(0)); }}},
      {"cache_size", {0, 0, [](Api& a, const Args&) { return a.cache_size(); }}},
      {"clear_cache", {0, 0, [](Api& a, const Args&) { return a.clear_cache(); }}},
      {"cache_confirm_text", {0, 0, [](Api& a, const Args&) { return a.cache_confirm_text(); }}},
      {"fsr4_download", {0, 0, [](Api& a, const Args&) { return a.fsr4_download(); }}},
      {"check_updates", {0, 1, [](Api& a, const Args& x) { return a.check_updates(x.flag(0, false)); }}},
      {"install_update", {0, 0, [](Api& a, const Args&) { return a.install_update(); }}},
      {"play", {0, 0, [](Api& a, const Args&) { return a.play(); }}},
      {"run_logs", {0, 0, [](Api& a, const Args&) { return a.run_logs(); }}},
      {"online_info", {0, 0, [](Api& a, const Args&) { return a.online_info(); }}},
      {"online_host", {1, 1, [](Api& a, const Args& x) { return a.online_host(x.text(0)); }}},
      {"online_join", {2, 2, [](Api& a, const Args& x) { return a.online_join(x.text(0), x.text(1)); }}},
      {"online_choose_connection", {0, 0, [](Api& a, const Args&) { return a.online_choose_connection(); }}},
      {"online_save_connection", {0, 0, [](Api& a, const Args&) { return a.online_save_connection(); }}},
      {"online_close", {0, 0, [](Api& a, const Args&) { return a.online_close(); }}},
      {"online_play", {0, 0, [](Api& a, const Args&) { return a.online_play(); }}},
  };
  return calls;
}

}  // namespace

ApiServices default_services(std::shared_ptr<RoomService> rooms) {
  ApiServices s;
  s.rooms = std::move(rooms);
  s.open_folder = [](const std::filesystem::path& folder, const platform::OpenFailed& failed) {
    trvs::open_folder(folder, failed);
  };
  s.open_url = [](const std::string& url, const platform::OpenFailed& failed) { platform::open_in_shell(url, failed); };
  s.run_update_script = [](const std::filesystem::path& script) { update::run_script(script); };
  s.exit_for_update = [] { update::exit_for_update(); };
  s.frozen = FROZEN;
  return s;
}

// ---- the object ----

std::shared_ptr<Api> Api::make(ApiServices services) {
  return std::shared_ptr<Api>(new Api(std::move(services)));
}

Api::Api(ApiServices services)
    : services_(std::move(services)),
      _held(services_.settings ? std::move(*services_.settings) : HeldSettings()) {
  services_.settings.reset();
}

Api::~Api() = default;

void Api::attach(PageHost* host) {
  // Taking the lock waits for an event being pushed right now, so the old window is no longer
  // in use once this returns.
  std::lock_guard lock(mutex_);
  _window = host;
}

Json Api::call(const std::string& name, const Json& args) {
  if (name.empty() || name.front() == '_') throw CallError("not a page call: " + name);
  const auto& calls = page_calls();
  auto it = calls.find(name);
  if (it == calls.end()) throw CallError("unknown page call: " + name);
  const Args checked(name, args, it->second.min, it->second.max);
  return it->second.run(*this, checked);
}

void Api::background(std::function<void()> work) {
  auto self = shared_from_this();
  {
    std::lock_guard lock(idle_mutex_);
    ++running_;
  }
  auto done = [self] {
    {
      std::lock_guard lock(self->idle_mutex_);
      --self->running_;
    }
    self->idle_signal_.notify_all();
  };
  try {
    std::thread([self, work = std::move(work), done]() mutable {
      try {
        work();
      } catch (const std::exception& e) {
        // Nothing above this thread could show it; the window keeps running.
        std::cerr << "Tarvos Rift: background work failed: " << e.what() << "\n";
      } catch (...) {
        std::cerr << "Tarvos Rift: background work failed\n";
      }
      work = nullptr;  // what the work holds goes before anyone is told it is over
      done();
    }).detach();
  } catch (...) {
    done();
    throw;
  }
}

void Api::wait_idle() {
  std::unique_lock lock(idle_mutex_);
  idle_signal_.wait(lock, [&] { return running_ == 0; });
}

bool Api::wait_shown(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shown_mutex_);
  return shown_signal_.wait_for(lock, timeout, [&] { return _shown; });
}

// Starts the opener of `target`; when it cannot start, or says later that it failed, the page
// hears `key` with the target to copy, and the system's reason goes to the error output.
void Api::_open_or_tell(const char* key, const std::string& target,
                        const std::function<void(const platform::OpenFailed&)>& start) {
  auto tell = [weak = weak_from_this(), key, target] {
    if (const auto api = weak.lock())
      api->_emit("message", Json{{"text", api->_t(key, Json{{"path", target}})}, {"level", "error"}, {"copy", target}});
  };
  try {
    start(tell);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    tell();
  }
}

void Api::_show_folder(const std::filesystem::path& folder) {
  if (!services_.open_folder) return;
  _open_or_tell("open_failed", path_text(folder),
                [&](const platform::OpenFailed& failed) { services_.open_folder(folder, failed); });
}

void Api::_open_address(const std::string& url) {
  if (url.empty() || !services_.open_url) return;
  _open_or_tell("link_failed", url, [&](const platform::OpenFailed& failed) { services_.open_url(url, failed); });
}

void Api::_emit(const std::string& kind, const Json& data) {
  // The window only queues the script for its own thread, so holding the lock here is short;
  // it keeps attach(nullptr) from returning while an event is still on its way.
  std::lock_guard lock(mutex_);
  if (!_window) return;
  try {
    _window->emit(kind, data);
  } catch (...) {
    // A page that cannot take an event (closing, reloading) just misses it.
  }
}

// A failed write reaches the page as a catalogue text holding the system's message.
void Api::save_settings_locked() {
  try {
    _held.save();
  } catch (const IoError& e) {
    throw CallError(_t("settings_not_saved", Json{{"error", e.what()}}).get<std::string>());
  }
}

// ---- state and texts ----

Json Api::_t(const std::string& key, const Json& values) {
  if (const Texts* own = find_text(WEB_TEXTS(), LANG.get(), key)) return *own;
  Json text = tr_value(key);
  if (!text.is_string()) return text;  // the lists pass untouched
  std::string out = text.get<std::string>();
  if (!values.is_null()) out = fill(out, tr_values(values));
  const bool spanish = catalogue_language() == "es";
  for (const auto& [find, with] : spanish ? std::span(WEB_REPLACE_ES) : std::span(WEB_REPLACE_EN))
    replace_all(out, find, with);
  return out;
}

Json Api::_texts() {
  Json texts = Json::object();
  const Texts& table = web_table();
  for (auto it = table.begin(); it != table.end(); ++it) texts[it.key()] = _t(it.key());
  for (const char* key : PAGE_CATALOGUE_KEYS) texts[key] = _t(key);
  return texts;
}

Json Api::_values() {
  Settings settings, graphics;
  {
    std::lock_guard lock(mutex_);
    settings = _settings;
    graphics = _graphics;
  }
  Json values = Json::object();
  for (const Option& o : OPTIONS()) {
    if (!(o.windows & WEB)) continue;
    const Settings& map = o.file == OptionFile::graphics ? graphics : settings;
    const auto it = map.find(o.key);
    // What the page cannot show is shown as the value the game would use; the file keeps its own.
    values[std::string(o.key)] = shown_value(o, it != map.end() ? *it : Settings());
  }
  const Json language = values["game_language"];
  bool known = false;
  if (language.is_string()) {
    const std::string game_dir = setting_text(settings, "game_dir");
    for (const auto& l : game_languages(game_dir, setting_text(settings, "update_dir")))
      known = known || l.folder == language.get_ref<const std::string&>();
  }
  if (!known) values["game_language"] = "auto";
  return values;
}

Api::Folders Api::folders() {
  std::lock_guard lock(mutex_);
  return {setting_text(_settings, "game_dir"), setting_text(_settings, "update_dir")};
}

Json Api::_game() {
  const Folders f = folders();
  const GameCheck check = check_game(f.game, f.update);
  return Json{{"ok", check.ok},
              {"message", check.message},
              {"level", verdict_level(check, f.game)},
              {"needs_update", check.needs_update},
              {"game_dir", f.game},
              {"update_dir", f.update}};
}

void Api::warm_up() {
  background([this] {
    for (const GamePicture& picture : GAME_PICTURES) _art(picture.file, picture.width);
  });
}

std::string Api::_art(const std::string& name, int width) {
  const std::string game_dir = folders().game;
  if (game_dir.empty()) return "";
  return picture_data_url(text_path(game_dir) / "sce_sys" / text_path(name), width);
}

Json Api::_pages() {
  const Folders f = folders();
  return page_description([this](const std::string& key) { return _t(key); }, game_languages(f.game, f.update),
                          reshade_found(startup().PORT_DIR / "bin"));
}

Json Api::get_state() {
  Json key_map, pad_map;
  bool playing;
  {
    std::lock_guard lock(mutex_);
    // A map that is not one (an edited file) shows as empty: every button keeps its default.
    for (auto [name, out] : {std::pair{"key_map", &key_map}, std::pair{"pad_map", &pad_map}}) {
      auto it = _settings.find(name);
      *out = it != _settings.end() && it->is_object() ? *it : Json::object();
    }
    playing = _process != nullptr;
  }
  std::vector<std::string> reserved(RESERVED_KEYS.begin(), RESERVED_KEYS.end());
  std::sort(reserved.begin(), reserved.end());

  Json state = Json::object();
  // A code without catalogue tables shows the English texts, and says so.
  state["lang"] = catalogue_language();
  state["version"] = std::string(VERSION);
  state["texts"] = _texts();
  state["pages"] = _pages();
  state["values"] = _values();
  state["game"] = _game();
  for (const GamePicture& picture : GAME_PICTURES) state[picture.field] = _art(picture.file, picture.width);
  state["key_map"] = std::move(key_map);
  state["pad_map"] = std::move(pad_map);
  state["playing"] = playing;
  state["fsr4_ready"] = fsr4::missing(startup().FSR4_DIR).empty();
  state["fsr4_offered"] = fsr4::offered();
  state["update"] = _update_view();
  state["reserved"] = reserved;
  state["online"] = online_info();
  return state;
}

void Api::ready() {
  {
    std::lock_guard lock(shown_mutex_);
    _shown = true;
  }
  shown_signal_.notify_all();

  bool check = true;
  {
    std::lock_guard lock(mutex_);
    // The page drew without the GPU: the fall-back has done its work. launcher_gpu stays off.
    if (auto it = _settings.find("launcher_gpu_off_pending"); it != _settings.end()) {
      if (truthy(*it)) {
        _settings.erase("launcher_gpu_off_pending");
        save_settings_locked();
      }
    }
    if (auto it = _settings.find("check_updates"); it != _settings.end()) check = truthy(*it);
  }
  cache_size();
  if (check) check_updates(true);
  if (auto notice = take_settings_notice()) _emit("message", Json{{"text", *notice}, {"level", "warn"}});
  if (update::failed_update(startup().UPDATE_DIR))
    _emit("message", Json{{"text", _t("update_previous_failed")}, {"level", "warn"}});
}

}  // namespace trvs::web
