// The graphics tab: the picture options and the FSR 4 files row.
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"

namespace trvs::classic {

void Launcher::graphics_tab(wxWindow* parent, wxSizer* sizer) { heading(parent, sizer, tr("tab_graphics")); }
void Launcher::set_window_size(const std::string&) {}
void Launcher::fsr4_row(wxWindow*, wxSizer*) {}

}  // namespace trvs::classic
