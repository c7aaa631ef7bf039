#pragma once
// The executable's side of the windows module: opened on first use, from beside the executable.
#include <filesystem>
#include <stdexcept>

#include "windows/windows.hpp"

namespace trvs::windows {

// The module cannot be used: missing, not loadable (a missing toolkit library, a damaged file),
// or built for another launcher. The message names the file and the reason.
struct ModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The module's path: beside the launcher's executable.
std::filesystem::path module_path();

// The module's windows, opened on the first call (later calls give the same). Throws ModuleError.
Windows& windows();

}  // namespace trvs::windows
