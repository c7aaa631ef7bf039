// The classic window's advanced and cheats tabs on a private X display: every control writes its
// own key to its own file, the start values, restoring every option, and the update check button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/scrolwin.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "harness.hpp"
#include "support/files.hpp"

namespace trvs::classic::test_window {
namespace {

using namespace std::chrono_literals;
using test::write_bytes;

using AdvancedTab = OptionPage;
using CheatsTab = OptionPage;

// Builds one expected change: file and key joined, as in "settings.ini:async_shaders", with the
// new value. Values from settings.ini are compared as strings, while json() below keeps the
// value's own type, such as false.
auto ini(const char* key, const char* value) { return std::pair{"settings.ini:" + std::string(key), Settings(value)}; }
auto json(const char* key, Settings value) { return std::pair{"launcher.json:" + std::string(key), std::move(value)}; }

TEST_F(AdvancedTab, EachControlWritesOnlyItsOwnKey) {
  settings();
  open_window();
  launcher->show_tab("advanced");
  // Each case names a control by its label, then gives the list entry to pick (-1 for a tick box),
  // the tick to set and the keys that must change. The entry is a position, not the stored value:
  // entry 2 of frames_queued stores "0".
  const std::vector<ControlCase> cases = {
      {tr("async_shaders"), -1, false, {ini("async_shaders", "0")}},
      {tr("smart_pending"), -1, false, {json("smart_pending", false)}},
      {tr("precompile"), -1, false, {json("precompile", false)}},
      {tr("draw_pipe"), -1, false, {json("draw_pipe", false)}},
      {tr("nowait_writes"), -1, false, {json("nowait_writes", false)}},
      {tr("fast_locks"), -1, false, {json("fast_locks", false)}},
      {tr("res_method"), 1, false, {json("res_method", "fsr4")}},
      {tr("stale_readback"), -1, false, {ini("stale_readback", "0")}},
      {tr("deferred_readback"), -1, false, {ini("deferred_readback", "0")}},
      {tr("frames_queued"), 2, false, {ini("frames_queued", "0")}},
      {tr("check_updates"), -1, false, {json("check_updates", false)}},
      {tr("discord_rpc"), -1, false, {json("discord_rpc", false)}},
      // And back on.
      {tr("fast_locks"), -1, true, {json("fast_locks", true)}},
  };
  expect_each_writes_its_keys(*launcher, cases);
}

TEST_F(AdvancedTab, StartValuesFollowTheStoredOnesOrTheDefaultsWithoutWriting) {
  settings(R"(, "res_method": "vulkan", "fast_locks": false, "precompile": 0)");
  write_bytes(user_dir() / "settings.ini", "frames_queued=2\nasync_shaders=0\n");
  open_window();
  const Stored before = stored();
  launcher->show_tab("advanced");
  EXPECT_EQ(combo_box(launcher->page, tr("res_method"))->GetStringSelection().utf8_string(), tr("res_method_upscale"));
  EXPECT_EQ(combo_box(launcher->page, tr("frames_queued"))->GetStringSelection().utf8_string(), tr("queued_2"));
  struct Case {
    const char* key;
    bool ticked;
  };
  for (const Case& c : {Case{"fast_locks", false}, Case{"precompile", false}, Case{"draw_pipe", true},
                        Case{"discord_rpc", true}, Case{"async_shaders", false}, Case{"stale_readback", true}}) {
    SCOPED_TRACE(c.key);
    CheckBox* box = check_box(launcher->page, tr(c.key));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetValue(), c.ticked);
  }
  EXPECT_TRUE(changed(before, stored()).empty());
  EXPECT_EQ(stored().launcher["res_method"], "vulkan");
}

// Everything away from its default, and the keys that restoring must leave alone.
constexpr const char* CHANGED_LAUNCHER = R"(, "game_dir": "/games/tr", "update_dir": "/games/upd",
  "window_size": "2560x1440", "key_map": {"cross": "f"}, "pad_map": {"cross": "b"}, "mouse_look": false,
  "mouse_sens": 2.5, "mouse_invert": true, "mouse_turn_boost": 9, "smart_pending": false, "precompile": false,
  "draw_pipe": false, "nowait_writes": false, "fast_locks": false, "res_method": "dlss", "frame_gen": "fsr3",
  "ultrawide": "3440x1440", "discord_rpc": false, "pad_dead_zone": 12, "pad_speaker": 40, "fov": 150,
  "quick_menu": false, "quick_menu_hint": false, "menu_combo": 2, "prompt_style": 3, "upscale_quality": "quality",
  "game_language": "french", "online_nickname": "Rook")";

TEST_F(AdvancedTab, RestoringEveryOptionAsksFirstAndNoWritesNothing) {
  settings(CHANGED_LAUNCHER);
  write_bytes(user_dir() / "settings.ini", "cheat_god=1\nvibration=40\nfps_limit=144\n");
  open_window();
  launcher->show_tab("advanced");
  const Stored before = stored();
  // The answer the question will get: false is No.
  seen.answer = false;
  press(label_reading(launcher->page, tr("reset_all")));
  pump(50ms);
  // Comparing the whole list also proves that the question came exactly once.
  EXPECT_EQ(seen.asked, std::vector<std::string>{"Set every graphics, advanced and control option back to its default?"});
  EXPECT_TRUE(changed(before, stored()).empty());
  // The copies in memory must keep their values too, since unchanged files alone would not show a
  // reset that was merely not saved yet.
  EXPECT_EQ(launcher->graphics["cheat_god"], "1");
  EXPECT_EQ(launcher->settings["res_method"], "dlss");
}

TEST_F(AdvancedTab, RestoringEveryOptionWritesTheDefaultsAndShowsTheAdvancedTab) {
  settings(CHANGED_LAUNCHER);
  // Gives every graphics key a value to be replaced: "1" for cheats, "40" for vibration and
  // "bogus" for the rest, so restoring must also overwrite words that make no sense. The comment
  // line and engine_fps stand for content the player added by hand.
  std::string ini_text = "# mine\nengine_fps=90\n";
  for (const auto& [key, value] : GRAPHICS_DEFAULTS().items())
    ini_text += key + "=" + (key.starts_with("cheat_") ? "1" : key == "vibration" ? "40" : "bogus") + "\n";
  write_bytes(user_dir() / "settings.ini", ini_text);
  open_window();
  // Starts on another tab, so that the check of current_tab below proves the reset itself moves to
  // the advanced one.
  launcher->show_tab("cheats");
  seen.answer = true;
  launcher->advanced_tab.reset_all();
  pump(50ms);

  EXPECT_EQ(seen.asked.size(), 1u);
  EXPECT_EQ(launcher->current_tab, "advanced");
  EXPECT_TRUE(check_box(launcher->page, tr("fast_locks"))->GetValue()) << "the page shows the restored values";
  const Stored after = stored();
  // The file and the launcher's copy in memory are checked separately, as either could be left
  // with the old value.
  for (const auto& [key, value] : GRAPHICS_DEFAULTS().items()) {
    EXPECT_EQ(after.ini.at(key), value.get<std::string>()) << key;
    EXPECT_EQ(launcher->graphics[key], value) << key;
  }
  EXPECT_EQ(after.ini.at("engine_fps"), "90") << "keys the launcher does not own stay";
  // CHANGED_LAUNCHER sets each of these to something else, so a key that the reset misses fails
  // here: fov, for example, must go from 150 to 100.
  const Settings restored = {
      {"window_size", "1920x1080"}, {"key_map", Settings::object()}, {"pad_map", Settings::object()},
      {"mouse_look", true}, {"mouse_sens", 1.0}, {"mouse_invert", false}, {"mouse_turn_boost", 6},
      {"smart_pending", true}, {"precompile", true}, {"draw_pipe", true}, {"nowait_writes", true},
      {"fast_locks", true}, {"res_method", "upscale"}, {"frame_gen", "off"}, {"ultrawide", "off"},
      {"discord_rpc", true}, {"pad_dead_zone", 0}, {"pad_speaker", 100}, {"fov", 100}, {"quick_menu", true},
      {"quick_menu_hint", true}};
  // Restoring must leave these as they were. Besides the folders, languages and nickname, that
  // includes prompt_style, menu_combo and upscale_quality, which keep the values from
  // CHANGED_LAUNCHER.
  const Settings kept = {{"game_dir", "/games/tr"}, {"update_dir", "/games/upd"}, {"language", "en"},
                         {"check_updates", true}, {"prompt_style", 3}, {"menu_combo", 2},
                         {"upscale_quality", "quality"}, {"game_language", "french"}, {"online_nickname", "Rook"}};
  // A missing key reads as null through value(), so it fails the comparison under its own name
  // instead of throwing and hiding the keys after it.
  for (const Settings* expected : {&restored, &kept})
    for (const auto& [key, value] : expected->items()) EXPECT_EQ(after.launcher.value(key, Settings()), value) << key;
  // The two kept options must stand in settings.ini as well, as text: the number 2 becomes "2".
  EXPECT_EQ(after.ini.at("upscale_quality"), "quality");
  EXPECT_EQ(after.ini.at("menu_combo"), "2");
}

TEST_F(AdvancedTab, CheckForUpdatesReportsTheLatestVersionEvenWithTheStartupCheckOff) {
  write_bytes(user_dir() / "launcher.json", R"({"language": "en", "check_updates": false})");
  open_window();
  // Gives a check at start time to report; without the wait, the empty list would prove nothing.
  pump(200ms);
  EXPECT_TRUE(seen.told.empty()) << "no check at start";
  launcher->show_tab("advanced");
  EXPECT_FALSE(check_box(launcher->page, tr("check_updates"))->GetValue());
  press(label_reading(launcher->page, tr("check_updates_now")));
  // The result arrives while events are pumped, so this waits for the first message, up to five
  // seconds. The assertion ends the test if none comes.
  ASSERT_TRUE(pump_until([this] { return !seen.told.empty(); }, 5s));
  EXPECT_EQ(seen.told, (std::vector<std::pair<std::string, BoxLevel>>{
                           {"You have the latest version (0.8.1).", BoxLevel::info}}));
}

TEST_F(AdvancedTab, PagesInBothLanguages) {
  // The label is looked up inside the check, so tr() runs when the helper calls it and not once
  // beforehand.
  shoot_page("advanced", {}, [this] { EXPECT_TRUE(label_reading(launcher->page, tr("reset_all"))); });
}

TEST_F(CheatsTab, EachCheatWritesOnlyItsKeyToSettingsIni) {
  settings();
  open_window();
  launcher->show_tab("cheats");
  std::vector<ControlCase> cases;
  for (const char* key : {"cheat_god", "cheat_ammo", "cheat_no_reload", "cheat_sprint", "cheat_echo", "cheat_chapters"})
    cases.push_back({tr(key), -1, true, {ini(key, "1")}});
  // Has to follow the loop, which ticks cheat_god first: turning it off is then a real change,
  // stored as "0" and not by removing the key.
  cases.push_back({tr("cheat_god"), -1, false, {ini("cheat_god", "0")}});
  expect_each_writes_its_keys(*launcher, cases);
}

TEST_F(CheatsTab, PagesInBothLanguages) {
  // Stores one cheat as on before the page is shown, so the checks cover a ticked box and an
  // unticked one.
  shoot_page("cheats", [] { write_bytes(user_dir() / "settings.ini", "cheat_ammo=1\n"); }, [this] {
    EXPECT_TRUE(check_box(launcher->page, tr("cheat_ammo"))->GetValue());
    EXPECT_FALSE(check_box(launcher->page, tr("cheat_god"))->GetValue());
    wxStaticText* keys = text_showing(launcher->page, "F9 / F10");
    // Stops here when the key hint is absent, because the next line reads its colour through the
    // pointer.
    ASSERT_TRUE(keys);
    EXPECT_EQ(rgb(keys->GetForegroundColour()), rgb(colour::ACCENT));
  });
}

}  // namespace
}  // namespace trvs::classic::test_window
