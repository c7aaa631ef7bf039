#pragma once
// The classic window's look as plain values and rules: the palette, the DPI scale, the wheel's
// steps, where a help text goes, the play button's looks and the verdict's colours. No toolkit
// here, so every rule is tested alone; the window applies them.
#include <cstddef>
#include <string_view>

namespace trvs::classic {

// Colours as "#rrggbb".
namespace colour {
inline constexpr std::string_view BG = "#0a0e11";
inline constexpr std::string_view PANEL = "#11181d";
inline constexpr std::string_view FIELD = "#18222a";
inline constexpr std::string_view LINE = "#26343d";
inline constexpr std::string_view TEXT = "#e9eff3";
inline constexpr std::string_view MUTED = "#8796a0";
inline constexpr std::string_view ACCENT = "#35c8e4";
inline constexpr std::string_view ACCENT_DARK = "#1d8ea6";
inline constexpr std::string_view OK = "#5ad48a";
inline constexpr std::string_view WARN = "#e8b13a";
inline constexpr std::string_view ERROR = "#e46060";
inline constexpr std::string_view MARK = "#2f8bff";
inline constexpr std::string_view DONATE_BG = "#0070ba";
inline constexpr std::string_view DONATE_HOVER = "#1a8ad6";
inline constexpr std::string_view DISCORD_BG = "#5865f2";
inline constexpr std::string_view DISCORD_HOVER = "#7983f5";
}  // namespace colour

inline constexpr std::string_view UI_FONT = "Segoe UI";

// Screen pixels per inch over 96, at least 1.0 (also for an unknown DPI, given as 0 or less).
double scale_for_dpi(double dpi);

// A size in pixels at `scale`, truncated to whole pixels.
int px(double scale, double value);

// Steps of one mouse-wheel event: the delta over 120, negated and truncated toward zero (a
// positive delta scrolls up, so the steps are negative); a delta too small for a whole step
// still scrolls one step its way; no delta, no step.
int wheel_steps(int delta);

// A help text longer than this many characters goes under its combo box as a note; a shorter
// one stands beside it.
inline constexpr std::size_t HELP_BESIDE_MAX = 110;
bool help_goes_under(std::string_view utf8);

// The play button: its text (catalogue key), fill, text colour and whether the pointer is a hand
// (the button invites a press). The first that holds: a game runs; the folder check failed;
// otherwise ready.
struct PlayLook {
  std::string_view text;
  std::string_view fill;
  std::string_view text_colour;
  bool hand;
  bool operator==(const PlayLook&) const = default;
};
PlayLook play_look(bool playing, bool game_ok);
// The fill while the pointer is inside or has left, when the button invites a press; nothing
// changes otherwise (the look's fill stays).
std::string_view play_hover_fill(bool playing, bool game_ok, bool inside);

// The keyboard focus ring's colour on a fill ("#rrggbb", any case): ACCENT on the window's dark
// fills, TEXT on any other (the accent's own, the support links'), so it always shows.
std::string_view focus_ring(std::string_view fill);

// The verdict line's colour for a verdict level ("ok", "warn", "error").
std::string_view verdict_colour(std::string_view level);

}  // namespace trvs::classic
