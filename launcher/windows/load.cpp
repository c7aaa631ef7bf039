#include "windows/load.hpp"

#include <mutex>
#include <system_error>

#include "core/identity.hpp"
#include "platform/library.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::windows {

std::filesystem::path module_path() {
  return executable().parent_path() / platform::library_file_name(MODULE_NAME);
}

Windows& windows() {
  static std::mutex mutex;
  static Windows* opened = nullptr;
  std::lock_guard lock(mutex);
  if (opened) return *opened;
  const auto path = module_path();
  const std::string name = path_text(path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    throw ModuleError("the window module " + name + " is missing; install the launcher again");
  try {
    static const platform::Library library(path);
    auto entry = reinterpret_cast<EntryPoint>(library.symbol(ENTRY_POINT));
    if (!entry) throw ModuleError("the window module " + name + " is not the launcher's");
    opened = entry(INTERFACE_VERSION);
    if (!opened) throw ModuleError("the window module " + name + " belongs to another launcher version; install the launcher again");
  } catch (const IoError& e) {
    throw ModuleError("the window module " + name + " cannot be loaded: " + e.what());
  }
  return *opened;
}

}  // namespace trvs::windows
