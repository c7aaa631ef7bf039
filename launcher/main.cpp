// The entry of the launcher: chooses the role from the first argument.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classic/message_box.hpp"
#include "classic/window.hpp"
#include "core/catalogue.hpp"
#include "core/game_start.hpp"
#include "core/identity.hpp"
#include "core/settings.hpp"
#include "platform/platform.hpp"
#include "python/interpreter.hpp"
#include "python/online.hpp"
#include "web/api.hpp"
#include "web/window.hpp"

namespace {

bool is_play(const std::string& arg) { return arg == "--play" || arg == "-play" || arg == "/play"; }

// The room service lives in the port's Python module; without it the windows have no rooms.
std::shared_ptr<trvs::RoomService> room_service() {
  try {
    trvs::python::start_embedded();
    return trvs::python::online_module();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarvos Rift: no room service (%s)\n", e.what());
    return nullptr;
  }
}

// The web window, unless the player asked for the classic one (TRVS_LAUNCHER_UI=tk). True when
// it was shown; false when the classic window must open (no web view, a blank page, a failure).
bool web_window(std::shared_ptr<trvs::RoomService> rooms) {
  const auto ui = trvs::platform::get_env("TRVS_LAUNCHER_UI");
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (ui && ui->size() == 2 && lower((*ui)[0]) == 't' && lower((*ui)[1]) == 'k') return false;
  try {
    return trvs::web::run(trvs::web::default_services(std::move(rooms)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarvos Rift: the web window failed: %s\n", e.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args = trvs::platform::command_line_args(argc, argv);
    trvs::platform::prepare_process();
    if (!args.empty() && (args[0] == "--run" || args[0] == "--script"))
      return trvs::python::run_role(args);

    trvs::Settings settings;
    try {
      settings = trvs::load_launcher();
    } catch (const std::exception& e) {
      // The in-game menu's handover could not be written back (a read-only user folder): say so
      // and go on with the defaults; both files stay as they are.
      std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
      settings = trvs::LAUNCHER_DEFAULTS();
    }
    trvs::choose_language(settings);

    if (!args.empty() && is_play(args[0])) {
      std::optional<int> code;
      try {
        code = trvs::direct_play([](const std::string& text) { return trvs::classic::ask_yes_no(text, "Tarvos Rift"); });
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", trvs::tr("cant_start", {{"error", e}}).c_str());
        return 1;
      }
      if (code) return *code;
      // The folders are not ready: the window opens so the player can fix them.
    }

    trvs::platform::prepare_window_process();
    if (!trvs::platform::has_display()) {
      std::fprintf(stderr,
                   "Tarvos Rift: no display to open the launcher window on (set DISPLAY, or use "
                   "--play, --run or --script).\n");
      return 2;
    }
    const auto rooms = room_service();
    if (!web_window(rooms)) trvs::classic::run(rooms);
    // Page calls, game waiters and checks may still be under way on their own threads; the
    // launcher ends without waiting for them, and without tearing down what they use.
    std::fflush(nullptr);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    return 1;
  }
}
