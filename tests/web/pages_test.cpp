/*
 * Checks the JSON description of the launcher's pages: their sections, tabs, items, options and
 * binding groups. Most tests build it with a lookup that answers with the key in angle brackets,
 * so an expected text shows which key was asked for, whatever the catalogue says. Helpers flatten
 * the pages into sections and items, which are then compared with tables written in page order.
 * The last tests build the description from the real texts in English and Spanish and walk it
 * beside the keyed one.
 */
#include "web/pages.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalogue.hpp"
#include "core/controls.hpp"
#include "fixtures/language.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs::web {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The lists of the catalogue and how many texts each holds.
const std::map<std::string, int> LISTS = {{"lod_labels", 6}, {"prompt_styles", 4}, {"menu_combos", 4}};

// A lookup that names what was looked up: "<key>" for a text, "<key.i>" for the texts of a list.
Json by_key(const std::string& key) {
  // A list key gives an array, as the catalogue does, because option labels are taken by position.
  // The counts equal the number of values each choice offers, so with this lookup no option falls
  // back to its own value.
  if (auto list = LISTS.find(key); list != LISTS.end()) {
    Json texts = Json::array();
    for (int i = 0; i < list->second; ++i) texts.push_back("<" + key + "." + std::to_string(i) + ">");
    return texts;
  }
  return "<" + key + ">";
}

// The expected form of a plain text, so k("fov") is "<fov>". It does not fit the keys in LISTS,
// for which by_key gives an array.
std::string k(const std::string& key) { return "<" + key + ">"; }

// The defaults stand for no game languages and no ReShade, which is why the tables below expect
// the single "auto" language and the "missing" help.
Json describe(const std::vector<GameLanguage>& languages = {}, bool reshade = false) {
  return page_description(by_key, languages, reshade);
}

// The result points into the given pages, so the caller has to keep the description in a variable
// for as long as it uses the page.
const Json& page_of(const Json& pages, const std::string& id) {
  for (const auto& page : pages)
    if (page.at("id") == id) return page;
  ADD_FAILURE() << "no page " << id;
  // Static, so that the reference is still valid after the return.
  static const Json none = Json::object();
  return none;
}

// The sections of a page, those of its tabs in tab order.
std::vector<Json> sections_of(const Json& page) {
  // Holds copies, so the result does not depend on the page staying alive. Tab borders are lost:
  // the controls page gives keys, mouse and prompts, then pads and the controller extras.
  std::vector<Json> out;
  if (page.contains("sections"))
    for (const auto& s : page["sections"]) out.push_back(s);
  if (page.contains("tabs"))
    for (const auto& tab : page["tabs"])
      for (const auto& s : tab.at("sections")) out.push_back(s);
  return out;
}

// Every item of every page, in order.
std::vector<Json> all_items(const Json& pages) {
  // Sections without items, such as the two binding sections, add nothing. The items are copies,
  // which lets the loops below run over all_items(describe()) although the description itself is a
  // temporary.
  std::vector<Json> out;
  for (const auto& page : pages)
    for (const auto& section : sections_of(page))
      if (section.contains("items"))
        for (const auto& item : section["items"]) out.push_back(item);
  return out;
}

// The item with that key (or, for buttons, that id).
Json item_of(const Json& pages, const std::string& name) {
  // The key goes before the id, and a row with neither reads as the empty text. The first match is
  // returned as a copy, so this helper may be given a temporary description, unlike page_of.
  for (const auto& item : all_items(pages))
    if (item.value("key", item.value("id", "")) == name) return item;
  ADD_FAILURE() << "no item " << name;
  return Json::object();
}

// The order checks rest on ordered_json, which keeps fields as they were inserted; the plain json
// type would give them sorted by name.
std::vector<std::string> field_names(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [name, value] : object.items()) out.push_back(name);
  return out;
}

// --- Pages and sections ----------------------------------------------------------------------

TEST(PageDescription, SixPagesInOrderWithIconsTitlesAndMarks) {
  Json pages = describe();
  ASSERT_TRUE(pages.is_array());
  // Ends the test on a wrong count, because the loop below reads the pages by index.
  ASSERT_EQ(pages.size(), 6u);

  struct Expected {
    std::string id, icon, title;
    std::map<std::string, std::string> marks;  // type, note, warning, badge
  };
  const std::vector<Expected> expected = {
      {"home", "home", k("nav_home"), {{"type", "home"}}},
      {"graphics", "monitor", k("tab_graphics"), {{"note", k("graphics_note")}}},
      {"controls", "gamepad", k("tab_controls"), {}},
      {"cheats", "bolt", k("tab_cheats"), {{"note", k("cheats_help")}}},
      {"online", "users", k("tab_online"), {{"type", "online"}, {"badge", k("online_beta")}}},
      {"advanced", "sliders", k("tab_advanced"), {{"warning", k("advanced_help")}}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& page = pages[i];
    const auto& want = expected[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(page.value("id", ""), want.id);
    EXPECT_EQ(page.value("icon", ""), want.icon);
    EXPECT_EQ(page.value("title", ""), want.title);
    for (const char* mark : {"type", "note", "warning", "badge"}) {
      auto it = want.marks.find(mark);
      // A mark the table does not list has to be absent, not merely empty. The graphics page, for
      // example, lists only a note, so a warning or a badge on it fails.
      if (it == want.marks.end()) {
        EXPECT_FALSE(page.contains(mark)) << mark;
      } else {
        EXPECT_EQ(page.value(mark, ""), it->second) << mark;
      }
    }
    // The two pages the page script lays out itself carry no sections.
    bool own_layout = page.contains("type");
    // Tests both directions: home and online must have neither sections nor tabs, and the other
    // four pages must have one of them.
    EXPECT_EQ(page.contains("sections") || page.contains("tabs"), !own_layout);
  }
}

// Label and help are the texts as by_key gives them, brackets included. The name is empty for rows
// that have neither key nor id, such as the cache row.
struct Row {
  std::string type, name, label, help;
};
// One entry for each section, with the page repeated, so the order of the pages is checked along
// with that of the sections. The binding sections have no rows here; their groups have a test of
// their own.
struct SectionSpec {
  std::string page, heading;  // heading: the section's title, or its type for the binding sections
  std::vector<Row> items;
};

// Every section of every page with its items in order: type, key (or id), label and help.
const std::vector<SectionSpec>& sections_table() {
  // Built once and handed out by reference. The help of open_bin is two texts joined by a space,
  // the second being the "missing" one because the description is built without ReShade.
  static const std::vector<SectionSpec> table = {
      {"graphics", k("sec_display"),
       {{"select", "display_mode", k("display_mode"), ""},
        {"select", "window_size", k("window_size"), k("window_size_help")},
        {"select", "render_resolution", k("render_res"), k("render_res_help")},
        {"select", "ultrawide", k("ultrawide"), k("ultrawide_help")},
        {"select", "fps_limit", k("fps_limit"), k("fps_limit_help")},
        {"toggle", "vsync", k("vsync"), k("vsync_help")},
        {"toggle", "show_fps", k("show_fps"), ""},
        {"slider", "fov", k("fov"), k("fov_help")}}},
      {"graphics", k("sec_upscaling"),
       {{"select", "res_method", k("res_method"), k("res_method_help")},
        {"fsr4", "", k("fsr4_files"), k("fsr4_help")},
        {"select", "upscale_quality", k("upscale_quality"), k("upscale_quality_help")},
        {"select", "frame_gen", k("frame_gen"), k("frame_gen_help")},
        {"toggle", "fsr1", k("fsr1"), k("fsr1_help")},
        {"toggle", "rcas", k("sharpen"), ""}}},
      {"graphics", k("sec_image"),
       {{"select", "anisotropy", k("anisotropy"), ""},
        {"select", "mip_lod_bias", k("mip_bias"), k("mip_bias_help")},
        {"select", "lod_distance", k("lod_distance"), k("lod_distance_help")}}},
      {"graphics", k("sec_effects"),
       {{"toggle", "motion_blur", k("motion_blur"), ""},
        {"toggle", "depth_of_field", k("depth_of_field"), ""},
        {"toggle", "bloom", k("bloom"), ""},
        {"toggle", "film_grain", k("film_grain"), ""},
        {"toggle", "camera_shake", k("camera_shake"), ""}}},
      {"controls", "keys", {}},
      {"controls", k("sec_mouse"),
       {{"toggle", "mouse_look", k("mouse_look"), ""},
        {"slider", "mouse_sens", k("mouse_sens"), ""},
        {"slider", "mouse_turn_boost", k("mouse_turn"), ""},
        {"toggle", "mouse_invert", k("mouse_invert"), ""}}},
      {"controls", k("sec_prompts"), {{"select", "prompt_style", k("prompt_style"), k("prompt_style_help")}}},
      {"controls", "pads", {}},
      {"controls", k("sec_pad_extra"),
       {{"slider", "vibration", k("vibration"), ""},
        {"slider", "pad_dead_zone", k("dead_zone"), ""},
        {"slider", "pad_speaker", k("pad_speaker"), ""},
        {"help", "", "", k("pad_extra_help")},
        {"toggle", "quick_menu", k("quick_menu"), ""},
        {"toggle", "quick_menu_hint", k("quick_menu_hint"), ""},
        {"select", "menu_combo", k("menu_combo"), ""},
        {"help", "", "", k("quick_menu_help")}}},
      {"cheats", k("sec_player"),
       {{"toggle", "cheat_god", k("cheat_god"), k("cheat_god_help")},
        {"toggle", "cheat_ammo", k("cheat_ammo"), k("cheat_ammo_help")},
        {"toggle", "cheat_no_reload", k("cheat_no_reload"), k("cheat_no_reload_help")},
        {"toggle", "cheat_sprint", k("cheat_sprint"), k("cheat_sprint_help")},
        {"toggle", "cheat_echo", k("cheat_echo"), k("cheat_echo_help")}}},
      {"cheats", k("debug"),
       {{"toggle", "cheat_chapters", k("cheat_chapters"), k("cheat_chapters_help")},
        {"keys_info", "", k("free_camera"), k("free_camera_help")}}},
      {"advanced", k("sec_game"), {{"select", "game_language", k("game_language"), k("game_language_help")}}},
      {"advanced", k("sec_shaders"),
       {{"toggle", "precompile", k("precompile"), k("precompile_help")},
        {"toggle", "async_shaders", k("async_shaders"), k("async_help")},
        {"toggle", "smart_pending", k("smart_pending"), k("smart_pending_help")}}},
      {"advanced", k("sec_perf"),
       {{"toggle", "draw_pipe", k("draw_pipe"), ""},
        {"toggle", "nowait_writes", k("nowait_writes"), ""},
        {"toggle", "fast_locks", k("fast_locks"), ""},
        {"toggle", "stale_readback", k("stale_readback"), k("stale_help")},
        {"toggle", "deferred_readback", k("deferred_readback"), k("deferred_help")},
        {"select", "frames_queued", k("frames_queued"), ""}}},
      {"advanced", k("sec_launcher"),
       {{"toggle", "check_updates", k("check_updates"), ""},
        {"toggle", "discord_rpc", k("discord_rpc"), k("discord_rpc_help")},
        {"button", "open_bin", k("reshade"), k("reshade_help") + " " + k("reshade_missing")},
        {"button", "create_shortcut", k("shortcut"), k("shortcut_help")}}},
      {"advanced", k("sec_maint"),
       {{"cache", "", k("cache_label"), ""},
        {"button", "reset_all", k("all_options"), k("all_options_help")}}},
  };
  return table;
}

TEST(PageDescription, EverySectionWithItsItemsInOrder) {
  Json pages = describe();
  // Flattens the pages into one run of sections, each with the id of its page, so that one index
  // walks the sections and the table together.
  std::vector<std::pair<std::string, Json>> sections;
  for (const auto& page : pages)
    for (const auto& section : sections_of(page)) sections.emplace_back(page["id"], section);
  const auto& table = sections_table();
  // A section added to or dropped from the description stops the test here, before the loop would
  // pair the wrong ones.
  ASSERT_EQ(sections.size(), table.size());

  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& want = table[i];
    const auto& [page, section] = sections[i];
    SCOPED_TRACE(want.page + " / " + want.heading);
    EXPECT_EQ(page, want.page);
    // Only the binding sections have a type. They are matched by it instead of a title and must
    // carry no items, so the row checks are skipped for them.
    if (section.contains("type")) {
      EXPECT_EQ(section["type"], want.heading);
      EXPECT_FALSE(section.contains("items"));
      continue;
    }
    EXPECT_EQ(section.value("title", ""), want.heading);
    const Json& items = section.at("items");
    ASSERT_EQ(items.size(), want.items.size());
    for (std::size_t j = 0; j < items.size(); ++j) {
      const auto& item = items[j];
      const auto& row = want.items[j];
      SCOPED_TRACE(row.type + " " + row.name);
      EXPECT_EQ(item.value("type", ""), row.type);
      // Falls back from key to id to the empty text as item_of does. The fsr4 row has neither, so
      // it matches the empty name in the table.
      EXPECT_EQ(item.value("key", item.value("id", "")), row.name);
      // A missing label and an empty one look the same here, which is how a help row without a
      // label fits its table row.
      EXPECT_EQ(item.value("label", ""), row.label);
      // Every item but the cache row has a help, the empty text when it has none.
      if (row.type != "cache") {
        // Has to end the test when it fails, since the next line reads the field from a const
        // object, which must not be done for a missing one.
        ASSERT_TRUE(item.contains("help"));
        EXPECT_EQ(item["help"], row.help);
      }
    }
  }
}

TEST(PageDescription, SectionExtrasAndTabs) {
  Json pages = describe();
  const Json& graphics = page_of(pages, "graphics");
  // The positions are those of sections_table within the page: on graphics, 0 is the display, 1
  // upscaling and 3 the effects. Moving a section there means changing the numbers here.
  EXPECT_EQ(graphics["sections"][1].value("subtitle", ""), k("sec_upscaling_sub"));
  EXPECT_EQ(graphics["sections"][3].value("help", ""), k("effects_help"));
  EXPECT_EQ(graphics["sections"][3].value("grid", false), true);
  // One section without the mark is checked too, so a grid put on all of them would fail.
  EXPECT_FALSE(graphics["sections"][0].contains("grid"));

  const Json& controls = page_of(pages, "controls");
  // This page keeps its sections in its tabs only, which is why sections_of has to look in both
  // places.
  EXPECT_FALSE(controls.contains("sections"));
  ASSERT_EQ(controls["tabs"].size(), 2u);
  EXPECT_EQ(controls["tabs"][0]["id"], "kbm");
  EXPECT_EQ(controls["tabs"][0]["title"], k("sub_kbm"));
  EXPECT_EQ(controls["tabs"][1]["id"], "pad");
  EXPECT_EQ(controls["tabs"][1]["title"], k("sub_pad"));
  // Positions start again in each tab: 0 and 1 are the key bindings and the mouse in the first,
  // and 0 is the controller bindings in the second.
  EXPECT_EQ(controls["tabs"][0]["sections"][0]["help"], k("controls_help"));
  EXPECT_EQ(controls["tabs"][0]["sections"][1]["help"], k("mouse_look_help"));
  EXPECT_EQ(controls["tabs"][1]["sections"][0]["help"], k("controller_help"));
  // Compares the whole list, so a second action or one more field fails as well.
  EXPECT_EQ(controls["actions"], Json::parse(R"j([{"id": "reset_controls", "label": "<reset_defaults>"}])j"));

  // Position 2 on the advanced page is the performance section, after the game and the shaders.
  EXPECT_EQ(page_of(pages, "advanced")["sections"][2].value("help", ""), k("perf_help"));
}

// Items start with their type, then key, label and help; button rows with their id.
TEST(PageDescription, ItemFieldsInAStableOrder) {
  for (const auto& item : all_items(describe())) {
    SCOPED_TRACE(item.dump());
    auto names = field_names(item);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "type");
    std::string type = item["type"];
    if (type == "select" || type == "toggle" || type == "slider") {
      // Pins only the first four places, which the three types share; what follows depends on the
      // type.
      EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 4),
                  ElementsAre("type", "key", "label", "help"));
    }
    if (type == "select") {
      EXPECT_EQ(names[4], "options");
    }
    if (type == "slider") {
      // The range takes the next five places. The optional decimals and prefix are left out of
      // this check, so they can only come after the default.
      EXPECT_THAT(std::vector<std::string>(names.begin() + 4, names.begin() + 9),
                  ElementsAre("min", "max", "step", "unit", "default"));
    }
    if (type == "button") {
      // A button row has its id where the others have a key, then the text on the button itself.
      // Icon and danger are not on all buttons and may only follow.
      EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 5),
                  ElementsAre("type", "id", "label", "help", "button"));
    }
  }
}

// --- Options, conditions and ranges ------------------------------------------------------------

TEST(PageDescription, OptionsOfEverySelect) {
  // Each option is a pair of the stored value and the text shown, and the order counts. Angle
  // brackets mark what comes from the lookup: "1280 × 720" is fixed text, "<res_native>" is looked
  // up, and "144 FPS (<fps_experimental>)" is a mix of both.
  const std::map<std::string, std::string> expected = {
      {"display_mode",
       R"j([["windowed", "<mode_windowed>"], ["borderless", "<mode_borderless>"],
           ["fullscreen", "<mode_fullscreen>"]])j"},
      {"window_size",
       R"j([["1280x720", "1280 × 720"], ["1600x900", "1600 × 900"], ["1920x1080", "1920 × 1080"],
           ["2560x1440", "2560 × 1440"], ["3840x2160", "3840 × 2160"]])j"},
      {"render_resolution",
       R"j([["720p", "720p (1280 × 720)"], ["native", "<res_native>"], ["1440p", "1440p (2560 × 1440)"],
           ["1800p", "1800p (3200 × 1800)"], ["4K", "4K (3840 × 2160)"]])j"},
      {"ultrawide",
       R"j([["off", "<ultrawide_off>"], ["2560x1080", "2560 × 1080 · 21:9"],
           ["3440x1440", "3440 × 1440 · 21:9"], ["3840x1600", "3840 × 1600 · 21:9"],
           ["5120x1440", "5120 × 1440 · 32:9"]])j"},
      {"fps_limit",
       R"j([["30", "30 FPS"], ["60", "60 FPS"], ["144", "144 FPS (<fps_experimental>)"],
           ["240", "240 FPS (<fps_experimental>)"], ["0", "<fps_unlimited>"]])j"},
      {"res_method",
       R"j([["upscale", "<res_method_upscale>"], ["fsr4", "<res_method_fsr4>"], ["dlss", "<res_method_dlss>"],
           ["patch", "<res_method_patch>"]])j"},
      {"upscale_quality",
       R"j([["native", "<uq_native>"], ["quality", "<uq_quality>"], ["balanced", "<uq_balanced>"],
           ["performance", "<uq_performance>"], ["ultra", "<uq_ultra>"]])j"},
      {"frame_gen",
       R"j([["off", "<frame_gen_off>"], ["fsr3", "<frame_gen_fsr3>"], ["dlss", "<frame_gen_dlss>"]])j"},
      {"anisotropy", R"j([["0", "<aniso_game>"], ["2", "2x"], ["4", "4x"], ["8", "8x"], ["16", "16x"]])j"},
      {"mip_lod_bias",
       R"j([["-2.0", "-2 (<mip_sharper>)"], ["-1.0", "-1 (<mip_sharper>)"], ["-0.5", "-0.5 (<mip_sharper>)"],
           ["0", "<mip_game>"], ["0.5", "+0.5 (<mip_softer>)"], ["1.0", "+1 (<mip_softer>)"],
           ["2.0", "+2 (<mip_softer>)"]])j"},
      {"lod_distance",
       R"j([["50", "<lod_labels.0>"], ["75", "<lod_labels.1>"], ["100", "<lod_labels.2>"],
           ["150", "<lod_labels.3>"], ["200", "<lod_labels.4>"], ["300", "<lod_labels.5>"]])j"},
      // The two whole-number choices: their values are numbers, as the settings store them.
      {"prompt_style",
       R"j([[0, "<prompt_styles.0>"], [1, "<prompt_styles.1>"], [2, "<prompt_styles.2>"],
           [3, "<prompt_styles.3>"]])j"},
      {"menu_combo",
       R"j([[0, "<menu_combos.0>"], [1, "<menu_combos.1>"], [2, "<menu_combos.2>"], [3, "<menu_combos.3>"]])j"},
      {"frames_queued", R"j([["1", "<queued_1>"], ["2", "<queued_2>"], ["0", "<queued_0>"]])j"},
      {"game_language", R"j([["auto", "<game_language_auto>"]])j"},
  };
  // Collects the selects that were met. The lookup below catches a select missing from the table,
  // and the count at the end catches a table entry that no select matches.
  std::set<std::string> seen;
  for (const auto& item : all_items(describe())) {
    if (item["type"] != "select") continue;
    std::string key = item["key"];
    SCOPED_TRACE(key);
    seen.insert(key);
    auto want = expected.find(key);
    ASSERT_NE(want, expected.end()) << "a select the table does not know";
    // Also tells numbers from texts: in JSON the value 0 is not equal to "0", so a choice stored
    // as a number cannot turn into text unnoticed.
    EXPECT_EQ(item["options"], Json::parse(want->second));
  }
  EXPECT_EQ(seen.size(), expected.size());
}

TEST(PageDescription, ShowIfConditions) {
  Json pages = describe();
  // A condition names another setting and lists values under "in" or "not". The fsr4 row is
  // entered by its type, as it has no key.
  const std::map<std::string, Json> expected = {
      {"window_size", Json::parse(R"j({"key": "display_mode", "in": ["windowed"]})j")},
      {"fsr4", Json::parse(R"j({"key": "res_method", "in": ["fsr4"]})j")},
      {"upscale_quality", Json::parse(R"j({"key": "res_method", "not": ["patch"]})j")},
      {"frame_gen", Json::parse(R"j({"key": "res_method", "not": ["patch"]})j")},
  };
  std::set<std::string> conditional;
  for (const auto& item : all_items(pages)) {
    if (!item.contains("show_if")) continue;
    // Uses the type as the name where there is no key, which is how the fsr4 row finds its entry
    // in the table.
    std::string name = item.value("key", std::string(item["type"]));
    SCOPED_TRACE(name);
    conditional.insert(name);
    auto want = expected.find(name);
    ASSERT_NE(want, expected.end()) << "an item shown only sometimes that should always show";
    EXPECT_EQ(item["show_if"], want->second);
  }
  // Each name met is in the table, so equal counts mean that no expected condition was lost.
  EXPECT_EQ(conditional.size(), expected.size());
}

TEST(PageDescription, SliderRanges) {
  // The numbers are kept as Json and not as double, so that 1 and 1.0 stay different kinds. The
  // fallback is compared with the field called "default".
  struct Range {
    Json min, max, step;
    std::string unit;
    Json fallback;
    Json extras;  // decimals and prefix
  };
  // Write the numbers with care: {0, 100, 5} expects integers, while {0.2, 4.0, 0.1} expects
  // floats. A 4 in place of 4.0 would fail the check of the kind, not the one of the value.
  const std::map<std::string, Range> expected = {
      {"fov", {80, 200, 5, "%", 100, Json::object()}},
      {"mouse_sens", {0.2, 4.0, 0.1, "", 1.0, {{"decimals", 1}}}},
      {"mouse_turn_boost", {1, 12, 1, "", 6, {{"prefix", "x"}}}},
      {"vibration", {0, 100, 5, "%", 100, Json::object()}},
      {"pad_dead_zone", {0, 30, 1, "%", 0, Json::object()}},
      {"pad_speaker", {0, 100, 5, "%", 100, Json::object()}},
  };
  std::set<std::string> seen;
  for (const auto& item : all_items(describe())) {
    if (item["type"] != "slider") continue;
    std::string key = item["key"];
    SCOPED_TRACE(key);
    seen.insert(key);
    auto want = expected.find(key);
    ASSERT_NE(want, expected.end());
    const Range& r = want->second;
    // Whole numbers arrive as integers and the sensitivity as floats, so the page shows "1.0"
    // for the one and "100" for the others.
    for (auto [field, value] :
         {std::pair{"min", r.min}, {"max", r.max}, {"step", r.step}, {"default", r.fallback}}) {
      EXPECT_EQ(item.at(field), value) << field;
      // Needed beside the comparison of values, because JSON numbers 1 and 1.0 compare as equal.
      EXPECT_EQ(item.at(field).is_number_float(), value.is_number_float()) << field;
    }
    EXPECT_EQ(item["unit"], r.unit);
    for (const char* extra : {"decimals", "prefix"}) {
      // An extra must be there exactly when the table names it, so decimals on the vibration
      // slider would fail just as a missing "x" prefix on the turn boost would.
      EXPECT_EQ(item.contains(extra), r.extras.contains(extra)) << extra;
      if (r.extras.contains(extra)) {
        EXPECT_EQ(item[extra], r.extras[extra]);
      }
    }
  }
  EXPECT_EQ(seen.size(), expected.size());
  // Written out for the page as the sensitivity reads: 1.0, not 1.
  std::string sens = item_of(describe(), "mouse_sens").dump();
  // Looks at the written text instead of the parsed value, since only the text shows whether 4.0
  // and 1.0 keep their decimal.
  EXPECT_NE(sens.find(R"j("max":4.0,"step":0.1,"unit":"","default":1.0)j"), std::string::npos) << sens;
}

// A catalogue whose list is missing or shorter still gives every value of the choice, shown by
// its own value, rather than failing the whole state.
TEST(PageDescription, ShortListKeepsEveryOption) {
  // One list has two texts where six values need one, and the other comes back as a plain text
  // instead of a list. The remaining keys go on to by_key, so the rest of the description is built
  // as usual.
  TextLookup short_lists = [](const std::string& key) -> Json {
    if (key == "lod_labels") return Json::array({"near", "normal"});
    if (key == "prompt_styles") return "prompt_styles";  // the key itself: no such list
    return by_key(key);
  };
  Json pages = page_description(short_lists, {}, false);
  // The first two values take "near" and "normal". From the third on the list has no text, so 100,
  // 150, 200 and 300 are shown as themselves.
  EXPECT_EQ(item_of(pages, "lod_distance")["options"],
            Json::parse(R"j([["50", "near"], ["75", "normal"], ["100", "100"], ["150", "150"],
                            ["200", "200"], ["300", "300"]])j"));
  // Without a list all four options show their value. The value stays a number and only the label
  // becomes text, as in [0, "0"].
  EXPECT_EQ(item_of(pages, "prompt_style")["options"],
            Json::parse(R"j([[0, "0"], [1, "1"], [2, "2"], [3, "3"]])j"));
}

// --- Bindings ---------------------------------------------------------------------------------

TEST(PageDescription, BindingGroupsInBothSections) {
  Json pages = describe();
  const Json& controls = page_of(pages, "controls");
  const Json& keys = controls["tabs"][0]["sections"][0];
  const Json& pads = controls["tabs"][1]["sections"][0];
  ASSERT_EQ(keys.value("type", ""), "keys");
  ASSERT_EQ(pads.value("type", ""), "pads");
  // As both sections hold equal groups, the long check below runs on the first one only.
  EXPECT_EQ(keys["groups"], pads["groups"]);
  // The list of choices belongs to the controller section alone; it is checked at the end of this
  // test.
  EXPECT_FALSE(keys.contains("options"));

  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"grp_face", {"cross", "circle", "square", "triangle"}},
      {"grp_shoulders", {"l1", "r1", "l2", "r2", "l3", "r3"}},
      {"grp_menu", {"options", "touchpad_left", "touchpad_right"}},
      {"grp_dpad", {"up", "down", "left", "right"}},
      {"grp_move", {"move_forward", "move_back", "move_left", "move_right"}},
      {"grp_swipe", {"swipe_up", "swipe_down", "swipe_left", "swipe_right"}},
  };
  // Only the triggers are fixed: a controller button may also serve a direction of movement.
  const std::map<std::string, std::string> fixed = {{"l2", "LT / L2"}, {"r2", "RT / R2"}};
  const Json& got = keys["groups"];
  ASSERT_EQ(got.size(), groups.size());
  // Counts the buttons across the groups, 25 by the table above. The names there are all
  // different, so a total equal to the size of BUTTONS means that no button was left off the page.
  std::size_t bound = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE(groups[g].first);
    EXPECT_EQ(got[g]["title"], k(groups[g].first));
    const Json& buttons = got[g]["buttons"];
    ASSERT_EQ(buttons.size(), groups[g].second.size());
    for (std::size_t b = 0; b < buttons.size(); ++b) {
      const Json& button = buttons[b];
      const std::string& name = groups[g].second[b];
      SCOPED_TRACE(name);
      // Label, key and controller button are expected as the model has them, so a changed default
      // needs no change here. The pointer is checked before it is read.
      const Button* model = find_button(name);
      ASSERT_NE(model, nullptr);
      // This is the exact list of fields in order. It includes fixed_pad for buttons that are not
      // fixed, where it is present but null.
      EXPECT_THAT(field_names(button), ElementsAre("name", "label", "key", "pad", "fixed_pad"));
      EXPECT_EQ(button["name"], name);
      EXPECT_EQ(button["label"], std::string(model->label));
      EXPECT_EQ(button["key"], std::string(model->key));
      EXPECT_EQ(button["pad"], std::string(model->pad));
      auto it = fixed.find(name);
      EXPECT_EQ(button["fixed_pad"], it == fixed.end() ? Json(nullptr) : Json(it->second));
      ++bound;
    }
  }
  // Every PS4 button can be bound from the page.
  EXPECT_EQ(bound, BUTTONS.size());
  // The loop only compares the page with the model, so a few values are written out here to pin
  // the model as well. The last one is swipe_up, which has no key by default.
  EXPECT_EQ(got[0]["buttons"][0]["label"], "✕");
  EXPECT_EQ(got[2]["buttons"][1]["label"], "Touch ←");
  EXPECT_EQ(got[5]["buttons"][0]["key"], "");

  const Json& options = pads.at("options");
  // Stops on a different count before the loop reads the options by position.
  ASSERT_EQ(options.size(), PAD_BUTTONS.size());
  // The first choice is the empty value, shown as a dash. It is spelled out because the loop only
  // shows that page and model agree.
  EXPECT_EQ(options[0], Json::array({"", "—"}));
  for (std::size_t i = 0; i < PAD_BUTTONS.size(); ++i)
    EXPECT_EQ(options[i], Json::array({std::string(PAD_BUTTONS[i].value), std::string(PAD_BUTTONS[i].label)}));
}

// --- Advanced page ----------------------------------------------------------------------------

TEST(PageDescription, GameLanguageOptionsFollowTheDump) {
  struct Case {
    const char* name;
    std::vector<GameLanguage> languages;
    const char* options;
  };
  // Picked by position, so a reordered GAME_LANGUAGES shows up as wrong ids in the expected
  // options below.
  const GameLanguage& english = GAME_LANGUAGES[0];
  const GameLanguage& spanish = GAME_LANGUAGES[2];
  const GameLanguage& russian = GAME_LANGUAGES[7];
  // "auto" comes first and is there even without a game. The languages follow in the order given,
  // each under its own name, such as "Español" or "Русский".
  const std::vector<Case> cases = {
      {"no game", {}, R"j([["auto", "<game_language_auto>"]])j"},
      {"two languages", {english, spanish},
       R"j([["auto", "<game_language_auto>"], ["english", "English"], ["spanish", "Español"]])j"},
      {"own script", {russian}, R"j([["auto", "<game_language_auto>"], ["russian", "Русский"]])j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(item_of(describe(c.languages), "game_language")["options"], Json::parse(c.options));
  }
}

TEST(PageDescription, ButtonsAndActions) {
  // Built with ReShade present, unlike in the table of sections, so the help of open_bin ends in
  // the "found" text.
  Json pages = describe({}, true);
  // The button inside the switch has an id of its own, check_updates_now, while the setting it
  // sits on is check_updates.
  EXPECT_EQ(item_of(pages, "check_updates")["action"],
            Json::parse(R"j({"id": "check_updates_now", "label": "<check_updates_now>"})j"));
  // No other switch carries a button.
  for (const auto& item : all_items(pages))
    if (item.value("key", "") != "check_updates") {
      EXPECT_FALSE(item.contains("action")) << item.dump();
    }

  // The three button rows are compared whole, so an added or lost field fails too. Only reset_all
  // carries the danger mark, and it has no icon.
  EXPECT_EQ(item_of(pages, "open_bin"),
            Json::parse(R"j({"type": "button", "id": "open_bin", "label": "<reshade>",
                            "help": "<reshade_help> <reshade_found>", "button": "<open_bin>",
                            "icon": "folder"})j"));
  EXPECT_EQ(item_of(pages, "create_shortcut"),
            Json::parse(R"j({"type": "button", "id": "create_shortcut", "label": "<shortcut>",
                            "help": "<shortcut_help>", "button": "<shortcut_create>", "icon": "home"})j"));
  EXPECT_EQ(item_of(pages, "reset_all"),
            Json::parse(R"j({"type": "button", "id": "reset_all", "label": "<all_options>",
                            "help": "<all_options_help>", "button": "<reset_all>", "danger": true})j"));

  // Position 4 is the maintenance section, the last one on the advanced page.
  const Json& maintenance = page_of(pages, "advanced")["sections"][4]["items"];
  // This row has neither key, id nor help, so item_of could not find it by name and it is read by
  // position.
  EXPECT_EQ(maintenance[0],
            Json::parse(R"j({"type": "cache", "label": "<cache_label>", "button": "<clear_cache>"})j"));

  // Position 1 on the cheats page is the debug section, whose second row tells the keys of the
  // free camera.
  const Json& debug = page_of(pages, "cheats")["sections"][1]["items"];
  EXPECT_EQ(debug[1]["keys"], Json::array({"F9", "F10"}));
}

TEST(PageDescription, ReshadeHelpTellsWhetherItIsInstalled) {
  // The first part of the help is the same in both states; only the text after it changes with the
  // flag.
  EXPECT_EQ(item_of(describe({}, true), "open_bin")["help"], "<reshade_help> <reshade_found>");
  EXPECT_EQ(item_of(describe({}, false), "open_bin")["help"], "<reshade_help> <reshade_missing>");
}

TEST(ReshadeFound, AnyOfTheThreeFiles) {
  test::TempDir dir;
  // A folder that does not exist gives false like an empty one, rather than an error.
  EXPECT_FALSE(reshade_found(dir / "missing"));
  EXPECT_FALSE(reshade_found(dir.path()));

  for (const char* name : {"ReShade.ini", "ReShade64.dll", "dxgi.dll"}) {
    SCOPED_TRACE(name);
    // A fresh folder for each name, so that a file from the round before cannot decide the result.
    test::TempDir bin;
    // Neither the program nor another library counts, so the check before the file is added has to
    // be false in a folder that is not empty.
    test::write_bytes(bin / "Tarvos Rift.exe", "");
    test::write_bytes(bin / "d3d11.dll", "");
    EXPECT_FALSE(reshade_found(bin.path()));
    // The file is empty: its name alone is enough, whatever it contains.
    test::write_bytes(bin / name, "");
    EXPECT_TRUE(reshade_found(bin.path()));
  }

  // A bin folder with only the proxy library already counts as a ReShade install.
  test::TempDir bin;
  test::write_bytes(bin / "dxgi.dll", "MZ");
  // Joins the two halves, passing the result for a real folder on to the description.
  EXPECT_EQ(item_of(describe({}, reshade_found(bin.path())), "open_bin")["help"],
            "<reshade_help> <reshade_found>");
}

// --- The real catalogue -----------------------------------------------------------------------

// The page text lookup as the window does it, minus the replacements: the window's own texts,
// then the catalogue; a key neither holds shows as "<key>" so the test can find it.
Json catalogue_lookup(const std::string& key) {
  // Read again on each lookup, so the language the fixture sets applies without building anything
  // anew.
  const std::string lang = LANG.get();
  // A key held by both takes the window's own text. What is found may also be a list, which is
  // passed on as an array.
  if (const Texts* text = find_text(WEB_TEXTS(), lang, key)) return *text;
  if (const Texts* text = find_text(TEXTS(), lang, key)) return *text;
  return "<" + key + ">";
}

// Walks both descriptions side by side: they have one shape, and where the key lookup put a
// text the catalogue gives a real one.
void expect_real_texts(const Json& real, const Json& keyed, const std::string& path) {
  // The kinds must agree before the walk goes deeper. A failed ASSERT leaves only this call, so
  // the callers go on with the neighbouring fields. For numbers, booleans and null this is the
  // only check.
  ASSERT_EQ(real.type(), keyed.type()) << path;
  if (real.is_object()) {
    // The names have to be equal first, because the next line reads each of them from the keyed
    // description.
    ASSERT_EQ(field_names(real), field_names(keyed)) << path;
    for (const auto& [name, value] : real.items()) expect_real_texts(value, keyed[name], path + "." + name);
  } else if (real.is_array()) {
    ASSERT_EQ(real.size(), keyed.size()) << path;
    for (std::size_t i = 0; i < real.size(); ++i)
      expect_real_texts(real[i], keyed[i], path + "[" + std::to_string(i) + "]");
  } else if (real.is_string()) {
    const auto& text = real.get_ref<const std::string&>();
    // An empty text in the keyed description means no key was asked for, as with a row without
    // help, so the real one may be empty there too.
    if (!keyed.get_ref<const std::string&>().empty()) {
      EXPECT_FALSE(text.empty()) << path;
    }
    // A "<" gives away a key that neither catalogue holds, since catalogue_lookup returns it as
    // "<key>". For the same reason no real text on these pages may contain that character.
    EXPECT_EQ(text.find('<'), std::string::npos) << path << ": " << text;
  }
}

class PageDescriptionCatalogue : public test::LanguageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the test's parameter has the last word on the language.
    LanguageTest::SetUp();
    LANG.set(GetParam());
  }
};

TEST_P(PageDescriptionCatalogue, EveryLabelIsARealText) {
  std::vector<GameLanguage> languages = {GAME_LANGUAGES[0], GAME_LANGUAGES[2]};
  Json pages = page_description(catalogue_lookup, languages, true);
  // Both descriptions need the same languages and the same ReShade flag; otherwise their lists
  // would differ in length and the walk would fail on the shape instead of on a text.
  expect_real_texts(pages, page_description(by_key, languages, true), "pages");
}

TEST_P(PageDescriptionCatalogue, TextsOfTheCurrentLanguage) {
  Json pages = page_description(catalogue_lookup, {}, false);
  // Anything but "es" is taken as English, so a further language in the list of parameters would
  // need expected texts of its own here.
  bool spanish = std::string(GetParam()) == "es";
  EXPECT_EQ(page_of(pages, "home")["title"], spanish ? "Inicio" : "Home");
  EXPECT_EQ(page_of(pages, "graphics")["sections"][1]["subtitle"],
            spanish ? "FSR, DLSS y modos de calidad" : "FSR, DLSS and quality modes");
  // Group 3 is the D-pad, counted from 0 as in the table of binding groups.
  EXPECT_EQ(page_of(pages, "controls")["tabs"][0]["sections"][0]["groups"][3]["title"],
            spanish ? "Cruceta · adrenalina, barrido de pulso, modo de disparo"
                    : "D-pad · adrenaline, pulse sweep, fire mode");
  // The list labels are the catalogue's lists, in order.
  Json lod = item_of(pages, "lod_distance")["options"];
  // Fetched directly from the catalogue, so the labels on the page are compared with their source.
  const Texts* labels = find_text(TEXTS(), GetParam(), "lod_labels");
  // Must hold before the comparison: without a list the options would show their own values, as in
  // the test of short lists.
  ASSERT_TRUE(labels && labels->is_array());
  ASSERT_EQ(labels->size(), lod.size());
  // Each option is a pair, and its second part is the label.
  for (std::size_t i = 0; i < lod.size(); ++i) EXPECT_EQ(lod[i][1], (*labels)[i]);
  // Option 2 is the 144 FPS one, the first with the looked-up word in brackets after the number.
  EXPECT_EQ(item_of(pages, "fps_limit")["options"][2][1], "144 FPS (" + tr("fps_experimental") + ")");
  EXPECT_EQ(item_of(pages, "open_bin")["help"], tr("reshade_help") + " " + tr("reshade_missing"));
}

// Runs both catalogue tests once in each language, so a text missing in only one of them is still
// found.
INSTANTIATE_TEST_SUITE_P(Languages, PageDescriptionCatalogue, ::testing::Values("en", "es"));

}  // namespace
}  // namespace trvs::web
