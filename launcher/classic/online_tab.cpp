// The online tab: private multiplayer rooms through the port's room service.
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"

namespace trvs::classic {

void Launcher::online_tab(wxWindow* parent, wxSizer* sizer) { heading(parent, sizer, ot("tab_online")); }
void Launcher::online_start(const std::string&, const std::optional<std::filesystem::path>&, const std::string&) {}
void Launcher::online_play() {}
void Launcher::online_game_ended() {}

}  // namespace trvs::classic
