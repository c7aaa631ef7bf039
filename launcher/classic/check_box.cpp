#include "classic/check_box.hpp"

#include <algorithm>

#include <wx/dcbuffer.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "classic/look.hpp"

namespace trvs::classic {

CheckBox::CheckBox(wxWindow* parent, const wxString& caption, bool on, const wxFont& font, int pad)
    : caption_(caption), on_(on), pad_(pad) {
  Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetFont(font);
  SetBackgroundColour(wx_colour(colour::PANEL));
  SetForegroundColour(wx_colour(colour::TEXT));
  SetInitialSize(DoGetBestSize());
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
    SetFocus();
    toggle();
  });
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { toggle(); });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_SPACE && !e.HasAnyModifiers()) {
      toggle();
      return;
    }
    e.Skip();
  });
  repaint_on_focus(this);
}

void CheckBox::SetValue(bool on) {
  if (on_ == on) return;
  on_ = on;
  Refresh();
}

void CheckBox::SetLabel(const wxString& caption) {
  caption_ = caption;
  InvalidateBestSize();
  SetInitialSize(DoGetBestSize());
  Refresh();
}

void CheckBox::toggle() {
  if (!IsEnabled()) return;
  on_ = !on_;
  Refresh();
  wxCommandEvent event(wxEVT_CHECKBOX, GetId());
  event.SetInt(on_ ? 1 : 0);
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

int CheckBox::indicator() const {
  wxCoord width = 0, height = 0;
  GetTextExtent("Mg", &width, &height);
  return std::max(12, height - 2);
}

wxSize CheckBox::DoGetBestSize() const {
  wxCoord width = 0, height = 0;
  GetTextExtent(caption_.IsEmpty() ? wxString("Mg") : caption_, &width, &height);
  const int box = indicator();
  return wxSize(pad_ + box + 2 * pad_ + (caption_.IsEmpty() ? 0 : width) + pad_, std::max(box, height) + 2 * pad_);
}

void CheckBox::paint() {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : wx_colour(colour::PANEL)));
  dc.DrawRectangle(0, 0, size.x, size.y);

  const int box = indicator();
  const int x = pad_, y = (size.y - box) / 2;
  dc.SetPen(wxPen(wx_colour(colour::LINE)));
  dc.SetBrush(wxBrush(wx_colour(colour::FIELD)));
  dc.DrawRectangle(x, y, box, box);
  if (on_) {
    // The mark: a tick across the box, two pixels thick at the base size.
    dc.SetPen(wxPen(wx_colour(colour::ACCENT), std::max(2, box / 7)));
    const wxPoint tick[] = {{x + box * 2 / 10, y + box * 5 / 10},
                            {x + box * 4 / 10, y + box * 7 / 10},
                            {x + box * 8 / 10, y + box * 3 / 10}};
    dc.DrawLines(3, tick);
  }

  dc.SetFont(GetFont());
  dc.SetTextForeground(wx_colour(IsEnabled() ? colour::TEXT : colour::MUTED));
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(caption_, &w, &h);
  dc.DrawText(caption_, x + box + 2 * pad_, (size.y - h) / 2);

  if (HasFocus()) {
    dc.SetPen(wxPen(wx_colour(colour::ACCENT)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, size.x, size.y);
  }
}

}  // namespace trvs::classic
