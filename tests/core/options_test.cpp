// The option registry: its defaults, the values it takes and refuses, and the labels both
// windows show.
#include "core/options.hpp"

#include <gtest/gtest.h>

#include "core/settings.hpp"

namespace trvs {
namespace {

// Every default must survive the check that a window's change goes through, unchanged: a
// default outside its own values or range would be refused the moment a player chose it back.
TEST(OptionRegistry, EveryDefaultIsAValueItsOptionTakes) {
  for (const Option& o : OPTIONS()) {
    SCOPED_TRACE(std::string(o.key));
    Settings given = option_default(o);
    if (o.type == OptionType::flag) given = o.fallback == "1";  // the windows send flags as flags
    EXPECT_EQ(option_value(o, given), option_default(o));
    EXPECT_EQ(shown_value(o, Settings()), option_default(o));
    EXPECT_FALSE(o.label.empty());
  }
  EXPECT_EQ(find_option("game_dir"), nullptr);
  EXPECT_THROW(option("game_dir"), std::logic_error);
}

// A slider of either window stops on its option's step, within the range; a value sent by a page
// call is only cut to a whole number.
TEST(OptionRegistry, SlidersStopOnTheStep) {
  struct Case {
    const char* key;
    int moved_to;
    int stops_at;
  };
  const Case cases[] = {
      {"vibration", 37, 35},   {"vibration", 38, 40}, {"vibration", 100, 100}, {"vibration", 104, 100},
      {"pad_speaker", 53, 55}, {"pad_dead_zone", 13, 13}, {"fov", 203, 200},   {"fov", 82, 80},
  };
  for (const Case& c : cases)
    EXPECT_EQ(slider_position(option(c.key), c.moved_to), c.stops_at) << c.key << " " << c.moved_to;
  EXPECT_EQ(option_value(option("vibration"), 37), "37");
}

// The shown labels of the choices whose texts are built from a value and a catalogue text.
TEST(OptionRegistry, ChoiceLabels) {
  const OptionTexts texts = {[](const std::string& key) { return "<" + key + ">"; },
                             [](const std::string& key) -> std::vector<std::string> {
                               if (key == "lod_labels") return {"Near", "Mid"};  // shorter than the values
                               return {};
                             }};
  auto labels = [&](const char* key) {
    std::vector<std::string> out;
    for (const auto& c : option_choices(option(key), texts)) out.push_back(c.label);
    return out;
  };
  EXPECT_EQ(labels("render_resolution"),
            (std::vector<std::string>{"720p (1280 × 720)", "<res_native>", "1440p (2560 × 1440)",
                                      "1800p (3200 × 1800)", "4K (3840 × 2160)"}));
  EXPECT_EQ(labels("fps_limit"), (std::vector<std::string>{"30 FPS", "60 FPS", "144 FPS (<fps_experimental>)",
                                                           "240 FPS (<fps_experimental>)", "<fps_unlimited>"}));
  EXPECT_EQ(labels("mip_lod_bias"),
            (std::vector<std::string>{"-2 (<mip_sharper>)", "-1 (<mip_sharper>)", "-0.5 (<mip_sharper>)",
                                      "<mip_game>", "+0.5 (<mip_softer>)", "+1 (<mip_softer>)",
                                      "+2 (<mip_softer>)"}));
  EXPECT_EQ(labels("window_size")[2], "1920 × 1080");
  EXPECT_EQ(labels("ultrawide"), (std::vector<std::string>{"<ultrawide_off>", "2560 × 1080 · 21:9",
                                                           "3440 × 1440 · 21:9", "3840 × 1600 · 21:9",
                                                           "5120 × 1440 · 32:9"}));
  EXPECT_EQ(labels("lod_distance"), (std::vector<std::string>{"Near", "Mid", "100", "150", "200", "300"}));
  // A short range offered as a choice: whole numbers, labelled by the list or by themselves.
  const auto styles = option_choices(option("prompt_style"), texts);
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[3].value, 3);
  EXPECT_EQ(styles[3].label, "3");
}

// The settings files' defaults come from the registry, in the order the files have always held.
TEST(OptionRegistry, DefaultsOfBothFiles) {
  EXPECT_EQ(GRAPHICS_DEFAULTS().size(), 26u);
  EXPECT_EQ(GRAPHICS_DEFAULTS().begin().key(), "display_mode");
  EXPECT_EQ(GRAPHICS_DEFAULTS()["mip_lod_bias"], "0");
  EXPECT_EQ(GRAPHICS_DEFAULTS()["vibration"], "100");
  EXPECT_EQ(LAUNCHER_DEFAULTS().size(), 27u);
  EXPECT_EQ(LAUNCHER_DEFAULTS()["mouse_sens"], 1.0);
  EXPECT_TRUE(LAUNCHER_DEFAULTS()["mouse_sens"].is_number_float());
  EXPECT_EQ(LAUNCHER_DEFAULTS()["fov"], 100);
  EXPECT_EQ(LAUNCHER_DEFAULTS()["key_map"], Settings::object());
  EXPECT_EQ(shared_kind("mouse_sens"), SharedKind::number);
  EXPECT_EQ(shared_kind("upscale_quality"), SharedKind::text);
}

}  // namespace
}  // namespace trvs
