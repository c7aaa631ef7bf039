// Built-in module `trvs_fsr4`: the FSR 4 shader files, as the windows use them.
#include <pybind11/stl.h>

#include "python/convert.hpp"
#include "python/module_inits.hpp"
#include "update/fsr4.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

void init_trvs_fsr4(py::module_& m) {
  m.doc() = "The AMD FSR 4 shader files: the set, what a folder lacks, and their download.";
  // Network and file failures come out as OSError, as from trvs_update, whichever is imported.
  register_translators();
  m.attr("MODELS") = table(fsr4::MODELS);
  m.attr("TIERS") = table(fsr4::TIERS);
  m.def("base", [] { return fsr4::base(); });
  // BASE follows the environment (TRVS_FSR4_BASE) at the moment it is read, like base().
  m.def("__getattr__", [](const std::string& name) -> py::object {
    if (name == "BASE") return py::str(fsr4::base());
    throw py::attribute_error("module 'trvs_fsr4' has no attribute '" + name + "'");
  });
  m.def("files", [] { return str_list(fsr4::files()); });
  m.def("missing", path_function(fsr4::missing, str_list), py::arg("folder"));
  m.def(
      "download",
      [](py::object folder, py::object progress) {
        const std::filesystem::path path = to_path(folder);
        if (!progress.is_none() && !PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable or None");
        fsr4::Progress report;
        // Captured by reference: no reference count changes while the GIL is released.
        if (!progress.is_none())
          report = [&progress](int done, int total) {
            py::gil_scoped_acquire locked;
            progress(done, total);
          };
        return without_gil([&] { return fsr4::download(path, report); });
      },
      py::arg("folder"), py::arg("progress") = py::none());
}

}  // namespace trvs::python
