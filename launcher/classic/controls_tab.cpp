// The controls tab: the button grid with the key capture, and the mouse, controller and prompt
// options.
#include "classic/controls_tab.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#ifdef __WXGTK__
#include <gdk/gdk.h>
#endif

#include "classic/graphics_tab.hpp"
#include "classic/choice_box.hpp"
#include "classic/slider.hpp"
#include "classic/check_box.hpp"
#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "classic/rules.hpp"
#include "core/catalogue.hpp"
#include "core/controls.hpp"
#include "core/options.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

// ---- the capture's rules ----

std::optional<std::string> keypad_key(int virtual_key) {
  if (virtual_key < 96 || virtual_key > 105) return std::nullopt;
  return "Keypad " + std::to_string(virtual_key - 96);
}

std::optional<std::string> captured_key(std::string_view keysym, int virtual_key) {
  if (auto keypad = keypad_key(virtual_key)) return keypad;
  return sdl_key_name(keysym);
}

std::optional<std::string> mouse_key(int button) {
  if (button < 1 || button > static_cast<int>(TK_MOUSE.size())) return std::nullopt;
  return std::string(TK_MOUSE[static_cast<std::size_t>(button - 1)]);
}

std::string wheel_key(int delta) { return delta > 0 ? "Wheel Up" : "Wheel Down"; }

namespace {

// ---- what the toolkit reports ----

#ifndef __WXGTK__
// The X11 key symbol name of a key where the toolkit gives no key symbols (Windows): from the
// toolkit's key code, the right-hand modifiers told apart by the raw key flags.
std::string keysym_of_code(const wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  if (code >= 'A' && code <= 'Z') return std::string(1, static_cast<char>(code - 'A' + 'a'));
  if (code >= '0' && code <= '9') return std::string(1, static_cast<char>(code));
  if (code >= WXK_F1 && code <= WXK_F12) return "F" + std::to_string(code - WXK_F1 + 1);
  if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return "KP_" + std::to_string(code - WXK_NUMPAD0);
  bool right = false;
#ifdef __WXMSW__
  // The right Shift has its own scan code; the right Ctrl and Alt carry the extended-key bit.
  const wxUint32 flags = event.GetRawKeyFlags();
  right = code == WXK_SHIFT ? ((flags >> 16) & 0xFF) == 0x36 : ((flags >> 24) & 1) != 0;
#endif
  if (code == WXK_SHIFT) return right ? "Shift_R" : "Shift_L";
  if (code == WXK_CONTROL) return right ? "Control_R" : "Control_L";
  if (code == WXK_ALT) return right ? "Alt_R" : "Alt_L";
  static constexpr std::pair<int, const char*> NAMES[] = {
      {WXK_SPACE, "space"},
      {WXK_RETURN, "Return"},
      {WXK_TAB, "Tab"},
      {WXK_BACK, "BackSpace"},
      {WXK_CAPITAL, "Caps_Lock"},
      {WXK_ESCAPE, "Escape"},
      {WXK_HOME, "Home"},
      {WXK_END, "End"},
      {WXK_PAGEUP, "Prior"},
      {WXK_PAGEDOWN, "Next"},
      {WXK_UP, "Up"},
      {WXK_DOWN, "Down"},
      {WXK_LEFT, "Left"},
      {WXK_RIGHT, "Right"},
      {WXK_INSERT, "Insert"},
      {WXK_DELETE, "Delete"},
      {WXK_NUMPAD_ENTER, "KP_Enter"},
      {WXK_NUMPAD_ADD, "KP_Add"},
      {WXK_NUMPAD_SUBTRACT, "KP_Subtract"},
      {WXK_NUMPAD_MULTIPLY, "KP_Multiply"},
      {WXK_NUMPAD_DIVIDE, "KP_Divide"},
      {WXK_NUMPAD_DECIMAL, "KP_Decimal"},
      {WXK_NUMPAD_DELETE, "KP_Delete"},
      {WXK_NUMPAD_INSERT, "KP_Insert"},
      {WXK_NUMPAD_END, "KP_End"},
      {WXK_NUMPAD_DOWN, "KP_Down"},
      {WXK_NUMPAD_PAGEDOWN, "KP_Next"},
      {WXK_NUMPAD_LEFT, "KP_Left"},
      {WXK_NUMPAD_BEGIN, "KP_Begin"},
      {WXK_NUMPAD_RIGHT, "KP_Right"},
      {WXK_NUMPAD_HOME, "KP_Home"},
      {WXK_NUMPAD_UP, "KP_Up"},
      {WXK_NUMPAD_PAGEUP, "KP_Prior"},
      {',', "comma"},
      {'.', "period"},
      {'/', "slash"},
      {';', "semicolon"},
      {'\'', "apostrophe"},
      {'[', "bracketleft"},
      {']', "bracketright"},
      {'-', "minus"},
      {'=', "equal"},
      {'`', "grave"},
      {'\\', "backslash"},
  };
  for (const auto& [known, name] : NAMES)
    if (known == code) return name;
  return "";
}
#endif

// The key symbol name of a key press: GDK's name of the raw key code on GTK.
std::string keysym_of(const wxKeyEvent& event) {
#ifdef __WXGTK__
  const gchar* name = gdk_keyval_name(event.GetRawKeyCode());
  return name ? name : "";
#else
  return keysym_of_code(event);
#endif
}

// On Windows the raw key code is the virtual-key code.
int virtual_key_of(const wxKeyEvent& event) {
#ifdef __WXMSW__
  return static_cast<int>(event.GetRawKeyCode());
#else
  (void)event;
  return 0;
#endif
}

// The mouse button (1 to 5) a button-press event is for; 0 for any other event.
int pressed_button(wxEventType type) {
  if (type == wxEVT_LEFT_DOWN) return 1;
  if (type == wxEVT_MIDDLE_DOWN) return 2;
  if (type == wxEVT_RIGHT_DOWN) return 3;
  if (type == wxEVT_AUX1_DOWN) return 4;
  if (type == wxEVT_AUX2_DOWN) return 5;
  return 0;
}

bool double_click(wxEventType type) {
  return type == wxEVT_LEFT_DCLICK || type == wxEVT_MIDDLE_DCLICK || type == wxEVT_RIGHT_DCLICK ||
         type == wxEVT_AUX1_DCLICK || type == wxEVT_AUX2_DCLICK;
}

// Sees every event of the application while a capture runs and takes those meant for it: key
// presses anywhere in the window, and, once the mouse is armed, mouse-button presses and the
// wheel. A taken event goes no further, so the control under the pointer or with the focus does
// nothing with it: while "Press a key…" shows, the next input is the key and only that (a press
// on a tab, on "Defaults" or on the play button would otherwise also switch, reset or start).
class CaptureFilter : public wxEventFilter {
 public:
  CaptureFilter(ControlsTab& tab, const Launcher& launcher) : tab_(tab), launcher_(launcher) {}

  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    const bool is_key = type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN;
    // Most events are none of these: they pass at once.
    if (!is_key && !(tab_.controls.mouse && (type == wxEVT_MOUSEWHEEL || pressed_button(type) || double_click(type))))
      return Event_Skip;
    if (!tab_.capturing || launcher_.closed()) return Event_Skip;
    auto* target = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!target || wxGetTopLevelParent(target) != launcher_.window) return Event_Skip;
    if (is_key) {
      const auto& key = static_cast<const wxKeyEvent&>(event);
      tab_.key_pressed(keysym_of(key), virtual_key_of(key));
      return Event_Processed;
    }
    if (type == wxEVT_MOUSEWHEEL) {
      const auto& wheel = static_cast<const wxMouseEvent&>(event);
      if (wheel.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return Event_Skip;
      tab_.assign_key(wheel_key(wheel.GetWheelRotation()));
      return Event_Processed;
    }
    if (const int button = pressed_button(type)) {
      tab_.assign_key(mouse_key(button));
      return Event_Processed;
    }
    return double_click(type) ? Event_Processed : Event_Skip;
  }

 private:
  ControlsTab& tab_;
  const Launcher& launcher_;
};

// ---- the page's pieces ----

// A key cell shows its button's key, or, while its button is captured, the invitation to press
// one in ACCENT. It is 12 characters wide, and never narrower than the invitation, so the grid
// does not move when a capture starts.
void show_cell(FlatLabel* cell, const std::string& text, bool waiting) {
  cell->set_text(wx::text(text));
  cell->set_text_colour(wx_colour(waiting ? colour::ACCENT : colour::TEXT));
  cell->set_border(wx_colour(waiting ? colour::ACCENT : colour::LINE));
  wxCoord invite = 0, high = 0;
  cell->GetTextExtent(wx::text(tr("press_key")), &invite, &high);
  const int width = std::max(cell->GetCharWidth() * 12, invite + cell->GetCharWidth());
  cell->SetMinSize(wxSize(std::max(width, cell->GetBestSize().x), cell->GetBestSize().y));
  if (cell->GetParent()) cell->GetParent()->Layout();
}

// A slider of `length` with a handle `thickness` thick and `side` on both sides, followed by its
// value, added to `line`.
// `moved` takes each movement (and may move the slider) and returns the text to show.
Slider* slider_line(wxWindow* parent, wxBoxSizer* line, int start, int low, int high, int length, int side,
                    int thickness, int chars, std::function<wxString(Slider&)> moved, const std::function<wxString(int)>& shown,
                      const Option* stepped = nullptr) {
  auto* slider = new Slider(parent, start, low, high, length, thickness);
  // The arrow keys move an option's slider by its step; any move lands on a step.
  if (stepped) slider->SetLineSize(static_cast<int>(stepped->range.step));
  wxStaticText* value = value_label(parent, chars);
  value->SetLabel(shown(start));
  slider->Bind(wxEVT_SLIDER, [slider, value, moved, stepped](wxCommandEvent&) {
    if (stepped) slider->SetValue(slider_position(*stepped, slider->GetValue()));
    value->SetLabel(moved(*slider));
  });
  line->AddSpacer(side);
  line->Add(slider, 0, wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(side);
  line->Add(value, 0, wxALIGN_CENTER_VERTICAL);
  return slider;
}

bool flag_of(const Settings& settings, const char* key) {
  return truthy(settings.value(key, LAUNCHER_DEFAULTS().at(key)));
}

// Two check boxes side by side, `gap` apart (`between` may add controls between them); either
// one stores both flags and saves.
void flag_pair(Settings& settings, wxWindow* parent, wxBoxSizer* line, std::array<const char*, 2> keys, int gap,
               std::function<void()> save, const std::function<void(wxBoxSizer*)>& between = {}) {
  std::array<CheckBox*, 2> boxes{};
  for (std::size_t i = 0; i < 2; ++i) boxes[i] = themed_check_box(parent, tr(keys[i]), flag_of(settings, keys[i]));
  for (CheckBox* box : boxes)
    box->Bind(wxEVT_CHECKBOX, [&settings, boxes, keys, save](wxCommandEvent&) {
      for (std::size_t i = 0; i < 2; ++i) settings[keys[i]] = boxes[i]->GetValue();
      save();
    });
  line->Add(boxes[0], 0, wxALIGN_CENTER_VERTICAL);
  if (between) between(line);
  line->AddSpacer(gap);
  line->Add(boxes[1], 0, wxALIGN_CENTER_VERTICAL);
}

// A control of the grid: `left` after its neighbour, px(1) above and below.
void grid_cell(wxFlexGridSizer* table, wxWindow* control, int left, int around) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(control, 0, wxTOP | wxBOTTOM, around);
  table->Add(box, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, left);
}

// Whether a stored value already is this number.
bool stored_as(const Settings& settings, const char* key, double value) {
  const auto number = number_of(settings.value(key, Settings()));
  return number && *number == value;
}

// Stores a number and saves, unless the setting already holds that number.
void store_number(Settings& settings, const char* key, const Settings& value, const std::function<void()>& save) {
  if (stored_as(settings, key, value.get<double>())) return;
  settings[key] = value;
  save();
}

// A whole number of the registry's texts (a default, a range's end).
int whole(double value) { return static_cast<int>(std::lround(value)); }
int whole(std::string_view text) { return whole(std::stod(std::string(text))); }

// The stored vibration when it is all digits (and fits a slider), else the default.
int vibration_start(const Settings& graphics) {
  const int fallback = whole(option("vibration").fallback);
  const auto it = graphics.find("vibration");
  if (it == graphics.end() || !it->is_string()) return fallback;
  const std::string& text = it->get_ref<const std::string&>();
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits && error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

wxString percent(int value) { return wxString::Format("%d%%", value); }


}  // namespace

// ---- ControlsPage ----

ControlsPage::ControlsPage() = default;

ControlsPage::~ControlsPage() {
  uninstall();
  if (timer) timer->Stop();
}

void ControlsPage::uninstall() {
  if (installed && filter) wxEvtHandler::RemoveFilter(filter.get());
  installed = false;
  mouse = false;
}

// ---- the page ----

void ControlsTab::draw(wxWindow* parent, wxSizer* sizer) {
  l.note(parent, sizer, tr("controls_help"), colour::MUTED, 880);

  // The grid's lines, made in the order of the buttons (the order of the keyboard focus).
  struct Line {
    wxWindow* label;
    FlatLabel* cell;
    wxWindow* controller;
    bool trigger;
  };
  std::vector<Line> lines;
  for (const Button& b : BUTTONS) {
    const std::string name(b.name);
    wxStaticText* label = styled_text(parent, std::string(b.label), colour::TEXT, 9);
    label->SetMinSize(wxSize(label->GetCharWidth() * 10, -1));

    auto* cell = new FlatLabel(parent, "", ui_font(9), l.px(4), l.px(2));
    cell->set_fill(wx_colour(colour::FIELD));
    cell->SetCursor(wxCursor(wxCURSOR_HAND));
    cell->set_press([this, name] { capture_key(name); });
    const bool waiting = capturing == name;
    show_cell(cell, waiting ? tr("press_key") : current_key(l.settings, name), waiting);
    key_labels[name] = cell;

    if (const auto fixed = fixed_pad(name)) {
      lines.push_back({label, cell, styled_text(parent, std::string(*fixed), colour::MUTED, 9), true});
      continue;
    }
    std::vector<std::string> pad_labels;
    for (const PadButton& p : PAD_BUTTONS) pad_labels.emplace_back(p.label);
    auto* pad = new ChoiceBox(parent, pad_labels, ui_font(9), l.px(3));
    // The arrow takes the room of about three characters more.
    pad->SetMinSize(wxSize(pad->GetCharWidth() * (14 + 3), -1));
    // A stored value that is not in the table shows "—" and stays stored until the player
    // chooses.
    const std::string current = current_pad(l.settings, name);
    const auto at = std::find_if(PAD_BUTTONS.begin(), PAD_BUTTONS.end(),
                                 [&](const PadButton& p) { return p.value == current; });
    pad->SetSelection(at == PAD_BUTTONS.end() ? 0 : static_cast<int>(at - PAD_BUTTONS.begin()));
    pad->Bind(wxEVT_COMBOBOX, [this, pad, name](wxCommandEvent&) {
      const int chosen = pad->GetSelection();
      if (chosen >= 0 && static_cast<std::size_t>(chosen) < PAD_BUTTONS.size())
        set_pad(name, std::string(PAD_BUTTONS[static_cast<std::size_t>(chosen)].value));
    });
    lines.push_back({label, cell, pad, false});
  }

  // Two groups side by side in one table, so that their lines stay level: the first half of
  // the buttons (rounded up) on the left, the rest on the right.
  auto* grid = new wxFlexGridSizer(6, 0, 0);
  const std::size_t rows = (lines.size() + 1) / 2;
  for (int group = 0; group < 2; ++group)
    for (const std::string& title : {std::string("PS4"), upper_text(tr("keyboard")), upper_text(tr("controller"))}) {
      const int gap = title == "PS4" ? (group == 0 ? 0 : l.px(36)) : l.px(6);
      grid->Add(styled_text(parent, title, colour::ACCENT, 8, true), 0, wxLEFT | wxALIGN_CENTER_VERTICAL, gap);
    }
  for (std::size_t row = 0; row < rows; ++row)
    for (std::size_t at : {row, rows + row}) {
      const int first = at < rows ? 0 : l.px(36);
      if (at >= lines.size()) {
        for (int column = 0; column < 3; ++column) grid->AddSpacer(0);
        continue;
      }
      const Line& line = lines[at];
      grid->Add(line.label, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, first);
      grid_cell(grid, line.cell, l.px(6), l.px(1));
      if (line.trigger)
        grid->Add(line.controller, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, l.px(10));
      else
        grid_cell(grid, line.controller, l.px(6), l.px(1));
    }
  sizer->AddSpacer(l.px(8));
  sizer->Add(grid, 0);

  sizer->AddSpacer(l.px(10));
  mouse_section(parent, sizer);
  sizer->AddSpacer(l.px(8));
  mouse_turn_section(parent, sizer);
  l.note(parent, sizer, tr("mouse_look_help"), colour::MUTED, 820);

  option_choice(l, parent, sizer, "prompt_style", [this](const std::string& value) { prompt_style_changed(value); });

  // The vibration, with the controls' reset at the right end of its line.
  auto* vibration = new wxBoxSizer(wxHORIZONTAL);
  vibration->Add(styled_text(parent, tr("vibration"), colour::TEXT, 10), 0, wxALIGN_CENTER_VERTICAL);
  const int shaking = vibration_start(l.graphics);
  const Range& shakes = option("vibration").range;
  slider_line(parent, vibration, shaking, whole(shakes.min), std::max(whole(shakes.max), shaking), l.px(200), l.px(10), l.px(14), 5,
              [this](Slider& moved) {
                const int value = moved.GetValue();
                const std::string text = std::to_string(value);
                const auto it = l.graphics.find("vibration");
                if (it == l.graphics.end() || !it->is_string() || it->get<std::string>() != text)
                  l.set_graphic("vibration", text);
                return percent(value);
              },
              percent, &option("vibration"));
  vibration->AddStretchSpacer(1);
  vibration->Add(l.button(parent, tr("reset_defaults"), [this] { reset_controls(); }), 0, wxALIGN_CENTER_VERTICAL);
  sizer->AddSpacer(l.px(8));
  sizer->Add(vibration, 0, wxEXPAND);

  l.note(parent, sizer, tr("controller_help"), colour::MUTED, 820);
  sizer->AddSpacer(l.px(8));
  pad_extra_section(parent, sizer);
  l.note(parent, sizer, tr("pad_extra_help"), colour::MUTED, 820);
  sizer->AddSpacer(l.px(8));
  quick_menu_section(parent, sizer);
  l.note(parent, sizer, tr("quick_menu_help"), colour::MUTED, 820);
}

void ControlsTab::mouse_section(wxWindow* parent, wxSizer* sizer) {
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  // The sensitivity in tenths: the slider is whole-numbered, 2 to 40 for 0.2 to 4.0.
  const Option& sens = option("mouse_sens");
  const int low = whole(sens.range.min * 10.0), high = whole(sens.range.max * 10.0);
  const auto stored = number_of(l.settings.value("mouse_sens", Settings()));
  const double start = stored && std::isfinite(*stored) ? *stored : std::stod(std::string(sens.fallback));
  const int tenths = std::clamp(whole(std::nearbyint(start * 10.0)), low, high);
  auto tenth = [](int value) { return wxString::Format("%.1f", value / 10.0); };
  flag_pair(l.settings, parent, line, {"mouse_look", "mouse_invert"}, l.px(18), [this] { l.save_settings(); },
            [&](wxBoxSizer* inner) {
    inner->AddSpacer(l.px(24));
    inner->Add(styled_text(parent, tr("mouse_sens"), colour::TEXT, 10), 0, wxALIGN_CENTER_VERTICAL);
    slider_line(parent, inner, tenths, low, high, l.px(160), l.px(8), l.px(14), 4,
                [this, tenth](Slider& moved) {
                  // Whole tenths already: the value is the position over ten.
                  const int value = moved.GetValue();
                  store_number(l.settings, "mouse_sens", value / 10.0, [this] { l.save_settings(); });
                  return tenth(value);
                },
                tenth);
  });
  sizer->Add(line, 0);
}

void ControlsTab::mouse_turn_section(wxWindow* parent, wxSizer* sizer) {
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(styled_text(parent, tr("mouse_turn"), colour::TEXT, 10), 0, wxALIGN_CENTER_VERTICAL);
  auto times = [](int value) { return wxString::Format("x%d", value); };
  const Range& boosts = option("mouse_turn_boost").range;
  slider_line(parent, line, turn_boost(l.settings.value("mouse_turn_boost", Settings())), whole(boosts.min),
              whole(boosts.max), l.px(160), l.px(8), l.px(14), 4,
              [this, times](Slider& moved) {
                const int boost = turn_boost(Settings(moved.GetValue()));
                moved.SetValue(boost);
                store_number(l.settings, "mouse_turn_boost", boost, [this] { l.save_settings(); });
                return times(boost);
              },
              times);
  sizer->Add(line, 0);
}

void ControlsTab::pad_extra_section(wxWindow* parent, wxSizer* sizer) {
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  // Each slider starts at the stored value held within its range, or at its default.
  for (auto [key, before] : {std::pair{"pad_dead_zone", 0}, {"pad_speaker", 24}}) {
    const Option& o = option(key);
    const int high = static_cast<int>(o.range.max);
    line->AddSpacer(l.px(before));
    line->Add(styled_text(parent, tr(o.label), colour::TEXT, 10), 0, wxALIGN_CENTER_VERTICAL);
    slider_line(parent, line, held_whole(o, l.settings.value(key, Settings())), 0, high, l.px(150), l.px(10), l.px(14), 5,
                [this, key](Slider& moved) {
                  store_number(l.settings, key, moved.GetValue(), [this] { l.save_settings(); });
                  return percent(moved.GetValue());
                },
                percent, &o);
  }
  sizer->Add(line, 0);
}

void ControlsTab::quick_menu_section(wxWindow* parent, wxSizer* sizer) {
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  flag_pair(l.settings, parent, line, {"quick_menu", "quick_menu_hint"}, l.px(24), [this] { l.save_settings(); });
  sizer->Add(line, 0);
}

void ControlsTab::prompt_style_changed(const std::string& value) {
  int style = 0;
  std::from_chars(value.data(), value.data() + value.size(), style);
  l.settings["prompt_style"] = style;
  l.save_settings();
}

// ---- the key capture ----

void ControlsTab::capture_key(const std::string& name) {
  if (capturing) cancel_capture();
  if (!l.window) return;
  capturing = name;
  if (auto it = key_labels.find(name); it != key_labels.end() && l.on_screen(it->second)) {
    show_cell(it->second, tr("press_key"), true);
    it->second->SetFocus();
  }
  l.window->Raise();
  if (!controls.filter) controls.filter = std::make_unique<CaptureFilter>(*this, l);
  if (!controls.installed) wxEvtHandler::AddFilter(controls.filter.get());
  controls.installed = true;
  controls.mouse = false;
  if (!controls.timer) {
    controls.timer = std::make_unique<wxTimer>();
    controls.timer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { bind_mouse_capture(); });
  }
  controls.timer->StartOnce(MOUSE_CAPTURE_DELAY_MS);
}

void ControlsTab::bind_mouse_capture() {
  // The capture may have ended before: nothing then.
  if (capturing && controls.installed) controls.mouse = true;
}

void ControlsTab::cancel_capture() {
  const std::optional<std::string> was = std::exchange(capturing, std::nullopt);
  controls.uninstall();
  if (controls.timer) controls.timer->Stop();
  if (!was) return;
  if (auto it = key_labels.find(*was); it != key_labels.end() && l.on_screen(it->second))
    show_cell(it->second, current_key(l.settings, *was), false);
  // A refusal said during this capture ends with it.
  if (l.status && l.status->GetLabel() == wx::text(web_tr("reserved_key"))) l.set_status("", colour::MUTED);
}

void ControlsTab::key_pressed(const std::string& keysym, int virtual_key) {
  if (!capturing) return;
  if (keysym == "Escape") return cancel_capture();
  assign_key(captured_key(keysym, virtual_key));
}

void ControlsTab::assign_key(const std::optional<std::string>& key) {
  if (!capturing) return;
  const KeyAssignment done = trvs::assign_key(l.settings, *capturing, key);
  if (!done.stored) {
    // A key the port cannot read or keeps for itself: the capture waits for another, and a
    // key that is taken says so.
    ++controls.bells;
    wxBell();
    if (key) l.set_status(web_tr("reserved_key"), colour::WARN);
    return;
  }
  // The buttons that gave up the key show the key they took in exchange.
  for (const std::string& name : done.changed)
    if (auto it = key_labels.find(name); name != *capturing && it != key_labels.end() && l.on_screen(it->second))
      show_cell(it->second, current_key(l.settings, name), false);
  l.save_settings();
  cancel_capture();
}

void ControlsTab::set_pad(const std::string& name, const std::string& value) {
  Settings& pads = l.settings["pad_map"];
  if (!pads.is_object()) pads = Settings::object();
  pads[name] = value;
  l.save_settings();
}

void ControlsTab::reset_controls() {
  l.reload_settings();  // every control ends at its default in the files as they are now
  default_controls(l.settings);
  l.save_settings();
  l.set_graphic("vibration", std::string(option("vibration").fallback));
  l.show_tab("controls");
}

}  // namespace trvs::classic
