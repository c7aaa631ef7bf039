#pragma once
// The embedded interpreter that runs the port's scripts inside the launcher's process.
#include <filesystem>
#include <string>
#include <vector>

namespace trvs::python {

// Runs a port script as the main program: `args` are the command-line arguments after the
// program name, the first "--run" (PORT_DIR/run.py with the arguments that follow) or
// "--script" (the named script, its path first in its arguments). Returns the exit code:
// 0 for a normal end, the integer of an exit request (0 without one, 1 for any other value),
// 1 after an uncaught error (its traceback on standard error), 2 when there is no script to run.
int run_role(const std::vector<std::string>& args);

// Starts the interpreter isolated from the machine's own Python settings (PYTHONPATH,
// PYTHONHOME, user site folder), in UTF-8 mode, with sys.argv = argv, Python's signal handling
// (broken pipes are errors, not the end of the process), UTF-8 line-buffered standard streams
// and PORT_DIR/scripts first on the module search path. Returns why it could not start, or the
// empty text; on success the calling thread holds the GIL.
std::string start_interpreter(const std::vector<std::string>& argv);

// Puts `folder` first on the module search path; false with the Python error set when that
// fails. The GIL must be held.
bool put_first_on_path(const std::filesystem::path& folder);

}  // namespace trvs::python
