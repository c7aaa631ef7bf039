#pragma once
// Bodies of the built-in modules, one per file; modules.cpp registers them.
#include <mutex>

#include <pybind11/pybind11.h>

#include "core/settings.hpp"
#include "python/convert.hpp"

namespace trvs::python {

void init_graphics_options(pybind11::module_& m);
void init_prepare(pybind11::module_& m);
void init_trvs_launcher(pybind11::module_& m);
void init_trvs_update(pybind11::module_& m);
void init_trvs_fsr4(pybind11::module_& m);
void init_trvs_web(pybind11::module_& m);

// Parts of trvs_launcher, one file each.
void bind_controls(pybind11::module_& m);
void bind_folders(pybind11::module_& m);
void bind_game(pybind11::module_& m);
void bind_play(pybind11::module_& m);

// The settings as the scripts of this process last read them (load_launcher, load_graphics), so
// that a game start writes back only what a script changed since. Hold the lock while using it.
HeldSettings& script_settings(std::unique_lock<std::mutex>& lock);
// Runs `use` on them under their lock, with the interpreter free meanwhile; its result.
template <class Use>
auto with_script_settings(Use&& use) {
  return py_convert::without_gil([&] {
    std::unique_lock<std::mutex> lock;
    return use(script_settings(lock));
  });
}

}  // namespace trvs::python
