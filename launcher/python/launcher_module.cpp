// Built-in module `trvs_launcher`: the launcher core as the port's scripts and the tests see it.
#include <optional>

#include <pybind11/stl.h>

#include "core/catalogue.hpp"
#include "core/identity.hpp"
#include "core/settings.hpp"
#include "python/convert.hpp"
#include "python/module_inits.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

namespace {

const char* kind_name(SharedKind kind) {
  switch (kind) {
    case SharedKind::number: return "number";
    case SharedKind::integer: return "integer";
    case SharedKind::flag: return "flag";
    case SharedKind::text: return "text";
  }
  // The switch has no default, so a value outside the four kinds ends up here and is named as
  // text.
  return "text";
}

}  // namespace

// Both statics are made on the first call and live as long as the process. The lock is handed to
// the caller, so the reference stays guarded after the return. The mutex is not recursive: code
// running inside with_script_settings must not ask for the settings again on the same thread. That
// function also releases the GIL before it waits here; otherwise a thread waiting for the mutex
// could block a holder that needs the GIL.
HeldSettings& script_settings(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static std::optional<HeldSettings> held;
  lock = std::unique_lock(mutex);
  // Checked only under the lock, so two first callers cannot both create the settings.
  if (!held) held.emplace();
  return *held;
}

namespace {

// One settings map read again from its file into the scripts' held settings, as Python values.
template <bool (HeldSettings::*Reload)(), Settings HeldSettings::*Map>
py::object reloaded() {
  return from_json(with_script_settings([](HeldSettings& held) {
    (held.*Reload)();
    // The lambda returns by value, so a copy of the map leaves the lock. from_json then builds the
    // Python objects from that copy, after the lock is released and the GIL taken back.
    return held.*Map;
  }));
}

// A settings map from Python written by `Save` (to the player's files), without the
// interpreter's lock.
template <void (*Save)(const Settings&, const SettingsFiles&)>
void saved(py::object value) {
  // A value that cannot be converted raises here, before a file is touched.
  Settings map = settings_arg(value);
  without_gil([&] { Save(map, settings_files()); });
}

}  // namespace

void init_trvs_launcher(py::module_& m) {
  register_translators();
  m.doc() = "The Tarvos Rift launcher core";

  // The paths below are copied into the module once, at import. A value that changes later cannot
  // be offered this way; LANG goes through __getattr__ instead.
  const Startup& s = startup();
  m.attr("WINDOWS") = WINDOWS;
  m.attr("FROZEN") = FROZEN;
  m.attr("NO_WINDOW") = NO_WINDOW;
  m.attr("VERSION") = std::string(VERSION);
  m.attr("PORT_DIR") = path_str(s.PORT_DIR);
  m.attr("USER_DIR") = path_str(s.USER_DIR);
  m.attr("LAUNCHER_FILE") = path_str(s.LAUNCHER_FILE);
  m.attr("SETTINGS_FILE") = path_str(s.SETTINGS_FILE);
  m.attr("PS4_DIR") = path_str(s.PS4_DIR);
  m.attr("LOGS_DIR") = path_str(s.LOGS_DIR);
  m.attr("UPDATE_DIR") = path_str(s.UPDATE_DIR);
  m.attr("FSR4_DIR") = path_str(s.FSR4_DIR);
  m.attr("KEEP_LOGS") = KEEP_LOGS;
  m.attr("RESTART_CODE") = RESTART_CODE;
  m.attr("TITLE_ID") = std::string(TITLE_ID);
  m.attr("OTHER_TITLE_IDS") = table(OTHER_TITLE_IDS);
  m.attr("TITLE_IDS") = table(TITLE_IDS);
  m.attr("GAME_VERSION") = std::string(GAME_VERSION);
  m.attr("LAUNCHER_DEFAULTS") = from_json(LAUNCHER_DEFAULTS());
  m.attr("GRAPHICS_DEFAULTS") = from_json(GRAPHICS_DEFAULTS());
  py::dict shared;
  // Maps each shared key to the name of its kind, for example "flag" or "integer".
  for (std::string_view key : SHARED_SETTINGS) shared[str_of(key)] = kind_name(shared_kind(key));
  m.attr("SHARED_SETTINGS") = shared;
  // The values of the choices, as the option registry holds them.
  for (auto [name, key] : {std::pair{"WINDOW_SIZES", "window_size"}, {"DISPLAY_MODES", "display_mode"},
                           {"RENDER_RESOLUTIONS", "render_resolution"}, {"FPS_LIMITS", "fps_limit"},
                           {"ANISOTROPY", "anisotropy"}, {"MIP_BIASES", "mip_lod_bias"},
                           {"LOD_DISTANCES", "lod_distance"}, {"FRAMES_QUEUED", "frames_queued"},
                           {"UPSCALE_QUALITIES", "upscale_quality"}, {"RES_METHODS", "res_method"},
                           {"FRAME_GENS", "frame_gen"}, {"ULTRAWIDE", "ultrawide"}})
    m.attr(name) = py::tuple(py::cast(option_values(option(key))));
  // The registry's limits are cut to whole numbers, towards zero, for the script side.
  m.attr("FOV_MIN") = static_cast<int>(option("fov").range.min);
  m.attr("FOV_MAX") = static_cast<int>(option("fov").range.max);
  m.attr("TEXTS") = from_json(TEXTS());
  m.attr("WEB_TEXTS") = from_json(WEB_TEXTS());

  // The template arguments pair the reload step with the map it fills. They have to match:
  // reload_launcher with &HeldSettings::graphics would compile but return a map that was not read
  // again.
  m.def("load_launcher", reloaded<&HeldSettings::reload_launcher, &HeldSettings::launcher>);
  m.def("save_launcher", saved<save_launcher>, py::arg("settings"));
  m.def("write_launcher_file", saved<write_launcher_file>, py::arg("settings"));
  m.def("load_graphics", reloaded<&HeldSettings::reload_graphics, &HeldSettings::graphics>);
  m.def("save_graphics", saved<save_graphics>, py::arg("values"));
  m.def("fov_percent", [](py::object value) { return fov_percent(to_json(value)); },
        py::arg("value") = py::none());
  m.def("turn_boost", [](py::object value) { return turn_boost(to_json(value)); },
        py::arg("value") = py::none());

  m.def(
      "tr",
      [](const std::string& key, py::kwargs values) -> py::object {
        Texts raw = tr_value(key);
        // A text that is a list is returned whole, as a Python list, and the keyword values are
        // not used for it.
        if (raw.is_array()) return from_json(raw);
        TrValues filled;
        // Each value is turned into text by str(), so tr(name, count=3) passes the pair "count"
        // and "3". A placeholder cannot be called "key", as that keyword already belongs to the
        // first parameter.
        for (auto item : values)
          filled.emplace_back(py::str(item.first).cast<std::string>(),
                              TrValue(str_bytes(py::str(item.second))));
        return bytes_str(tr(key, filled));
      },
      py::arg("key"));
  m.def("set_language", [](const std::string& code) { LANG.set(code); }, py::arg("code"));
  m.def("run_command", [] { return run_command(); });
  m.def("windows_language", [] { return windows_language(); });
  bind_controls(m);
  bind_folders(m);
  bind_game(m);
  bind_play(m);

  // LANG changes while the process runs: read it on each access.
  m.def("__getattr__", [](const std::string& name) -> py::object {
    // Python calls a module's __getattr__ only when the normal lookup finds nothing, so LANG must
    // not also be set as an attribute: that value would hide this one. A script that imports the
    // name itself keeps the language of that moment.
    if (name == "LANG") return py::str(LANG.get());
    // It has to be an AttributeError: hasattr() and getattr() with a default rely on that type to
    // tell that a name is absent.
    throw py::attribute_error("module 'trvs_launcher' has no attribute '" + name + "'");
  });
}

}  // namespace trvs::python
