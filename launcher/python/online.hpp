#pragma once
// The port's room service module (multiplayer/tvr_online.py), run in the launcher's embedded
// interpreter and seen by the core through RoomService and Room.
#include <filesystem>
#include <memory>

#include <pybind11/pybind11.h>

#include "core/room.hpp"

namespace trvs::python {

// Starts the embedded interpreter for the window and play roles (isolated from the machine's
// Python settings, PORT_DIR/scripts first on the search path, sys.argv = [the launcher]; a
// broken pipe is an error, Ctrl+C still ends the process) and releases the GIL from the calling thread, so that any thread may take it. Only the first call
// does anything; an interpreter that a script role already runs is left to it. Throws
// std::runtime_error when the interpreter cannot start.
void start_embedded();

// The room service of this port folder: nothing when PORT_DIR/multiplayer/tvr_online.py is not
// a file, else its service, the same object at every call. The module is loaded at the service's
// first call that needs it; a module that fails to load makes that call throw RoomError with the
// first line of its error (its traceback goes to standard error), and the next call tries again
// (problem() tells without calling the module). Throws RoomError when the interpreter cannot
// start. Callable from any thread.
std::shared_ptr<RoomService> online_module();

// A room object of the room service (its module's Online) as the launcher uses it.
std::unique_ptr<Room> room_of(pybind11::object online);

// The same for a given port folder (online_module() uses this process's PORT_DIR).
std::shared_ptr<RoomService> online_module_at(const std::filesystem::path& port_dir);

}  // namespace trvs::python
