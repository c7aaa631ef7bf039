// Every option that both windows offer writes the same file with the same value from either of
// them. The list of options is the web page's own description: each select, toggle and slider is
// set to the same values in turn, once through the page call `set` and once through the classic
// window's control with the same caption, and after every step both windows must have changed the
// same keys of launcher.json and settings.ini to the same values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/panel.h>

#include "classic/rules.hpp"
#include "core/catalogue.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/sfo_writer.hpp"
#include "harness.hpp"
#include "support/files.hpp"
#include "web/api.hpp"
#include "wx/text.hpp"

namespace trvs::classic::test_window {
namespace {

using Json = nlohmann::json;

// One option of the page and a value the page sends for it.
struct Step {
  std::string type;   // select, toggle, slider
  std::string key;
  std::string label;  // the caption both windows show
  Json value;
  std::string shown;  // a select's entry label for the value
  int scale = 1;      // a slider: classic positions per unit (tenths for the mouse sensitivity)
  double step = 1;    // a slider: the page's step
};

// Every item of the page description that sets an option, with the values to try: each entry of
// a select, a toggle off then on, a slider's minimum, maximum and a step in between.
std::vector<Step> steps_of(const Json& pages) {
  std::vector<Step> steps;
  auto item_steps = [&](const Json& item) {
    const std::string type = item.value("type", "");
    if (!item.contains("key")) return;
    Step base{type, item["key"], item["label"], nullptr, "", 1};
    if (type == "select") {
      for (const auto& option : item["options"]) {
        Step s = base;
        s.value = option[0];
        s.shown = option[1];
        steps.push_back(s);
      }
    } else if (type == "toggle") {
      for (bool on : {false, true}) {
        Step s = base;
        s.value = on;
        steps.push_back(s);
      }
    } else if (type == "slider") {
      const double min = item["min"], max = item["max"], step = item["step"];
      const double middle = min + step * std::floor((max - min) / step / 2 + 0.5) + step;
      for (double v : {max, min, middle}) {
        Step s = base;
        s.value = item["step"].is_number_integer() ? Json(static_cast<int>(v)) : Json(std::round(v * 10) / 10);
        s.scale = step < 1 ? static_cast<int>(std::lround(1 / step)) : 1;
        s.step = step;
        steps.push_back(s);
      }
    }
  };
  std::function<void(const Json&)> walk = [&](const Json& node) {
    if (node.is_object()) {
      if (node.contains("type") && node.contains("key")) item_steps(node);
      for (const auto& [field, inner] : node.items())
        if (inner.is_structured()) walk(inner);
    } else if (node.is_array()) {
      for (const auto& inner : node) walk(inner);
    }
  };
  walk(pages);
  return steps;
}

// What a window changed in the two files since `start`: "file:key" to the stored value.
std::map<std::string, std::string> difference(const Stored& start, const Stored& now) {
  std::map<std::string, std::string> out;
  for (const std::string& where : changed(start, now)) {
    const auto colon = where.find(':');
    const std::string file = where.substr(0, colon), key = where.substr(colon + 1);
    if (file == "launcher.json") {
      out[where] = now.launcher.contains(key) ? Json(now.launcher[key]).dump() : "(removed)";
    } else {
      const auto it = now.ini.find(key);
      out[where] = it == now.ini.end() ? "(removed)" : it->second;
    }
  }
  return out;
}

// The slider that follows the caption (or heading) `label` on the page.
Slider* slider_after(wxWindow* page, const std::string& label) {
  bool seen_label = false;
  std::function<Slider*(wxWindow*)> walk = [&](wxWindow* parent) -> Slider* {
    for (wxWindow* child : parent->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child))
        if (shown(text) == label || shown(text) == upper_text(label)) seen_label = true;
      if (auto* slider = dynamic_cast<Slider*>(child); slider && seen_label) return slider;
      if (Slider* inner = walk(child)) return inner;
    }
    return nullptr;
  };
  return walk(page);
}

class BothWindows : public ClassicWindow {
 protected:
  void start_files() {
    for (const auto& entry : fs::directory_iterator(user_dir())) fs::remove_all(entry.path());
    test::write_bytes(user_dir() / "launcher.json", "{\"language\": \"en\", \"check_updates\": false}");
    // Both files hold every key from the start: a window that stores a value equal to the one
    // in use (the page does, the classic window skips it) then changes nothing in either.
    save_launcher(load_launcher());
    save_graphics(load_graphics());
  }

  // Sets a step's option with the classic window's control; false when no tab has it.
  bool classic_set(const Step& s) {
    for (const char* tab : {"game", "graphics", "controls", "cheats", "advanced"}) {
      launcher->show_tab(tab);
      wxWindow* page = launcher->page;
      if (s.type == "select") {
        if (ChoiceBox* box = combo_box(page, s.label)) {
          const int at = box->FindString(wx::text(s.shown), true);
          EXPECT_NE(at, wxNOT_FOUND) << s.key << ": no entry reads " << s.shown;
          if (at != wxNOT_FOUND) choose(box, at);
          return true;
        }
      } else if (s.type == "toggle") {
        if (CheckBox* box = check_box(page, s.label)) {
          tick(box, s.value.get<bool>());
          return true;
        }
      } else if (Slider* slider = slider_after(page, s.label)) {
        // The arrow keys move by the page slider's step (whole-number sliders).
        if (s.scale == 1) EXPECT_EQ(slider->GetLineSize(), static_cast<int>(s.step)) << s.key;
        drag(slider, static_cast<int>(std::lround(s.value.get<double>() * s.scale)));
        return true;
      }
    }
    return false;
  }
};

TEST_F(BothWindows, EveryOptionOfBothWindowsWritesTheSameFileWithTheSameValue) {
  start_files();
  web::ApiServices services;
  services.frozen = false;
  std::vector<Step> steps;
  steps = steps_of(web::Api::make(services)->get_state()["pages"]);
  ASSERT_GT(steps.size(), 60u) << "the page description lists the options";

  // The classic window, step by step.
  start_files();
  open_window();
  std::vector<std::map<std::string, std::string>> classic_after;
  std::set<std::string> classic_lacks;
  {
    const Stored start = stored();
    for (const Step& s : steps) {
      if (!classic_set(s)) classic_lacks.insert(s.key);
      classic_after.push_back(difference(start, stored()));
    }
  }
  close_window();
  // The classic window has no control for the game language or the quick menu's button
  // combination; the page offers both.
  EXPECT_EQ(classic_lacks, (std::set<std::string>{"game_language", "menu_combo"}));

  // The page, the same steps.
  start_files();
  const auto api = web::Api::make(services);
  const Stored start = stored();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (classic_lacks.count(s.key)) continue;
    api->call("set", Json::array({s.key, s.value}));
    SCOPED_TRACE(s.key + " = " + s.value.dump());
    // Only what differs, so a failure names the key.
    const auto web = difference(start, stored());
    std::map<std::string, std::pair<std::string, std::string>> apart;
    for (const auto& [where, value] : web)
      if (!classic_after[i].count(where) || classic_after[i].at(where) != value)
        apart[where] = {value, classic_after[i].count(where) ? classic_after[i].at(where) : "(unchanged)"};
    for (const auto& [where, value] : classic_after[i])
      if (!web.count(where)) apart[where] = {"(unchanged)", value};
    for (const auto& [where, values] : apart)
      ADD_FAILURE() << where << ": the page wrote " << values.first << ", the classic window " << values.second;
  }
}

// Bindings and the two resets: the same calls of the page and the same actions in the classic
// window, one after another, leave the same files.
TEST_F(BothWindows, BindingsAndResetsWriteTheSameFiles) {
  struct Action {
    const char* name;
    std::function<void(Launcher&)> classic;
    Json call;  // name and arguments of the page call
  };
  const std::vector<Action> actions = {
      // A key that is taken changes nothing; the classic capture waits on, the next one replaces it.
      {"a reserved key", [](Launcher& l) { l.controls_tab.capture_key("cross"); l.controls_tab.key_pressed("F12"); },
       {"assign_key", {"cross", "F12"}}},
      {"a key for cross", [](Launcher& l) { l.controls_tab.capture_key("cross"); l.controls_tab.key_pressed("w"); },
       {"assign_key", {"cross", "W"}}},
      {"the same key for a swipe", [](Launcher& l) { l.controls_tab.capture_key("swipe_up"); l.controls_tab.key_pressed("w"); },
       {"assign_key", {"swipe_up", "W"}}},
      {"a controller button", [](Launcher& l) { l.controls_tab.set_pad("cross", "east"); }, {"set_pad", {"cross", "east"}}},
      {"no controller button", [](Launcher& l) { l.controls_tab.set_pad("square", ""); }, {"set_pad", {"square", ""}}},
      {"a controller button for a direction", [](Launcher& l) { l.controls_tab.set_pad("move_forward", "north"); },
       {"set_pad", {"move_forward", "north"}}},
      {"the controls' defaults", [](Launcher& l) { l.controls_tab.reset_controls(); }, {"reset_controls", Json::array()}},
      {"a key again", [](Launcher& l) { l.controls_tab.capture_key("triangle"); l.controls_tab.key_pressed("F1"); },
       {"assign_key", {"triangle", "F1"}}},
      {"every option's default", [](Launcher& l) { l.advanced_tab.reset_all(); }, {"reset_all", Json::array()}},
  };
  auto changes = [&](bool classic_window) {
    start_files();
    // Something for the resets to undo, in both files.
    Settings changed_settings = load_launcher();
    const Settings undo = {{"mouse_sens", 3.1}, {"res_method", "dlss"}, {"fov", 150}, {"upscale_quality", "ultra"},
                           {"prompt_style", 2}};
    for (const auto& [key, value] : undo.items()) changed_settings[key] = value;
    save_launcher(changed_settings);
    save_graphics(Settings{{"vibration", "40"}, {"cheat_god", "1"}, {"anisotropy", "8"}});
    std::vector<std::map<std::string, std::string>> after;
    std::shared_ptr<web::Api> api;
    if (classic_window) {
      seen.answer = true;  // the full reset asks first
      open_window();
    } else {
      web::ApiServices services;
      services.frozen = false;
      api = web::Api::make(services);
    }
    const Stored start = stored();
    for (const Action& a : actions) {
      if (classic_window) {
        a.classic(*launcher);
      } else {
        api->call(a.call[0], a.call[1]);
      }
      after.push_back(difference(start, stored()));
    }
    close_window();
    return after;
  };
  const auto classic = changes(true);
  const auto web = changes(false);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(actions[i].name);
    EXPECT_EQ(classic[i], web[i]);
  }
  EXPECT_EQ(classic.back().count("settings.ini:cheat_god"), 1u) << "the full reset undoes the cheats";
}

// While a game runs, clearing the cache is refused in both windows before anything is asked, and
// nothing is deleted.
TEST_F(BothWindows, ClearingTheCacheWhileAGameRunsIsRefusedBeforeAnyQuestion) {
  const fs::path dump = test::make_dump(games / "dump", {.sfo = test::game_sfo(), .languages = {"english"}});
  const fs::path cached = user_dir() / "ps4/cache/shader.bin";
  test::ScopedEnv lasting(std::map<std::string, std::optional<std::string>>{{"TRVS_STANDIN_SECONDS", "1.5"}});

  settings(game_dir_json(dump));
  test::write_bytes(cached, "x");
  open_window();
  launcher->play();
  ASSERT_TRUE(launcher->process);
  seen.answer = true;
  launcher->game_tab.clear_cache();
  EXPECT_TRUE(seen.asked.empty()) << "the classic window asked first";
  ASSERT_EQ(seen.told.size(), 1u);
  EXPECT_EQ(seen.told[0], std::make_pair(tr("busy_running"), BoxLevel::info));
  EXPECT_TRUE(fs::exists(cached));
  ASSERT_TRUE(game_over());
  close_window();

  web::ApiServices services;
  services.frozen = false;
  const auto api = web::Api::make(services);
  ASSERT_EQ(api->play(), (Json{{"playing", true}}));
  EXPECT_EQ(api->call("cache_confirm_text", Json::array()), (Json{{"error", tr("busy_running")}}))
      << "the page is given the refusal instead of the question";
  EXPECT_TRUE(fs::exists(cached));
  EXPECT_TRUE(pump_until([&] { return api->get_state()["playing"] == false; }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace trvs::classic::test_window
