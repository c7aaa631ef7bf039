#include "core/game_session.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"

namespace trvs {

GameSession::GameSession(HeldSettings& held, Hooks hooks, Checks checks)
    : held_(held), hooks_(std::move(hooks)), check_restarts_(checks == Checks::every_start) {
  start(true);
  first_run_folder_ = run_folder_;
}

GameSession::GameSession(HeldSettings& held, Room* room) : held_(held), room_(room), room_game_(true) {
  start(true);
  first_run_folder_ = run_folder_;
}

void GameSession::start(bool check_folders) {
  if (check_folders) {
    const GameCheck check =
        check_game(setting_text(held_.launcher, "game_dir"), setting_text(held_.launcher, "update_dir"));
    if (!check.ok) throw GameNotStarted(GameNotStarted::Why::folders, check.message);
    needs_update_ = check.needs_update;
  }
  if (room_game_ && !room_) throw GameNotStarted(GameNotStarted::Why::room_closed, "");
  try {
    if (room_game_) {
      RoomGame game = launch_online_game(held_, *room_);
      process_.emplace(std::move(game.process));
      run_folder_ = std::move(game.logs);
    } else {
      RunningGame game = launch_game(held_, needs_update_);
      process_.emplace(std::move(game.process));
      run_folder_ = std::move(game.run_folder);
    }
  } catch (const RoomError& e) {
    throw GameNotStarted(GameNotStarted::Why::room_closed, e.what());
  } catch (const std::exception& e) {
    throw GameNotStarted(GameNotStarted::Why::start, e.what());
  }
}

GameEnd GameSession::wait() {
  const auto with_settings = [this](const std::function<void()>& step) {
    if (hooks_.with_settings)
      hooks_.with_settings(step);
    else
      step();
  };
  for (;;) {
    GameEnd end;
    // The process closes the run's two log files once the game has ended.
    end.code = process_->wait();
    end.run_folder = run_folder_;
    // A room game is a launcher of its own: it reads the files and restarts by itself.
    if (room_game_) return end;
    with_settings([&] {
      try {
        // Loading may write the menu's choices back into both files.
        end.settings_changed = held_.reload();
      } catch (const std::exception& e) {
        if (end.code == RESTART_CODE) end.not_restarted.emplace(GameNotStarted::Why::settings, e.what());
        return;
      }
      if (end.code != RESTART_CODE) return;
      try {
        start(check_restarts_);
      } catch (const GameNotStarted& e) {
        end.not_restarted = e;
        return;
      }
      if (hooks_.restarted) hooks_.restarted(run_folder_, end.settings_changed);
    });
    if (end.code != RESTART_CODE || end.not_restarted) return end;
  }
}

namespace {

void print_error(const char* what) { std::fprintf(stderr, "Tarvos Rift: %s\n", what); }

// Tells the player about an error exit of direct play: asks whether to open the run's logs, or,
// when no one can be asked, writes where they are. Whatever fails here is written to standard
// error and changes nothing else: the game's exit code is the launcher's.
void tell_error_exit(int code, const fs::path& run_folder, const AskYesNo& ask) noexcept {
  try {
    const std::int64_t shown = shown_code(code);
    std::optional<bool> yes;
    try {
      if (ask) yes = ask(game_ended_text(shown, run_folder));
    } catch (const std::exception& e) {
      print_error(e.what());
    }
    if (!yes) {
      std::fprintf(stderr, "%s\n", game_ended_report(shown, run_folder).c_str());
    } else if (*yes) {
      open_folder(run_folder);
    }
  } catch (const std::exception& e) {
    print_error(e.what());
  } catch (...) {
    print_error("unknown error");
  }
}

}  // namespace

std::optional<int> direct_play(HeldSettings& held, const AskYesNo& ask) {
  std::optional<GameSession> session;
  try {
    session.emplace(held, GameSession::Hooks{}, GameSession::Checks::first_start);
  } catch (const GameNotStarted& e) {
    if (e.why == GameNotStarted::Why::folders) return std::nullopt;
    throw;
  }
  const GameEnd end = session->wait();
  if (end.not_restarted) throw *end.not_restarted;
  if (end.code != 0) tell_error_exit(end.code, end.run_folder, ask);
  return end.code;
}

}  // namespace trvs
