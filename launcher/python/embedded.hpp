#pragma once
// The embedded interpreter as the executable sees it. On Linux it is linked into the executable.
// On Windows it is a module beside the executable (trvs_python.dll, linked to the port's
// python311.dll), opened at the first use: the port's Python may be missing, and the window must
// open without it.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/room.hpp"

namespace trvs::python {

class Embedded {
 public:
  virtual ~Embedded() = default;
  // The roles --run and --script (python/interpreter.hpp); their exit code.
  virtual int run_role(const std::vector<std::string>& args) noexcept = 0;
  // The port's room service, with the interpreter started for it. Throws std::runtime_error
  // when the interpreter cannot start.
  virtual std::shared_ptr<RoomService> room_service() = 0;
};

// The interpreter cannot be had: the port's Python or the launcher's module for it is missing
// or broken. The message names the file and the reason; `python_dll` is the port's Python DLL
// when that is what is missing, else empty.
struct PythonMissing : std::runtime_error {
  explicit PythonMissing(const std::string& message, std::string python_dll = "")
      : std::runtime_error(message), python_dll(std::move(python_dll)) {}
  std::string python_dll;
};

// The interpreter, opened at the first call. Throws PythonMissing.
Embedded& embedded();

// The interpreter's side of the seam, in the code that embeds it.
Embedded& linked_embedded();

// The file of the Windows module, and its one exported function: the interpreter when `version`
// is the interface version the module was built with, null otherwise.
inline constexpr const char* MODULE_NAME = "trvs_python";
inline constexpr const char* ENTRY_POINT = "trvs_python_module";
inline constexpr int INTERFACE_VERSION = 1;

}  // namespace trvs::python
