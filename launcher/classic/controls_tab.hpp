#pragma once
// What the controls tab keeps between drawings besides the key cells: the key capture's state,
// which outlives the page (a key taken on another tab is stored all the same), and the small
// rules of the capture that need no toolkit.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace trvs::classic
