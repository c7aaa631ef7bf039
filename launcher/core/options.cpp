/*
 * Describes each launcher and graphics option as a row of one constant table and converts values
 * into and out of their stored form. On the way in, option_value checks a value against its row
 * and returns what is to be stored, or throws OptionError. On the way out, shown_value,
 * shown_choice and held_whole fall back to the row's default or its limits instead of refusing.
 * The row's file decides the form: launcher options keep JSON booleans and numbers, graphics
 * options keep texts, and choices are texts in both. No call changes the table, so the functions
 * can be used in any order.
 */
#include "core/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/game_folder.hpp"
#include "core/settings.hpp"
#include "support/text.hpp"

namespace trvs {

namespace {

// ---- the values of the choices, with their labels ----

constexpr Choice WINDOW_SIZES[] = {{"1280x720", "1280 × 720"},   {"1600x900", "1600 × 900"},
                                   {"1920x1080", "1920 × 1080"}, {"2560x1440", "2560 × 1440"},
                                   {"3840x2160", "3840 × 2160"}};
// A Choice row is value, literal text, text key. With an empty text the key is looked up in the
// interface texts, with an empty key the literal is shown as it stands, and label_of joins the two
// when both are set.
constexpr Choice RES_METHODS[] = {{"upscale", {}, "res_method_upscale"},
                                  {"fsr4", {}, "res_method_fsr4"},
                                  {"dlss", {}, "res_method_dlss"},
                                  {"patch", {}, "res_method_patch"}};
constexpr Choice UPSCALE_QUALITIES[] = {{"native", {}, "uq_native"},
                                        {"quality", {}, "uq_quality"},
                                        {"balanced", {}, "uq_balanced"},
                                        {"performance", {}, "uq_performance"},
                                        {"ultra", {}, "uq_ultra"}};
// "auto", then the dump's possible languages, each under its own name.
constexpr auto GAME_LANGUAGE_CHOICES = [] {
  std::array<Choice, GAME_LANGUAGES.size() + 1> out{};
  out[0] = {"auto", {}, "game_language_auto"};
  // Shifted by one because slot 0 holds "auto". The names fill the literal text and leave the key
  // empty, so they read the same in each interface language.
  for (std::size_t i = 0; i < GAME_LANGUAGES.size(); ++i) out[i + 1] = {GAME_LANGUAGES[i].folder, GAME_LANGUAGES[i].name};
  return out;
}();
constexpr Choice ULTRAWIDE[] = {{"off", {}, "ultrawide_off"},
                                {"2560x1080", "2560 × 1080 · 21:9"},
                                {"3440x1440", "3440 × 1440 · 21:9"},
                                {"3840x1600", "3840 × 1600 · 21:9"},
                                {"5120x1440", "5120 × 1440 · 32:9"}};
constexpr Choice FRAME_GENS[] = {{"off", {}, "frame_gen_off"}, {"fsr3", {}, "frame_gen_fsr3"}, {"dlss", {}, "frame_gen_dlss"}};
constexpr Choice DISPLAY_MODES[] = {
    {"windowed", {}, "mode_windowed"}, {"borderless", {}, "mode_borderless"}, {"fullscreen", {}, "mode_fullscreen"}};
constexpr Choice RENDER_RESOLUTIONS[] = {{"720p", "720p (1280 × 720)"},
                                         {"native", {}, "res_native"},
                                         {"1440p", "1440p (2560 × 1440)"},
                                         {"1800p", "1800p (3200 × 1800)"},
                                         {"4K", "4K (3840 × 2160)"}};
// The values are texts, but matching_choice also accepts the number: 144 given as a number is
// stored as "144", and 0 selects the unlimited entry.
constexpr Choice FPS_LIMITS[] = {{"30", "30 FPS"},
                                 {"60", "60 FPS"},
                                 {"144", "144 FPS", "fps_experimental"},
                                 {"240", "240 FPS", "fps_experimental"},
                                 {"0", {}, "fps_unlimited"}};
constexpr Choice ANISOTROPY[] = {{"0", {}, "aniso_game"}, {"2", "2x"}, {"4", "4x"}, {"8", "8x"}, {"16", "16x"}};
// The spelling of the value matters. The number -2 matches by its numeric value and is stored as
// "-2.0", while the text "-2" equals no entry and is refused.
constexpr Choice MIP_BIASES[] = {{"-2.0", "-2", "mip_sharper"}, {"-1.0", "-1", "mip_sharper"},
                                 {"-0.5", "-0.5", "mip_sharper"}, {"0", {}, "mip_game"},
                                 {"0.5", "+0.5", "mip_softer"}, {"1.0", "+1", "mip_softer"},
                                 {"2.0", "+2", "mip_softer"}};
// Bare values, since this option's labels come from the "lod_labels" list by position. Adding or
// reordering a value here needs the same change in that list, or the labels shift to the wrong
// distances.
constexpr Choice LOD_DISTANCES[] = {{"50"}, {"75"}, {"100"}, {"150"}, {"200"}, {"300"}};
constexpr Choice FRAMES_QUEUED[] = {{"1", {}, "queued_1"}, {"2", {}, "queued_2"}, {"0", {}, "queued_0"}};

using enum OptionFile;
using enum OptionType;

// Builds the row of an on/off option. The fallback has to be "1" or "0", because option_default
// compares it with "1". Without a label the key doubles as the label's text key; "rcas" passes an
// empty help to reach that parameter and is labelled "sharpen".
constexpr Option flag_option(std::string_view key, OptionFile file, std::string_view fallback,
                             std::string_view help = {}, std::string_view label = {}) {
  return {.key = key, .file = file, .type = flag, .fallback = fallback, .label = label.empty() ? key : label,
          .help = help};
}

// The launcher's options in the order of its defaults, then the graphics options in the order of
// settings.ini's defaults.
const Option REGISTRY[] = {
    {.key = "window_size", .file = launcher, .type = choice, .fallback = "1920x1080", .label = "window_size",
     .help = "window_size_help", .choices = WINDOW_SIZES},
    flag_option("mouse_look", launcher, "1"),
    {.key = "mouse_sens", .file = launcher, .type = number, .fallback = "1.0", .label = "mouse_sens",
     .range = {0.2, 4.0, 0.1}, .holds = true, .decimals = 1},
    flag_option("mouse_invert", launcher, "0"),
    {.key = "mouse_turn_boost", .file = launcher, .type = whole, .fallback = "6", .label = "mouse_turn",
     .range = {1, 12, 1}, .holds = true, .prefix = "x"},
    flag_option("check_updates", launcher, "1"),
    flag_option("smart_pending", launcher, "1", "smart_pending_help"),
    flag_option("precompile", launcher, "1", "precompile_help"),
    flag_option("draw_pipe", launcher, "1"),
    flag_option("nowait_writes", launcher, "1"),
    flag_option("fast_locks", launcher, "1"),
    {.key = "res_method", .file = launcher, .type = choice, .fallback = "upscale", .label = "res_method",
     .help = "res_method_help", .choices = RES_METHODS},
    flag_option("discord_rpc", launcher, "1", "discord_rpc_help"),
    {.key = "pad_dead_zone", .file = launcher, .type = whole, .fallback = "0", .label = "dead_zone",
     .range = {0, 30, 1}, .unit = "%"},
    {.key = "pad_speaker", .file = launcher, .type = whole, .fallback = "100", .label = "pad_speaker",
     .range = {0, 100, 5}, .unit = "%"},
    {.key = "fov", .file = launcher, .type = whole, .fallback = "100", .label = "fov", .help = "fov_help",
     .range = {80, 200, 5}, .holds = true, .unit = "%"},
    flag_option("quick_menu", launcher, "1"),
    flag_option("quick_menu_hint", launcher, "1"),
    {.key = "menu_combo", .file = launcher, .type = whole, .fallback = "0", .label = "menu_combo",
     .range = {0, 3, 1}, .labels_list = "menu_combos", .windows = WEB},
    {.key = "prompt_style", .file = launcher, .type = whole, .fallback = "0", .label = "prompt_style",
     .help = "prompt_style_help", .range = {0, 3, 1}, .labels_list = "prompt_styles"},
    {.key = "upscale_quality", .file = launcher, .type = choice, .fallback = "native", .label = "upscale_quality",
     .help = "upscale_quality_help", .choices = UPSCALE_QUALITIES},
    {.key = "game_language", .file = launcher, .type = choice, .fallback = "auto", .label = "game_language",
     .help = "game_language_help", .choices = GAME_LANGUAGE_CHOICES, .windows = WEB},
    {.key = "ultrawide", .file = launcher, .type = choice, .fallback = "off", .label = "ultrawide",
     .help = "ultrawide_help", .choices = ULTRAWIDE},
    {.key = "frame_gen", .file = launcher, .type = choice, .fallback = "off", .label = "frame_gen",
     .help = "frame_gen_help", .choices = FRAME_GENS},
    // The page's colour theme: a name it does not know becomes the default.
    {.key = "launcher_theme", .file = launcher, .type = choice, .fallback = THEME_CHOICES[0].value,
     .label = "theme", .choices = THEME_CHOICES, .holds = true, .windows = WEB},

    {.key = "display_mode", .file = graphics, .type = choice, .fallback = "windowed", .label = "display_mode",
     .choices = DISPLAY_MODES},
    {.key = "render_resolution", .file = graphics, .type = choice, .fallback = "native", .label = "render_res",
     .help = "render_res_help", .choices = RENDER_RESOLUTIONS},
    {.key = "fps_limit", .file = graphics, .type = choice, .fallback = "60", .label = "fps_limit",
     .help = "fps_limit_help", .choices = FPS_LIMITS},
    flag_option("vsync", graphics, "1", "vsync_help"),
    {.key = "anisotropy", .file = graphics, .type = choice, .fallback = "16", .label = "anisotropy",
     .choices = ANISOTROPY},
    flag_option("rcas", graphics, "0", {}, "sharpen"),
    flag_option("fsr1", graphics, "0", "fsr1_help"),
    {.key = "mip_lod_bias", .file = graphics, .type = choice, .fallback = "0", .label = "mip_bias",
     .help = "mip_bias_help", .choices = MIP_BIASES, .nearest = true},
    {.key = "lod_distance", .file = graphics, .type = choice, .fallback = "100", .label = "lod_distance",
     .help = "lod_distance_help", .choices = LOD_DISTANCES, .labels_list = "lod_labels", .nearest = true},
    flag_option("show_fps", graphics, "0"),
    {.key = "vibration", .file = graphics, .type = whole, .fallback = "100", .label = "vibration",
     .range = {0, 100, 5}, .unit = "%"},
    flag_option("async_shaders", graphics, "1", "async_help"),
    flag_option("stale_readback", graphics, "1", "stale_help"),
    flag_option("deferred_readback", graphics, "1", "deferred_help"),
    {.key = "frames_queued", .file = graphics, .type = choice, .fallback = "1", .label = "frames_queued",
     .choices = FRAMES_QUEUED},
    flag_option("motion_blur", graphics, "1"),
    flag_option("depth_of_field", graphics, "1"),
    flag_option("bloom", graphics, "1"),
    flag_option("film_grain", graphics, "1"),
    flag_option("camera_shake", graphics, "1"),
    flag_option("cheat_god", graphics, "0", "cheat_god_help"),
    flag_option("cheat_ammo", graphics, "0", "cheat_ammo_help"),
    flag_option("cheat_no_reload", graphics, "0", "cheat_no_reload_help"),
    flag_option("cheat_sprint", graphics, "0", "cheat_sprint_help"),
    flag_option("cheat_echo", graphics, "0", "cheat_echo_help"),
    flag_option("cheat_chapters", graphics, "0", "cheat_chapters_help"),
};

// The JSON form keeps the type visible in error messages: the text "5" appears with its quotes,
// the number 5 without.
std::string quoted(const Settings& value) { return value.dump(); }

std::string values_text(const Option& o) {
  std::string out;
  for (const Choice& c : o.choices) out += (out.empty() ? "" : ", ") + std::string(c.value);
  return out;
}

std::string range_text(const Option& o) { return float_text(o.range.min) + " to " + float_text(o.range.max); }

// Any number, a flag (1 or 0) or a text holding a decimal number.
double any_number(const Settings& value) {
  if (auto x = number_of(value)) return *x;
  throw OptionError(quoted(value) + " is not a number");
}

// A whole number: a fraction is cut toward zero, a text must hold a whole number.
std::int64_t whole_number(const Settings& value) {
  // Converting a double beyond the 64-bit range to an integer is undefined, so the size is tested
  // before the cast. The largest 64-bit integer is about 9.223e18, which leaves this limit just
  // inside it. NaN fails both comparisons and ends in the error below.
  constexpr double LIMIT = 9.2e18;  // inside the range of a 64-bit integer
  switch (value.type()) {
    case Settings::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case Settings::value_t::number_integer: return value.get<std::int64_t>();
    case Settings::value_t::number_unsigned:
      // A larger unsigned number would turn negative in the cast; it leaves the switch and is
      // reported as an error instead.
      if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
      break;
    case Settings::value_t::number_float: {
      double x = std::trunc(value.get<double>());
      if (x >= -LIMIT && x <= LIMIT) return static_cast<std::int64_t>(x);
      break;
    }
    case Settings::value_t::string: {
      std::string_view text = strip(value.get_ref<const std::string&>());
      // from_chars does not accept a leading plus, so one is removed first. The second check
      // refuses "++5", and also a text that is empty or was only a plus.
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      if (text.empty() || text.front() == '+') break;
      std::int64_t n = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      // The whole text must be consumed: "12px" and "1.5" stop early and are refused, and a number
      // too large for 64 bits sets the error code.
      if (error == std::errc() && end == text.data() + text.size()) return n;
      break;
    }
    default: break;
  }
  throw OptionError(quoted(value) + " is not a whole number");
}

// A number rounded to the option's step (an exact half to the even neighbour) and held within its
// range. A step below one counts in its fractions (tenths for 0.1), so that no binary remainder
// tips a half.
double held_number(const Option& o, double x) {
  const double step = o.range.step;
  double rounded;
  if (step >= 1) {
    // Steps are counted from zero, not from the range's minimum. For fov with step 5, 112.5 is
    // 22.5 steps, which goes to the even 22 and gives 110, while 117.5 is 23.5 steps and gives
    // 120.
    rounded = std::nearbyint(x / step) * step;
  } else {
    // For step 0.1 this is exactly 10, so 1.25 becomes 12.5, then 12, then 1.2. Dividing by 10 at
    // the end also gives the closest double to the decimal, where multiplying 3 by 0.1 would give
    // 0.30000000000000004.
    const double parts = std::nearbyint(1 / step);
    rounded = std::nearbyint(x * parts) / parts;
  }
  // Clamped after rounding, so the result cannot leave the range: a mouse_turn_boost of 14 becomes
  // 12.
  return std::clamp(rounded, o.range.min, o.range.max);
}

// The choice value that a given text or number stands for.
std::optional<std::string_view> matching_choice(const Option& o, const Settings& value) {
  // A text has to equal a choice exactly, with no trimming and no numeric comparison. The returned
  // view points into the choice tables, not into the given value.
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    for (const Choice& c : o.choices)
      if (c.value == text) return c.value;
    return std::nullopt;
  }
  // JSON booleans are not numbers, so true does not select a choice "1".
  if (!value.is_number()) return std::nullopt;
  const double x = value.get<double>();
  // A choice that does not parse as a decimal gives an empty optional, which equals no number, so
  // words such as "off" are passed over. The table's own spelling is returned.
  for (const Choice& c : o.choices)
    if (parse_decimal(c.value) == x) return c.value;
  return std::nullopt;
}

// What a whole number or number is kept as: a text in settings.ini.
Settings kept(const Option& o, std::int64_t n) {
  return o.file == OptionFile::graphics ? Settings(std::to_string(n)) : Settings(n);
}

// Gives the bare value when a choice has neither text nor key, as for the distance "50". With
// both, the translated text follows in brackets, as in "144 FPS (...)".
std::string label_of(const Choice& c, const OptionTexts& texts) {
  if (c.key.empty()) return std::string(c.text.empty() ? c.value : c.text);
  if (c.text.empty()) return texts.text(std::string(c.key));
  return std::string(c.text) + " (" + texts.text(std::string(c.key)) + ")";
}

}  // namespace

std::span<const Option> OPTIONS() { return REGISTRY; }

// The pointer leads into the constant table and stays valid; an unknown key gives null, which
// callers must check.
const Option* find_option(std::string_view key) {
  for (const Option& o : REGISTRY)
    if (o.key == key) return &o;
  return nullptr;
}

// For keys that must exist: an unknown one throws std::logic_error, where find_option answers
// null.
const Option& option(std::string_view key) {
  if (const Option* o = find_option(key)) return *o;
  throw std::logic_error("no option named " + std::string(key));
}

std::vector<std::string> option_values(const Option& o) {
  std::vector<std::string> out;
  for (const Choice& c : o.choices) out.emplace_back(c.value);
  return out;
}

bool is_choice(const Option& o, std::string_view value) {
  return std::any_of(o.choices.begin(), o.choices.end(), [&](const Choice& c) { return c.value == value; });
}

// The table holds each fallback as text, and this gives it the type the option is stored in. The
// launcher's check_updates yields true, while vsync in the graphics file stays the text "1". Whole
// and number rows need a fallback that parses, since a bad one is not handled here.
Settings option_default(const Option& o) {
  const std::string text(o.fallback);
  if (o.file == OptionFile::graphics) return text;
  switch (o.type) {
    case OptionType::flag: return text == "1";
    case OptionType::whole: return std::stoll(text);
    case OptionType::number: return *parse_decimal(text);
    case OptionType::choice: break;
  }
  return text;
}

Settings option_value(const Option& o, const Settings& value) {
  switch (o.type) {
    case OptionType::flag:
      // Only a JSON boolean is accepted. The stored form of a graphics flag, "1" or "0", is
      // therefore not valid input here and throws.
      if (!value.is_boolean()) throw OptionError(quoted(value) + " is not true or false");
      if (o.file == OptionFile::graphics) return value.get<bool>() ? "1" : "0";
      return value;
    case OptionType::choice:
      if (auto match = matching_choice(o, value)) return std::string(*match);
      // An option that holds replaces an unknown choice by its default, as launcher_theme does;
      // the others report the permitted values.
      if (o.holds) return std::string(o.fallback);
      throw OptionError(quoted(value) + " is not one of " + values_text(o));
    case OptionType::whole: {
      // Held options take any number and move it to the nearest permitted one: a mouse_turn_boost
      // of 7.6 is kept as 8 and 20 as 12.
      if (o.holds) return kept(o, static_cast<std::int64_t>(held_number(o, any_number(value))));
      const std::int64_t n = whole_number(value);
      // The limits are tested after the fraction is cut, so 100.9 passes as 100 for pad_speaker
      // and 101 throws. The step is not applied to options that do not hold: 33 is kept although
      // the step is 5.
      if (n < o.range.min || n > o.range.max) throw OptionError(quoted(value) + " is outside " + range_text(o));
      return kept(o, n);
    }
    case OptionType::number: {
      double x = any_number(value);
      if (o.holds) x = held_number(o, x);
      else if (x < o.range.min || x > o.range.max) throw OptionError(quoted(value) + " is outside " + range_text(o));
      return o.file == OptionFile::graphics ? Settings(fixed_text(x, o.decimals)) : Settings(x);
    }
  }
  throw OptionError(quoted(value) + " is not a value of " + std::string(o.key));
}

// Only a stored text is considered. A stored number gives the default, even one that option_value
// would have matched to a choice.
std::string shown_choice(const Option& o, const Settings& stored) {
  if (stored.is_string() && is_choice(o, stored.get_ref<const std::string&>())) return stored.get<std::string>();
  return std::string(o.fallback);
}

// Rounds to the step whether or not the option holds: position 113 of fov becomes 115.
int slider_position(const Option& o, int position) { return static_cast<int>(held_number(o, position)); }

int held_whole(const Option& o, const Settings& stored) {
  const auto x = number_of(stored);
  if (!x) return static_cast<int>(*parse_decimal(o.fallback));
  if (o.holds) return static_cast<int>(held_number(o, *x));
  return static_cast<int>(std::clamp(std::trunc(*x), o.range.min, o.range.max));
}

Settings shown_value(const Option& o, const Settings& stored) {
  if (o.type == OptionType::choice) return shown_choice(o, stored.is_null() ? option_default(o) : stored);
  if (o.holds) {
    const auto x = number_of(stored);
    if (!x) return option_default(o);
    const double held = held_number(o, *x);
    if (o.type == OptionType::whole) return kept(o, static_cast<std::int64_t>(held));
    return o.file == OptionFile::graphics ? Settings(fixed_text(held, o.decimals)) : Settings(held);
  }
  // Values of options that do not hold pass through unchanged, even out of range: a stored
  // pad_speaker of 140 is shown as 140, where held_whole gives 100. Null, a missing value, becomes
  // the default.
  return stored.is_null() ? option_default(o) : stored;
}

// Lists the values to pick from in table order. Flags and numbers have no choices, so they give an
// empty list.
std::vector<Labelled> option_choices(const Option& o, const OptionTexts& texts) {
  const std::vector<std::string> listed =
      o.labels_list.empty() ? std::vector<std::string>{} : texts.list(std::string(o.labels_list));
  // A value the list has no text for shows itself rather than vanishing from the choice.
  auto label = [&](std::size_t i, std::string own) { return i < listed.size() ? listed[i] : std::move(own); };
  std::vector<Labelled> out;
  if (o.type == OptionType::whole) {
    // Each whole number of the range gets an entry, whatever the step: menu_combo, 0 to 3, gives
    // four. The label's index is the count of entries so far, so the first text of the list
    // belongs to the range's minimum.
    for (auto n = static_cast<std::int64_t>(o.range.min); n <= o.range.max; ++n)
      out.push_back({Settings(n), label(out.size(), std::to_string(n))});
    return out;
  }
  for (const Choice& c : o.choices) {
    const std::size_t i = out.size();
    // A labels list takes the place of the choice's own text and key, matched by position. Without
    // one, label_of builds the label.
    out.push_back({Settings(std::string(c.value)), o.labels_list.empty() ? label_of(c, texts) : label(i, std::string(c.value))});
  }
  return out;
}

}  // namespace trvs
