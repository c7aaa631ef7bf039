// The control kit every page is made of, and the flat label behind buttons, tabs and fields.
#include "classic/kit.hpp"
#include "classic/check_box.hpp"
#include "classic/choice_box.hpp"

#include <algorithm>
#include <exception>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "classic/launcher.hpp"
#include "classic/rules.hpp"
#include "core/catalogue.hpp"
#include "support/text.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

// ---- look helpers ----

wxColour wx_colour(std::string_view hex) { return wxColour(wxString::FromUTF8(hex.data(), hex.size())); }

// The size is in points, which the toolkit scales itself, so callers do not pass it through px as
// they do with pixel sizes.
wxFont ui_font(int points, bool bold, std::string_view family) {
  wxFontInfo info(points);
  info.FaceName(wxString::FromUTF8(family.data(), family.size()));
  if (bold) info.Bold();
  return wxFont(info);
}

wxStaticText* styled_text(wxWindow* parent, const std::string& text, std::string_view colour, int points, bool bold,
                          long style) {
  auto* label = new wxStaticText(parent, wxID_ANY, wx::text(text), wxDefaultPosition, wxDefaultSize, style);
  label->SetFont(ui_font(points, bold));
  label->SetForegroundColour(wx_colour(colour));
  return label;
}

// The width is fixed at `chars` average characters, measured after the font is set. Without
// automatic resizing a later SetLabel keeps that width, so widgets beside a changing number stay
// where they are.
wxStaticText* value_label(wxWindow* parent, int chars) {
  wxStaticText* label = styled_text(parent, "", colour::MUTED, 9, false, wxST_NO_AUTORESIZE);
  label->SetMinSize(wxSize(label->GetCharWidth() * chars, -1));
  return label;
}

CheckBox* themed_check_box(wxWindow* parent, const std::string& caption, bool on) {
  return new CheckBox(parent, wx::text(caption), on, ui_font(10), 3);
}

wxPanel* framed_field(wxWindow* parent, int inset, const std::function<wxWindow*(wxWindow* field)>& make, bool ring) {
  auto* frame = new wxPanel(parent, wxID_ANY);
  frame->SetBackgroundColour(wx_colour(colour::LINE));
  auto* field = new wxPanel(frame, wxID_ANY);
  field->SetBackgroundColour(wx_colour(colour::FIELD));
  wxWindow* control = make(field);
  auto* inner = new wxBoxSizer(wxVERTICAL);
  inner->Add(control, 1, wxEXPAND | wxALL, inset);
  field->SetSizer(inner);
  auto* edge = new wxBoxSizer(wxVERTICAL);
  edge->Add(field, 1, wxEXPAND | wxALL, 1);
  frame->SetSizer(edge);
  if (ring) {
    auto focused = [frame](bool on) {
      return [frame, on](wxFocusEvent& e) {
        frame->SetBackgroundColour(wx_colour(on ? colour::ACCENT : colour::LINE));
        frame->Refresh();
        e.Skip();
      };
    };
    control->Bind(wxEVT_SET_FOCUS, focused(true));
    control->Bind(wxEVT_KILL_FOCUS, focused(false));
  }
  return frame;
}

void repaint_on_focus(wxWindow* window) {
  auto changed = [window](wxFocusEvent& e) {
    window->Refresh();
    e.Skip();
  };
  window->Bind(wxEVT_SET_FOCUS, changed);
  window->Bind(wxEVT_KILL_FOCUS, changed);
}

// ---- FlatLabel ----

FlatLabel::FlatLabel(wxWindow* parent, const wxString& text, const wxFont& font, int pad_x, int pad_y)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      text_(text),
      pad_x_(pad_x),
      pad_y_(pad_y) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetFont(font);
  fill_ = parent->GetBackgroundColour();
  text_colour_ = parent->GetForegroundColour();
  SetInitialSize(DoGetBestSize());
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  // The command may rebuild the window and so destroy this label: it runs once the event is
  // over, from the application's queue.
  auto press = [this] {
    if (on_press && wxTheApp) wxTheApp->CallAfter([command = on_press] { command(); });
  };
  Bind(wxEVT_LEFT_DOWN, [press](wxMouseEvent&) { press(); });
  Bind(wxEVT_KEY_DOWN, [this, press](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if (!on_press || e.HasAnyModifiers() || (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_SPACE)) {
      e.Skip();
      return;
    }
    press();
  });
  repaint_on_focus(this);
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
    if (on_hover) on_hover(true);
    e.Skip();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
    if (on_hover) on_hover(false);
    e.Skip();
  });
}

// An empty command turns the label back into plain text: presses do nothing and it no longer takes
// the focus.
void FlatLabel::set_press(std::function<void()> command) {
  on_press = std::move(command);
  // The system lets a window take the focus only when it was made able to.
  SetCanFocus(static_cast<bool>(on_press));
}

// An unchanged text returns early and costs no layout. A new one changes the label's best size, so
// the parent has to place its children again.
void FlatLabel::set_text(const wxString& text) {
  if (text == text_) return;
  text_ = text;
  SetInitialSize(DoGetBestSize());
  if (GetParent()) GetParent()->Layout();
  Refresh();
}

void FlatLabel::set_fill(const wxColour& fill) {
  fill_ = fill;
  Refresh();
}

void FlatLabel::set_text_colour(const wxColour& colour) {
  text_colour_ = colour;
  Refresh();
}

void FlatLabel::set_border(const wxColour& colour) {
  border_ = colour;
  Refresh();
}

void FlatLabel::set_left(bool left) {
  left_ = left;
  Refresh();
}

// A text of 50 by 16 pixels with padding 10 and 7 gives 70 by 30. An empty text is measured as
// "Ag" for its height only, giving 20 by 30 if that height is also 16, so the label does not
// collapse while it has nothing to show.
wxSize FlatLabel::DoGetBestSize() const {
  wxCoord w = 0, h = 0;
  GetTextExtent(text_.empty() ? wxString("Ag") : text_, &w, &h);
  if (text_.empty()) w = 0;
  return wxSize(w + 2 * pad_x_, h + 2 * pad_y_);
}

void FlatLabel::paint() {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(border_.IsOk() ? wxPen(border_) : *wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(fill_));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(GetFont());
  dc.SetTextForeground(text_colour_);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(text_, &w, &h);
  // Centred text can start left of the label: 140 pixels of text in a width of 100 gives -20 and
  // is cut at both ends. Left-aligned text starts at the padding and is cut only on the right.
  const int x = left_ ? pad_x_ : (size.x - w) / 2;
  // Text is kept off the one-pixel border. The lower bound of 0 matters for a label less than two
  // pixels wide or high.
  dc.SetClippingRegion(1, 1, std::max(0, size.x - 2), std::max(0, size.y - 2));
  dc.DrawText(text_, x, (size.y - h) / 2);
  // The ring is drawn last, and the clipping for the text is lifted first, because the ring also
  // covers the border's pixels.
  if (HasFocus()) {
    // Two pixels inside the edge, over the border.
    dc.DestroyClippingRegion();
    // The ring's colour is worked out from the fill, which focus_ring takes as "#RRGGBB" text.
    const std::string fill = fill_.GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
    dc.SetPen(wxPen(wx_colour(focus_ring(fill)), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, std::max(0, size.x - 2), std::max(0, size.y - 2));
  }
}

// ---- the kit ----

wxStaticText* Launcher::heading(wxWindow* parent, wxSizer* sizer, const std::string& text, int above, int below) {
  // `above` and `below` are unscaled and go through px here. A zero adds no spacer at all.
  wxStaticText* label = styled_text(parent, upper_text(text), colour::ACCENT, 9, true);
  if (above) sizer->AddSpacer(px(above));
  sizer->Add(label, 0, wxALIGN_LEFT);
  if (below) sizer->AddSpacer(px(below));
  return label;
}

// The label is made empty and wrap_text puts the text in. It is returned so that a caller can fill
// it again later, as the game tab does with the cache size.
wxStaticText* Launcher::note(wxWindow* parent, wxSizer* sizer, const std::string& text, std::string_view colour,
                             int wrap) {
  wxStaticText* label = styled_text(parent, "", colour, 9);
  wrap_text(label, text, wrap);
  sizer->AddSpacer(px(2));
  sizer->Add(label, 0, wxALIGN_LEFT);
  return label;
}

FlatLabel* Launcher::button(wxWindow* parent, const std::string& text, std::function<void()> command, bool primary) {
  auto* label = new FlatLabel(parent, wx::text(text), ui_font(9, primary), px(12), px(6));
  label->set_fill(wx_colour(primary ? colour::ACCENT : colour::FIELD));
  label->set_text_colour(wx_colour(primary ? colour::BG : colour::TEXT));
  label->set_border(wx_colour(colour::LINE));
  label->SetCursor(wxCursor(wxCURSOR_HAND));
  label->set_press(std::move(command));
  // The label holds this function itself, so the captured pointer lasts as long as the function
  // does. Leaving always goes back to the LINE border.
  label->on_hover = [label](bool inside) { label->set_border(wx_colour(inside ? colour::ACCENT : colour::LINE)); };
  return label;
}

// The caption gets a fixed column of 26 average characters, so the controls of successive rows
// start at the same place. The line is already in the sizer when it is returned; the caller adds
// its control to it.
wxBoxSizer* Launcher::row(wxWindow* parent, wxSizer* sizer, const std::string& caption) {
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* label = styled_text(parent, caption, colour::TEXT, 10);
  label->SetMinSize(wxSize(label->GetCharWidth() * 26, -1));
  line->Add(label, 0, wxALIGN_CENTER_VERTICAL);
  sizer->AddSpacer(px(5));
  sizer->Add(line, 0, wxEXPAND);
  sizer->AddSpacer(px(5));
  return line;
}

ChoiceBox* Launcher::choice(wxWindow* parent, wxSizer* sizer, const std::string& caption,
                           const std::vector<std::string>& values, const std::vector<std::string>& labels,
                           const std::string& current, std::function<void(const std::string&)> changed,
                           const std::string& help) {
  wxBoxSizer* line = row(parent, sizer, caption);
  auto* box = new ChoiceBox(parent, labels, ui_font(10), px(4));
  std::size_t longest = 0;
  for (const auto& label : labels) longest = std::max(longest, decode_utf8(label).size());
  // As wide as the longest label and two characters more, at least 26 characters; the arrow
  // takes the room of about three more.
  const std::size_t chars = std::max<std::size_t>(longest + 2, 26);
  box->SetMinSize(wxSize(box->GetCharWidth() * static_cast<int>(chars + 3), -1));
  // A stored value that is not among the values shows the first entry; nothing is written
  // until the player chooses.
  if (!labels.empty()) box->SetSelection(static_cast<int>(choice_entry(values, current).index));
  box->Bind(wxEVT_COMBOBOX, [box, values, changed](wxCommandEvent&) {
    const int at = box->GetSelection();
    if (at >= 0 && static_cast<std::size_t>(at) < values.size() && changed) changed(values[static_cast<std::size_t>(at)]);
  });
  line->Add(box, 0, wxALIGN_CENTER_VERTICAL);
  if (!help.empty()) {
    if (help_goes_under(help)) {
      note(parent, sizer, "      " + help);
    } else {
      wxStaticText* beside = styled_text(parent, "", colour::MUTED, 9);
      wrap_text(beside, help, 360);
      line->AddSpacer(px(12));
      line->Add(beside, 0, wxALIGN_CENTER_VERTICAL);
    }
  }
  return box;
}

namespace {

CheckBox* graphics_box(Launcher& launcher, wxWindow* parent, const std::string& caption, const std::string& key) {
  const auto it = launcher.graphics.find(key);
  auto* box = themed_check_box(parent, caption, it != launcher.graphics.end() && it->is_string() && it->get<std::string>() == "1");
  box->Bind(wxEVT_CHECKBOX, [&launcher, box, key](wxCommandEvent&) {
    launcher.set_graphic(key, box->GetValue() ? "1" : "0");
  });
  return box;
}

}  // namespace

void Launcher::check(wxWindow* parent, wxSizer* sizer, const std::string& caption, const std::string& key,
                     const std::string& help) {
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(graphics_box(*this, parent, caption, key), 0, wxALIGN_CENTER_VERTICAL);
  if (!help.empty()) {
    // One line where the page is wide enough; wrapped at its edge where it is not.
    wxStaticText* beside = styled_text(parent, "", colour::MUTED, 9);
    wrap_text(beside, help);
    line->AddSpacer(px(10));
    line->Add(beside, 0, wxALIGN_CENTER_VERTICAL);
  }
  sizer->AddSpacer(px(4));
  sizer->Add(line, 0, wxEXPAND);
  sizer->AddSpacer(px(4));
}

// The line belongs to the caller, who also adds the space above and below it. The gap of 22
// follows every box, the last one included.
void Launcher::inline_check(wxWindow* parent, wxBoxSizer* line, const std::string& caption, const std::string& key) {
  line->Add(graphics_box(*this, parent, caption, key), 0, wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(px(22));
}

// The common way for combo and check boxes to store a graphics value. The value is kept as text
// and saved at once, even when it has not changed.
void Launcher::set_graphic(const std::string& key, const std::string& value) {
  graphics[key] = value;
  save_settings();
}

}  // namespace trvs::classic
