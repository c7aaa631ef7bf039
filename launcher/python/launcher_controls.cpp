// trvs_launcher: the controls model.
#include <pybind11/stl.h>

#include "core/controls.hpp"
#include "python/convert.hpp"
#include "python/module_inits.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

void bind_controls(py::module_& m) {
  py::tuple buttons(BUTTONS.size());
  for (std::size_t i = 0; i < BUTTONS.size(); ++i) {
    // Scripts read these rows by position (name, label, key, pad), so a new field belongs at the
    // end.
    const Button& b = BUTTONS[i];
    buttons[i] = py::make_tuple(str_of(b.name), str_of(b.label), str_of(b.key), str_of(b.pad));
  }
  m.attr("BUTTONS") = buttons;

  py::tuple pads(PAD_BUTTONS.size());
  for (std::size_t i = 0; i < PAD_BUTTONS.size(); ++i)
    pads[i] = py::make_tuple(str_of(PAD_BUTTONS[i].value), str_of(PAD_BUTTONS[i].label));
  m.attr("PAD_BUTTONS") = pads;

  m.attr("RESERVED_KEYS") = table(RESERVED_KEYS);
  py::dict tk_to_sdl;
  for (const auto& [tk, sdl] : TK_TO_SDL) tk_to_sdl[str_of(tk)] = str_of(sdl);
  m.attr("TK_TO_SDL") = tk_to_sdl;
  m.attr("TK_MOUSE") = table(TK_MOUSE);

  m.def(
      "sdl_key_name", [](py::str keysym) { return sdl_key_name(str_bytes(keysym)); },
      py::arg("keysym"));
  m.def(
      "map_spec",
      [](py::object mapping, int column) { return bytes_str(map_spec(to_json(mapping), column)); },
      py::arg("mapping"), py::arg("column"));
  // Works on the caller's dict: its "key_map" entry is replaced with the new map when the key
  // is taken. Does not save.
  m.def(
      "assign_key",
      [](py::dict settings, py::str button, std::optional<py::str> key) {
        // The view starts as an empty object and receives only "key_map", so the other entries of
        // the caller's dict are neither converted nor touched.
        Settings view = Settings::object();
        if (settings.contains("key_map")) {
          py::object current = settings["key_map"];
          // A "key_map" that is not a dict counts as absent, and assign_key then starts from a
          // view without one.
          if (py::isinstance<py::dict>(current)) view["key_map"] = to_json(current);
        }
        std::optional<std::string> key_name;
        // None from Python leaves `key_name` empty, which is distinct from a key with an empty
        // name.
        if (key) key_name = str_bytes(*key);
        // A refused key returns before the caller's dict is written, so False means that
        // `settings` is unchanged.
        if (!assign_key(view, str_bytes(button), key_name).stored) return false;
        settings["key_map"] = from_json(view["key_map"]);
        return true;
      },
      py::arg("settings"), py::arg("button"), py::arg("key"));
}

}  // namespace trvs::python
