// The page preview tool on a port folder whose player points at the demo dump: the page it
// writes carries the whole state in the chosen language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/port.hpp"
#include "platform/platform.hpp"

namespace trvs::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs in the launcher's --script role, with TRVS_SOURCE_DIR leading to the module that makes the
// dump. The "es" stored here is the language that the case without TRVS_LANG expects.
constexpr const char* DEMO_SETUP = R"(import os, sys
sys.path.insert(0, os.path.join(os.environ["TRVS_SOURCE_DIR"], "tools"))
from make_demo_dump import dump
import trvs_launcher as t
s = t.load_launcher()
s["game_dir"] = dump(os.path.join(t.PORT_DIR, "dump"), pictures=True)
s["language"] = "es"
t.save_launcher(s)
print("ok")
)";

class PreviewTest : public ::testing::Test {
 protected:
  // The tool must be inside the port folder before any test runs it. A failed ASSERT here also
  // skips the test body, so a broken setup shows its own output instead of a confusing page error.
  void SetUp() override {
    fs::copy_file(TRVS_WEB_TOOL, tool());
    auto r = port.script(DEMO_SETUP, {}, {{"TRVS_SOURCE_DIR", TRVS_SOURCE_DIR}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  fs::path tool() const { return port / fs::path(TRVS_WEB_TOOL).filename().string(); }
  Finished preview(const std::vector<std::string>& args, EnvChanges env = {}) const {
    std::vector<std::string> argv{tool().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // TRVS_LANG is removed too, since a value from the machine running the tests would override
    // the stored language. A nullopt that a case passes itself has the same effect.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TRVS_USER_DIR", "TRVS_LANG"}) env.try_emplace(name, std::nullopt);
    return run_program(argv, port.dir(), env);
  }
  // The state the written page draws from.
  static Json state_of(const std::string& page) {
    // Cuts the JSON out from behind the assignment up to the next ";\n". For window.TVR_PREVIEW =
    // {"a":1}; at position 0, the start text is 21 characters and the end is at 28, so 7
    // characters are parsed. JSON strings can't hold a raw line break, so a text value can't end
    // the cut early. Without the assignment the result is null, which the caller's is_object check
    // catches.
    const std::string start = "window.TVR_PREVIEW = ";
    const auto at = page.find(start);
    if (at == std::string::npos) return nullptr;
    const auto end = page.find(";\n", at);
    return Json::parse(page.substr(at + start.size(), end - at - start.size()));
  }

  Port port;
};

TEST_F(PreviewTest, WritesTheWholeStateInTheChosenLanguage) {
  const Json web_texts = Json::parse(read_bytes(fs::path(TRVS_SOURCE_DIR) / "launcher/core/web_texts.json"));
  struct Case {
    std::optional<std::string> trvs_lang;
    std::string lang, home;
  };
  // TRVS_LANG first, else the player's stored language.
  for (const Case& c : {Case{"en", "en", "Home"}, Case{"es", "es", "Inicio"}, Case{std::nullopt, "es", "Inicio"}}) {
    SCOPED_TRACE(c.trvs_lang.value_or("(stored)"));
    const fs::path out = port / "page.html";
    auto r = preview({"--preview", out.string()}, {{"TRVS_LANG", c.trvs_lang}});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string page = read_bytes(out);
    EXPECT_THAT(page, Not(HasSubstr("/*STYLE*/")));
    EXPECT_THAT(page, Not(HasSubstr("/*SCRIPT*/")));
    const Json state = state_of(page);
    ASSERT_TRUE(state.is_object());

    std::vector<std::string> fields;
    for (const auto& [key, value] : state.items()) fields.push_back(key);
    // ordered_json keeps the fields as the page has them, so this fixes their order as well as
    // their names. A new field in the state has to be added here.
    EXPECT_THAT(fields, ElementsAre("lang", "version", "texts", "pages", "values", "game", "art", "icon", "key_map",
                                    "pad_map", "playing", "fsr4_ready", "fsr4_offered", "update", "reserved",
                                    "online"));
    EXPECT_EQ(state["lang"], c.lang);
    // A text that names the system has its own words off Windows.
    for (const auto& [key, text] : web_texts.items())
      EXPECT_EQ(state["texts"][key], (!platform::WINDOWS && text.contains("linux") ? text["linux"] : text)[c.lang]) << key;
    // The page has 26 texts beyond those in web_texts.json. The loop above can't notice an extra
    // or lost one among them, but this count does.
    EXPECT_EQ(state["texts"].size(), web_texts.size() + 26);

    std::vector<std::string> pages;
    for (const auto& p : state["pages"]) pages.push_back(p["id"]);
    EXPECT_THAT(pages, ElementsAre("home", "graphics", "controls", "cheats", "online", "advanced"));
    EXPECT_EQ(state["pages"][0]["title"], c.home);
    // The fixed word above proves the language really changed; this line ties the title to the
    // text file.
    EXPECT_EQ(state["pages"][0]["title"], web_texts["nav_home"][c.lang]);

    EXPECT_EQ(state["game"]["level"], "ok") << state["game"];
    EXPECT_THAT(state["art"].get<std::string>(), StartsWith("data:image/jpeg;base64,"));
    EXPECT_THAT(state["icon"].get<std::string>(), StartsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(state["playing"], false);
  }
}

TEST_F(PreviewTest, AnythingElsePrintsTheUsage) {
  // No arguments, an option without its file, an unknown option, and one file too many.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--preview"}, {"--show", "x.html"},
                                                                 {"--preview", "a.html", "b.html"}}) {
    auto r = preview(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("usage: trvs_web --preview <file>"));
  }
  // The call with two files must fail before it writes the first.
  EXPECT_FALSE(fs::exists(port / "a.html"));
}

}  // namespace
}  // namespace trvs::test
