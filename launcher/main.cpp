// The entry of the launcher: chooses the role from the first argument.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "classic/message_box.hpp"
#include "core/catalogue.hpp"
#include "core/game_start.hpp"
#include "core/identity.hpp"
#include "core/settings.hpp"
#include "platform/platform.hpp"
#include "python/interpreter.hpp"

namespace {

bool is_play(const std::string& arg) { return arg == "--play" || arg == "-play" || arg == "/play"; }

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
    std::fprintf(stderr, "Tarvos Rift: the launcher window is not in this build yet.\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    return 1;
  }
}
