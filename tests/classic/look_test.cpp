/*
 * Pins the classic look's helper functions with tables of inputs and exact expected results:
 * display scaling, wheel travel, where help text goes, and the colours of the play button and the
 * verdicts. The tests share no state and build no window, so each can run alone and in any order.
 */
#include "classic/look.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trvs::classic {
namespace {

TEST(Look, ScaleAndPixels) {
  struct Case {
    double dpi;
    double scale;
  };
  // The scale is dpi / 96 and stops at 1.0 from below: 120 / 96 gives 1.25, while 72 and 0 both
  // give 1.0.
  for (const Case& c : {Case{144, 1.5}, Case{96, 1.0}, Case{72, 1.0}, Case{0, 1.0}, Case{120, 1.25}})
    EXPECT_DOUBLE_EQ(scale_for_dpi(c.dpi), c.scale) << c.dpi;
  // At 144 DPI: the banner 255 high, the side margins 42, and 3 gives 4 (truncated).
  EXPECT_EQ(px(1.5, 170), 255);
  EXPECT_EQ(px(1.5, 28), 42);
  EXPECT_EQ(px(1.5, 3), 4);
  // 1.25 * 3 is 3.75, so rounding instead of truncating would give 4 and fail here.
  EXPECT_EQ(px(1.25, 3), 3);
  EXPECT_EQ(px(1.0, 900), 900);
}

TEST(Look, WheelSteps) {
  // Negative steps scroll up.
  struct Case {
    int delta, steps;
  };
  // A delta short of 120 still moves one step and 0 moves none; larger ones truncate, so 359 gives
  // two steps, not three.
  for (const Case& c : {Case{120, -1}, Case{-240, 2}, Case{30, -1}, Case{-30, 1}, Case{0, 0}, Case{359, -2},
                        Case{-121, 1}})
    EXPECT_EQ(wheel_steps(c.delta), c.steps) << c.delta;
}

TEST(Look, HelpBesideUpToOneHundredTenCharacters) {
  EXPECT_FALSE(help_goes_under(std::string(110, 'a')));
  EXPECT_TRUE(help_goes_under(std::string(111, 'a')));
  // Characters, not bytes: 110 accented letters are 220 bytes and still stand beside.
  std::string accented;
  for (int i = 0; i < 110; ++i) accented += "á";
  EXPECT_FALSE(help_goes_under(accented));
  EXPECT_TRUE(help_goes_under(accented + "á"));
}

TEST(Look, PlayButtonAndVerdictColours) {
  // While the first argument is true, the second changes nothing.
  EXPECT_EQ(play_look(true, true), (PlayLook{"playing", colour::FIELD, colour::MUTED, false}));
  EXPECT_EQ(play_look(true, false), (PlayLook{"playing", colour::FIELD, colour::MUTED, false}));
  EXPECT_EQ(play_look(false, false), (PlayLook{"play", colour::FIELD, colour::MUTED, false}));
  EXPECT_EQ(play_look(false, true), (PlayLook{"play", colour::ACCENT, colour::BG, true}));
  // Only a button that invites a press lights up.
  EXPECT_EQ(play_hover_fill(false, true, true), colour::TEXT);
  EXPECT_EQ(play_hover_fill(false, true, false), colour::ACCENT);
  EXPECT_EQ(play_hover_fill(false, false, true), colour::FIELD);
  EXPECT_EQ(play_hover_fill(true, true, true), colour::FIELD);

  EXPECT_EQ(verdict_colour("ok"), colour::OK);
  EXPECT_EQ(verdict_colour("warn"), colour::WARN);
  EXPECT_EQ(verdict_colour("error"), colour::ERROR);
}

}  // namespace
}  // namespace trvs::classic
