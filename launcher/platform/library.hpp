#pragma once
// Shared libraries opened at run time (the windows module).
#include <filesystem>
#include <string>

namespace trvs::platform {

// A shared library opened with all its symbols bound at once; closed never (the code it brought
// may still run on other threads when the process ends).
class Library {
 public:
  // Opens the library at `path`, or by its name alone from the system's search path. Throws IoError with the system's reason (missing file, missing
  // dependency, not a library for this system, unresolved symbol).
  explicit Library(const std::filesystem::path& path);
  // The address of the exported symbol `name`, or null when the library has none.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// The file name of a shared library called `name` on this system: lib<name>.so, <name>.dll.
std::string library_file_name(const std::string& name);

}  // namespace trvs::platform
