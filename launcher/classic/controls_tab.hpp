#pragma once
// The controls tab: the button grid with the key capture, and the mouse, controller and prompt
// options. The capture outlives the page (a key taken on another tab is stored all the same);
// the small rules of the capture need no toolkit.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "classic/tab.hpp"

class wxEventFilter;
class wxTimer;

namespace trvs::classic {

// The key a key press gives: on Windows a keypad digit with Num Lock on is known by its
// virtual-key code (96 to 105: "Keypad " and the digit); every other key by the toolkit's key
// symbol name through the controls model. Nothing for a key the port cannot read. Elsewhere the
// virtual-key code is 0.
std::optional<std::string> keypad_key(int virtual_key);
std::optional<std::string> captured_key(std::string_view keysym, int virtual_key);
// The name of the toolkit's mouse button 1 to 5; nothing for any other.
std::optional<std::string> mouse_key(int button);
// "Wheel Up" for a positive delta (a turn away from the player), else "Wheel Down".
std::string wheel_key(int delta);

// How long after the press that starts a capture mouse buttons and the wheel are taken too.
inline constexpr int MOUSE_CAPTURE_DELAY_MS = 150;

struct ControlsPage {
  ControlsPage();
  ~ControlsPage();
  ControlsPage(const ControlsPage&) = delete;
  ControlsPage& operator=(const ControlsPage&) = delete;

  // The window-wide capture: a filter that sees every event of the application while it is
  // installed (keys always, mouse buttons and the wheel once `mouse` is set), and the timer
  // that sets `mouse`.
  std::unique_ptr<wxEventFilter> filter;
  bool installed = false;
  bool mouse = false;
  std::unique_ptr<wxTimer> timer;
  // How often a refused key rang the bell (for the tests; the bell itself is the system's).
  int bells = 0;

  // Takes the filter out of the application's list (nothing when it is not in it).
  void uninstall();
};

class FlatLabel;

class ControlsTab : public Tab {
 public:
  using Tab::Tab;
  void draw(wxWindow* parent, wxSizer* sizer) override;
  // The key cells go; the capture goes on without them.
  void forget() override { key_labels.clear(); }

  // Starts the capture of a key for a button; the next key, mouse button or wheel turn is its.
  void capture_key(const std::string& name);
  void bind_mouse_capture();
  void cancel_capture();
  // A key press during a capture: the toolkit's key symbol name (gdk_keyval_name of the raw key
  // code) and, on Windows, the virtual-key code.
  void key_pressed(const std::string& keysym, int virtual_key = 0);
  // Takes a key for the button being captured; nothing: a key the port cannot read.
  void assign_key(const std::optional<std::string>& key);
  void set_pad(const std::string& name, const std::string& value);
  void prompt_style_changed(const std::string& value);
  void reset_controls();

  // The button being captured, each button's key cell on the page on screen, the capture.
  std::optional<std::string> capturing;
  std::map<std::string, FlatLabel*> key_labels;
  ControlsPage controls;

 private:
  void mouse_section(wxWindow* parent, wxSizer* sizer);
  void mouse_turn_section(wxWindow* parent, wxSizer* sizer);
  void pad_extra_section(wxWindow* parent, wxSizer* sizer);
  void quick_menu_section(wxWindow* parent, wxSizer* sizer);
};

}  // namespace trvs::classic
