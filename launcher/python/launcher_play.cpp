// trvs_launcher: the game start, its logs and crash hints.
#include <pybind11/stl.h>

#include "core/game_start.hpp"
#include "python/convert.hpp"
#include "python/module_inits.hpp"
#include "python/online.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

namespace {

// Starts a game with the settings maps a script passes as the scripts' held settings: the start
// saves only what the script changed since it last read the files.
template <class Start>
auto started(py::handle settings, py::handle graphics, Start&& start) {
  // Converted first, with the GIL held, because with_script_settings releases it before the lambda
  // runs. For the same reason `start` must not touch Python objects.
  Settings s = settings_arg(settings), g = settings_arg(graphics);
  return with_script_settings([&](HeldSettings& held) {
    // Both maps are replaced under one lock, so no other user of the held settings sees the new
    // launcher map beside the old graphics map. The start runs under that lock too, and a second
    // start waits for it.
    held.launcher = std::move(s);
    held.graphics = std::move(g);
    return start(held);
  });
}

}  // namespace

void bind_play(py::module_& m) {
  // Registered before the start functions are used, since py::cast needs the type to hand a
  // process to Python. wait() gives up the GIL because it can block for the whole game; poll()
  // keeps it.
  py::class_<platform::Process>(m, "Process", "A started child process.")
      .def_property_readonly("pid", &platform::Process::pid)
      .def("wait", &platform::Process::wait, py::call_guard<py::gil_scoped_release>(),
           "Waits for the end; the exit code (128 + signal for a signal).")
      .def("poll", &platform::Process::poll, "The exit code when ended, else None.");

  m.def(
      "launch_game",
      [](py::object settings, py::object graphics, bool needs_update) {
        auto game = started(settings, graphics, [&](HeldSettings& held) { return launch_game(held, needs_update); });
        // The process is moved into the Python object, which owns it from here on; `game` keeps
        // only its other fields.
        return py::make_tuple(py::cast(std::move(game.process)), path_str(game.run_folder));
      },
      py::arg("settings"), py::arg("graphics"), py::arg("needs_update") = false,
      "Starts the game; (process, run folder).");
  m.def(
      "launch_online_game",
      [](py::object settings, py::object graphics, py::object online) {
        // The room is looked up while the GIL is held, since `online` is a Python object. The
        // local `room` keeps the result for the whole start, which uses it without the GIL.
        auto room = room_of(online);
        auto game = started(settings, graphics, [&](HeldSettings& held) { return launch_online_game(held, *room); });
        return py::make_tuple(py::cast(std::move(game.process)), path_str(game.logs));
      },
      py::arg("settings"), py::arg("graphics"), py::arg("online"),
      "Starts a room game for a room object of the room service; (process, logs folder).");
  m.def("prune_logs", [] { prune_logs(); }, py::call_guard<py::gil_scoped_release>());
  m.def("adopt_region_saves", [] { adopt_region_saves(); }, py::call_guard<py::gil_scoped_release>());
  m.def(
      "crash_hint", [](py::object run_folder) { return crash_hint(to_path(run_folder)); }, py::arg("run_folder"));
  m.def(
      "game_ended_text",
      [](std::int64_t code, py::object run_folder) {
        std::optional<fs::path> folder;
        // None leaves the folder empty, so the text is then made from the exit code alone.
        if (!run_folder.is_none()) folder = to_path(run_folder);
        return game_ended_text(code, folder);
      },
      py::arg("code"), py::arg("run_folder") = py::none());
}

}  // namespace trvs::python
