#pragma once
// The embedded interpreter that runs the port's scripts inside the launcher's process.
#include <string>
#include <vector>

namespace trvs::python {

// Runs a port script as the main program: `args` are the command-line arguments after the
// program name, the first "--run" (PORT_DIR/run.py with the arguments that follow) or
// "--script" (the named script, its path first in its arguments). Returns the exit code:
// 0 for a normal end, the integer of an exit request (0 without one, 1 for any other value),
// 1 after an uncaught error (its traceback on standard error), 2 when there is no script to run.
int run_role(const std::vector<std::string>& args);

}  // namespace trvs::python
