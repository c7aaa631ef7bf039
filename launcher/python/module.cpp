// The Python module's side (Windows): the interpreter behind the interface that the executable
// opens.
#include "python/embedded.hpp"

// Exported by name (the executable looks it up); the toolchain exports every symbol of the module.
extern "C" trvs::python::Embedded* trvs_python_module(int version) {
  return version == trvs::python::INTERFACE_VERSION ? &trvs::python::linked_embedded() : nullptr;
}
