#include "classic/message_box.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/win_text.hpp"
#else
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#endif

#include "platform/platform.hpp"

namespace trvs::classic {

#ifdef _WIN32


std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption) {
  // Yes and No buttons with the exclamation icon, no owner window.
  const int answer = MessageBoxW(nullptr, platform::win::widen(text).c_str(), platform::win::widen(caption).c_str(), 0x34);
  if (answer == 0) return std::nullopt;
  return answer == IDYES;
}

#else

std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption) {
  if (platform::has_display()) {
    // A toolkit of its own for this one question: direct play has no window.
    if (!wxTheApp) wxApp::SetInstance(new wxApp());
    int argc = 1;
    char name[] = "Tarvos Rift";
    char* argv[] = {name, nullptr};
    if (wxEntryStart(argc, argv)) {
      bool yes;
      {
        wxMessageDialog dialog(nullptr, wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()),
                               wxYES_NO | wxICON_EXCLAMATION);
        yes = dialog.ShowModal() == wxID_YES;
      }
      wxEntryCleanup();
      return yes;
    }
  }
  return std::nullopt;
}

#endif

}  // namespace trvs::classic
