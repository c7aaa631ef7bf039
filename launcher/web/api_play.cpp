// The page calls that start and watch games, offer and install updates, and open rooms.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/catalogue.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/game_session.hpp"
#include "core/game_start.hpp"
#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "web/api.hpp"

namespace trvs::web {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }


}  // namespace

// ---- updates ----

Json Api::_update_view() {
  std::optional<update::Release> release;
  {
    Lock lock(mutex_);
    release = _update;
  }
  if (!release) return nullptr;
  const Json values = {{"version", release->version}, {"size", human_size(release->size)}};
  return Json{{"text", _t("update_available", values)}, {"confirm", _t("update_confirm", values)}};
}

Json Api::check_updates(bool quiet) {
  if (!update::offered()) {
    if (!quiet) _emit("message", {{"text", _t("update_not_offered")}});
    return nullptr;
  }
  background([this, quiet] {
    std::optional<update::Release> found;
    std::optional<std::string> error;
    try {
      found = update::check(update::compared_version());
    } catch (const std::exception& e) {
      error = player_error(e);
    }
    if (found) {
      {
        Lock lock(mutex_);
        _update = std::move(found);
      }
      _emit("update", _update_view());
      return;
    }
    // The quiet check at start-up says nothing: no network is no news for the player.
    if (quiet) return;
    if (error)
      _emit("message", {{"text", _t("update_check_failed", {{"error", *error}})}});
    else
      _emit("message", {{"text", _t("update_none", {{"version", std::string(VERSION)}})}});
  });
  return nullptr;
}

Json Api::install_update() {
  update::Release release;
  {
    Lock lock(mutex_);
    if (!_update || _updating) return nullptr;
    if (_process) return Json{{"error", _t("update_close_game")}};
    release = *_update;
    // Play refuses while _updating is set; both test and set under the lock, so no game can
    // start between the two.
    if (services_.frozen) _updating = true;
  }
  if (!services_.frozen) {
    // A development run has no packaged executable to replace: the player gets the page.
    _open_address(release.page);
    return nullptr;
  }
  background([this, release] {
    try {
      update::InstallProgress progress;
      progress.downloading = [this](std::uint64_t percent) {
        _emit("status", {{"text", _t("update_downloading", {{"percent", std::to_string(percent)}})}, {"busy", true}});
      };
      progress.unpacking = [this] { _emit("status", {{"text", _t("update_unpacking")}, {"busy", true}}); };
      update::install(release, progress, services_.run_update_script);
    } catch (const std::exception& e) {
      _updating = false;
      _emit("status", {{"text", ""}});
      const Json error = {{"error", player_error(e)}};
      _emit("message", {{"text", _t("update_failed", error)}, {"level", "error"}});
      return;
    }
    // The script waits for this process to end before it copies anything.
    PageHost* window;
    {
      Lock lock(mutex_);
      window = _window;
    }
    if (window) window->destroy_window();
    if (services_.exit_for_update) services_.exit_for_update();
  });
  return nullptr;
}

// ---- the campaign game ----

Json Api::not_started(const GameNotStarted& e) {
  using Why = GameNotStarted::Why;
  switch (e.why) {
    case Why::folders:
      return Json{{"error", e.what() + ("\n\n" + text_of(_t("fix_folder")))}, {"page", "home"}};
    case Why::room_closed:
      return Json{{"error", _t("online_closed")}};
    case Why::settings:
    case Why::start:
      break;
  }
  return Json{{"error", _t("cant_start", {{"error", std::string(e.what())}})}};
}

Json Api::start_session(const std::function<std::shared_ptr<GameSession>()>& make,
                        void (Api::*wait)(const std::shared_ptr<GameSession>&)) {
  std::shared_ptr<GameSession> session;
  {
    Lock lock(mutex_);
    if (_process || _updating) return Json::object();
    try {
      session = make();
    } catch (const GameNotStarted& e) {
      return not_started(e);
    }
    _process = session;
    _run_dir = session->run_folder();
    _run_code.reset();
  }
  background([this, session, wait] { (this->*wait)(session); });
  return Json{{"playing", true}};
}

Json Api::play() {
  return start_session(
      [this] {
        GameSession::Hooks hooks;
        hooks.with_settings = [this](const std::function<void()>& step) {
          Lock lock(mutex_);
          step();
        };
        hooks.restarted = [this](const fs::path& run_folder, bool) {
          // Inside the locked step: the page's events only queue, so nothing waits on the window.
          _run_dir = run_folder;
          _emit("state", get_state());
          _emit("playing", {{"playing", true}});
        };
        return std::make_shared<GameSession>(_held, std::move(hooks));
      },
      &Api::wait_game);
}

std::optional<GameEnd> Api::end_of(const std::shared_ptr<GameSession>& session) {
  std::optional<GameEnd> end;
  try {
    end = session->wait();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
  }
  Lock lock(mutex_);
  if (_process == session) _process.reset();
  return end;
}

void Api::wait_game(const std::shared_ptr<GameSession>& session) {
  const std::optional<GameEnd> end = end_of(session);
  if (end && end->not_restarted) {
    // The player can press play once the files can be read, or the folders are ready, again.
    _emit("state", get_state());
    _emit("message", {{"text", not_started(*end->not_restarted)["error"]}, {"level", "error"}});
    return;
  }
  if (end) {
    Lock lock(mutex_);
    if (_run_dir == end->run_folder) _run_code = shown_code(end->code);
  }
  if (end && end->settings_changed) _emit("state", get_state());
  _emit("playing", {{"playing", false}});
  cache_size();
  if (end && end->code != 0)
    _emit("message", {{"text", game_ended_text(shown_code(end->code), end->run_folder)},
                      {"level", "error"},
                      {"logs", true}});
}

LastGame Api::last_game() {
  Lock lock(mutex_);
  return LastGame{_run_dir, _run_code};
}

Json Api::run_logs() {
  LastGame last;
  Settings launcher, graphics;
  {
    Lock lock(mutex_);
    last = LastGame{_run_dir, _run_code};
    launcher = _settings;
    graphics = _graphics;
  }
  const std::optional<RunView> view = view_run(last, startup().LOGS_DIR, launcher, graphics);
  if (!view) return nullptr;
  return Json{{"folder", path_text(view->logs.folder)},
              {"code", view->exit_code ? Json(*view->exit_code) : Json(nullptr)},
              {"hint", view->logs.hint},
              {"errors", view->logs.errors},
              {"game", view->logs.game},
              {"report", view->report}};
}

// ---- rooms ----

Json Api::_room_view() {
  if (!services_.rooms) return Json{{"missing", _t("online_missing")}};
  // A module that does not load is tried again here, at every look at the rooms.
  const std::string problem = services_.rooms->problem();
  Settings network = Settings::object();
  if (problem.empty()) {
    try {
      network = services_.rooms->network();
    } catch (const std::exception&) {
      // A network the service cannot tell is shown as none; the rest of the page still draws.
    }
  }
  const Json kind = network.is_object() && network.contains("kind") ? network["kind"] : Json("");
  const NetworkInfo net = network_info(network);
  const std::string text = network_text(text_of(_t(net.text_key)), net);

  std::shared_ptr<Room> room;
  std::string nickname, connection;
  {
    Lock lock(mutex_);
    room = _online;
    nickname = setting_text(_settings, "online_nickname");
    connection = _connection;
  }
  Json shown = nullptr;
  if (const auto r = shown_room(room.get())) {
    shown = Json::object();
    for (const char* field : {"code", "host", "nickname", "slot"})
      shown[field] = r->contains(field) ? (*r)[field] : Json(nullptr);
  }
  Json view{{"network", {{"kind", kind}, {"text", text}}},
            {"nickname", nickname},
            {"connection", connection},
            {"room", shown},
            {"busy", _online_busy.load()}};
  if (!problem.empty()) view["error"] = problem;
  return view;
}

Json Api::online_info() { return _room_view(); }

void Api::online_start(std::function<void(Room&)> work) {
  // Two quick clicks start one piece of work.
  if (_online_busy.exchange(true)) return;
  background([this, work = std::move(work)] {
    std::optional<std::string> error;
    try {
      std::shared_ptr<Room> room = this->room();
      if (!room) {
        // Only one room work runs at a time, so no other thread makes the object meanwhile.
        room = std::shared_ptr<Room>(services_.rooms->open(startup().USER_DIR / "online"));
        Lock lock(mutex_);
        _online = room;
      }
      work(*room);
    } catch (const std::exception& e) {
      // Whatever the service raised, the player sees its message and may try again.
      error = e.what();
    }
    _online_busy = false;
    Json info = online_info();
    if (error) info["error"] = *error;
    _emit("online", info);
  });
}

void Api::remember_nickname(const std::string& nickname) {
  Lock lock(mutex_);
  _settings["online_nickname"] = nickname;
  save_settings_locked();
}

Json Api::online_host(const std::string& nickname) {
  remember_nickname(nickname);
  if (!services_.rooms) return online_info();
  online_start([nickname](Room& room) { room.host(nickname); });
  return online_info();
}

Json Api::online_join(const std::string& code, const std::string& nickname) {
  remember_nickname(nickname);
  if (!services_.rooms) return online_info();
  std::string connection;
  {
    Lock lock(mutex_);
    connection = _connection;
  }
  if (connection.empty()) {
    Json info = online_info();
    info["error"] = _t("online_join_help");
    return info;
  }
  online_start(
      [connection, code, nickname](Room& room) { room.join(text_path(connection), code, nickname); });
  return online_info();
}

Json Api::online_choose_connection() {
  PageHost* window;
  {
    Lock lock(mutex_);
    window = _window;
  }
  if (window) {
    if (auto chosen = window->choose_connection_file()) {
      Lock lock(mutex_);
      _connection = path_text(*chosen);
    }
  }
  return online_info();
}

Json Api::online_save_connection() {
  std::shared_ptr<Room> room;
  PageHost* window;
  {
    Lock lock(mutex_);
    room = _online;
    window = _window;
  }
  if (!room) return Json::object();
  const Settings r = room->room();
  const std::string archive = room_field(r, "archive");
  if (archive.empty() || !window) return Json::object();
  const auto target = window->save_file(web_tr("online_save_connection"), CONNECTION_NAME);
  if (!target) return Json::object();
  try {
    copy_file_over(text_path(archive), connection_target(*target));
  } catch (const IoError& e) {
    throw CallError(e.what());
  }
  return Json{{"text", _t("online_saved")}};
}

std::shared_ptr<Room> Api::room() {
  Lock lock(mutex_);
  return _online;
}

Json Api::online_close() {
  if (const auto room = this->room()) room->close();
  return online_info();
}

Json Api::online_play() {
  return start_session([this] { return std::make_shared<GameSession>(_held, _online.get()); }, &Api::wait_room_game);
}

void Api::wait_room_game(const std::shared_ptr<GameSession>& session) {
  // The room game is a launcher of its own in --play: it restarts the game and reports a crash
  // itself, so its code means nothing here.
  end_of(session);
  _emit("playing", {{"playing", false}});
  _emit("online", online_info());
}

void Api::close_room() {
  const auto room = this->room();
  if (!room) return;
  try {
    room->close();
  } catch (const std::exception&) {
    // The window is ending either way; a room that cannot say goodbye closes with the process.
  }
}

}  // namespace trvs::web
