// The entry of the launcher: chooses the role from the first argument.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "core/game_session.hpp"
#include "core/identity.hpp"
#include "core/settings.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "python/embedded.hpp"
#include "windows/load.hpp"

namespace {

bool is_play(const std::string& arg) { return arg == "--play" || arg == "-play" || arg == "/play"; }

// The room service lives in the port's Python module; without it the windows have no rooms.
std::shared_ptr<trvs::RoomService> room_service() {
  try {
    return trvs::python::embedded().room_service();
  } catch (const trvs::python::PythonMissing& e) {
    std::fprintf(stderr, "Tarvos Rift: no room service (%s)\n", e.what());
    // The windows say why on their online pages.
    return trvs::unavailable_rooms(e.python_dll.empty() ? e.what() : trvs::tr("python_missing", {{"path", e.python_dll}}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarvos Rift: no room service (%s)\n", e.what());
    return nullptr;
  }
}

bool classic_asked() {
  const auto ui = trvs::platform::get_env("TRVS_LAUNCHER_UI");
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return ui && ui->size() == 2 && lower((*ui)[0]) == 't' && lower((*ui)[1]) == 'k';
}

// A question of direct play: the system's own box where it has one, else the window module's.
std::optional<bool> ask_player(const std::string& text) {
  if (const auto answer = trvs::platform::system_question(text, "Tarvos Rift")) return answer;
  if (!trvs::platform::has_display()) return std::nullopt;
  try {
    return trvs::windows::windows().ask_yes_no(text, "Tarvos Rift");
  } catch (const trvs::windows::ModuleError& e) {
    std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args = trvs::platform::command_line_args(argc, argv);
    trvs::platform::prepare_process();
    if (!args.empty() && (args[0] == "--run" || args[0] == "--script")) {
      trvs::python::Embedded* python = nullptr;
      try {
        python = &trvs::python::embedded();
      } catch (const trvs::python::PythonMissing& e) {
        std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
        return 2;
      }
      return python->run_role(args);
    }

    // The settings are read once here, for every role that follows.
    std::optional<trvs::HeldSettings> settings;
    try {
      settings.emplace();
    } catch (const std::exception& e) {
      // launcher.json can be neither read nor moved aside, or the in-game menu's hand-over cannot
      // be written back (a read-only user folder): say so and go on with the defaults; both files
      // stay as they are, and every save says why it fails.
      std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
      settings.emplace(trvs::LAUNCHER_DEFAULTS(), trvs::GRAPHICS_DEFAULTS());
    }
    trvs::choose_language(settings->launcher);

    if (!args.empty() && is_play(args[0])) {
      // Without a window the notice of a settings file moved aside goes to standard error.
      if (const auto notice = trvs::take_settings_notice()) std::fprintf(stderr, "Tarvos Rift: %s\n", notice->c_str());
      std::optional<int> code;
      try {
        code = trvs::direct_play(*settings, ask_player);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", trvs::tr("cant_start", {{"error", e}}).c_str());
        return 1;
      }
      if (code) return *code;
      // The folders are not ready: the window opens so the player can fix them.
    }

    trvs::platform::prepare_window_process();
    if (!trvs::platform::has_display()) {
      if (const auto notice = trvs::take_settings_notice()) std::fprintf(stderr, "Tarvos Rift: %s\n", notice->c_str());
      std::fprintf(stderr,
                   "Tarvos Rift: no display to open the launcher window on (set DISPLAY, or use "
                   "--play, --run or --script).\n");
      return 2;
    }
    trvs::windows::Windows* windows = nullptr;
    try {
      windows = &trvs::windows::windows();
    } catch (const trvs::windows::ModuleError& e) {
      const std::string text = std::string("Tarvos Rift: ") + e.what() + ".";
      std::fprintf(stderr, "%s\n", text.c_str());
      trvs::platform::system_error_box(text, "Tarvos Rift");
      return 2;
    }
    const auto rooms = room_service();
    bool shown;
    if (classic_asked()) shown = windows->classic(rooms, std::move(settings));
    // After a web window that did not work out the files are read anew: it may have saved.
    else shown = windows->web(rooms, *settings) || windows->classic(rooms, std::nullopt);
    // Page calls, game waiters and checks may still be under way on their own threads; the
    // launcher ends without waiting for them, and without tearing down what they use.
    std::fflush(nullptr);
    std::_Exit(shown ? 0 : 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    return 1;
  }
}
