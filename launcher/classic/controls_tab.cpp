// The controls tab: the button grid with the key capture, and the mouse, controller and prompt
// options.
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"

namespace trvs::classic {

void Launcher::controls_tab(wxWindow* parent, wxSizer* sizer) { heading(parent, sizer, tr("tab_controls")); }
void Launcher::mouse_section(wxWindow*, wxSizer*) {}
void Launcher::mouse_turn_section(wxWindow*, wxSizer*) {}
void Launcher::pad_extra_section(wxWindow*, wxSizer*) {}
void Launcher::quick_menu_section(wxWindow*, wxSizer*) {}
void Launcher::prompt_style_changed(const std::string&) {}
void Launcher::capture_key(const std::string&) {}
void Launcher::bind_mouse_capture() {}
void Launcher::cancel_capture() {}
void Launcher::key_pressed(const std::string&, int) {}
void Launcher::assign_key(const std::optional<std::string>&) {}
void Launcher::set_pad(const std::string&, const std::string&) {}
void Launcher::reset_controls() {}

}  // namespace trvs::classic
