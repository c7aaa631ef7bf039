#include "classic/slider.hpp"

#include <algorithm>

#include <wx/dcbuffer.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "classic/look.hpp"

namespace trvs::classic {

Slider::Slider(wxWindow* parent, int value, int min, int max, int length, int thickness)
    : value_(std::clamp(value, min, std::max(min, max))),
      min_(min),
      max_(std::max(min, max)),
      length_(length),
      thickness_(thickness) {
  Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wx_colour(colour::PANEL));
  SetInitialSize(DoGetBestSize());
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    SetFocus();
    if (!HasCapture()) CaptureMouse();
    move_to(value_at(e.GetX()));
  });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    if (HasCapture() && e.LeftIsDown()) move_to(value_at(e.GetX()));
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
    if (HasCapture()) ReleaseMouse();
  });
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    const int page = std::max(line_, (max_ - min_) / 10);
    switch (e.GetKeyCode()) {
      case WXK_LEFT:
      case WXK_DOWN:
      case WXK_NUMPAD_LEFT:
      case WXK_NUMPAD_DOWN:
        move_to(value_ - line_);
        return;
      case WXK_RIGHT:
      case WXK_UP:
      case WXK_NUMPAD_RIGHT:
      case WXK_NUMPAD_UP:
        move_to(value_ + line_);
        return;
      case WXK_PAGEDOWN:
        move_to(value_ - page);
        return;
      case WXK_PAGEUP:
        move_to(value_ + page);
        return;
      case WXK_HOME:
        move_to(min_);
        return;
      case WXK_END:
        move_to(max_);
        return;
      default:
        e.Skip();
    }
  });
  // Tab and Shift+Tab still go on to the next control.
  Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_TAB) {
      Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
      return;
    }
    e.Skip();
  });
  repaint_on_focus(this);
}

void Slider::SetValue(int value) {
  value = std::clamp(value, min_, max_);
  if (value == value_) return;
  value_ = value;
  Refresh();
}

void Slider::move_to(int value) {
  value = std::clamp(value, min_, max_);
  if (value == value_) return;
  value_ = value;
  Refresh();
  wxCommandEvent event(wxEVT_SLIDER, GetId());
  event.SetInt(value_);
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

wxSize Slider::DoGetBestSize() const { return wxSize(length_, thickness_ + 6); }

int Slider::handle_left() const {
  const int travel = std::max(0, GetClientSize().x - thickness_);
  if (max_ == min_) return 0;
  return static_cast<int>(static_cast<long long>(travel) * (value_ - min_) / (max_ - min_));
}

int Slider::value_at(int x) const {
  const int travel = std::max(1, GetClientSize().x - thickness_);
  const int at = std::clamp(x - thickness_ / 2, 0, travel);
  return min_ + static_cast<int>((static_cast<long long>(at) * (max_ - min_) + travel / 2) / travel);
}

void Slider::paint() {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wx_colour(colour::PANEL)));
  dc.DrawRectangle(0, 0, size.x, size.y);

  // The trough, a third of the handle's thickness, across the whole length.
  const int trough = std::max(4, thickness_ / 3);
  dc.SetPen(wxPen(wx_colour(colour::LINE)));
  dc.SetBrush(wxBrush(wx_colour(colour::FIELD)));
  dc.DrawRectangle(0, (size.y - trough) / 2, size.x, trough);

  // The handle: a square of the thickness, light on the dark trough.
  const int left = handle_left(), top = (size.y - thickness_) / 2;
  dc.SetPen(wxPen(wx_colour(HasFocus() ? colour::ACCENT : colour::LINE), HasFocus() ? 2 : 1));
  dc.SetBrush(wxBrush(wx_colour(IsEnabled() ? colour::TEXT : colour::MUTED)));
  dc.DrawRectangle(left, top, thickness_, thickness_);
}

}  // namespace trvs::classic
