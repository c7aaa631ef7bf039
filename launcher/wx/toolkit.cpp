/*
 * Starts and ends the wx library around an object's lifetime, and loads the window icon from disk.
 */
#include "wx/toolkit.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include "core/identity.hpp"
#include "wx/text.hpp"

namespace trvs::wx {

Toolkit::Toolkit() {
  // Under a running main loop this object starts nothing, so its destructor ends nothing either.
  if (wxTheApp && wxTheApp->IsMainLoopRunning()) return;
  if (!wxTheApp) wxApp::SetInstance(new wxApp());
  // Static, so the arguments outlive this constructor for a toolkit that may keep the pointers.
  static int argc = 1;
  static char name[] = "Tarvos Rift";
  static char* argv[] = {name, nullptr};
  if (!wxEntryStart(argc, argv)) throw std::runtime_error("the window toolkit could not start");
  started_ = true;
}

Toolkit::~Toolkit() {
  if (started_) wxEntryCleanup();
}

void set_launcher_icon(wxTopLevelWindow* window) {
  const auto icon = startup().PORT_DIR / "launcher" / "trvs.ico";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(icon, ec)) return;
  // Silences wx's own error messages while the icon is read.
  wxLogNull quiet;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxInitAllImageHandlers();
  wxIconBundle icons(file_name(icon), wxBITMAP_TYPE_ICO);
  if (!icons.IsEmpty()) window->SetIcons(icons);
}

}  // namespace trvs::wx
