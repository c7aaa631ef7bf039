// trvs_launcher: the game folder check and the game environment.
#include <pybind11/stl.h>

#include "core/environment.hpp"
#include "core/game_folder.hpp"
#include "python/convert.hpp"
#include "support/files.hpp"
#include "python/module_inits.hpp"

namespace trvs::python {

namespace py = pybind11;
using namespace py_convert;

namespace {

// Shared by the GAME_LANGUAGES constant and game_languages(), so both give tuples of the same
// shape: folder, ps4, name, windows_id. Scripts read them by position.
py::tuple language_tuple(const GameLanguage& l) {
  return py::make_tuple(str_of(l.folder), l.ps4, str_of(l.name), l.windows_id);
}

}  // namespace

void bind_game(py::module_& m) {
  py::tuple languages(GAME_LANGUAGES.size());
  for (std::size_t i = 0; i < GAME_LANGUAGES.size(); ++i) languages[i] = language_tuple(GAME_LANGUAGES[i]);
  m.attr("GAME_LANGUAGES") = languages;
  m.attr("EXPERIMENTAL_FPS") = table(EXPERIMENTAL_FPS);
  py::dict outputs;
  // Keyed by the render size, with the output size as the value.
  for (const auto& [render, size] : PORT_OUTPUTS) outputs[str_of(render)] = str_of(size);
  m.attr("PORT_OUTPUTS") = outputs;
  py::dict render;
  for (const auto& row : UPSCALE_RENDER) {
    py::dict by_quality;
    const char* qualities[] = {"quality", "balanced", "performance", "ultra"};
    // The names stand in the same order as row.scene, and the index ties them together: scene[0]
    // is stored under "quality" and scene[2] under "performance". A change of order in one needs
    // the same change in the other.
    for (std::size_t q = 0; q < 4; ++q) by_quality[qualities[q]] = str_of(row.scene[q]);
    render[str_of(row.output)] = by_quality;
  }
  m.attr("UPSCALE_RENDER") = render;
  m.attr("DISCORD_ID") = str_of(DISCORD_ID);
  m.attr("DISCORD_DETAILS") = str_of(DISCORD_DETAILS);
  m.attr("DISCORD_IMAGE") = str_of(DISCORD_IMAGE);

  // One reader for the port's scripts and the launcher alike.
  m.attr("read_sfo") = py::module_::import("prepare").attr("read_sfo");
  m.def(
      "check_game",
      [](py::object game_dir, py::object update_dir) {
        // Both folders become plain text while the GIL is held, since the check below runs without
        // it and must not reach back to the Python arguments.
        const std::string game = path_text(to_path(game_dir)), update = path_text(to_path(update_dir));
        const GameCheck r = without_gil([&] { return check_game(game, update); });
        // The message may name a folder whose name is not UTF-8.
        return py::make_tuple(r.ok, bytes_str(r.message), r.needs_update);
      },
      py::arg("game_dir"), py::arg("update_dir") = "");
  m.def(
      "update_folder_root",
      [](py::object update_dir) { return path_str(update_folder_root(path_text(to_path(update_dir)))); },
      py::arg("update_dir"));
  // The title goes through str() first, so a value that is not a string is accepted too: the
  // number 7 is cleaned as "7".
  m.def("clean_title", [](py::object title) { return clean_title(str_bytes(py::str(title))); }, py::arg("title"));
  m.def(
      "game_languages",
      [](py::object game_dir, py::object update_dir) {
        py::list out;
        // The core's rows are turned into tuples one by one; with no language found the script
        // gets an empty list, not None.
        for (const auto& l : game_languages(path_text(to_path(game_dir)), path_text(to_path(update_dir))))
          out.append(language_tuple(l));
        return out;
      },
      py::arg("game_dir"), py::arg("update_dir") = "");
  m.def(
      "game_language_id", [](py::object settings) { return game_language_id(settings_arg(settings)); },
      py::arg("settings"));
  m.def(
      "game_env",
      [](py::object settings, py::object graphics, bool needs_update) {
        // Two separate conversions, made before the GIL is released. game_env then works on these
        // C++ copies, so another Python thread may change the dicts meanwhile without disturbing
        // it.
        Settings s = settings_arg(settings), g = settings_arg(graphics);
        const Environment env = without_gil([&] { return game_env(s, g, needs_update); });
        py::dict out;
        // Names and values go through bytes_str, as the message of check_game does, because a
        // value may carry bytes that are not UTF-8.
        for (const auto& [name, value] : env) out[bytes_str(name)] = bytes_str(value);
        return out;
      },
      py::arg("settings"), py::arg("graphics"), py::arg("needs_update") = false);
  m.def("ultrawide_scene", &ultrawide_scene, py::arg("output"), py::arg("quality"));
}

}  // namespace trvs::python
