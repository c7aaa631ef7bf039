#include "classic/choice_box.hpp"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/vlbox.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "classic/look.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

ChoiceBox::ChoiceBox(wxWindow* parent, const std::vector<std::string>& labels, const wxFont& font, int pad)
    : pad_(pad) {
  wxArrayString entries;
  for (const std::string& label : labels) entries.Add(wx::text(label));
  Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, entries, wxCB_READONLY | wxBORDER_NONE);
  SetFont(font);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wx_colour(colour::FIELD));
  SetForegroundColour(wx_colour(colour::TEXT));
  SetCursor(wxCursor(wxCURSOR_HAND));
  // The whole closed field is drawn here; the toolkit's own drawing (the desktop's look) never runs.
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  repaint_on_focus(this);
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
    hovered_ = true;
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
    hovered_ = false;
    Refresh();
    e.Skip();
  });
  // The open list is made when first shown: it takes the field's colour then.
  Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent& e) {
    if (wxComboPopup* popup = GetPopupControl())
      if (wxWindow* list = popup->GetControl()) {
        list->SetBackgroundColour(wx_colour(colour::FIELD));
        list->SetForegroundColour(wx_colour(colour::TEXT));
      }
    e.Skip();
  });
  InvalidateBestSize();
  SetInitialSize();
}

wxSize ChoiceBox::DoGetBestSize() const {
  wxCoord widest = 0;
  for (unsigned i = 0; i < GetCount(); ++i) widest = std::max(widest, OnMeasureItemWidth(i));
  return wxSize(widest + 4 * pad_ + 12, OnMeasureItem(0) + 2);
}

void ChoiceBox::paint() {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const bool focused = HasFocus();
  dc.SetPen(wxPen(wx_colour(focused ? colour::ACCENT : colour::LINE)));
  dc.SetBrush(wxBrush(wx_colour(colour::FIELD)));
  dc.DrawRectangle(0, 0, size.x, size.y);

  // The arrow: a small triangle pointing down, in the room at the right.
  const int arrow = std::max(3, size.y / 7);
  const int cx = size.x - 2 * pad_ - arrow, cy = size.y / 2;
  const wxPoint triangle[] = {{cx - arrow, cy - arrow / 2}, {cx + arrow, cy - arrow / 2}, {cx, cy + (arrow + 1) / 2}};
  const wxColour arrow_colour = wx_colour(hovered_ ? colour::ACCENT : colour::TEXT);
  dc.SetPen(wxPen(arrow_colour));
  dc.SetBrush(wxBrush(arrow_colour));
  dc.DrawPolygon(3, triangle);

  // The chosen entry, drawn as in the list, clipped before the arrow.
  dc.SetClippingRegion(1, 1, std::max(0, cx - arrow - pad_ - 1), std::max(0, size.y - 2));
  OnDrawItem(dc, wxRect(0, 0, size.x, size.y), GetSelection(), wxODCB_PAINTING_CONTROL);
}

void ChoiceBox::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int) const {
  if (item == wxNOT_FOUND) return;
  dc.SetFont(GetFont());
  dc.SetTextForeground(wx_colour(colour::TEXT));
  const wxString text = GetString(static_cast<unsigned>(item));
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(text, &w, &h);
  dc.DrawText(text, rect.x + pad_ + 2, rect.y + (rect.height - h) / 2);
}

void ChoiceBox::OnDrawBackground(wxDC& dc, const wxRect& rect, int, int flags) const {
  const bool marked = (flags & wxODCB_PAINTING_SELECTED) && !(flags & wxODCB_PAINTING_CONTROL);
  const wxColour fill = wx_colour(marked ? colour::ACCENT_DARK : colour::FIELD);
  dc.SetPen(wxPen(fill));
  dc.SetBrush(wxBrush(fill));
  dc.DrawRectangle(rect);
}

wxCoord ChoiceBox::OnMeasureItem(size_t) const {
  wxCoord width = 0, height = 0;
  GetTextExtent("Mg", &width, &height);
  return height + 2 * pad_;
}

wxCoord ChoiceBox::OnMeasureItemWidth(size_t item) const {
  wxCoord width = 0, height = 0;
  GetTextExtent(GetString(static_cast<unsigned>(item)), &width, &height);
  return width + 2 * pad_ + 4;
}

}  // namespace trvs::classic
