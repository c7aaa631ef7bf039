// The classic window's controls tab on a private X display: the key capture driven by the events
// the toolkit delivers (key presses with their raw key codes, mouse presses, the wheel) through
// the window-wide capture, every option writing its own key of its own file, stored values
// outside a range, the reset, and how the page looks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "classic/controls_tab.hpp"
#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/controls.hpp"
#include "harness.hpp"
#include "support/files.hpp"

// GDK's key value of a key symbol name (the window reads keys back with gdk_keyval_name).
extern "C" unsigned int gdk_keyval_from_name(const char* name);

namespace trvs::classic::test_window {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using test::write_bytes;

// The window on the controls tab, with both files written once so that later changes show
// key by key.
class ControlsTab : public ClassicWindow {
 protected:
  void open_controls(const std::string& more = "") {
    for (const auto& entry : fs::directory_iterator(user_dir())) fs::remove_all(entry.path());
    settings(more);
    open_window();
    launcher->show_tab("controls");
    pump(50ms);
    save_launcher(launcher->settings);
    save_graphics(launcher->graphics);
  }

  FlatLabel* cell(const std::string& button) {
    auto it = launcher->controls_tab.key_labels.find(button);
    return it == launcher->controls_tab.key_labels.end() ? nullptr : it->second;
  }
  std::string cell_text(const std::string& button) { return cell(button)->text().utf8_string(); }

  // A mouse-button press (or release) on a control as the toolkit delivers it; a command it
  // starts runs from the queue, as after a real press. True when some handler took it.
  bool click(wxWindow* target, wxEventType type = wxEVT_LEFT_DOWN) {
    wxMouseEvent event(type);
    event.SetEventObject(target);
    const bool taken = target->GetEventHandler()->ProcessEvent(event);
    pump(0ms);
    return taken;
  }
  // A key press: the toolkit sends it first as a char hook to the control with the focus (here
  // `target`, any control of the window), with GDK's key value as the raw key code.
  bool key(const std::string& keysym, wxWindow* target = nullptr) {
    if (!target) target = launcher->window;
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_rawCode = gdk_keyval_from_name(keysym.c_str());
    event.SetEventObject(target);
    return target->GetEventHandler()->ProcessEvent(event);
  }
  bool wheel(int delta, wxWindow* target) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.SetEventObject(target);
    event.m_wheelRotation = delta;
    event.m_wheelDelta = 120;
    event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    return target->GetEventHandler()->ProcessEvent(event);
  }
  // Starts a capture with a press on the cell, and waits until the mouse is taken too.
  void capture(const std::string& button, bool with_mouse = false) {
    click(cell(button));
    ASSERT_EQ(launcher->controls_tab.capturing, button);
    if (with_mouse) {
      ASSERT_TRUE(pump_until([this] { return launcher->controls_tab.controls.mouse; }, 2s));
    }
  }

  Settings key_map() { return stored().launcher.value("key_map", Settings::object()); }

  // The slider that follows the caption `caption` on its line, and the value shown after it.
  Slider* slider(const std::string& caption) {
    for (Slider* s : widgets<Slider>(launcher->page)) {
      std::string last;
      for (wxSizerItem* item : s->GetContainingSizer()->GetChildren()) {
        if (item->GetWindow() == s) {
          if (last == caption) return s;
          break;
        }
        if (auto* text = dynamic_cast<wxStaticText*>(item->GetWindow())) last = shown(text);
      }
    }
    ADD_FAILURE() << "no slider after " << caption;
    return nullptr;
  }
  static std::string value_of(Slider* s) {
    bool after = false;
    for (wxSizerItem* item : s->GetContainingSizer()->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(item->GetWindow()); after && text) return shown(text);
      after = after || item->GetWindow() == s;
    }
    return "";
  }
  // The controller combo box on the line of a button: the page makes one for each button but
  // the triggers, in the order of the buttons.
  ChoiceBox* pad_box(const std::string& button) {
    const std::vector<ChoiceBox*> boxes = widgets<ChoiceBox>(launcher->page);
    std::size_t at = 0;
    for (const Button& b : BUTTONS) {
      if (b.name == button) return at < boxes.size() ? boxes[at] : nullptr;
      if (b.name != "l2" && b.name != "r2") ++at;
    }
    return nullptr;
  }
};

// ---- the capture ----

// One input during a capture: a key symbol, a mouse button (1 to 5), a wheel delta.
struct Key {
  const char* keysym;
};
struct Mouse {
  int button;
};
struct Wheel {
  int delta;
};
using Input = std::variant<Key, Mouse, Wheel>;

TEST_F(ControlsTab, TheCaptureTakesWhatThePlayerPressesAndRefusesWhatThePortCannotUse) {
  struct Case {
    const char* what;
    const char* button;
    std::vector<Input> inputs;
    std::map<std::string, std::string> stored;  // key_map entries written; none: nothing written
    bool waiting;                               // the capture still runs afterwards
    int bells;
    bool reserved = false;                      // the status line says the key is taken
  };
  const Case cases[] = {
      {"Escape cancels", "cross", {Key{"Escape"}}, {}, false, 0},
      {"F9 is the port's", "cross", {Key{"F9"}}, {}, true, 1, true},
      {"Insert and Delete are the port's", "cross", {Key{"Insert"}, Key{"Delete"}}, {}, true, 2, true},
      {"a key the port cannot read", "cross", {Key{"Print"}}, {}, true, 1},
      {"a refused key, then Escape", "cross", {Key{"F12"}, Key{"Escape"}}, {}, false, 1},
      {"W to cross swaps with move forward", "cross", {Key{"w"}}, {{"cross", "W"}, {"move_forward", "Space"}}, false, 0},
      {"a swipe takes move forward's key", "swipe_up", {Key{"W"}}, {{"swipe_up", "W"}, {"move_forward", ""}}, false, 0},
      {"keypad 5 with Num Lock", "r3", {Key{"KP_5"}}, {{"r3", "Keypad 5"}}, false, 0},
      {"keypad 5 without Num Lock", "r3", {Key{"KP_Begin"}}, {{"r3", "Keypad 5"}}, false, 0},
      {"Left Shift moves from L3", "cross", {Key{"Shift_L"}}, {{"cross", "Left Shift"}, {"l3", "Space"}}, false, 0},
      {"the wheel away from the player", "square", {Wheel{120}}, {{"square", "Wheel Up"}}, false, 0},
      {"the wheel toward the player", "square", {Wheel{-120}}, {{"square", "Wheel Down"}}, false, 0},
      {"the right button moves from L2", "cross", {Mouse{3}}, {{"cross", "Mouse Right"}, {"l2", "Space"}}, false, 0},
      {"the middle button", "circle", {Mouse{2}}, {{"circle", "Mouse Middle"}}, false, 0},
      {"mouse button 4", "circle", {Mouse{4}}, {{"circle", "Mouse 4"}}, false, 0},
      {"mouse button 5", "circle", {Mouse{5}}, {{"circle", "Mouse 5"}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_controls();
    const Stored before = stored();
    const std::string old = cell_text(c.button);
    // Mouse and wheel inputs are taken once the mouse is armed; a key from the start.
    const bool mouse = std::holds_alternative<Mouse>(c.inputs.front()) || std::holds_alternative<Wheel>(c.inputs.front());
    capture(c.button, mouse);
    EXPECT_EQ(cell_text(c.button), tr("press_key"));
    EXPECT_EQ(rgb(cell(c.button)->text_colour()), rgb(colour::ACCENT));
    // Inputs go to a control of the page, not to the key cell: the capture is window-wide.
    wxWindow* elsewhere = check_box(launcher->page, tr("quick_menu"));
    ASSERT_TRUE(elsewhere);
    for (const Input& input : c.inputs) {
      // The check box has no handler of its own for keys and mouse presses: only the capture
      // takes them. (The wheel also scrolls the page, so its answer tells nothing.)
      if (auto* k = std::get_if<Key>(&input)) {
        EXPECT_TRUE(key(k->keysym, elsewhere));
      }
      if (auto* m = std::get_if<Mouse>(&input)) {
        const wxEventType types[] = {wxEVT_LEFT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_RIGHT_DOWN, wxEVT_AUX1_DOWN,
                                     wxEVT_AUX2_DOWN};
        EXPECT_TRUE(click(elsewhere, types[m->button - 1]));
      }
      if (auto* w = std::get_if<Wheel>(&input)) wheel(w->delta, elsewhere);
    }
    EXPECT_EQ(launcher->controls_tab.capturing.has_value(), c.waiting);
    EXPECT_EQ(launcher->controls_tab.controls.bells, c.bells);
    EXPECT_EQ(launcher->status->GetLabel().utf8_string() == web_tr("reserved_key"), c.reserved);
    const Stored after = stored();
    if (c.stored.empty()) {
      EXPECT_THAT(changed(before, after), IsEmpty());
      EXPECT_EQ(cell_text(c.button), c.waiting ? tr("press_key") : old);
    } else {
      EXPECT_THAT(changed(before, after), ElementsAre("launcher.json:key_map"));
      const Settings& written = after.launcher["key_map"];
      EXPECT_EQ(written.size(), c.stored.size());
      for (const auto& [button, key] : c.stored) EXPECT_EQ(written.value(button, "?"), key) << button;
      // Every cell on screen shows its button's key again, in TEXT with a LINE border.
      for (const auto& [button, key] : c.stored) EXPECT_EQ(cell_text(button), key) << button;
    }
    if (!c.waiting) {
      EXPECT_EQ(rgb(cell(c.button)->text_colour()), rgb(colour::TEXT));
      // Nothing of the capture is left: a key now is the focused control's own.
      EXPECT_FALSE(key("x", elsewhere));
    }
    close_window();
  }
}

TEST_F(ControlsTab, MouseButtonsAreOnlyTakenAfterTheFirst150Milliseconds) {
  open_controls();
  // The press that starts the capture and its release are the click, not the key.
  capture("cross");
  EXPECT_FALSE(launcher->controls_tab.controls.mouse);
  EXPECT_FALSE(click(cell("cross"), wxEVT_LEFT_UP));
  EXPECT_FALSE(click(launcher->page, wxEVT_RIGHT_DOWN));
  wheel(120, launcher->page);
  EXPECT_EQ(launcher->controls_tab.capturing, "cross");
  EXPECT_EQ(launcher->controls_tab.controls.bells, 0);

  // Within those 150 ms a press on another key cell moves the capture there.
  click(cell("circle"));
  EXPECT_EQ(launcher->controls_tab.capturing, "circle");
  EXPECT_EQ(cell_text("cross"), "Space");
  EXPECT_EQ(rgb(cell("cross")->text_colour()), rgb(colour::TEXT));
  EXPECT_EQ(cell_text("circle"), tr("press_key"));

  // Afterwards a press anywhere in the window is the key, even on a tab: the tab stays.
  ASSERT_TRUE(pump_until([this] { return launcher->controls_tab.controls.mouse; }, 2s));
  EXPECT_TRUE(click(launcher->tab_labels.at("graphics")));
  pump(20ms);
  EXPECT_EQ(launcher->current_tab, "controls");
  EXPECT_FALSE(launcher->controls_tab.capturing);
  EXPECT_EQ(key_map()["circle"], "Mouse Left");
  EXPECT_EQ(key_map()["r2"], "C");
  EXPECT_EQ(cell_text("r2"), "C");

  // The timer of a capture that ended does nothing.
  launcher->controls_tab.bind_mouse_capture();
  EXPECT_FALSE(launcher->controls_tab.controls.mouse);
  EXPECT_FALSE(click(launcher->page, wxEVT_RIGHT_DOWN));
}

TEST_F(ControlsTab, ACaptureOutlivesTheTabAndItsKeyIsStoredAllTheSame) {
  open_controls();
  capture("cross");
  launcher->show_tab("graphics");
  pump(20ms);
  EXPECT_EQ(launcher->controls_tab.capturing, "cross");
  EXPECT_TRUE(launcher->controls_tab.key_labels.empty());
  // Back on the page, the cell still waits.
  launcher->show_tab("controls");
  EXPECT_EQ(cell_text("cross"), tr("press_key"));
  launcher->show_tab("advanced");
  EXPECT_TRUE(key("e"));
  EXPECT_FALSE(launcher->controls_tab.capturing);
  EXPECT_EQ(key_map(), (Settings{{"cross", "E"}}));
  launcher->show_tab("controls");
  EXPECT_EQ(cell_text("cross"), "E");

  // A capture still running when the window closes leaves nothing behind.
  capture("circle");
  close_window();
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_rawCode = gdk_keyval_from_name("q");
  EXPECT_FALSE(wxTheApp->ProcessEvent(event));
}

TEST_F(ControlsTab, ARealKeyAndMousePressReachTheCaptureThroughTheToolkit) {
  open_controls();
  wxUIActionSimulator player;
  const wxPoint middle = cell("cross")->GetScreenRect().GetPosition() + wxPoint(5, 5);
  player.MouseMove(middle);
  pump(50ms);
  player.MouseClick();
  ASSERT_TRUE(pump_until([this] { return launcher->controls_tab.capturing.has_value(); }, 2s));
  pump(50ms);
  player.Char('j');
  ASSERT_TRUE(pump_until([this] { return !launcher->controls_tab.capturing; }, 2s));
  EXPECT_EQ(key_map()["cross"], "J");

  pump(300ms);
  player.MouseClick();
  ASSERT_TRUE(pump_until([this] { return launcher->controls_tab.capturing.has_value(); }, 2s));
  ASSERT_TRUE(pump_until([this] { return launcher->controls_tab.controls.mouse; }, 2s));
  player.MouseClick(wxMOUSE_BTN_MIDDLE);
  ASSERT_TRUE(pump_until([this] { return !launcher->controls_tab.capturing; }, 2s));
  EXPECT_EQ(key_map()["cross"], "Mouse Middle");
}

TEST(ControlsTabRules, KeysFromTheToolkitsReports) {
  // Windows: the keypad's digits with Num Lock by their virtual-key codes, 96 to 105.
  EXPECT_EQ(keypad_key(96), "Keypad 0");
  EXPECT_EQ(keypad_key(101), "Keypad 5");
  EXPECT_EQ(keypad_key(105), "Keypad 9");
  EXPECT_EQ(keypad_key(95), std::nullopt);
  EXPECT_EQ(keypad_key(106), std::nullopt);
  EXPECT_EQ(captured_key("Insert", 101), "Keypad 5");
  // Elsewhere the key symbol decides.
  EXPECT_EQ(captured_key("KP_5", 0), "Keypad 5");
  EXPECT_EQ(captured_key("a", 0), "A");
  EXPECT_EQ(captured_key("Print", 0), std::nullopt);
  EXPECT_EQ(mouse_key(0), std::nullopt);
  EXPECT_EQ(mouse_key(1), "Mouse Left");
  EXPECT_EQ(mouse_key(5), "Mouse 5");
  EXPECT_EQ(mouse_key(6), std::nullopt);
  EXPECT_EQ(wheel_key(1), "Wheel Up");
  EXPECT_EQ(wheel_key(0), "Wheel Down");
  EXPECT_EQ(wheel_key(-120), "Wheel Down");
}

// ---- the options ----

TEST_F(ControlsTab, EachOptionWritesItsOwnKeyOfItsOwnFile) {
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> changed;
    std::function<void(const Stored&)> check;
  };
  auto launcher_value = [](const char* key, Settings value) {
    return [key, value](const Stored& s) { EXPECT_EQ(s.launcher[key], value) << key; };
  };
  auto ini_value = [](const char* key, std::string value) {
    return [key, value](const Stored& s) { EXPECT_EQ(s.ini.at(key), value) << key; };
  };
  const Case cases[] = {
      {"mouse look off", [this] { tick(check_box(launcher->page, tr("mouse_look")), false); },
       {"launcher.json:mouse_look"}, launcher_value("mouse_look", false)},
      {"inverted mouse", [this] { tick(check_box(launcher->page, tr("mouse_invert")), true); },
       {"launcher.json:mouse_invert", "settings.ini:mouse_invert"}, ini_value("mouse_invert", "1")},
      {"sensitivity", [this] { drag(slider(tr("mouse_sens")), 15); },
       {"launcher.json:mouse_sens", "settings.ini:mouse_sens"}, ini_value("mouse_sens", "1.5")},
      {"fast turns", [this] { drag(slider(tr("mouse_turn")), 9); },
       {"launcher.json:mouse_turn_boost", "settings.ini:mouse_turn_boost"}, launcher_value("mouse_turn_boost", 9)},
      {"prompt style", [this] { choose(combo_box(launcher->page, tr("prompt_style")), 3); },
       {"launcher.json:prompt_style", "settings.ini:prompt_style"}, launcher_value("prompt_style", 3)},
      {"vibration", [this] { drag(slider(tr("vibration")), 40); }, {"settings.ini:vibration"},
       ini_value("vibration", "40")},
      {"dead zone", [this] { drag(slider(tr("dead_zone")), 12); },
       {"launcher.json:pad_dead_zone", "settings.ini:pad_dead_zone"}, launcher_value("pad_dead_zone", 12)},
      {"controller speaker", [this] { drag(slider(tr("pad_speaker")), 55); },
       {"launcher.json:pad_speaker", "settings.ini:pad_speaker"}, ini_value("pad_speaker", "55")},
      {"quick menu off", [this] { tick(check_box(launcher->page, tr("quick_menu")), false); },
       {"launcher.json:quick_menu", "settings.ini:quick_menu"}, ini_value("quick_menu", "0")},
      {"tips off", [this] { tick(check_box(launcher->page, tr("quick_menu_hint")), false); },
       {"launcher.json:quick_menu_hint", "settings.ini:quick_menu_hint"}, ini_value("quick_menu_hint", "0")},
      {"no controller button for cross", [this] { choose(pad_box("cross"), 0); },
       {"launcher.json:pad_map"}, launcher_value("pad_map", Settings{{"cross", ""}})},
      {"two buttons on one controller button", [this] {
         choose(pad_box("swipe_up"), 1);
         choose(pad_box("circle"), 1);
       },
       {"launcher.json:pad_map"}, launcher_value("pad_map", Settings{{"swipe_up", "south"}, {"circle", "south"}})},
      // A slider of an option with a step lands on a step, as the page's slider does.
      {"vibration between steps", [this] { drag(slider(tr("vibration")), 37); }, {"settings.ini:vibration"},
       ini_value("vibration", "35")},
      {"controller speaker between steps", [this] { drag(slider(tr("pad_speaker")), 53); },
       {"launcher.json:pad_speaker", "settings.ini:pad_speaker"}, ini_value("pad_speaker", "55")},
      // Moving to the value already stored writes nothing.
      {"dead zone at its stored value", [this] { drag(slider(tr("dead_zone")), 0); }, {}, {}},
      {"sensitivity at its stored value", [this] { drag(slider(tr("mouse_sens")), 10); }, {}, {}},
      {"vibration at its stored value", [this] { drag(slider(tr("vibration")), 100); }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_controls();
    const Stored before = stored();
    c.act();
    const Stored after = stored();
    EXPECT_THAT(changed(before, after), ElementsAreArray(c.changed));
    if (c.check) c.check(after);
    close_window();
  }
}

TEST_F(ControlsTab, SlidersShowTheirValuesAndHoldStoredValuesWithinTheirRanges) {
  struct Case {
    const char* what;
    std::string json;  // launcher.json members
    std::string ini;   // settings.ini lines
    const char* caption;
    int position;
    const char* value;
  };
  const Case cases[] = {
      {"sensitivity by default", "", "", "mouse_sens", 10, "1.0"},
      {"sensitivity between tenths", ", \"mouse_sens\": 2.34", "", "mouse_sens", 23, "2.3"},
      {"sensitivity below the range", ", \"mouse_sens\": 0.01", "", "mouse_sens", 2, "0.2"},
      {"sensitivity not a number", ", \"mouse_sens\": \"fast\"", "", "mouse_sens", 10, "1.0"},
      {"fast turns above the range", ", \"mouse_turn_boost\": 20", "", "mouse_turn", 12, "x12"},
      {"fast turns not a number", ", \"mouse_turn_boost\": \"many\"", "", "mouse_turn", 6, "x6"},
      {"a dead zone of 45", ", \"pad_dead_zone\": 45", "", "dead_zone", 30, "30%"},
      {"a dead zone with a fraction", ", \"pad_dead_zone\": 7.9", "", "dead_zone", 7, "7%"},
      {"a speaker that is not a number", ", \"pad_speaker\": \"loud\"", "", "pad_speaker", 100, "100%"},
      {"a negative speaker", ", \"pad_speaker\": -5", "", "pad_speaker", 0, "0%"},
      {"vibration 150", "", "vibration=150\n", "vibration", 150, "150%"},
      {"vibration abc", "", "vibration=abc\n", "vibration", 100, "100%"},
      {"vibration 35", "", "vibration=35\n", "vibration", 35, "35%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.ini.empty()) write_bytes(user_dir() / "settings.ini", "[Settings]\n" + c.ini);
    settings(c.json);
    const Stored untouched = stored();
    open_window();
    launcher->show_tab("controls");
    Slider* s = slider(tr(c.caption));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetValue(), c.position);
    EXPECT_EQ(value_of(s), c.value);
    // Showing a value is not storing it.
    EXPECT_THAT(changed(untouched, stored()), IsEmpty());
    close_window();
  }

  // The dead zone goes no further than 30; a stored 45 is written again once moved.
  settings(", \"pad_dead_zone\": 45");
  open_window();
  launcher->show_tab("controls");
  Slider* zone = slider(tr("dead_zone"));
  EXPECT_EQ(zone->GetMax(), 30);
  drag(zone, 30);
  EXPECT_EQ(stored().launcher["pad_dead_zone"], 30);
  // The fast-turn slider shows the factor the game uses.
  drag(slider(tr("mouse_turn")), 11);
  EXPECT_EQ(value_of(slider(tr("mouse_turn"))), "x11");
  EXPECT_EQ(stored().ini.at("mouse_turn_boost"), "11");
  // The vibration is cut to whole numbers and shown with "%".
  drag(slider(tr("vibration")), 0);
  EXPECT_EQ(value_of(slider(tr("vibration"))), "0%");
  EXPECT_EQ(stored().ini.at("vibration"), "0");
}

TEST_F(ControlsTab, StoredChoicesAreShownAndUnknownControllerButtonsKept) {
  settings(R"(, "prompt_style": 3, "pad_map": {"cross": "bogus", "circle": "north"}, "key_map": {"r1": ""})");
  open_window();
  launcher->show_tab("controls");
  EXPECT_EQ(combo_box(launcher->page, tr("prompt_style"))->GetStringSelection().utf8_string(), "Xbox");
  EXPECT_EQ(pad_box("cross")->GetStringSelection().utf8_string(), "\xE2\x80\x94");
  EXPECT_EQ(pad_box("circle")->GetStringSelection().utf8_string(), "Y / \xE2\x96\xB3");
  EXPECT_EQ(pad_box("square")->GetStringSelection().utf8_string(), "X / \xE2\x96\xA1");
  EXPECT_EQ(cell_text("r1"), "");
  EXPECT_EQ(cell_text("swipe_up"), "");
  EXPECT_EQ(cell_text("l3"), "Left Shift");
  // The triggers have no controller choice.
  EXPECT_TRUE(text_showing(launcher->page, "LT / L2"));
  EXPECT_TRUE(text_showing(launcher->page, "RT / R2"));
  EXPECT_EQ(widgets<ChoiceBox>(launcher->page).size(), BUTTONS.size() - 2 + 1);
  EXPECT_EQ(stored().launcher["pad_map"]["cross"], "bogus");
  // Choosing another button's controller entry leaves the unknown one alone.
  choose(pad_box("square"), 2);
  EXPECT_EQ(stored().launcher["pad_map"], (Settings{{"cross", "bogus"}, {"circle", "north"}, {"square", "east"}}));
}

TEST_F(ControlsTab, DefaultsPutTheControlsBackButKeepThePromptStyleAndMenuCombination) {
  write_bytes(user_dir() / "settings.ini", "[Settings]\nvibration=40\n");
  settings(R"(, "key_map": {"cross": "E"}, "pad_map": {"cross": "north"}, "mouse_look": false, "mouse_sens": 2.5,
              "mouse_invert": true, "mouse_turn_boost": 3, "pad_dead_zone": 10, "pad_speaker": 20,
              "quick_menu": false, "quick_menu_hint": false, "prompt_style": 2, "menu_combo": 1, "fov": 120)");
  open_window();
  launcher->show_tab("controls");
  press(label_reading(launcher->page, tr("reset_defaults")));
  pump(20ms);
  const Stored now = stored();
  Settings expected = LAUNCHER_DEFAULTS();
  expected["language"] = "en";
  expected["check_updates"] = true;
  expected["prompt_style"] = 2;
  expected["menu_combo"] = 1;
  expected["fov"] = 120;
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(now.launcher[key], value) << key;
  EXPECT_EQ(now.ini.at("vibration"), "100");
  EXPECT_EQ(now.ini.at("prompt_style"), "2");
  EXPECT_EQ(now.ini.at("menu_combo"), "1");
  // The page is drawn again from the defaults.
  EXPECT_EQ(launcher->current_tab, "controls");
  EXPECT_EQ(cell_text("cross"), "Space");
  EXPECT_EQ(pad_box("cross")->GetStringSelection().utf8_string(), "A / \xE2\x9C\x95");
  EXPECT_EQ(value_of(slider(tr("vibration"))), "100%");
  EXPECT_EQ(value_of(slider(tr("mouse_sens"))), "1.0");
  EXPECT_TRUE(check_box(launcher->page, tr("mouse_look"))->GetValue());
  EXPECT_EQ(combo_box(launcher->page, tr("prompt_style"))->GetSelection(), 2);
}

// ---- how it looks ----

TEST_F(ControlsTab, ThePageInEnglishAndSpanishAndWhileCapturing) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    LANG.set(language);
    settings(std::string(", \"language\": \"") + language + "\"");
    open_window();
    // The smallest window the frame allows.
    launcher->window->SetSize(launcher->window->GetMinSize());
    launcher->show_tab("controls");
    pump(100ms);
    // The whole grid fits across the page: no cell or combo box reaches past the canvas.
    const int right = launcher->canvas->GetScreenPosition().x + launcher->canvas->GetClientSize().x;
    for (const auto& [name, cell] : launcher->controls_tab.key_labels)
      EXPECT_LE(cell->GetScreenRect().GetRight(), right) << name;
    for (ChoiceBox* box : widgets<ChoiceBox>(launcher->page)) EXPECT_LE(box->GetScreenRect().GetRight(), right);
    // So does every text: the notes wrap within the page.
    for (wxStaticText* text : widgets<wxStaticText>(launcher->page))
      EXPECT_LE(text->GetScreenRect().GetRight(), right) << shown(text);
    // Two groups: 13 lines on the left, 12 on the right, side by side.
    const int left_x = cell("cross")->GetScreenPosition().x, right_x = cell("up")->GetScreenPosition().x;
    EXPECT_GT(right_x, left_x);
    EXPECT_EQ(cell("touchpad_right")->GetScreenPosition().x, left_x);
    EXPECT_EQ(cell("swipe_right")->GetScreenPosition().x, right_x);
    EXPECT_EQ(cell("up")->GetScreenPosition().y, cell("cross")->GetScreenPosition().y);
    EXPECT_GT(cell("touchpad_right")->GetScreenPosition().y, cell("swipe_right")->GetScreenPosition().y);
    const test::Picture picture = shot(std::string("controls-") + language);
    EXPECT_EQ(colour_in(picture, cell("cross")), rgb(colour::FIELD));
    // The options under the grid.
    launcher->canvas->Scroll(0, launcher->page->GetSize().y);
    shot(std::string("controls-") + language + "-lower");
    launcher->canvas->Scroll(0, 0);
    if (std::string(language) == "es") {
      capture("cross");
      // The invitation fits its cell, so the grid does not move.
      EXPECT_EQ(cell("up")->GetScreenPosition().x, right_x);
      const test::Picture capturing = shot("controls-capturing");
      const wxRect at = cell("cross")->GetScreenRect();
      EXPECT_EQ(capturing.at(at.x, at.y + at.height / 2), rgb(colour::ACCENT));
    }
    close_window();
  }
}

}  // namespace
}  // namespace trvs::classic::test_window
