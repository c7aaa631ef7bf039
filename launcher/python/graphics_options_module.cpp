// Built-in module `graphics_options`: the settings.ini reader and writer of the port support
// library.
#include "python/module_inits.hpp"

#include "python/convert.hpp"
#include "support/ini.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

void init_graphics_options(py::module_& m) {
  register_translators();
  m.doc() = "settings.ini reader and writer shared by the launcher and the runtime";
  m.def(
      "read_ini",
      [](py::object path) {
        auto p = to_path(path);
        graphics_options::IniMap values;
        {
          py::gil_scoped_release unlocked;
          values = graphics_options::read_ini(p);
        }
        py::dict d;
        for (const auto& [key, value] : values) d[bytes_str(key)] = bytes_str(value);
        return d;
      },
      py::arg("path"), "Key lines of settings.ini as a dict; empty when it cannot be read.");
  m.def(
      "write_keys",
      [](py::object path, py::dict updates) {
        auto p = to_path(path);
        graphics_options::IniMap values;
        for (auto item : updates) values[str_bytes(py::str(item.first))] = str_bytes(py::str(item.second));
        py::gil_scoped_release unlocked;
        graphics_options::write_keys(p, values);
      },
      py::arg("path"), py::arg("updates"),
      "Rewrites the given keys in settings.ini (every other line kept), appending new ones.");
}

}  // namespace trvs::python
