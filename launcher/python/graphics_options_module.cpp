// Built-in module `graphics_options`: the settings.ini reader and writer of the port support
// library.
#include "python/module_inits.hpp"

#include "python/convert.hpp"
#include "support/ini.hpp"
#include "support/startup_options.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

namespace {

namespace go = graphics_options;

// A dict (or any mapping) as texts: keys and values go through str(), as the settings file
// would hold them.
go::IniMap text_map(py::handle mapping) {
  go::IniMap values;
  // A dict is used as it is, while another mapping is first copied into a new dict, which raises
  // when the object cannot become one. Borrowing adds a reference of its own, so the caller's
  // count is unchanged once `d` is gone.
  py::dict d(py::reinterpret_borrow<py::object>(mapping));
  for (auto item : d) {
    // Keys that differ in Python can meet as text: in {1: "a", "1": "b"} both become "1", and the
    // later entry, "b", stays. A bool is stored as Python spells it, "True" or "False".
    values[str_bytes(py::str(item.first))] = str_bytes(py::str(item.second));
  }
  return values;
}

py::dict dict_of(const go::IniMap& values) {
  py::dict d;
  for (const auto& [key, value] : values) d[bytes_str(key)] = bytes_str(value);
  return d;
}

// The patch names a script passes.
std::vector<std::string> name_list(py::handle names) { return str_items(names, "patch names"); }

}  // namespace

void init_graphics_options(py::module_& m) {
  // Called here as well as in init_trvs_launcher, since a script may import either module first or
  // alone.
  register_translators();
  m.doc() = "settings.ini reader and writer shared by the launcher and the runtime";
  m.def(
      "read_ini", path_function(go::read_ini, dict_of), py::arg("path"),
      "Key lines of settings.ini as a dict; empty when it cannot be read.");
  m.def(
      "write_keys",
      [](py::object path, py::dict updates) {
        auto p = to_path(path);
        // Path and dict become C++ values while the GIL is still held. The write below runs
        // without it, so its lambda may use only `p` and `values`, not the Python arguments.
        auto values = text_map(updates);
        without_gil([&] { go::write_keys(p, values); });
      },
      py::arg("path"), py::arg("updates"),
      "Rewrites the given keys in settings.ini (every other line kept), appending new ones.");

  m.attr("RESOLUTIONS") = table(go::RESOLUTIONS);
  {
    // Sized up front and filled by index, so the loop has to reach each slot: a slot left out
    // would stay a null pointer inside the tuple.
    py::tuple rates(go::ENGINE_FPS.size());
    for (std::size_t i = 0; i < go::ENGINE_FPS.size(); ++i) rates[i] = py::int_(go::ENGINE_FPS[i]);
    m.attr("ENGINE_FPS") = rates;
    py::dict defaults;
    // Scripts get a dict of their own here; changing it does not change go::DEFAULTS.
    for (const auto& [key, value] : go::DEFAULTS) {
      defaults[str_of(key)] = str_of(value);
    }
    m.attr("DEFAULTS") = defaults;
  }
  m.def(
      "startup_options", [](py::object values) { return dict_of(go::startup_options(text_map(values))); },
      py::arg("values"), "The five start-up options from a settings dict, normalised.");
  m.def(
      "prepare",
      [](py::object settings_file, py::object state_file) {
        auto settings = to_path(settings_file);
        auto state = to_path(state_file);
        // The GIL is released only around prepare(), whose result is a plain C++ value. The dict
        // and the tuple below are built after the lambda has returned and the GIL is held again.
        const auto result = without_gil([&] { return go::prepare(settings, state); });
        return py::make_tuple(dict_of(result.options), result.reverted);
      },
      py::arg("settings_file"), py::arg("state_file"),
      "(options, reverted): the options for this launch, the last confirmed ones when a restarted "
      "launch never confirmed.");
  m.def(
      "patch_names",
      [](py::object names, py::object options, bool texture_fix_available) {
        // The names are copied into a vector and the answer is built as a new list, so the
        // script's own list stays as it was.
        return str_list(go::patch_names(name_list(names), text_map(options), texture_fix_available));
      },
      py::arg("names"), py::arg("options"), py::arg("texture_fix_available") = true,
      "A new list of patch names carrying the resolution and frame rate of the options.");
  m.def(
      "restrict_to_available",
      [](py::object names, py::object available) {
        // Printed through sys.stdout, so the script's own redirections see the lines.
        auto report = [](const std::string& line) { py::print(bytes_str(line), py::arg("flush") = true); };
        // Runs with the GIL held, unlike write_keys and prepare, because `report` prints through
        // Python in the middle of the work.
        return str_list(go::restrict_to_available(name_list(names), name_list(available), report));
      },
      py::arg("names"), py::arg("available"),
      "The names the game build offers; a missing frame rate patch falls back to the nearest lower one.");
  m.def(
      "applied_engine_fps",
      [](py::object names) {
        // The rate arrives as decimal text and is parsed by Python itself, so "120" becomes the
        // int 120 without passing through a C integer type. The named string keeps the characters
        // alive during the parse.
        const std::string rate = go::applied_engine_fps(name_list(names)).text();
        // PyLong_FromString returns a new reference, so it is stolen; borrowing it would leak one
        // reference per call.
        return py::reinterpret_steal<py::int_>(PyLong_FromString(rate.c_str(), nullptr, 10));
      },
      py::arg("names"), "The engine rate that the patch names apply (60 without a frame rate patch).");
  m.def(
      "environment", [](py::object options) { return dict_of(go::environment(text_map(options))); },
      py::arg("options"), "The VESK_* environment variables of the options' GPU switches.");
}

}  // namespace trvs::python
