#pragma once
// The window's horizontal slider, drawn in its palette on every system, where the system's own
// keeps the desktop's look: a trough in FIELD with a LINE border on PANEL and a handle of the
// given thickness, light on it, with an ACCENT ring while the slider has the focus. A press on
// the trough moves the handle there, dragging moves it, the arrow keys move it by the line size
// (Page Up and Page Down by a tenth of the range, Home and End to its ends); each move sends
// wxEVT_SLIDER, as the system's does.
#include <wx/control.h>

namespace trvs::classic {

class Slider : public wxControl {
 public:
  Slider(wxWindow* parent, int value, int min, int max, int length, int thickness);

  int GetValue() const { return value_; }
  // Puts the handle at `value` (kept within the range) without an event.
  void SetValue(int value);
  int GetMin() const { return min_; }
  int GetMax() const { return max_; }
  void SetLineSize(int size) { line_ = size > 0 ? size : 1; }
  int GetLineSize() const { return line_; }

  bool AcceptsFocus() const override { return IsEnabled(); }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void paint();
  // Moves to `value` and, when it changed, tells it.
  void move_to(int value);
  int value_at(int x) const;
  int handle_left() const;
  int value_, min_, max_, line_ = 1, length_, thickness_;
};

}  // namespace trvs::classic
