#include "wx/question.hpp"

#include <stdexcept>

#include <wx/msgdlg.h>

#include "platform/platform.hpp"
#include "wx/text.hpp"
#include "wx/toolkit.hpp"

namespace trvs::wx {

std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption) {
  if (!platform::has_display()) return std::nullopt;
  try {
    Toolkit toolkit;
    wxMessageDialog dialog(nullptr, wx::text(text), wx::text(caption),
                           wxYES_NO | wxICON_EXCLAMATION);
    return dialog.ShowModal() == wxID_YES;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace trvs::wx
