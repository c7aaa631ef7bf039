#pragma once
// Shared libraries opened at run time: the windows module, and the libraries that only some of
// the launcher's work needs (the web client, checksums, archives, pictures), opened at their
// first use so that the roles that never need them do not pay for loading them and all they
// link. Built into the support library, like the file calls (files.hpp): the checksums there
// open their library too.
#include <filesystem>
#include <string>

#include "support/errors.hpp"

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
  // The exported function `name` as a pointer of type F. Throws IoError "<library> has no
  // <name>" when the library has none. TRVS_LIBRARY_FUNCTION takes F from the library's header.
  template <class F>
  F function(const char* name) const {
    return reinterpret_cast<F>(required_symbol(name));
  }

 private:
  void* required_symbol(const char* name) const {
    if (void* found = symbol(name)) return found;
    throw IoError(name_ + " has no " + name);
  }
  void* handle_ = nullptr;
  std::string name_;
};

// The function `name` of `library`, typed as the library's header declares it.
#define TRVS_LIBRARY_FUNCTION(library, name) (library).function<decltype(&name)>(#name)

// What `pick` takes from the library `file` (the functions a part of the launcher calls), for a
// library opened at its first use: keep the result in a function-local static, so that it is
// opened once and a failure is tried again at the next use. Throws IoError "cannot <purpose>:
// <reason>" when the library cannot be opened, lacks a function or `pick` throws IoError.
template <class Pick>
auto open_library(const std::filesystem::path& file, const char* purpose, Pick pick) {
  try {
    return pick(Library(file));
  } catch (const IoError& e) {
    throw IoError(std::string("cannot ") + purpose + ": " + e.what());
  }
}

// The file name of a shared library called `name` on this system: lib<name>.so, <name>.dll.
std::string library_file_name(const std::string& name);

}  // namespace trvs::platform
