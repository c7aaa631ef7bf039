// Built-in module `trvs_update`.
#include "python/module_inits.hpp"

namespace trvs::python {

void init_trvs_update(pybind11::module_& m) { m.doc() = "trvs_update"; }

}  // namespace trvs::python
