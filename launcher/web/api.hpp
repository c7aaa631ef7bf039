#pragma once
// The web window's host object: everything behind the page, in plain C++ with JSON in and JSON
// out. The page draws itself from one state (get_state) and asks for changes through page calls;
// the host pushes events back. The real window (wxWebView) is a thin PageHost around this.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_folder.hpp"
#include "core/game_session.hpp"
#include "core/options.hpp"
#include "core/room.hpp"
#include "core/run_report.hpp"
#include "core/settings.hpp"
#include "platform/process.hpp"
#include "update/self_update.hpp"

namespace trvs::web {

using Json = nlohmann::ordered_json;

// The window's background for each of the page's colour themes (THEME_CHOICES, in their order),
// shown before the page paints.
struct Theme {
  std::string_view name;
  std::string_view background;
};
inline constexpr Theme THEMES[] = {{THEME_CHOICES[0].value, "#0b0f13"}, {THEME_CHOICES[1].value, "#070606"}};
static_assert(std::size(THEMES) == std::size(THEME_CHOICES), "a background colour for each theme");

// What Api needs from the window around it. Every member may be called from any thread; the
// dialogs run on the window's thread and the caller waits for the answer.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Pushes one event into the page: window.tvr.event(kind, data).
  virtual void emit(const std::string& kind, const Json& data) = 0;
  // The folder dialog titled `title`, opening at `start` (empty: anywhere); nothing when cancelled.
  virtual std::optional<std::filesystem::path> choose_folder(const std::string& title,
                                                             const std::filesystem::path& start) = 0;
  // The open-file dialog for one connection file, listing `connection_kinds()`; nothing when
  // cancelled.
  virtual std::optional<std::filesystem::path> choose_connection_file() = 0;
  // The save dialog titled `title` proposing `name`; nothing when cancelled.
  virtual std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& name) = 0;
  // Closes the window (the watchdog's fall-back, an update install).
  virtual void destroy_window() = 0;
};

// A page call the page may not make (unknown name, a name starting with "_", wrong arguments),
// or one that fails (a button that is not in BUTTONS, a value that is not the number needed):
// the page's call is rejected with this message and nothing is stored.
struct CallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How Api reaches the world, so tests can stand in for each part. The defaults are the real ones.
struct ApiServices {
  // The room service; null when the port has no room module.
  std::shared_ptr<RoomService> rooms;
  // Opens a folder in the file manager, an address in the browser; throws IoError when no such
  // program starts, and calls the second argument (on any thread) when one started but failed.
  std::function<void(const std::filesystem::path&, const platform::OpenFailed&)> open_folder;
  std::function<void(const std::string&, const platform::OpenFailed&)> open_url;
  // Starts the update's install script, which outlives this process.
  std::function<void(const std::filesystem::path&)> run_update_script;
  // Ends the process for an update, a moment after the window is gone.
  std::function<void()> exit_for_update;
  // Whether this is the packaged executable (an update replaces it) or a development run.
  bool frozen = true;
  // The settings as the launcher read them at its start; Api reads them itself when absent.
  std::optional<HeldSettings> settings;
};
ApiServices default_services(std::shared_ptr<RoomService> rooms);

class Api : public std::enable_shared_from_this<Api> {
 public:
  // Loads the launcher and graphics settings. Always held by a shared_ptr: background work keeps
  // the object alive while it runs.
  static std::shared_ptr<Api> make(ApiServices services);
  ~Api();

  // The window: set once it exists (events go nowhere before), cleared when it is gone.
  void attach(PageHost* host);

  // One page call: name and its arguments (a JSON array of positional arguments; a missing
  // argument takes its default). Throws CallError for a call the page may not make or that fails.
  Json call(const std::string& name, const Json& args);

  // ---- page calls: state and texts ----
  Json get_state();
  void ready();

  // ---- page calls: options, folders and maintenance ----
  Json set(const std::string& key, const Json& value);
  Json assign_key(const std::string& name, const std::string& key);
  Json set_pad(const std::string& name, const Json& value);
  Json reset_controls();
  Json reset_all();
  Json set_language(const std::string& code);
  Json choose_game();
  Json choose_update();
  Json open(const std::string& name);
  Json open_bin();
  Json create_shortcut();
  Json open_url(const std::string& name);
  Json cache_size();
  Json clear_cache();
  Json cache_confirm_text();
  Json fsr4_download();

  // ---- page calls: play, updates and rooms ----
  Json check_updates(bool quiet = false);
  Json install_update();
  Json play();
  // The log viewer: the last run's logs with its hint and the report to copy; nothing before
  // the first game.
  Json run_logs();
  Json online_info();
  Json online_host(const std::string& nickname);
  Json online_join(const std::string& code, const std::string& nickname);
  Json online_choose_connection();
  Json online_save_connection();
  Json online_close();
  Json online_play();

  // ---- operations the page cannot call ----
  // Pushes an event into the page; nothing without a window.
  void _emit(const std::string& kind, const Json& data);
  // Shows a folder or opens an address through the services; when nothing can, the player gets
  // a message with the path or address to copy.
  void _show_folder(const std::filesystem::path& folder);
  void _open_address(const std::string& url);
  // The page text lookup: WEB_TEXTS as stored, else the catalogue text (filled with `values`
  // when given) with the window's replacements; a list stays a list.
  Json _t(const std::string& key, const Json& values = nullptr);
  Json _texts();
  Json _values();
  Json _game();
  // The game's pictures that the state carries: the key art and the icon, as data addresses at
  // most `width` pixels wide.
  struct GamePicture {
    const char* field;
    const char* file;
    int width;
  };
  static constexpr GamePicture GAME_PICTURES[] = {{"art", "pic0.png", 1600}, {"icon", "icon0.png", 128}};
  std::string _art(const std::string& name, int width);
  Json _pages();
  Json _update_view();
  Json _room_view();

  // Starts on a background thread what the page's first get_state would otherwise wait for (the
  // game's pictures scaled and encoded, kept by their cache), while the web engine starts.
  void warm_up();
  // Waits up to `timeout` for ready(); true when it came.
  bool wait_shown(std::chrono::milliseconds timeout);
  // Closes the room, if one was made (the window is ending).
  void close_room();
  // Waits until no background work of this object runs (tests; never the window).
  void wait_idle();

 private:
  explicit Api(ApiServices services);

  // Runs `work` on a background thread that keeps this object alive and is counted for wait_idle.
  void background(std::function<void()> work);
  // Starts the game session that `make` makes, unless a game or an update install runs, and
  // waits for its end in the background with `wait`. The lock is held through the start: it
  // writes both settings files, and no second start or update install may slip in between the
  // test and the start.
  Json start_session(const std::function<std::shared_ptr<GameSession>()>& make,
                     void (Api::*wait)(const std::shared_ptr<GameSession>&));
  void wait_game(const std::shared_ptr<GameSession>& session);
  void wait_room_game(const std::shared_ptr<GameSession>& session);
  // Waits for a game session to end and lets it go; nothing when waiting failed (written to
  // standard error: the game counts as ended).
  std::optional<GameEnd> end_of(const std::shared_ptr<GameSession>& session);
  // The page's answer to a start that did not happen.
  Json not_started(const GameNotStarted& e);
  void online_start(std::function<void(Room&)> work);
  // Stores the nickname the player gave for a room (not an option: the room calls carry it).
  void remember_nickname(const std::string& nickname);
  std::optional<std::filesystem::path> ask_folder(const char* key, const char* title);
  void _open_or_tell(const char* key, const std::string& target,
                     const std::function<void(const platform::OpenFailed&)>& start);
  // The game and update folders as the settings hold them at this moment.
  struct Folders {
    std::string game, update;
  };
  Folders folders();
  // The game this window started last, as the log viewer reads it.
  LastGame last_game();
  // The room object at this moment; null before the first room work.
  std::shared_ptr<Room> room();
  // Saves what changed in both settings maps (the caller holds mutex_).
  void save_settings_locked();

  ApiServices services_;

  // The fields of the host object, all guarded by mutex_ (never held while waiting on the
  // network, a dialog, a child process or the game).
  mutable std::recursive_mutex mutex_;
  PageHost* _window = nullptr;
  HeldSettings _held;  // both settings maps with what the files held when last read
  Settings& _settings = _held.launcher;
  Settings& _graphics = _held.graphics;
  std::shared_ptr<GameSession> _process;  // the game that runs, shared with its waiter
  std::optional<std::filesystem::path> _run_dir;
  std::optional<std::int64_t> _run_code;  // how the game in _run_dir ended, once it did
  std::optional<update::Release> _update;
  std::atomic<bool> _updating{false};
  std::atomic<bool> _fsr4_busy{false};
  std::shared_ptr<Room> _online;
  std::atomic<bool> _online_busy{false};
  std::string _connection;

  // _shown: raised by ready().
  std::mutex shown_mutex_;
  std::condition_variable shown_signal_;
  bool _shown = false;

  std::mutex idle_mutex_;
  std::condition_variable idle_signal_;
  int running_ = 0;
};

}  // namespace trvs::web
