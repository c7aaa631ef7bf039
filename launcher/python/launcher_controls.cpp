// trvs_launcher: the controls model.
#include "python/module_inits.hpp"

namespace trvs::python {

void bind_controls(pybind11::module_&) {}

}  // namespace trvs::python
