#pragma once
// Shared libraries opened at run time (the windows module), and the system's own message boxes
// for a launcher that has no window toolkit loaded.
#include <filesystem>
#include <optional>
#include <string>

namespace trvs::platform {

// A shared library opened with all its symbols bound at once; closed never (the code it brought
// may still run on other threads when the process ends).
class Library {
 public:
  // Opens the library at `path`. Throws IoError with the system's reason (missing file, missing
  // dependency, not a library for this system, unresolved symbol).
  explicit Library(const std::filesystem::path& path);
  // The address of the exported symbol `name`, or null when the library has none.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// The file name of a shared library called `name` on this system: lib<name>.so, <name>.dll.
std::string library_file_name(const std::string& name);

// The system's own yes/no question box (exclamation icon, no owner window), where the system has
// one that needs no toolkit (Windows): true for yes. Nothing elsewhere, or when it cannot open.
std::optional<bool> system_question(const std::string& text, const std::string& caption);

// The system's own error box where it has one that needs no toolkit (Windows); nothing elsewhere.
void system_error_box(const std::string& text, const std::string& caption);

}  // namespace trvs::platform
