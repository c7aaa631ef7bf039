#include "classic/window.hpp"

#include <exception>
#include <stdexcept>
#include <system_error>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "classic/launcher.hpp"
#include "core/identity.hpp"

namespace trvs::classic {

Toolkit::Toolkit() {
  if (wxTheApp && wxTheApp->IsMainLoopRunning()) return;
  if (!wxTheApp) wxApp::SetInstance(new wxApp());
  static int argc = 1;
  static char name[] = "Tarvos Rift";
  static char* argv[] = {name, nullptr};
  if (!wxEntryStart(argc, argv)) throw std::runtime_error("the window toolkit could not start");
  started_ = true;
}

Toolkit::~Toolkit() {
  if (started_) wxEntryCleanup();
}

void set_launcher_icon(wxFrame* frame) {
  const auto icon = startup().PORT_DIR / "launcher" / "trvs.ico";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(icon, ec)) return;
  wxLogNull quiet;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxInitAllImageHandlers();
  wxIconBundle icons(wxString(icon.c_str(), *wxConvFileName), wxBITMAP_TYPE_ICO);
  if (!icons.IsEmpty()) frame->SetIcons(icons);
}

void run(std::shared_ptr<RoomService> rooms, std::optional<HeldSettings> settings) {
  Toolkit toolkit;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Tarvos Rift");
  set_launcher_icon(frame);
  std::shared_ptr<Room> room;
  {
    Services services = default_services();
    services.rooms = std::move(rooms);
    services.settings = std::move(settings);
    Launcher launcher(frame, std::move(services));
    launcher.set_window_icon();
    frame->Centre();
    frame->Show();
    wxTheApp->OnRun();
    launcher.close();
    room = std::move(launcher.online);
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
