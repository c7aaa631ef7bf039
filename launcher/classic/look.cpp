/*
 * Stateless rules turn DPI, wheel deltas and launcher state into sizes, steps and palette colours;
 * play_hover_fill falls back on play_look when the button cannot be pressed.
 */
#include "classic/look.hpp"

#include <algorithm>
#include <cmath>

#include "support/text.hpp"

namespace trvs::classic {

// 144 DPI gives 1.5; 0 or 72 gives 1.0.
double scale_for_dpi(double dpi) { return std::max(1.0, dpi / 96.0); }

int px(double scale, double value) { return static_cast<int>(value * scale); }

int wheel_steps(int delta) {
  if (delta == 0) return 0;
  const int steps = -(delta / 120);
  if (steps != 0) return steps;
  // A delta of 60 divides to 0, so it becomes -1 here, and -60 becomes 1.
  return delta > 0 ? -1 : 1;
}

bool help_goes_under(std::string_view utf8) { return decode_utf8(utf8).size() > HELP_BESIDE_MAX; }

PlayLook play_look(bool playing, bool game_ok) {
  if (playing) return {"playing", colour::FIELD, colour::MUTED, false};
  if (!game_ok) return {"play", colour::FIELD, colour::MUTED, false};
  return {"play", colour::ACCENT, colour::BG, true};
}

std::string_view focus_ring(std::string_view fill) {
  // The palette constants are lower-case, so the fill must be too for the exact comparison.
  const std::string shade = ascii_lower(fill);
  for (std::string_view dark : {colour::BG, colour::PANEL, colour::FIELD})
    if (shade == dark) return colour::ACCENT;
  return colour::TEXT;
}

std::string_view play_hover_fill(bool playing, bool game_ok, bool inside) {
  if (playing || !game_ok) return play_look(playing, game_ok).fill;
  // ACCENT must match play_look's ready fill, or the button would change colour once the pointer
  // leaves.
  return inside ? colour::TEXT : colour::ACCENT;
}

std::string_view verdict_colour(std::string_view level) {
  if (level == "ok") return colour::OK;
  if (level == "warn") return colour::WARN;
  // An unknown or empty level also lands here.
  return colour::ERROR;
}

}  // namespace trvs::classic
