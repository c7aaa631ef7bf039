/*
 * Works out which key or pad input each button has and changes the key map in the settings. The
 * settings store the player's choices, and the BUTTONS table supplies the default where nothing is
 * stored. map_spec writes the differences from those defaults as one line of text, while
 * assign_key keeps a key from serving two buttons by swapping. sdl_key_name translates a toolkit
 * key name into the name SDL uses.
 */
#include "core/controls.hpp"

#include <algorithm>
#include <stdexcept>

namespace trvs {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Accepts F1 to F12. "F01" fails on its leading zero, "F13" on the range, and "Fa" on the digit
// test.
bool is_function_key(std::string_view keysym) {
  if (keysym.size() < 2 || keysym.size() > 3 || keysym[0] != 'F' || keysym[1] == '0') return false;
  int n = 0;
  for (char c : keysym.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12;
}

const Settings* map_of(const Settings& settings, const char* name) {
  if (!settings.is_object()) return nullptr;
  auto it = settings.find(name);
  return it != settings.end() && it->is_object() ? &*it : nullptr;
}

// The member pointer selects which default applies, key or pad. A stored string wins even when it
// is empty, a stored value of another type is ignored, and an unknown button without a stored
// string gives an empty string.
std::string current_in(const Settings& settings, const char* map, std::string_view button,
                       std::string_view Button::*column) {
  if (const Settings* m = map_of(settings, map)) {
    auto it = m->find(std::string(button));
    if (it != m->end() && it->is_string()) return it->get<std::string>();
  }
  const Button* b = find_button(button);
  return b ? std::string(b->*column) : std::string();
}

}  // namespace

const Button* find_button(std::string_view name) {
  auto it = std::find_if(BUTTONS.begin(), BUTTONS.end(), [&](const Button& b) { return b.name == name; });
  return it == BUTTONS.end() ? nullptr : &*it;
}

bool is_reserved_key(std::string_view key) {
  return std::find(RESERVED_KEYS.begin(), RESERVED_KEYS.end(), key) != RESERVED_KEYS.end();
}

std::optional<std::string> sdl_key_name(std::string_view keysym) {
  // The table comes first, so its entries take precedence over the letter, digit and function key
  // rules below.
  for (const auto& [tk, sdl] : TK_TO_SDL)
    if (tk == keysym) return std::string(sdl);
  if (keysym.size() == 1 && is_ascii_alnum(keysym[0])) {
    char c = keysym[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
  }
  if (is_function_key(keysym)) return std::string(keysym);
  return std::nullopt;
}

// Writes button=value pairs joined by commas, in the mapping's own order. Unknown buttons, values
// that are not strings and values equal to the default are left out, so an empty result means the
// defaults hold.
std::string map_spec(const Settings& mapping, int column) {
  if (column != 0 && column != 1) throw std::invalid_argument("map_spec: column must be 0 or 1");
  std::string spec;
  if (!mapping.is_object()) return spec;
  for (auto it = mapping.begin(); it != mapping.end(); ++it) {
    const Button* b = find_button(it.key());
    if (!b || !it->is_string()) continue;
    const std::string& value = it->get_ref<const std::string&>();
    if (value == (column == 0 ? b->key : b->pad)) continue;
    if (!spec.empty()) spec += ',';
    spec += it.key();
    spec += '=';
    spec += value;
  }
  return spec;
}

std::string current_key(const Settings& settings, std::string_view button) {
  return current_in(settings, "key_map", button, &Button::key);
}

std::string current_pad(const Settings& settings, std::string_view button) {
  return current_in(settings, "pad_map", button, &Button::pad);
}

std::optional<std::string_view> fixed_pad(std::string_view button) {
  if (button == "l2") return "LT / L2";
  if (button == "r2") return "RT / R2";
  return std::nullopt;
}

KeyAssignment assign_key(Settings& settings, std::string_view button,
                         const std::optional<std::string>& key) {
  KeyAssignment result;
  const Button* target = find_button(button);
  // All refusals come before the first write, so a rejected key leaves the settings untouched.
  if (!target || !key || key->empty() || is_reserved_key(*key) || !settings.is_object()) return result;

  // Read before the map changes, since this is the key handed to the button that gives up its own.
  const std::string old = current_key(settings, button);
  Settings& map = settings["key_map"];
  if (!map.is_object()) map = Settings::object();

  result.changed.emplace_back(target->name);
  if (old != *key) {
    // If one button has X, another has Z, and Z is assigned to the first, the second gets X here
    // and the first gets Z after the loop. Keys held only by default are found too, because
    // current_key falls back to the table.
    for (const Button& other : BUTTONS) {
      if (&other == target || current_key(settings, other.name) != *key) continue;
      map[std::string(other.name)] = old;
      result.changed.emplace_back(other.name);
    }
  }
  map[std::string(target->name)] = *key;
  result.stored = true;
  return result;
}

}  // namespace trvs
