#pragma once
// The launcher's built-in modules of the embedded interpreter: the port support library
// (`graphics_options`, ...) and the launcher core (`trvs_launcher`).

namespace trvs::python {

// Adds every built-in module to the interpreter's table; call before it starts.
void register_modules();

}  // namespace trvs::python
