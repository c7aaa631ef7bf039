// trvs_launcher: the game folder check and the game environment.
#include "python/module_inits.hpp"

namespace trvs::python {

void bind_game(pybind11::module_&) {}

}  // namespace trvs::python
