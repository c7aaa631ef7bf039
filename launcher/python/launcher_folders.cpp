// trvs_launcher: folders, cache and the desktop shortcut.
#include <pybind11/stl.h>

#include "core/folders.hpp"
#include "python/convert.hpp"
#include "python/module_inits.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

namespace {

// Keeps None apart from a path: to_path is called only for a real value, and None reaches the core
// as an empty optional.
std::optional<fs::path> optional_path(const py::object& value) {
  if (value.is_none()) return std::nullopt;
  return to_path(value);
}

}  // namespace

void bind_folders(py::module_& m) {
  m.def("cache_paths", [] {
    py::list paths;
    for (const fs::path& path : cache_paths()) paths.append(path_str(path));
    return paths;
  });
  m.def(
      "folder_size",
      [](py::object path) {
        // Converted before the GIL is released, because to_path reads a Python object; the walk
        // over the folder then lets other Python threads run.
        const fs::path folder = to_path(path);
        return without_gil([&] { return folder_size(folder); });
      },
      py::arg("path"));
  m.def(
      "human_size",
      [](py::int_ size) {
        // Python's own ints are unbounded: a negative size or one past 64 bits is a caller's
        // mistake, named as such rather than a bare conversion failure.
        if (PyObject_RichCompareBool(size.ptr(), py::int_(0).ptr(), Py_LT) == 1)
          throw py::value_error("size must not be negative");
        const unsigned long long value = PyLong_AsUnsignedLongLong(size.ptr());
        // The all-ones value is both the error mark and a valid size: 18446744073709551615 (2^64 -
        // 1) passes because no error is set, while 2^64 gives the same value with an OverflowError
        // pending.
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
          // The pending OverflowError has to go first, so that the ValueError thrown next is the
          // only error raised.
          PyErr_Clear();
          throw py::value_error("size too large");
        }
        return human_size(value);
      },
      py::arg("size"));
  m.def(
      "open_folder",
      [](py::object path) {
        const fs::path folder = to_path(path);
        without_gil([&] { open_folder(folder); });
      },
      py::arg("path"));
  // The guard releases the GIL for the whole call, which works only because the body handles no
  // Python object.
  m.def("clear_cache", [] { clear_cache(); }, py::call_guard<py::gil_scoped_release>());
  m.def(
      "shortcut_script",
      [](py::object target, py::object port_dir, py::object icon) {
        return bytes_str(shortcut_script(to_path(target), to_path(port_dir), optional_path(icon)));
      },
      py::arg("target"), py::arg("port_dir"), py::arg("icon") = py::none());
  m.def(
      "desktop_entry",
      [](py::object target, py::object port_dir, py::object icon) {
        return bytes_str(desktop_entry(to_path(target), to_path(port_dir), optional_path(icon)));
      },
      py::arg("target"), py::arg("port_dir"), py::arg("icon") = py::none());
  // The inner lambda returns a C++ path; path_str makes a Python string of it after the GIL is
  // back.
  m.def("create_play_shortcut", [] { return path_str(without_gil([] { return create_play_shortcut(); })); });
}

}  // namespace trvs::python
