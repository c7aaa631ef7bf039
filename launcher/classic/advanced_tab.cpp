// The advanced and cheats tabs.
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"

namespace trvs::classic {

void Launcher::advanced_tab(wxWindow* parent, wxSizer* sizer) { heading(parent, sizer, tr("tab_advanced")); }
void Launcher::cheats_tab(wxWindow* parent, wxSizer* sizer) { heading(parent, sizer, tr("tab_cheats")); }
void Launcher::perf_section(wxWindow*, wxSizer*) {}
void Launcher::reset_all() {}

}  // namespace trvs::classic
