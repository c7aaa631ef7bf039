#pragma once
// A flat label that acts as a button, a tab, the play button or a read-only field: its own fill,
// text colour, font, inner padding and an optional one-pixel border, drawn by itself so every
// system shows the same colours.
#include <functional>
#include <string>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/window.h>

namespace trvs::classic {

// Draws `window` again whenever it takes or loses the keyboard focus (its focus ring).
void repaint_on_focus(wxWindow* window);

class FlatLabel : public wxWindow {
 public:
  FlatLabel(wxWindow* parent, const wxString& text, const wxFont& font, int pad_x, int pad_y);

  void set_text(const wxString& text);
  const wxString& text() const { return text_; }
  void set_fill(const wxColour& fill);
  const wxColour& fill() const { return fill_; }
  void set_text_colour(const wxColour& colour);
  const wxColour& text_colour() const { return text_colour_; }
  // A one-pixel border; an invalid colour draws none.
  void set_border(const wxColour& colour);
  // Text at the left instead of centred.
  void set_left(bool left);
  // What a left-button press does. A label with a command takes the keyboard focus as well:
  // Tab reaches it, Enter or Space presses it, and a ring shows while it has the focus.
  void set_press(std::function<void()> command);
  std::function<void()> on_press;
  // Pointer enter and leave.
  std::function<void(bool inside)> on_hover;

  bool AcceptsFocus() const override { return static_cast<bool>(on_press); }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void paint();
  wxString text_;
  wxColour fill_, text_colour_, border_;
  int pad_x_, pad_y_;
  bool left_ = false;
};

}  // namespace trvs::classic
