/*
 * Loads, merges and writes the two settings files, mostly against real files in a temporary
 * folder. launcher.json holds the launcher's choices, settings.ini the graphics, and a set of
 * shared keys lives in both: load_launcher lays the JSON over the defaults and then lets the
 * shared values of settings.ini win, and save_launcher writes those keys to both files.
 * HeldSettings adds a merge on top, so that a save does not undo what the in-game menu wrote in
 * between. Other tests call the JSON reader, the writer and the rounding helpers directly.
 */
#include "core/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/temp_dir.hpp"
#include "support/errors.hpp"
#include "support/ini.hpp"

namespace trvs {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Gives each test its own pair of files. Neither exists until a test or a save writes it, so an
// untouched fixture stands for a first start.
class SettingsFilesTest : public ::testing::Test {
 protected:
  // Must stay declared before files, whose paths are built from it; members are initialised in the
  // order of their declaration.
  TempDir dir;
  SettingsFiles files{dir / "user", dir / "user" / "launcher.json", dir / "user" / "settings.ini"};

  // Puts the text on disk as it is, without the writer under test, so that malformed input and
  // hand-made layouts can be tried.
  void json(std::string_view text) { write_bytes(files.launcher_file, text); }
  void ini(std::string_view text) { write_bytes(files.settings_file, text); }
  std::string json_text() { return read_bytes(files.launcher_file); }
  std::string ini_text() { return read_bytes(files.settings_file); }
};

// Lists the keys in the order the map yields them, for the tests that check position as well as
// content.
std::vector<std::string> keys_of(const Settings& s) {
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The whole of launcher.json when nothing was ever changed, to the byte: key order, two-space
// indent, empty maps on one line, and 1.0 with its decimal so that it reads back as a float. A new
// default has to be added here at its place.
const char* const DEFAULTS_JSON =
    "{\n"
    "  \"game_dir\": \"\",\n"
    "  \"update_dir\": \"\",\n"
    "  \"language\": \"\",\n"
    "  \"window_size\": \"1920x1080\",\n"
    "  \"key_map\": {},\n"
    "  \"pad_map\": {},\n"
    "  \"mouse_look\": true,\n"
    "  \"mouse_sens\": 1.0,\n"
    "  \"mouse_invert\": false,\n"
    "  \"mouse_turn_boost\": 6,\n"
    "  \"check_updates\": true,\n"
    "  \"smart_pending\": true,\n"
    "  \"precompile\": true,\n"
    "  \"draw_pipe\": true,\n"
    "  \"nowait_writes\": true,\n"
    "  \"fast_locks\": true,\n"
    "  \"res_method\": \"upscale\",\n"
    "  \"discord_rpc\": true,\n"
    "  \"pad_dead_zone\": 0,\n"
    "  \"pad_speaker\": 100,\n"
    "  \"fov\": 100,\n"
    "  \"quick_menu\": true,\n"
    "  \"quick_menu_hint\": true,\n"
    "  \"menu_combo\": 0,\n"
    "  \"prompt_style\": 0,\n"
    "  \"upscale_quality\": \"native\",\n"
    "  \"game_language\": \"auto\"\n"
    "}\n";

// The user folder itself appears only with the save. Of the 27 launcher values only the 11 shared
// ones go to settings.ini, in an order of their own and with flags as 1 and 0; no graphics key is
// added by this save.
TEST_F(SettingsFilesTest, NoFilesAtAllGiveTheDefaultsAndTheFirstSaveWritesBothFiles) {
  Settings s = load_launcher(files);
  EXPECT_EQ(s, LAUNCHER_DEFAULTS());
  EXPECT_EQ(keys_of(s).size(), 27u);
  EXPECT_FALSE(std::filesystem::exists(files.user_dir)) << "loading writes nothing";

  save_launcher(s, files);
  EXPECT_EQ(json_text(), test::lines(DEFAULTS_JSON));
  EXPECT_EQ(ini_text(),
            test::lines("# Tarvos Rift (PC port) settings: launcher and in-game menu (Insert)\n"
            "mouse_sens=1.0\n"
            "mouse_turn_boost=6\n"
            "mouse_invert=0\n"
            "fov=100\n"
            "pad_dead_zone=0\n"
            "pad_speaker=100\n"
            "quick_menu=1\n"
            "quick_menu_hint=1\n"
            "menu_combo=0\n"
            "prompt_style=0\n"
            "upscale_quality=native\n"));
}

// Non-ASCII letters are written as they are, while quotes and backslashes are escaped. The added
// member shows that nested lists and maps are indented level by level and that an empty map stays
// on one line.
TEST_F(SettingsFilesTest, LauncherJsonTextFollowsTheFormat) {
  Settings s = LAUNCHER_DEFAULTS();
  s["key_map"] = {{"cross", "space"}, {"circle", "c"}};
  s["game_dir"] = "D:\\Juegos\\Tarvos Rift ñ \"PS4\"";
  s["mouse_sens"] = 1.5;
  s["extra"] = {{"nested", Settings::object()}, {"list", {1, 2.25}}};
  const std::string text = launcher_json_text(s);
  EXPECT_THAT(text, ::testing::HasSubstr("  \"game_dir\": \"D:\\\\Juegos\\\\Tarvos Rift ñ \\\"PS4\\\"\",\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("  \"key_map\": {\n    \"cross\": \"space\",\n    \"circle\": \"c\"\n  },\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("  \"mouse_sens\": 1.5,\n"));
  EXPECT_THAT(text, ::testing::EndsWith(
                        "  \"extra\": {\n    \"nested\": {},\n    \"list\": [\n      1,\n      2.25\n    ]\n  }\n}\n"));
}

// The 27 defaults come first in their own order, even where the file puts an unknown member ahead
// of them. The two unknown ones follow at 27 and 28 in the order of the file, not of the alphabet,
// so a setting this launcher does not know is kept.
TEST_F(SettingsFilesTest, UnknownMembersSurviveLoadAndSaveAfterTheDefaults) {
  json("{\"zzz_later\": [1, \"two\"], \"fov\": 95, \"launcher_theme\": \"corvin\", \"game_dir\": \"C:/g\"}");
  Settings s = load_launcher(files);
  auto keys = keys_of(s);
  ASSERT_EQ(keys.size(), 29u);
  EXPECT_EQ(keys[0], "game_dir");
  EXPECT_EQ(s["game_dir"], "C:/g");
  EXPECT_EQ(keys[27], "zzz_later");
  EXPECT_EQ(keys[28], "launcher_theme");
  save_launcher(s, files);
  EXPECT_EQ(load_launcher(files), s);
  EXPECT_THAT(json_text(),
              ::testing::HasSubstr(test::lines("  \"zzz_later\": [\n    1,\n    \"two\"\n  ],\n  \"launcher_theme\": \"corvin\"\n}\n")));
}

TEST_F(SettingsFilesTest, UnusableLauncherJsonIsMovedAsideAndGivesTheDefaults) {
  // Two kinds of input are refused alike: text that is not strict JSON, such as a leading zero, a
  // trailing comma, a second value or a byte that is not UTF-8, and valid JSON whose outermost
  // value is not an object.
  for (const char* bad : {"", "not json", "[1, 2]", "\"text\"", "{\"fov\": 95,", "{\"game_dir\": \"\xff\"}",
                          "{\"a\": 1} {}", "{\"a\": 01}", "{\"a\": [1,]}", "{\"a\": \"\\x\"}", "{'a': 1}"}) {
    json(bad);
    // Empties the pending notice first, so that the one checked below can only come from this
    // load.
    take_settings_notice();
    EXPECT_EQ(load_launcher(files), LAUNCHER_DEFAULTS()) << bad;
    EXPECT_FALSE(std::filesystem::exists(files.launcher_file)) << bad;
    // The content is kept byte for byte, and each round replaces the .bad file left by the round
    // before.
    EXPECT_EQ(read_bytes(files.user_dir / "launcher.json.bad"), bad);
    const auto notice = take_settings_notice();
    ASSERT_TRUE(notice) << bad;
    EXPECT_THAT(*notice, ::testing::HasSubstr("launcher.json.bad"));
    EXPECT_FALSE(take_settings_notice()) << "told once";
  }
}

TEST(SettingsJson, ReadsWhatPythonsJsonReadsAndWritesItBack) {
  struct Case {
    const char* text;
    const char* written;  // the value as launcher.json then holds it
  };
  // Numbers too large for a double become infinities and ones too small become 0.0, but whole
  // numbers beyond 64 bits keep their digits. A surrogate half without its partner stays an
  // escape, as UTF-8 cannot hold it; two halves in the wrong order count as two single ones, while
  // a proper pair becomes one four-byte character.
  const Case cases[] = {
      {"NaN", "NaN"},
      {"Infinity", "Infinity"},
      {"-Infinity", "-Infinity"},
      {"1e400", "Infinity"},
      {"-1E+400", "-Infinity"},
      {"1e-400", "0.0"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"18446744073709551615", "18446744073709551615"},
      {"2.5e3", "2500.0"},
      {"\"\\ud83d\"", "\"\\ud83d\""},
      {"\"\\ude00\\ud83d\"", "\"\\ude00\\ud83d\""},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\udcff\"", "\"\\udcff\""},
      {"\"\\u00e9\\t\\/\"", "\"\xC3\xA9\\t/\""},
      {" [ ] ", "[]"},
  };
  for (const auto& c : cases) {
    const Settings value = read_json(std::string("{\"v\": ") + c.text + "}")["v"];
    EXPECT_EQ(launcher_json_text(Settings{{"v", value}}), std::string("{\n  \"v\": ") + c.written + "\n}\n") << c.text;
  }
  EXPECT_EQ(read_json("\xEF\xBB\xBF{\"a\": 1, \"b\": 2, \"a\": 3}"), (Settings{{"a", 3}, {"b", 2}}))
      << "a byte order mark is skipped; a repeated name keeps its place and takes the last value";
  // 22 digits fit no 64-bit integer, so the number has to be carried as text for its digits to
  // survive.
  EXPECT_EQ(raw_text(read_json("[1234567890123456789012]")[0]), "1234567890123456789012");
}

TEST(SettingsJson, NestingIsBoundedEveryWay) {
  const int limit = static_cast<int>(MAX_JSON_DEPTH);
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  EXPECT_NO_THROW(read_json(nested(limit)));
  EXPECT_THROW(read_json(nested(limit + 1)), FormatError);
  // A depth this large has to end in an ordinary error, so the limit must be applied while
  // reading, before nesting can exhaust the stack.
  EXPECT_THROW(read_json(nested(1000000)), FormatError);
  // A map built in memory deeper than that is refused by the writer before a byte is written.
  Settings deep = Settings::array();
  // Starts from one empty array and wraps it limit times, which gives limit + 1 levels, one more
  // than allowed. Moving the value avoids copying the growing tree in every round.
  for (int i = 0; i < limit; ++i) deep = Settings::array({std::move(deep)});
  EXPECT_TRUE(nested_deeper_than(deep, MAX_JSON_DEPTH));
  EXPECT_THROW(launcher_json_text(Settings{{"v", deep}}), FormatError);
}

// A name of its own for the tests of HeldSettings; the fixture is the same.
class HeldSettingsTest : public SettingsFilesTest {};

// A holder remembers what it loaded, and a save compares against that. Its fov is still 100 when
// it saves, but since the holder did not change it, the 130 written meanwhile stays.
TEST_F(HeldSettingsTest, ASaveWritesOnlyWhatTheHolderChangedOverTheFilesValues) {
  save_launcher(LAUNCHER_DEFAULTS(), files);
  HeldSettings held(files);
  // The in-game menu writes meanwhile.
  graphics_options::write_keys(files.settings_file,
                               {{"fov", "130"}, {"display_mode", "fullscreen"}, {"mouse_sens", "2.5"}});
  // One change of each kind: a value kept only in launcher.json, a shared one that must reach
  // settings.ini too, and a graphics value.
  held.launcher["discord_rpc"] = false;
  held.launcher["prompt_style"] = 2;
  held.graphics["vsync"] = "0";
  held.save();
  const auto written = graphics_options::read_ini(files.settings_file);
  EXPECT_EQ(written.at("fov"), "130");
  EXPECT_EQ(written.at("mouse_sens"), "2.5");
  EXPECT_EQ(written.at("display_mode"), "fullscreen");
  EXPECT_EQ(written.at("vsync"), "0");
  EXPECT_EQ(written.at("prompt_style"), "2");
  const Settings stored = load_launcher(files);
  // The menu wrote only to settings.ini, yet loading gives 130 here because the shared keys of
  // that file win.
  EXPECT_EQ(stored["fov"], 130);
  EXPECT_EQ(stored["discord_rpc"], false);
  EXPECT_EQ(held.launcher, stored) << "the holder then holds what the files hold";
  EXPECT_EQ(held.graphics["display_mode"], "fullscreen");

  // A removed key leaves the file; nothing changed writes nothing.
  held.launcher["launcher_gpu_off_pending"] = true;
  // This save has to come before the erase: it puts the key on disk and into what the holder
  // remembers. Without it, adding and erasing would cancel out and no removal would be tested.
  held.save();
  held.launcher.erase("launcher_gpu_off_pending");
  held.save();
  EXPECT_FALSE(load_launcher(files).contains("launcher_gpu_off_pending"));
  const std::string before = json_text() + ini_text();
  held.save();
  EXPECT_EQ(json_text() + ini_text(), before);
}

// With game_start set, a save also writes what the holder did not change, so that the files hold
// every value in a valid form. An ordinary save would write nothing here.
TEST_F(HeldSettingsTest, AGameStartFillsInWhatTheRuntimeMustFind) {
  // Nothing on disk: both files whole, graphics first, then the shared keys.
  HeldSettings fresh(files);
  fresh.save(/*game_start=*/true);
  const auto ini = graphics_options::read_ini(files.settings_file);
  // The sum holds only while no key is both a graphics default and a shared setting; a key in both
  // lists would be stored once and counted twice.
  EXPECT_EQ(ini.size(), GRAPHICS_DEFAULTS().size() + SHARED_SETTINGS.size());
  EXPECT_EQ(ini.begin()->first, "display_mode");
  EXPECT_EQ(json_text(), test::lines(DEFAULTS_JSON));
  // A value that loading replaces is written back as it is read; the menu's valid ones stay.
  graphics_options::write_keys(files.settings_file, {{"fps_limit", "90"}, {"anisotropy", "8"}, {"lod_distance", "125"}});
  HeldSettings held(files);
  // The holder changed nothing, but it loaded 60 and 100 where the file says 90 and 125. Those two
  // are corrected on disk, and 8 is a valid choice and stays.
  held.save(/*game_start=*/true);
  const auto after = graphics_options::read_ini(files.settings_file);
  EXPECT_EQ(after.at("fps_limit"), "60");
  EXPECT_EQ(after.at("lod_distance"), "100");
  EXPECT_EQ(after.at("anisotropy"), "8");
}

// A list and a text in place of a map both load as an empty map, so code that looks up bindings
// can rely on an object.
TEST_F(SettingsFilesTest, MapsThatAreNotMapsBecomeEmpty) {
  json("{\"key_map\": [\"space\"], \"pad_map\": \"x\", \"fov\": \"abc\"}");
  Settings s = load_launcher(files);
  EXPECT_EQ(s["key_map"], Settings::object());
  EXPECT_EQ(s["pad_map"], Settings::object());
  EXPECT_EQ(s["fov"], "abc") << "no other value is checked on load";
}

// The text is read by the kind of the key. Whole numbers are cut toward zero, so 7.9 gives 7 and
// -7.9 gives -7; text that is no finite number leaves the value from launcher.json. A flag is off
// for empty text or 0 and on for the other texts tried. Ranges and choices are not checked here:
// menu_combo=7 loads as 7.
TEST_F(SettingsFilesTest, SharedKeysFromSettingsIniWin) {
  struct Case {
    const char* line;
    const char* key;
    Settings expected;
  };
  const Case cases[] = {
      {"fov=120", "fov", 120},
      {"fov=7.9", "fov", 7},
      {"fov=-7.9", "fov", -7},
      {"fov=abc", "fov", 95},
      {"fov=inf", "fov", 95},
      {"fov=nan", "fov", 95},
      {"fov=1e400", "fov", 95},
      {"mouse_sens=1.55", "mouse_sens", 1.55},
      {"mouse_sens=2", "mouse_sens", 2.0},
      {"mouse_sens=nan", "mouse_sens", 0.5},
      {"quick_menu=", "quick_menu", false},
      {"quick_menu=0", "quick_menu", false},
      {"quick_menu=yes", "quick_menu", true},
      {"mouse_invert=1", "mouse_invert", true},
      {"menu_combo=7", "menu_combo", 7},
      {"upscale_quality=whatever", "upscale_quality", "whatever"},
  };
  for (const auto& c : cases) {
    // 95 and 0.5 differ from the defaults 100 and 1.0, which shows that a refused value falls back
    // to launcher.json and not to the default.
    json("{\"fov\": 95, \"mouse_sens\": 0.5, \"quick_menu\": true}");
    ini(std::string("# header\n") + c.line + "\n");
    Settings s = load_launcher(files);
    EXPECT_EQ(s[c.key], c.expected) << c.line;
    // The JSON library treats 2 and 2.0 as equal, so the comparison above would miss a value of
    // the wrong number type; the type decides whether 2 or 2.0 is written.
    EXPECT_EQ(s[c.key].is_number_integer(), c.expected.is_number_integer()) << c.line;
    EXPECT_EQ(s[c.key].is_number_float(), c.expected.is_number_float()) << c.line;
  }
}

TEST_F(SettingsFilesTest, SharedKeysAreWrittenInTheirTextForms) {
  struct Case {
    const char* key;
    Settings value;
    // Empty when the value cannot be put into a text for its key, as with "abc" for mouse_sens.
    std::optional<std::string> text;
  };
  // mouse_sens gets one decimal, and the exact half 0.25 goes to the even digit, 0.2.
  // mouse_turn_boost is cut, not rounded: 6.9 gives 6. menu_combo is held within 0 to 3, but
  // prompt_style passes 9 through. An upscale_quality that is unknown or no text becomes native.
  const Case cases[] = {
      {"mouse_sens", 1, "1.0"},
      {"mouse_sens", 0.25, "0.2"},
      {"mouse_sens", 3.96, "4.0"},
      {"mouse_sens", "1.5", "1.5"},
      {"mouse_sens", "abc", std::nullopt},
      {"mouse_turn_boost", 6.9, "6"},
      {"mouse_invert", true, "1"},
      {"mouse_invert", false, "0"},
      {"quick_menu", 0, "0"},
      {"menu_combo", 7, "3"},
      {"menu_combo", -2, "0"},
      {"menu_combo", 2, "2"},
      {"prompt_style", 9, "9"},
      {"upscale_quality", "ultra", "ultra"},
      {"upscale_quality", "whatever", "native"},
      {"upscale_quality", 3, "native"},
  };
  for (const auto& c : cases) EXPECT_EQ(shared_text(c.key, c.value), c.text) << c.key << " " << c.value;
}

// The limit is applied on writing and not on loading, so code that uses the loaded value can meet
// a number above 3 until it has been saved and loaded again.
TEST_F(SettingsFilesTest, MenuComboSevenLoadsAsSevenAndIsWrittenBackAsThree) {
  ini("menu_combo=7\n");
  Settings s = load_launcher(files);
  EXPECT_EQ(s["menu_combo"], 7);
  save_launcher(s, files);
  EXPECT_EQ(graphics_options::read_ini(files.settings_file)["menu_combo"], "3");
}

// Only the line of a changed value is rewritten, at its place and without the spaces around the
// equals sign. A line that is no setting at all is kept too. Shared keys the file lacks are
// appended after the last line, which is why only the start is compared.
TEST_F(SettingsFilesTest, SaveKeepsCommentsUnknownKeysAndBlankLinesInPlace) {
  ini("# written by hand\n"
      "\n"
      "engine_fps = 60\n"
      "fov = 95\n"
      "vsync=0\n"
      "just some words\n");
  Settings s = load_launcher(files);
  s["fov"] = 120;
  save_launcher(s, files);
  EXPECT_THAT(ini_text(), ::testing::StartsWith(test::lines("# written by hand\n"
                                                           "\n"
                                                           "engine_fps = 60\n"
                                                           "fov=120\n"
                                                           "vsync=0\n"
                                                           "just some words\n"
                                                           "mouse_sens=1.0\n")));
}

// upscaling_from_menu=1 tells the launcher to take over the menu's upscaler and frame generation
// once. fsr3 maps to the method upscale unless patch is already chosen; fsr4 and dlss map to
// themselves. An unknown upscaler leaves the method alone, and an unknown frame_gen adds no
// member.
TEST_F(SettingsFilesTest, InGameMenuHandover) {
  struct Case {
    const char* name;
    const char* res_method;
    const char* menu;
    const char* expected_method;
    Settings expected_frame_gen;
    // True whenever the mark was set, even if both values were unknown and nothing was taken:
    // launcher.json is rewritten all the same.
    bool handed_over;
  };
  const Case cases[] = {
      {"upscaler and frame generation", "fsr4", "upscaling_from_menu=1\nupscaler=fsr3\nframe_gen=dlss\n", "upscale", "dlss", true},
      {"patch stays", "patch", "upscaling_from_menu=1\nupscaler=fsr3\nframe_gen=dlss\n", "patch", "dlss", true},
      {"fsr4", "upscale", "upscaling_from_menu=1\nupscaler=fsr4\n", "fsr4", nullptr, true},
      {"dlss", "upscale", "upscaling_from_menu=1\nupscaler=dlss\nframe_gen=off\n", "dlss", "off", true},
      {"unknown values", "dlss", "upscaling_from_menu=1\nupscaler=xess\nframe_gen=magic\n", "dlss", nullptr, true},
      {"no handover", "fsr4", "upscaling_from_menu=0\nupscaler=fsr3\nframe_gen=dlss\n", "fsr4", nullptr, false},
  };
  for (const auto& c : cases) {
    json(std::string("{\"res_method\": \"") + c.res_method + "\"}");
    const std::string before = json_text();
    ini(std::string("# menu\n") + c.menu);
    Settings s = load_launcher(files);
    EXPECT_EQ(s["res_method"], c.expected_method) << c.name;
    // frame_gen has no default, so a null stands for the missing member here.
    EXPECT_EQ(s.value("frame_gen", Settings()), c.expected_frame_gen) << c.name;
    auto values = graphics_options::read_ini(files.settings_file);
    // The mark has to be cleared by the load itself; otherwise each later load would put the
    // menu's old choice over a newer one made in the launcher.
    EXPECT_EQ(values["upscaling_from_menu"], "0") << c.name;
    if (c.handed_over) {
      EXPECT_EQ(json_text(), test::lines(launcher_json_text(s))) << c.name << ": launcher.json rewritten";
      EXPECT_EQ(load_launcher(files), s) << c.name << ": a second load changes nothing";
    } else {
      EXPECT_EQ(json_text(), before) << c.name;
    }
  }
}

TEST_F(SettingsFilesTest, GraphicsAreNormalised) {
  struct Case {
    const char* line;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"mip_lod_bias=abc", "mip_lod_bias", "0"},
      {"mip_lod_bias=0.25", "mip_lod_bias", "0"},
      {"mip_lod_bias=-0.75", "mip_lod_bias", "-1.0"},
      {"mip_lod_bias=-9", "mip_lod_bias", "-2.0"},
      {"mip_lod_bias=0.7", "mip_lod_bias", "0.5"},
      {"mip_lod_bias=nan", "mip_lod_bias", "0"},
      {"lod_distance=60", "lod_distance", "50"},
      {"lod_distance=125", "lod_distance", "100"},
      {"lod_distance=250", "lod_distance", "200"},
      {"lod_distance=", "lod_distance", "100"},
      {"lod_distance=1000", "lod_distance", "300"},
      {"display_mode=Fullscreen", "display_mode", "windowed"},
      {"display_mode=borderless", "display_mode", "borderless"},
      {"render_resolution=8K", "render_resolution", "native"},
      {"fps_limit=75", "fps_limit", "60"},
      {"fps_limit=0", "fps_limit", "0"},
      {"anisotropy=3", "anisotropy", "16"},
      {"frames_queued=3", "frames_queued", "1"},
      {"vsync=7", "vsync", "7"},
      {"cheat_god = 1", "cheat_god", "1"},
  };
  for (const auto& c : cases) {
    ini(std::string(c.line) + "\nengine_fps=60\n");
    Settings g = load_graphics(files);
    EXPECT_EQ(g[c.key], c.expected) << c.line;
    // engine_fps is in the file but not in the result: loading yields exactly the registry's keys
    // in their order, and keys the file lacks come from the defaults.
    EXPECT_EQ(keys_of(g), keys_of(GRAPHICS_DEFAULTS())) << c.line;
  }
}

TEST_F(SettingsFilesTest, GraphicsWithoutAFileAreTheDefaultsAndASaveCreatesIt) {
  EXPECT_EQ(load_graphics(files), GRAPHICS_DEFAULTS());
  // Only the two given keys are written, in the order given. The defaults for the rest are filled
  // in on loading, not stored.
  save_graphics(Settings{{"vsync", "0"}, {"display_mode", "fullscreen"}}, files);
  EXPECT_EQ(ini_text(), test::lines("# Tarvos Rift (PC port) settings: launcher and in-game menu (Insert)\n"
                                     "vsync=0\n"
                                     "display_mode=fullscreen\n"));
  Settings g = load_graphics(files);
  EXPECT_EQ(g["vsync"], "0");
  EXPECT_EQ(g["display_mode"], "fullscreen");
}

// Divides by five, rounds halves to even and multiplies back: 92.5 is 18.5 steps and gives 90,
// 87.5 is 17.5 steps and also gives 90, and 97.5 gives 100. The result is held within 80 to 200.
// Numeric text is read as a number; null, other text and objects give 100.
TEST(FovPercent, MultipleOfFiveWithinRange) {
  const std::pair<Settings, int> cases[] = {
      {103, 105}, {92.5, 90}, {87.5, 90}, {40, 80}, {250, 200}, {100, 100},
      {"120", 120}, {Settings(), 100}, {"abc", 100}, {Settings::object(), 100}, {97.5, 100},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(fov_percent(value), expected) << value;
}

// The result is held within 1 to 12, so 0 and -3 give 1 and 20 gives 12; a value that is no number
// gives 6. This rounds where shared_text cuts: 3.5 is 4 here but would be written as 3.
TEST(TurnBoost, RoundedHalvesToEvenWithinRange) {
  const std::pair<Settings, int> cases[] = {
      {2.5, 2}, {3.5, 4}, {0, 1}, {20, 12}, {6, 6}, {Settings(), 6}, {"x", 6}, {"7.4", 7}, {-3, 1},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(turn_boost(value), expected) << value;
}

}  // namespace
}  // namespace trvs
