/*
 * Adds the port's built-in modules to the interpreter's table of modules, each with an init
 * function that builds it on first import and turns a C++ exception into a Python error.
 */
#include "python/modules.hpp"

#include "python/module_inits.hpp"

namespace trvs::python {

namespace py = pybind11;

namespace {

template <void (*Init)(py::module_&)>
PyObject* make_module(const char* name) {
  // Static, because Python keeps using the definition after this call; each `Init` has its own
  // instance of the template and so its own definition.
  static py::module_::module_def def;
  auto m = py::module_::create_extension_module(name, nullptr, &def);
  try {
    Init(m);
    return m.release().ptr();
  } catch (py::error_already_set& e) {
    // No C++ exception may cross into the interpreter's C code: the error is set again and null
    // returned.
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return nullptr;
}

PyObject* graphics_options_init() { return make_module<init_graphics_options>("graphics_options"); }
PyObject* prepare_init() { return make_module<init_prepare>("prepare"); }
PyObject* trvs_update_init() { return make_module<init_trvs_update>("trvs_update"); }
PyObject* trvs_fsr4_init() { return make_module<init_trvs_fsr4>("trvs_fsr4"); }
PyObject* trvs_web_init() { return make_module<init_trvs_web>("trvs_web"); }
PyObject* trvs_launcher_init() { return make_module<init_trvs_launcher>("trvs_launcher"); }

}  // namespace

// Has to run before the interpreter is initialized, as start_interpreter does.
void register_modules() {
  PyImport_AppendInittab("graphics_options", &graphics_options_init);
  PyImport_AppendInittab("prepare", &prepare_init);
  PyImport_AppendInittab("trvs_launcher", &trvs_launcher_init);
  PyImport_AppendInittab("trvs_update", &trvs_update_init);
  PyImport_AppendInittab("trvs_fsr4", &trvs_fsr4_init);
  PyImport_AppendInittab("trvs_web", &trvs_web_init);
}

}  // namespace trvs::python
