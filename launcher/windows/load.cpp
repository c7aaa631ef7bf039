/*
 * Opens the window library beside the executable once per process, under a lock, and hands later
 * callers the same object.
 */
#include "windows/load.hpp"

#include <mutex>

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
  try {
    // The pointer stays null when opening fails, so the next call tries again.
    opened = &platform::open_module<Windows>(module_path(), "the window module", ENTRY_POINT, INTERFACE_VERSION);
  } catch (const IoError& e) {
    throw ModuleError(e.what());
  }
  return *opened;
}

}  // namespace trvs::windows
