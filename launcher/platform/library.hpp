#pragma once
// Shared libraries opened at run time: the windows module, and the libraries that only some of
// the launcher's work needs (the web client, checksums, archives, pictures), opened at their
// first use so that the roles that never need them do not pay for loading them and all they
// link. Built into the support library, like the file calls (files.hpp): the checksums there
// open their library too.
#include <filesystem>
#include <string>

#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::platform {

// A shared library opened with all its symbols bound at once; closed never (the code it brought
// may still run on other threads when the process ends).
class Library {
 public:
  // Opens the library at `path`, or by its name alone from the system's search path. Throws IoError with the system's reason (missing file, missing
  // dependency, not a library for this system, unresolved symbol).
  explicit Library(const std::filesystem::path& path);
  // The libraries linked into the executable, where a build links them in (see open_library).
  static Library linked_in() { return Library(); }
  // The address of the exported symbol `name`, or null when the library has none.
  void* symbol(const char* name) const;
  // The exported function `name` as a pointer of type F. Throws IoError "<library> has no
  // <name>" when the library has none. TRVS_LIBRARY_FUNCTION takes F from the library's header.
  template <class F>
  F function(const char* name) const {
    return reinterpret_cast<F>(required_symbol(name));
  }

 private:
  Library() = default;
  void* required_symbol(const char* name) const {
    if (void* found = symbol(name)) return found;
    throw IoError(name_ + " has no " + name);
  }
  void* handle_ = nullptr;
  std::string name_;
};

#ifndef TRVS_LINKED_LIBRARIES
// The function `name` of `library`, typed as the library's header declares it.
#define TRVS_LIBRARY_FUNCTION(library, name) (library).function<decltype(&name)>(#name)
#else
// A build that links these libraries into the executable (the Windows one) takes their
// functions as they are, and opens nothing.
#define TRVS_LIBRARY_FUNCTION(library, name) ((void)(library), &name)
#endif

// What `pick` takes from the library `file` (the functions a part of the launcher calls), for a
// library opened at its first use: keep the result in a function-local static, so that it is
// opened once and a failure is tried again at the next use. Throws IoError "cannot <purpose>:
// <reason>" when the library cannot be opened, lacks a function or `pick` throws IoError.
template <class Pick>
auto open_library(const std::filesystem::path& file, const char* purpose, Pick pick) {
  try {
#ifdef TRVS_LINKED_LIBRARIES
    (void)file;
    return pick(Library::linked_in());
#else
    return pick(Library(file));
#endif
  } catch (const IoError& e) {
    throw IoError(std::string("cannot ") + purpose + ": " + e.what());
  }
}

// The file name of a shared library called `name` on this system: lib<name>.so, <name>.dll.
std::string library_file_name(const std::string& name);

// One of the launcher's own modules beside the executable, opened once and never closed: the
// object of type T that its exported function `entry` (taking the interface version the
// executable was built with) gives. Throws IoError "<what> <path> is missing; install the launcher
// again", "... cannot be loaded: <reason>", "... is not the launcher's" (no such function) or
// "... belongs to another launcher version; install the launcher again" (null for this version).
template <class T>
T& open_module(const std::filesystem::path& path, const char* what, const char* entry, int version) {
  const std::string name = std::string(what) + " " + path_text(path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw IoError(name + " is missing; install the launcher again");
  Library* library = nullptr;
  try {
    library = new Library(path);  // never closed: its code runs until the process ends
  } catch (const IoError& e) {
    throw IoError(name + " cannot be loaded: " + e.what());
  }
  auto function = reinterpret_cast<T* (*)(int)>(library->symbol(entry));
  if (!function) throw IoError(name + " is not the launcher's");
  T* object = function(version);
  if (!object) throw IoError(name + " belongs to another launcher version; install the launcher again");
  return *object;
}

}  // namespace trvs::platform
