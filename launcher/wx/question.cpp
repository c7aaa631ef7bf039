/*
 * Puts the launcher's words on message boxes and asks a question with a toolkit started just for
 * it.
 */
#include "wx/question.hpp"

#include <stdexcept>

#include <wx/msgdlg.h>

#include "core/catalogue.hpp"
#include "platform/platform.hpp"
#include "wx/text.hpp"
#include "wx/toolkit.hpp"

namespace trvs::wx {

void launcher_buttons(wxMessageDialog& box) {
  box.SetYesNoCancelLabels(wx::text(web_tr("yes")), wx::text(web_tr("no")), wx::text(web_tr("cancel")));
  box.SetOKLabel(wx::text(web_tr("ok")));
}

std::optional<bool> ask_yes_no(const std::string& text, const std::string& caption) {
  if (!platform::has_display()) return std::nullopt;
  try {
    // Declared before the dialog, so it is destroyed after it: the dialog needs a running toolkit
    // until its end.
    Toolkit toolkit;
    wxMessageDialog dialog(nullptr, wx::text(text), wx::text(caption),
                           wxYES_NO | wxICON_EXCLAMATION);
    launcher_buttons(dialog);
    return dialog.ShowModal() == wxID_YES;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace trvs::wx
