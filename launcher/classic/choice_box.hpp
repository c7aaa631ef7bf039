#pragma once
// The window's combo box: read-only and drawn in the window's palette on every system, where the
// system's own combo box keeps the desktop's light look. The closed field is FIELD with its text
// in TEXT and an arrow in TEXT (ACCENT under the pointer), a border in ACCENT while it has the
// focus; the open list is FIELD with TEXT, the entry under the pointer or keys TEXT on
// ACCENT_DARK. The arrow keys choose the entry before or after, as in the system's own.
#include <string>
#include <vector>

#include <wx/odcombo.h>

namespace trvs::classic {

class ChoiceBox : public wxOwnerDrawnComboBox {
 public:
  // The entries `labels`, in `font`, with `pad` pixels of room round the text.
  ChoiceBox(wxWindow* parent, const std::vector<std::string>& labels, const wxFont& font, int pad);
  // The chosen entry's text (the entry list's, not a text field's selected characters).
  wxString GetStringSelection() const override { return wxItemContainerImmutable::GetStringSelection(); }

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;
  wxCoord OnMeasureItemWidth(size_t item) const override;
  // As tall as its text with the room round it (not the desktop's taller field), as wide as the
  // longest entry with the arrow's room.
  wxSize DoGetBestSize() const override;

 private:
  void paint();
  int pad_;
  bool hovered_ = false;
};

}  // namespace trvs::classic
