#pragma once
// The option registry: every option that a window shows, declared once (its key, file, type,
// values or range, default, label and help, how its value is shown and which window shows it).
// The page description, the classic window's tabs, the page call that changes an option, the
// settings files' defaults and the scripts' tables all read it.
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trvs {

using Settings = nlohmann::ordered_json;

// Where an option is kept: launcher.json (the launcher settings) or settings.ini (the graphics
// settings, every value a text).
enum class OptionFile { launcher, graphics };

// What an option holds: a flag (true/false; "1"/"0" in settings.ini), one of a list of texts, a
// whole number within a range, or a number with decimals within a range.
enum class OptionType { flag, choice, whole, number };

// The windows that show an option.
enum Shown : unsigned { NO_WINDOW_SHOWS = 0, WEB = 1, CLASSIC = 2, BOTH = WEB | CLASSIC };

// One value of a choice and its label: `text` as it is, `key` a catalogue text. With both the label
// is the text followed by the catalogue text in brackets ("144 FPS (experimental)"); with neither,
// the value itself.
struct Choice {
  std::string_view value;
  std::string_view text = {};
  std::string_view key = {};
};

struct Range {
  double min = 0, max = 0, step = 1;
};

struct Option {
  std::string_view key;
  OptionFile file;
  OptionType type;
  std::string_view fallback;  // the default, as settings.ini would hold it ("1", "100", "1.0")
  std::string_view label;     // catalogue key of the caption
  std::string_view help = {};  // catalogue key of the help text; empty: none
  std::span<const Choice> choices = {};  // a choice's values with their labels, in order
  Range range = {};
  // A whole number within a short range may be offered as a choice labelled in order by the
  // texts of this catalogue list (entries it lacks show the number).
  std::string_view labels_list = {};
  // A value outside the values or range is held instead of refused: a number is rounded to the
  // step and held within the range, an unknown choice becomes the default.
  bool holds = false;
  // A stored number that is not one of the values reads as the nearest value (a tie: the earlier).
  bool nearest = false;
  std::string_view unit = {};    // written after a shown number ("%")
  std::string_view prefix = {};  // written before it ("x")
  int decimals = 0;              // digits shown after the point
  unsigned windows = BOTH;
};

// The page's colour themes (the values of launcher_theme), the first the default. The web window
// keeps a background colour for each.
inline constexpr Choice THEME_CHOICES[] = {{"corvin"}, {"mareth"}};

// Every option, the launcher's first; the graphics options in the order of settings.ini's
// defaults (GRAPHICS_DEFAULTS).
std::span<const Option> OPTIONS();
// The option of a key; nullptr when no option has that key.
const Option* find_option(std::string_view key);
// The option of a key that the program itself names; std::logic_error when there is none.
const Option& option(std::string_view key);

// The values of a choice, in order.
std::vector<std::string> option_values(const Option& option);
// Whether a text is one of a choice's values.
bool is_choice(const Option& option, std::string_view value);

// The default as the option's file keeps it: a text in settings.ini; a flag, whole number,
// number or text in launcher.json.
Settings option_default(const Option& option);

// A value the option does not take: its message says why ("is not one of ...").
struct OptionError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
// A value given for an option (a flag, number or text) as its file keeps it. Throws OptionError
// when it is not one the option takes: a wrong kind, a text that holds no such number, a choice
// that is not among the values, a number outside the range (unless the option holds values).
Settings option_value(const Option& option, const Settings& value);

// Where a whole-number slider of either window stops when the player moves it to `position`: on
// the option's step, within its range. (A stored value off the step is shown as it is until the
// slider moves; a value sent by a page call is only cut to a whole number.)
int slider_position(const Option& option, int position);

// The choice a window shows for a stored value: the value when it is one of the choice's values,
// else the default (the file keeps what it holds).
std::string shown_choice(const Option& option, const Settings& stored);
// A stored value read as a whole number held within the option's range: numbers are rounded to
// the step (when the option holds values) or cut toward zero; the default when it is no number.
int held_whole(const Option& option, const Settings& stored);
// What a window shows for a stored value (nothing stored: null): a choice as shown_choice, a
// number of an option that holds values rounded and held within its range (the default when it is
// no number), anything else as stored or, when nothing is, the default.
Settings shown_value(const Option& option, const Settings& stored);

// The texts a window shows, looked up its own way.
struct OptionTexts {
  std::function<std::string(const std::string& key)> text;
  std::function<std::vector<std::string>(const std::string& key)> list;
};
// A choice's values (texts; whole numbers for a listed range) with their labels, in order.
struct Labelled {
  Settings value;
  std::string label;
};
std::vector<Labelled> option_choices(const Option& option, const OptionTexts& texts);

}  // namespace trvs
