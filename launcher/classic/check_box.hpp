#pragma once
// The window's check box, drawn in its palette on every system, where the system's own keeps
// the desktop's light look: an indicator box in FIELD with a LINE border and its mark in ACCENT,
// the caption in TEXT on PANEL (no hover colour), an ACCENT ring while it has the focus. A
// left-button press or Space ticks or unticks it and sends wxEVT_CHECKBOX, as the system's does.
#include <wx/control.h>

namespace trvs::classic {

class CheckBox : public wxControl {
 public:
  // `pad`: the room round the indicator and between it and the caption.
  CheckBox(wxWindow* parent, const wxString& caption, bool on, const wxFont& font, int pad);

  bool GetValue() const { return on_; }
  bool IsChecked() const { return on_; }
  // Ticks or unticks it without an event, as the system's SetValue does.
  void SetValue(bool on);
  wxString GetLabel() const override { return caption_; }
  void SetLabel(const wxString& caption) override;

  bool AcceptsFocus() const override { return IsEnabled(); }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void paint();
  void toggle();
  int indicator() const;
  wxString caption_;
  bool on_;
  int pad_;
};

}  // namespace trvs::classic
