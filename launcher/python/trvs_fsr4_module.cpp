// Built-in module `trvs_fsr4`.
#include "python/module_inits.hpp"

namespace trvs::python {

void init_trvs_fsr4(pybind11::module_& m) { m.doc() = "trvs_fsr4"; }

}  // namespace trvs::python
