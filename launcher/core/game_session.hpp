#pragma once
// One game session: the game started from the held settings and watched to its end, started again
// each time it asks for it with both settings files read again, and direct play built on it. Both
// windows and direct play own their games through it; a room game is a session without restarts.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/game_start.hpp"
#include "core/room.hpp"
#include "core/settings.hpp"
#include "platform/process.hpp"

namespace trvs {

// Why a game did not start. what() is the detail: the folder check's message, why the settings
// files could not be read, or the system's error; each window words it in its own catalogue.
struct GameNotStarted : std::runtime_error {
  enum class Why {
    folders,      // the folders failed their check (the way to fix them belongs after the text)
    settings,     // the settings files could not be read again before a restart
    start,        // the runtime (or the room game's launcher) could not be started
    room_closed,  // the room service has no open room to give a room game
  };
  GameNotStarted(Why why, const std::string& detail) : std::runtime_error(detail), why(why) {}
  Why why;
};

// How a session ended.
struct GameEnd {
  int code = 0;         // the last run's exit code
  fs::path run_folder;  // the last run's logs (a room game: its profile's logs folder)
  // Reading both files after the game gave other values than the window held.
  bool settings_changed = false;
  // The game asked for a restart (code 75) and it could not start again.
  std::optional<GameNotStarted> not_restarted;
};

class GameSession {
 public:
  struct Hooks {
    // Runs `step`, which reads and writes the held settings, where the window keeps them safe
    // (under its lock, or on its thread) and returns when it has run. What the step throws comes
    // out of the hook. Without it the step runs on the waiting thread.
    std::function<void(const std::function<void()>& step)> with_settings;
    // The game started again on its own request, in the run folder given; both files were read
    // again before (`settings_changed`: they held other values). Called inside the step that
    // started it, so the window shows the new run before it sees anything else.
    std::function<void(const fs::path& run_folder, bool settings_changed)> restarted;
  };

  // Whether a restart runs the folder check again: the windows check before every start (the
  // player may have changed the folders meanwhile), direct play only before the first.
  enum class Checks { every_start, first_start };

  // Checks the folders and starts the game (launch_game), on the caller's thread, which must be
  // where the settings are safe. Throws GameNotStarted (folders, start).
  GameSession(HeldSettings& held, Hooks hooks, Checks checks = Checks::every_start);
  // Checks the folders and starts a room game (launch_online_game) in `room` (none: no room was
  // opened, so it counts as closed). The room game restarts and reports its errors itself, so the
  // session only waits for it. Throws GameNotStarted (folders; room_closed with the room service's
  // message, empty for no room; start).
  GameSession(HeldSettings& held, Room* room);

  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // The run folder of the first start.
  const fs::path& run_folder() const { return first_run_folder_; }

  // Waits for the game to end. After each end both settings files are read again (the in-game
  // menu may have changed them), whatever the code; on code 75 the game starts again. Returns how
  // the last run ended. Call it once, from one thread; a hook's exception ends it.
  GameEnd wait();

 private:
  // Starts the game, after the folder check when `check_folders` (the first start always).
  void start(bool check_folders);

  HeldSettings& held_;
  Hooks hooks_;
  Room* room_ = nullptr;
  bool room_game_ = false;
  bool check_restarts_ = true;  // whether a restart checks the folders again
  bool needs_update_ = false;
  std::optional<platform::Process> process_;
  fs::path run_folder_;
  fs::path first_run_folder_;
};

// How direct play asks the player whether to open the logs of a failed run: true for yes, false
// for no, nothing when no question can be shown (no display).
using AskYesNo = std::function<std::optional<bool>(const std::string& text)>;

// Plays from the stored settings without a window: checks the folders (nothing when they are not
// ready), starts the runtime and starts it again when it asks, and after an error exit asks
// whether to open the run's logs (without anyone to ask: the exit and the logs' folder go to
// standard error). Returns the runtime's last exit code, whatever happens after the game ended.
// Throws GameNotStarted (start, settings) when a start fails.
std::optional<int> direct_play(HeldSettings& settings, const AskYesNo& ask);

}  // namespace trvs
