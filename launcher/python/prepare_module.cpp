// Built-in module `prepare`: the port support library's readers of a PS4 dump.
#include "python/module_inits.hpp"

namespace trvs::python {

void init_prepare(pybind11::module_& m) { m.doc() = "Readers of a PS4 game dump"; }

}  // namespace trvs::python
