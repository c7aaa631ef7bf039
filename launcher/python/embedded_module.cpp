// The executable's interpreter where it is a module beside the executable (Windows): the module
// links the port's Python DLL, which must be beside the executable too.
#include <mutex>
#include <system_error>

#include "core/identity.hpp"
#include "platform/library.hpp"
#include "python/embedded.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::python {

// The port's Python, as its embeddable distribution lays it out beside the executable.
inline constexpr const char* PYTHON_DLL = "python311.dll";

Embedded& embedded() {
  static std::mutex mutex;
  static Embedded* opened = nullptr;
  std::lock_guard lock(mutex);
  if (opened) return *opened;
  const auto folder = executable().parent_path();
  std::error_code ec;
  if (!std::filesystem::exists(folder / PYTHON_DLL, ec))
    throw PythonMissing("the port's Python is missing: " + path_text(folder / PYTHON_DLL) +
                            " was not found; download the port again",
                        path_text(folder / PYTHON_DLL));
  try {
    opened = &platform::open_module<Embedded>(folder / platform::library_file_name(MODULE_NAME),
                                              "the Python module", ENTRY_POINT, INTERFACE_VERSION);
  } catch (const IoError& e) {
    throw PythonMissing(e.what());
  }
  return *opened;
}

}  // namespace trvs::python
