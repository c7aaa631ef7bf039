// Shared libraries on POSIX systems: dlopen.
#include <dlfcn.h>

#include "platform/library.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::platform {

Library::Library(const std::filesystem::path& path) : name_(path_text(path)) {
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols out of the lookups of others.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // Kept because dlerror clears the message once read.
    const char* reason = dlerror();
    throw IoError(reason ? reason : "cannot open " + name_);
  }
}

void* Library::symbol(const char* name) const { return dlsym(handle_, name); }

std::string library_file_name(const std::string& name) { return "lib" + name + ".so"; }

}  // namespace trvs::platform
