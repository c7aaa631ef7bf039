#pragma once
// The controls model: the PS4 buttons with their default keys and controller buttons, the key
// and controller-button vocabulary the runtime reads, the keys the port keeps for itself, the
// key assignment rule shared by both windows, and the text form of the maps for the runtime.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.hpp"

namespace trvs {

// A PS4 button: name (the key of key_map and pad_map), label, default key and default
// controller button (empty: none).
struct Button {
  std::string_view name, label, key, pad;
};

inline constexpr std::array<Button, 25> BUTTONS = {{
    {"cross", "✕", "Space", "south"},
    {"circle", "○", "C", "east"},
    {"square", "□", "R", "west"},
    {"triangle", "△", "Q", "north"},
    {"l1", "L1", "1", "leftshoulder"},
    {"r1", "R1", "3", "rightshoulder"},
    {"l2", "L2", "Mouse Right", ""},
    {"r2", "R2", "Mouse Left", ""},
    {"l3", "L3", "Left Shift", "leftstick"},
    {"r3", "R3", "F", "rightstick"},
    {"options", "OPTIONS", "Return", "start"},
    {"touchpad_left", "Touch ←", "Tab", ""},
    {"touchpad_right", "Touch →", "Backspace", "back"},
    {"up", "↑", "Up", "dpup"},
    {"down", "↓", "Down", "dpdown"},
    {"left", "←", "Left", "dpleft"},
    {"right", "→", "Right", "dpright"},
    {"move_forward", "Move ↑", "W", ""},
    {"move_back", "Move ↓", "S", ""},
    {"move_left", "Move ←", "A", ""},
    {"move_right", "Move →", "D", ""},
    {"swipe_up", "Swipe ↑", "", ""},
    {"swipe_down", "Swipe ↓", "", ""},
    {"swipe_left", "Swipe ←", "", ""},
    {"swipe_right", "Swipe →", "", ""},
}};

// A controller button: the value stored in pad_map (SDL 3 gamepad button names) and its label.
struct PadButton {
  std::string_view value, label;
};

inline constexpr std::array<PadButton, 20> PAD_BUTTONS = {{
    {"", "—"},
    {"south", "A / ✕"},
    {"east", "B / ○"},
    {"west", "X / □"},
    {"north", "Y / △"},
    {"leftshoulder", "LB / L1"},
    {"rightshoulder", "RB / R1"},
    {"leftstick", "LS / L3"},
    {"rightstick", "RS / R3"},
    {"start", "Start / Options"},
    {"back", "Back / Share"},
    {"dpup", "D-pad ↑"},
    {"dpdown", "D-pad ↓"},
    {"dpleft", "D-pad ←"},
    {"dpright", "D-pad →"},
    {"misc1", "Misc / Mic"},
    {"right_paddle1", "Paddle R1"},
    {"left_paddle1", "Paddle L1"},
    {"right_paddle2", "Paddle R2"},
    {"left_paddle2", "Paddle L2"},
}};

// Keys the port keeps for itself (menu, free camera, touchpad, window); no button may take one.
inline constexpr std::array<std::string_view, 6> RESERVED_KEYS = {"F9",     "F11",    "F12",
                                                                  "Delete", "Escape", "Insert"};

// X11 keysym names to the runtime's key names (SDL scancode names). The keypad digits give the
// same name with and without Num Lock.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 60> TK_TO_SDL = {{
    {"space", "Space"},
    {"Shift_L", "Left Shift"},
    {"Shift_R", "Right Shift"},
    {"Control_L", "Left Ctrl"},
    {"Control_R", "Right Ctrl"},
    {"Alt_L", "Left Alt"},
    {"Alt_R", "Right Alt"},
    {"Return", "Return"},
    {"Tab", "Tab"},
    {"BackSpace", "Backspace"},
    {"Caps_Lock", "CapsLock"},
    {"comma", ","},
    {"period", "."},
    {"slash", "/"},
    {"semicolon", ";"},
    {"apostrophe", "'"},
    {"bracketleft", "["},
    {"KP_Add", "Keypad +"},
    {"KP_Multiply", "Keypad *"},
    {"KP_Decimal", "Keypad ."},
    {"bracketright", "]"},
    {"minus", "-"},
    {"equal", "="},
    {"grave", "`"},
    {"backslash", "\\"},
    {"Home", "Home"},
    {"End", "End"},
    {"Prior", "PageUp"},
    {"Next", "PageDown"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Insert", "Insert"},
    {"Delete", "Delete"},
    {"Escape", "Escape"},
    {"KP_Enter", "Keypad Enter"},
    {"KP_Subtract", "Keypad -"},
    {"KP_Divide", "Keypad /"},
    {"KP_0", "Keypad 0"},
    {"KP_1", "Keypad 1"},
    {"KP_2", "Keypad 2"},
    {"KP_3", "Keypad 3"},
    {"KP_4", "Keypad 4"},
    {"KP_5", "Keypad 5"},
    {"KP_6", "Keypad 6"},
    {"KP_7", "Keypad 7"},
    {"KP_8", "Keypad 8"},
    {"KP_9", "Keypad 9"},
    {"KP_Insert", "Keypad 0"},
    {"KP_End", "Keypad 1"},
    {"KP_Down", "Keypad 2"},
    {"KP_Next", "Keypad 3"},
    {"KP_Left", "Keypad 4"},
    {"KP_Begin", "Keypad 5"},
    {"KP_Right", "Keypad 6"},
    {"KP_Home", "Keypad 7"},
    {"KP_Up", "Keypad 8"},
    {"KP_Prior", "Keypad 9"},
    // The keypad's decimal key without Num Lock, so that it too gives one name either way.
    {"KP_Delete", "Keypad ."},
}};

// The toolkit's mouse buttons 1 to 5, in order.
inline constexpr std::array<std::string_view, 5> TK_MOUSE = {"Mouse Left", "Mouse Middle",
                                                             "Mouse Right", "Mouse 4", "Mouse 5"};

// nullptr when no PS4 button has that name.
const Button* find_button(std::string_view name);

bool is_reserved_key(std::string_view key);

// The key name of a toolkit keysym; nothing for a key the runtime cannot read.
std::optional<std::string> sdl_key_name(std::string_view keysym);

// The text form of key_map (column 0) or pad_map (column 1) for the runtime: "name=value" for
// each entry of a known button whose text value differs from its default, in the map's order,
// joined with ",". Entries of unknown buttons and values that are not texts are left out; a
// mapping that is not an object gives "". std::invalid_argument for another column.
std::string map_spec(const Settings& mapping, int column);

struct KeyAssignment {
  bool stored = false;
  // When stored: the assigned button first (its entry is always written), then every other
  // button, in BUTTONS order, that gave up the key and took the assigned button's old key.
  std::vector<std::string> changed;
};

// The key assignment rule over settings["key_map"]. Refused (nothing touched) for an unknown
// button, no key, an empty key, a reserved key, or settings that are not an object. Otherwise
// every other button whose current key is the new key takes the button's old key (a button
// without a default key gives away the empty key), and the button stores the new key. A
// key_map that is not an object is replaced by a new one. Does not save; callers save.
KeyAssignment assign_key(Settings& settings, std::string_view button,
                         const std::optional<std::string>& key);

// The button's current key / controller button: its text entry in the map, else its default
// ("" for an unknown button without an entry).
std::string current_key(const Settings& settings, std::string_view button);
std::string current_pad(const Settings& settings, std::string_view button);

// The text both windows show instead of a controller choice, for a binding that cannot change: the
// triggers are always the controller's own. Nothing for every other button, the movement ones too
// (the left stick always moves; a controller button chosen for a direction moves as well).
std::optional<std::string_view> fixed_pad(std::string_view button);

}  // namespace trvs
