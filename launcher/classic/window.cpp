#include "classic/window.hpp"

#include <exception>

#include <wx/app.h>
#include <wx/frame.h>

#include "classic/launcher.hpp"
#include "wx/toolkit.hpp"

namespace trvs::classic {

void run(std::shared_ptr<RoomService> rooms, std::optional<HeldSettings> settings) {
  wx::Toolkit toolkit;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Tarvos Rift");
  wx::set_launcher_icon(frame);
  std::shared_ptr<Room> room;
  {
    Services services = default_services();
    services.rooms = std::move(rooms);
    services.settings = std::move(settings);
    Launcher launcher(frame, std::move(services));
    launcher.set_window_icon();
    frame->Show();
    wxTheApp->OnRun();
    launcher.close();
    room = std::move(launcher.online_tab.online);
  }
  if (room) {
    try {
      room->close();
    } catch (const std::exception&) {
      // The window has gone either way; a room that cannot say goodbye closes with the process.
    }
  }
}

}  // namespace trvs::classic
