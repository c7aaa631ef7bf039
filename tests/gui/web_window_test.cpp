// The web window for real: the installed launcher in a temporary port folder, on a private X
// display, with a small page of the test's own that speaks the bridge the way the launcher's
// page does, and with the launcher's own page. The test drives it as a player would: it looks
// at the screen, walks the page by keyboard and mouse, and closes the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "e2e/port.hpp"
#include "fixtures/http_server.hpp"
#include "gui/xvfb.hpp"
#include "web/window.hpp"
#include "wx/placement.hpp"

namespace trvs::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* TITLE = "Tarvos Rift";
constexpr std::uint32_t MARKER = 0xff8c28;  // the test page's block
constexpr int MARKER_W = 400, MARKER_H = 300;
// The game folder's dialog, titled in the launcher's language (English here), not in the toolkit's words.
constexpr const char* FOLDER_DIALOG = "Choose the game folder (the one with eboot.bin)";

// The test page: waits for the bridge as the contract says, draws a block, first tries to leave
// the page (the window must stay on it), then, by its mode:
// - "ready": calls get_state, set, an unknown call and ready, noting what came back; once the
//   host's cache event has come too, it stores its notes as gui_test;
// - "dialog": asks for the game folder (the dialog stays open) and meanwhile stores gui_during;
//   the folder call's answer goes to gui_test;
// It stores them as controller bindings of those names (set_pad keeps any value; set takes only
// options).
// - "blank": nothing more (it never says ready).
constexpr const char* INDEX_HTML = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>test page</title><style>/*STYLE*/</style></head>
<body><div id="marker"></div><pre id="out"></pre><script src="app.js"></script></body></html>
)";
// No background of its own: the window's shows through.
constexpr const char* STYLE_CSS = R"(html, body { margin: 0; color: #ebebf0; font: 20px sans-serif; }
#marker { width: 400px; height: 300px; background: #ff8c28; margin: 40px; }
)";
constexpr const char* APP_JS = R"JS((function () {
  "use strict";
  var MODE = "@MODE@";
  var notes = [], readyDone = false, cacheSeen = false, reported = false;
  var out = document.getElementById("out");
  function note(text) { notes.push(text); out.textContent = notes.join("\n"); }
  function call(name, args) { return window.trvsHost.call(name, args); }
  function report() {
    if (reported || !readyDone || !cacheSeen) return;
    reported = true;
    call("set_pad", ["gui_test", notes.join("|")]);
  }
  window.tvr = {
    event: function (kind, data) {
      if (kind === "cache" && !cacheSeen) { cacheSeen = true; note("cache " + typeof data.text); report(); }
    }
  };
  function ready() {
    call("get_state").then(function (state) {
      note("version " + state.version);
      return call("set", ["launcher_theme", "mareth"]);
    }).then(function (stored) {
      note("theme " + stored);
      return call("no_such_call", []).then(function () { note("no rejection"); },
        function (e) { note("rejected " + (e instanceof Error) + " " + e.message); });
    }).then(function () {
      return call("ready");
    }).then(function (answer) {
      note("ready " + JSON.stringify(answer));
      readyDone = true;
      report();
    }).catch(function (e) {
      note("failed " + e.message);
      call("set_pad", ["gui_test", notes.join("|")]);
    });
  }
  function dialog() {
    call("choose_game").then(function (answer) { call("set_pad", ["gui_test", "answer " + Object.keys(answer).join(",")]); },
      function (e) { call("set_pad", ["gui_test", "failed " + e.message]); });
    call("set_pad", ["gui_during", "yes"]);
  }
  function start() {
    note("bridge " + window.trvsHost.ready);
    window.location.href = "@AWAY@";
    setTimeout(MODE === "ready" ? ready : MODE === "dialog" ? dialog : function () {}, 1000);
  }
  if (window.TVR_PREVIEW !== undefined) note("preview");
  else if (window.trvsHost && window.trvsHost.ready) start();
  else window.addEventListener("trvshostready", start, { once: true });
})();
)JS";

// The launcher's own page: its two themes' colours that the checks look for.
struct Theme {
  const char* name;
  std::uint32_t background, field, accent, error;
};
constexpr Theme THEMES[] = {{"corvin", 0x0b0f13, 0x18222a, 0x35c8e4, 0xe46060},
                            {"mareth", 0x070606, 0x211a18, 0xff7f45, 0xef5b54}};
constexpr int SIDE_WIDTH = 240;  // the navigation's column, left of every page

bool near(std::uint32_t a, std::uint32_t b, int by) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > by) return false;
  return true;
}

double contrast(std::uint32_t a, std::uint32_t b) {
  auto luminance = [](std::uint32_t colour) {
    double sum = 0;
    for (auto [shift, weight] : {std::pair{16, 0.2126}, {8, 0.7152}, {0, 0.0722}}) {
      const double v = ((colour >> shift) & 0xff) / 255.0;
      sum += weight * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  const double one = luminance(a), other = luminance(b);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// The topmost box inside `area` filled with `colour` (what is drawn on it aside), at least
// `width` wide on its first row and `height` tall along its left edge.
std::optional<Rect> find_box(const Picture& picture, const Rect& area, std::uint32_t colour, int width, int height) {
  auto is = [&](int x, int y) { return near(picture.at(x, y), colour, 3); };
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x + 1 < area.x + area.width; ++x) {
      if (!is(x, y)) continue;
      int right = x;
      while (right < area.x + area.width && is(right, y)) ++right;
      int bottom = y;
      while (bottom < area.y + area.height && is(x + 1, bottom)) ++bottom;
      if (right - x >= width && bottom - y >= height) return Rect{x, y, right - x, bottom - y};
      x = right;
    }
  return std::nullopt;
}

Json read_json(const fs::path& path) { return Json::parse(read_bytes(path)); }

std::set<std::string> environment_of_descendants(pid_t pid) {
  std::set<std::string> vars;
  for (pid_t child : children(pid)) {
    for (auto& v : process_environment(child)) vars.insert(v);
    for (auto& v : environment_of_descendants(child)) vars.insert(v);
  }
  return vars;
}

class WebWindowTest : public ::testing::Test {
 protected:
  WebWindowTest() = default;
  WebWindowTest(int screen_width, int screen_height) : x(screen_width, screen_height) {}

  // A port folder whose page is the test page in `mode`.
  void page(const std::string& mode) {
    const fs::path web = port / "launcher" / "web";
    std::string script = APP_JS;
    script.replace(script.find("@MODE@"), 6, mode);
    away.serve("/away", {.body = "<!doctype html><p>another page</p>", .headers = {{"Content-Type", "text/html"}}});
    script.replace(script.find("@AWAY@"), 6, away.url("/away"));
    write_bytes(web / "index.html", INDEX_HTML);
    write_bytes(web / "style.css", STYLE_CSS);
    write_bytes(web / "app.js", script);
  }

  // The demo dump from the project's own tool, chosen as the game folder.
  void demo_game() {
    const Finished made = port.run({"--script", std::string(TRVS_SOURCE_DIR) + "/tools/make_demo_dump.py",
                                    game.path().string()});
    ASSERT_EQ(made.code, 0) << made.err;
    settings(Json{{"game_dir", game.path().string()}, {"language", "en"}, {"check_updates", false}});
  }

  void settings(const Json& json) { write_bytes(port.user() / "launcher.json", json.dump(2) + "\n"); }
  Json stored() const { return read_json(port.user() / "launcher.json"); }
  // What the test page stored under `name`; null before it did.
  Json noted(const std::string& name) const {
    const Json pads = stored().value("pad_map", Json::object());
    return pads.is_object() && pads.contains(name) ? pads[name] : Json();
  }

  EnvChanges environment(EnvChanges extra = {}) const {
    EnvChanges env{{"DISPLAY", x.name()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"NO_AT_BRIDGE", "1"}};
    for (const char* name : {"WAYLAND_DISPLAY", "TRVS_USER_DIR", "TRVS_LAUNCHER_UI", "TRVS_WEB_GPU", "TRVS_WEB_DEBUG",
                             "TRVS_LANG", "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"})
      env.try_emplace(name, std::nullopt);
    for (auto& [name, value] : extra) env[name] = value;
    return env;
  }

  std::unique_ptr<Background> start(EnvChanges extra = {}) const {
    return std::make_unique<Background>(std::vector<std::string>{port.exe().string()}, port.dir(),
                                        environment(std::move(extra)));
  }

  // The screen now, kept under TRVS_GUI_SHOTS (when set) as <test>-<name>.png to look at.
  Picture shot(const std::string& name) const {
    const fs::path png = shots / (name + ".png");
    Picture picture = x.screenshot(png);
    if (const char* keep = std::getenv("TRVS_GUI_SHOTS")) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      fs::create_directories(keep);
      fs::copy_file(png, fs::path(keep) / (std::string(info->name()) + "-" + name + ".png"),
                    fs::copy_options::overwrite_existing);
    }
    return picture;
  }

  // The engine's picture of the screen once it has changed from `before` (when given: a busy
  // machine may take a while to answer a key) and then stops changing (at most 10 s each: a
  // spinner never does), kept as `png`.
  Picture settled(const fs::path& png, const Picture* before = nullptr) const {
    if (before) eventually([&] { return x.screenshot(png).rgb != before->rgb; }, 10s);
    Picture last = x.screenshot(png);
    eventually(
        [&] {
          std::this_thread::sleep_for(300ms);
          Picture now = x.screenshot(png);
          const bool same = now.rgb == last.rgb;
          last = std::move(now);
          return same;
        },
        10s);
    return last;
  }

  // The launcher's own page with a game, in `lang` and each theme, its window filling the
  // screen: every page of its navigation walked by keyboard as a player does, the controls'
  // second tab clicked, then PLAY pressed on a game that crashes and the crash box's first
  // answer taken (the log viewer); each view kept as
  // screenshots/web-<W>x<H>-<lang>-<theme>-<view>.png in the build folder to be looked at. The
  // graphics page's drop-downs are the page's own.
  void walk_every_page(int width, int height, const char* lang) {
    ASSERT_NO_FATAL_FAILURE(demo_game());
    // A runtime that stops at once with a fatal error, as a damaged dump makes it.
    write_bytes(port.dir() / "run.py",
                "import sys\nfor i in range(60): print('[game] loading step', i + 1)\n"
                "sys.stderr.write('vk: device ready\\nGame fatal error: cache:lumps missing\\n')\nsys.exit(1)\n");
    const fs::path dir = TRVS_SHOT_DIR;
    fs::create_directories(dir);
    for (const Theme& theme : THEMES) {
      const std::string prefix = "web-" + std::to_string(width) + "x" + std::to_string(height) + "-" + lang + "-" +
                                 theme.name + "-";
      SCOPED_TRACE(prefix);
      settings(Json{{"game_dir", game.path().string()}, {"language", lang}, {"launcher_theme", theme.name},
                    {"check_updates", false}});
      auto launcher = start();
      ASSERT_TRUE(eventually([&] { return x.find_window(TITLE) || !launcher->running(); }, 60s)) << launcher->err();
      ASSERT_TRUE(x.place_window(TITLE, {0, 0, width, height}));
      ASSERT_TRUE(eventually(
          [&] {
            const auto window = x.find_window(TITLE);
            if (!window || window->width != width) return false;
            const Picture picture = shot("start");
            return most_common(picture, *window) == theme.background && find_box(picture, *window, theme.accent, 100, 30);
          },
          60s))
          << "the page with its play button is not drawn in its theme; stderr:\n" << launcher->err();

      std::vector<Picture> views{settled(dir / (prefix + "home.png"))};
      ASSERT_TRUE(x.press_key(TITLE, "Tab"));  // the first page's button
      for (const char* view : {"graphics", "controls-kbm", "cheats", "online", "advanced"}) {
        ASSERT_TRUE(x.press_key(TITLE, "Tab"));
        ASSERT_TRUE(x.press_key(TITLE, "Return"));
        const Picture shown = settled(dir / (prefix + view + ".png"), &views.back());
        views.push_back(shown);
        if (std::string(view) == "graphics") expect_themed_select(views.back(), theme);
      }
      // Back up three pages to the controls, and the tab right of the selected one (its
      // underline in the theme's accent).
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(x.press_key(TITLE, "Tab", true));
      ASSERT_TRUE(x.press_key(TITLE, "Return"));
      const Picture controls = settled(shots / "controls.png", &views.back());
      const auto underline = find_box(controls, {SIDE_WIDTH + 1, 0, width - SIDE_WIDTH - 1, height}, theme.accent, 30, 2);
      ASSERT_TRUE(underline) << "no selected tab on the controls page";
      ASSERT_TRUE(x.click(TITLE, underline->x + underline->width + 20, underline->y - 12));
      const Picture pad = settled(dir / (prefix + "controls-pad.png"), &controls);
      views.push_back(pad);

      // PLAY, in the footer's right half; the game ends with an error: the box with its mark.
      const auto play = find_box(pad, {width / 2, height - 100, width / 2, 100}, theme.accent, 100, 30);
      ASSERT_TRUE(play) << "no play button";
      ASSERT_TRUE(x.click(TITLE, play->x + play->width / 2, play->y + play->height / 2));
      // Off the button again: the next start would find it in its hover colour under the pointer.
      ASSERT_TRUE(x.move_pointer(width / 2, 10));
      ASSERT_TRUE(eventually([&] { return find_box(x.screenshot(shots / "crash.png"), {0, 0, width, height}, theme.error, 6, 6).has_value(); },
                             60s))
          << "no crash box; stderr:\n" << launcher->err();
      const Picture crash = settled(dir / (prefix + "crash.png"));
      views.push_back(crash);
      ASSERT_TRUE(x.press_key(TITLE, "Return"));  // its first answer: the log viewer
      views.push_back(settled(dir / (prefix + "logs.png"), &crash));

      for (std::size_t i = 1; i < views.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
          EXPECT_TRUE(views[i].rgb != views[j].rgb) << "views " << j << " and " << i << " are the same: a step went nowhere";
      const Finished end = close(*launcher);
      EXPECT_EQ(end.code, 0) << end.err;
    }
  }

  // A closed drop-down is drawn in the theme's field colour (the engine's own field is light),
  // with its text and arrow light on it.
  static void expect_themed_select(const Picture& picture, const Theme& theme) {
    const auto box = find_box(picture, {SIDE_WIDTH + 1, 0, picture.width - SIDE_WIDTH - 1, picture.height}, theme.field, 200, 24);
    ASSERT_TRUE(box) << "no drop-down in the theme's field colour on the graphics page";
    auto lightest = [&](int from, int to) {
      std::uint32_t found = theme.field;
      for (int y = box->y; y < box->y + box->height; ++y)
        for (int x0 = from; x0 < to; ++x0)
          if (contrast(picture.at(x0, y), theme.field) > contrast(found, theme.field)) found = picture.at(x0, y);
      return contrast(found, theme.field);
    };
    const int arrow = box->x + box->width - 24;
    EXPECT_GE(lightest(box->x, arrow), 4.5) << "the drop-down's text does not read on it";
    EXPECT_GE(lightest(arrow, box->x + box->width), 3.0) << "no arrow on the drop-down";
  }

  // Whether the window is on screen with the test page's block drawn in it.
  bool page_drawn(const std::string& name) const {
    auto window = x.find_window(TITLE);
    if (!window) return false;
    const Picture picture = shot(name);
    return marker_pixels(picture, *window) >= MARKER_W * MARKER_H * 9 / 10;
  }

  static long marker_pixels(const Picture& picture, const Rect& r) {
    long count = 0;
    for (int y = std::max(0, r.y); y < std::min(picture.height, r.y + r.height); ++y)
      for (int x0 = std::max(0, r.x); x0 < std::min(picture.width, r.x + r.width); ++x0)
        if (picture.at(x0, y) == MARKER) ++count;
    return count;
  }

  static std::uint32_t most_common(const Picture& picture, const Rect& r) {
    std::map<std::uint32_t, long> counts;
    for (int y = std::max(0, r.y); y < std::min(picture.height, r.y + r.height); ++y)
      for (int x0 = std::max(0, r.x); x0 < std::min(picture.width, r.x + r.width); ++x0) ++counts[picture.at(x0, y)];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  }

  static std::size_t colours(const Picture& picture, const Rect& r) {
    std::set<std::uint32_t> seen;
    for (int y = std::max(0, r.y); y < std::min(picture.height, r.y + r.height); ++y)
      for (int x0 = std::max(0, r.x); x0 < std::min(picture.width, r.x + r.width); ++x0) seen.insert(picture.at(x0, y));
    return seen.size();
  }

  // Closes the window as a player does and waits for the launcher to end.
  // The classic window is the one with its own minimum size (900 × 780 at 96 DPI; the web
  // window's is 960 × 640).
  bool classic_open() const {
    const auto min = x.min_size(TITLE);
    return min && *min == std::pair{900, 780};
  }
  // Waits for the classic window in place of the web window, and closes it: the launcher ends.
  Finished classic_then_close(Background& launcher) const {
    if (!eventually([&] { return classic_open() || !launcher.running(); }, 90s)) {
      ADD_FAILURE() << "no classic window; stderr:\n" << launcher.err();
      return {};
    }
    if (!launcher.running()) {
      ADD_FAILURE() << "the launcher ended without the classic window; stderr:\n" << launcher.err();
      return launcher.wait(1s).value_or(Finished{});
    }
    return close(launcher);
  }

  Finished close(Background& launcher) const {
    EXPECT_TRUE(x.close_window(TITLE)) << "no window to close";
    auto finished = launcher.wait(30s);
    if (!finished) {
      ADD_FAILURE() << "the launcher did not end after its window was closed; stderr:\n" << launcher.err();
      return {};
    }
    return *finished;
  }

  Xvfb x;
  HttpServer away;  // a page elsewhere, that the test page tries to go to
  Port port;
  TempDir game, home, shots;
};

TEST_F(WebWindowTest, PageTalksToTheHostThroughTheBridgeAndClosingEndsTheLauncher) {
  ASSERT_NO_FATAL_FAILURE(demo_game());
  page("ready");
  auto launcher = start();

  ASSERT_TRUE(eventually([&] { return !noted("gui_test").is_null() || !launcher->running(); }, 90s))
      << "the page never reported; stderr:\n" << launcher->err();
  ASSERT_TRUE(launcher->running()) << launcher->err();
  const std::string notes = noted("gui_test").get<std::string>();
  EXPECT_THAT(notes, HasSubstr("bridge true|"));
  EXPECT_THAT(notes, HasSubstr("|version 0.8.1|"));
  EXPECT_THAT(notes, HasSubstr("|theme mareth|"));
  EXPECT_THAT(notes, HasSubstr("|rejected true unknown page call: no_such_call|"));
  EXPECT_THAT(notes, HasSubstr("ready null"));
  EXPECT_THAT(notes, HasSubstr("cache string"));
  EXPECT_THAT(away.requests(), ::testing::IsEmpty()) << "the window left the page";
  const Json json = stored();
  EXPECT_EQ(json["launcher_theme"], "mareth");
  EXPECT_FALSE(json.contains("launcher_gpu")) << "ready came in time: no fall-back";
  EXPECT_FALSE(json.contains("launcher_gpu_off_pending"));

  const auto window = x.find_window(TITLE);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 1180);
  EXPECT_EQ(window->height, 780);
  EXPECT_EQ(x.min_size(TITLE), std::pair(960, 640));
  EXPECT_TRUE(x.has_icon(TITLE)) << "the port's trvs.ico";
  // The engine paints on its own time: a busy machine may show the block a moment later.
  Picture picture;
  EXPECT_TRUE(eventually(
      [&] {
        picture = shot("ready");
        return marker_pixels(picture, *window) >= MARKER_W * MARKER_H * 9 / 10;
      },
      20s))
      << "the page's block is not on screen";
  EXPECT_GE(colours(picture, *window), 3u) << "the window shows one colour";
  EXPECT_EQ(most_common(picture, *window), 0x0b0f13u) << "the stored theme at the start was corvin (none stored)";

  const Finished end = close(*launcher);
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_THAT(end.err, Not(HasSubstr("classic window")));
}

class WebWindowOnASmallScreen : public WebWindowTest {
 protected:
  WebWindowOnASmallScreen() : WebWindowTest(1280, 720) {}
};

TEST_F(WebWindowOnASmallScreen, OpensInsideTheScreen) {
  settings(Json{{"language", "en"}, {"check_updates", false}});
  page("blank");
  auto launcher = start();
  ASSERT_TRUE(eventually([&] { return page_drawn("small-screen") || !launcher->running(); }, 60s)) << launcher->err();
  const auto window = x.find_window(TITLE);
  ASSERT_TRUE(window);
  EXPECT_GE(window->x, 0);
  EXPECT_GE(window->y, 0);
  EXPECT_LE(window->x + window->width, 1280);
  EXPECT_LE(window->y + window->height, 720);
  const auto min = x.min_size(TITLE);
  ASSERT_TRUE(min);
  EXPECT_EQ(*min, (std::pair{960, 640}));
  close(*launcher);
}

// The launcher's own page in the real engine, at a laptop's screen and a full HD one.
TEST_F(WebWindowOnASmallScreen, EveryPageOfTheLaunchersOwnPageShowsInEnglish) { walk_every_page(1280, 720, "en"); }
TEST_F(WebWindowOnASmallScreen, EveryPageOfTheLaunchersOwnPageShowsInSpanish) { walk_every_page(1280, 720, "es"); }

class WebWindowOnAFullHdScreen : public WebWindowTest {
 protected:
  WebWindowOnAFullHdScreen() : WebWindowTest(1920, 1080) {}
};

TEST_F(WebWindowOnAFullHdScreen, EveryPageOfTheLaunchersOwnPageShowsInEnglish) { walk_every_page(1920, 1080, "en"); }
TEST_F(WebWindowOnAFullHdScreen, EveryPageOfTheLaunchersOwnPageShowsInSpanish) { walk_every_page(1920, 1080, "es"); }

TEST_F(WebWindowTest, ClosingBeforeReadyChangesNoSettingAndOpensNoClassicWindow) {
  settings(Json{{"language", "en"}, {"check_updates", false}, {"launcher_theme", "mareth"}});
  const std::string before = read_bytes(port.user() / "launcher.json");
  page("blank");
  // Only "tk" (any letter case) asks for the classic window.
  auto launcher = start({{"TRVS_LAUNCHER_UI", "tkx"}});
  ASSERT_TRUE(eventually([&] { return page_drawn("drawn") || !launcher->running(); }, 60s)) << launcher->err();
  ASSERT_TRUE(launcher->running()) << launcher->err();
  const auto window = x.find_window(TITLE);
  ASSERT_TRUE(window);
  EXPECT_EQ(most_common(shot("theme"), *window), 0x070606u) << "the stored theme's background";

  const Finished end = close(*launcher);
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_THAT(end.err, Not(HasSubstr("classic window")));
  EXPECT_EQ(read_bytes(port.user() / "launcher.json"), before);
}

TEST_F(WebWindowTest, ABlankPageFallsBackOnceAndTheNextStartGoesWithoutTheGpu) {
  settings(Json{{"language", "en"}, {"check_updates", false}});
  page("blank");

  // With the GPU: the page never says ready, so after 25 seconds the window goes, the settings
  // remember it, and the classic window's step follows.
  auto first = start();
  ASSERT_TRUE(eventually([&] { return page_drawn("gpu-on") || !first->running(); }, 20s)) << first->err();
  const auto engine = environment_of_descendants(first->pid());
  EXPECT_FALSE(engine.count("WEBKIT_DISABLE_COMPOSITING_MODE=1"));
  const Finished fell_back = classic_then_close(*first);
  EXPECT_EQ(fell_back.code, 0) << fell_back.err;
  Json json = stored();
  EXPECT_EQ(json["launcher_gpu"], false);
  EXPECT_EQ(json["launcher_gpu_off_pending"], true);
  EXPECT_EQ(json["language"], "en") << "the other settings stay";

  // Without the GPU: the web engine is told so, and a page that never says ready gets no
  // second fall-back: the window stays until the player closes it.
  auto second = start();
  ASSERT_TRUE(eventually([&] { return page_drawn("gpu-off") || !second->running(); }, 20s)) << second->err();
  const auto engine_off = environment_of_descendants(second->pid());
  EXPECT_TRUE(engine_off.count("WEBKIT_DISABLE_COMPOSITING_MODE=1"));
  EXPECT_TRUE(engine_off.count("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--disable-gpu"));
  EXPECT_FALSE(second->wait(30s)) << "the window went: " << second->err();
  EXPECT_TRUE(page_drawn("gpu-off-later"));

  const Finished end = close(*second);
  EXPECT_EQ(end.code, 0) << end.err;
  json = stored();
  EXPECT_EQ(json["launcher_gpu"], false);
  EXPECT_EQ(json["launcher_gpu_off_pending"], true) << "only ready removes the mark";
}

TEST_F(WebWindowTest, AFolderDialogHoldsItsCallNotTheWindowAndCancellingStoresNothing) {
  // The GPU is already off, so the page needs no ready (no fall-back can come).
  settings(Json{{"language", "en"}, {"check_updates", false}, {"launcher_gpu", false}});
  page("dialog");
  auto launcher = start();
  ASSERT_TRUE(eventually([&] { return x.find_window(FOLDER_DIALOG) || !launcher->running(); }, 60s)) << launcher->err();
  ASSERT_TRUE(launcher->running()) << launcher->err();
  // Another call goes through while the dialog is open, and the folder call waits for it.
  EXPECT_TRUE(eventually([&] { return !noted("gui_during").is_null(); }, 20s));
  EXPECT_TRUE(x.find_window(FOLDER_DIALOG));
  EXPECT_TRUE(noted("gui_test").is_null());
  shot("dialog");
  // Closing the window meanwhile waits for the dialog's answer.
  ASSERT_TRUE(x.close_window(TITLE));
  EXPECT_FALSE(launcher->wait(1s)) << launcher->err();
  EXPECT_TRUE(x.find_window(FOLDER_DIALOG));

  ASSERT_TRUE(x.close_window(FOLDER_DIALOG));
  ASSERT_TRUE(eventually([&] { return !noted("gui_test").is_null(); }, 20s)) << launcher->err();
  EXPECT_EQ(noted("gui_test"), "answer game,art,icon");
  EXPECT_EQ(stored().value("game_dir", ""), "") << "a cancelled dialog stores nothing";
  EXPECT_TRUE(page_drawn("after-dialog"));

  const Finished end = close(*launcher);
  EXPECT_EQ(end.code, 0) << end.err;
}

TEST_F(WebWindowTest, TheFallBackEndsTheWindowEvenWithADialogOpen) {
  // A page that asks for a folder but never says ready: at 25 seconds the dialog answers
  // "cancelled" and the window goes as usual.
  settings(Json{{"language", "en"}, {"check_updates", false}});
  page("dialog");
  auto launcher = start();
  ASSERT_TRUE(eventually([&] { return x.find_window(FOLDER_DIALOG) || !launcher->running(); }, 20s)) << launcher->err();
  const Finished end = classic_then_close(*launcher);
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_EQ(stored()["launcher_gpu_off_pending"], true);
}

TEST_F(WebWindowTest, TkSkipsTheWebWindowAtOnce) {
  settings(Json{{"language", "en"}, {"check_updates", false}});
  const std::string before = read_bytes(port.user() / "launcher.json");
  page("ready");  // a page that would change the settings, were it shown
  for (const char* value : {"tk", "TK", "Tk"}) {
    SCOPED_TRACE(value);
    auto launcher = start({{"TRVS_LAUNCHER_UI", value}});
    ASSERT_TRUE(eventually([&] { return classic_open() || !launcher->running(); }, 60s)) << launcher->err();
    EXPECT_FALSE(page_drawn(std::string("tk-") + value)) << "the web window opened";
    const Finished end = close(*launcher);
    EXPECT_EQ(end.code, 0) << end.err;
    EXPECT_EQ(read_bytes(port.user() / "launcher.json"), before);
  }
}

// ---- the window's measures and the bridge's scripts, without a window ----

TEST(WebWindowMeasures, ScaleFollowsTheSystemDpiAndNeverShrinks) {
  struct Case {
    std::optional<double> dpi;
    web::WindowSize size;
  };
  const Case cases[] = {
      {96.0, {1180, 780, 960, 640}},   {144.0, {1770, 1170, 1440, 960}}, {120.0, {1475, 975, 1200, 800}},
      {72.0, {1180, 780, 960, 640}},   {std::nullopt, {1180, 780, 960, 640}},
      {0.0, {1180, 780, 960, 640}},    {108.0, {1327, 877, 1080, 720}},  // 1327.5 and 877.5 are cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi ? std::to_string(*c.dpi) : "no dpi");
    const auto size = web::window_size(web::window_scale(c.dpi));
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
    EXPECT_EQ(size.min_width, c.size.min_width);
    EXPECT_EQ(size.min_height, c.size.min_height);
  }
}

// Both windows open inside the screen's work area: the size they ask for where it fits, their
// minimum never larger than the area (a 1280 x 720 screen, a desktop panel, a high scale), and
// centred in it.
TEST(WindowPlacement, NeverLargerThanTheWorkArea) {
  struct Case {
    const char* name;
    web::WindowSize wanted;
    wx::Box area;
    wx::Placement placed;
  };
  const web::WindowSize web1 = web::window_size(1.0), web15 = web::window_size(1.5), web125 = web::window_size(1.25);
  const web::WindowSize classic{980, 840, 900, 780};
  const Case cases[] = {
      {"web, full HD", web1, {0, 0, 1920, 1080}, {{370, 150, 1180, 780}, 960, 640}},
      {"web, 1280 x 720", web1, {0, 0, 1280, 720}, {{50, 0, 1180, 720}, 960, 640}},
      {"web, 1366 x 768 less a 40 px bar", web1, {0, 0, 1366, 728}, {{93, 0, 1180, 728}, 960, 640}},
      {"web at 1.25, 1280 x 800 handheld", web125, {0, 0, 1280, 800}, {{0, 0, 1280, 800}, 1200, 800}},
      {"web at 1.5, full HD less a top panel", web15, {0, 32, 1920, 1048}, {{75, 32, 1770, 1048}, 1440, 960}},
      {"web at 1.5, 1280 x 720", web15, {0, 0, 1280, 720}, {{0, 0, 1280, 720}, 1280, 720}},
      {"classic, 1280 x 720", classic, {0, 0, 1280, 720}, {{150, 0, 980, 720}, 900, 720}},
      {"classic, second screen", classic, {1920, 0, 1366, 768}, {{1920 + 193, 0, 980, 768}, 900, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wx::fit_window(c.wanted.width, c.wanted.height, c.wanted.min_width, c.wanted.min_height, c.area), c.placed);
  }

  // A dialog (the classic log viewer, 900 x 640 at least 560 x 420) over its window: centred on
  // it where the area allows, pushed back inside it where not.
  struct Over {
    const char* name;
    wx::Box area, owner;
    wx::Box placed;
  };
  const Over over[] = {
      {"over a window in the middle of full HD", {0, 0, 1920, 1080}, {470, 120, 980, 840}, {510, 220, 900, 640}},
      {"over a window at the left edge", {0, 0, 1920, 1080}, {0, 0, 980, 840}, {40, 100, 900, 640}},
      {"over a window half off the left edge", {0, 0, 1920, 1080}, {-600, 0, 980, 840}, {0, 100, 900, 640}},
      {"on 1280 x 720, cut to the area", {0, 0, 1280, 720}, {150, 0, 980, 720}, {190, 40, 900, 640}},
      {"on a 1024 x 600 netbook", {0, 0, 1024, 600}, {0, 0, 1024, 600}, {62, 0, 900, 600}},
      {"over a window on the second screen", {1920, 0, 1366, 768}, {2113, 0, 980, 768}, {2153, 64, 900, 640}},
  };
  for (const Over& c : over) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wx::fit_window(900, 640, 560, 420, c.area, c.owner).frame, c.placed);
  }
}

TEST(WebWindowMeasures, BackgroundIsTheStoredThemesOrCorvins) {
  const std::pair<Json, std::string> cases[] = {
      {Json{{"launcher_theme", "mareth"}}, "#070606"}, {Json{{"launcher_theme", "corvin"}}, "#0b0f13"},
      {Json{{"launcher_theme", "Mareth"}}, "#0b0f13"}, {Json{{"launcher_theme", 1}}, "#0b0f13"},
      {Json::object(), "#0b0f13"},
  };
  for (const auto& [settings, colour] : cases) EXPECT_EQ(web::background_colour(settings), colour) << settings.dump();
}

TEST(WebWindowScripts, ValuesReachThePageAsPlainAsciiJson) {
  // Whatever the text holds (quotes, a line break, the JavaScript line separators, bytes that
  // are not UTF-8), the script stays one ASCII statement with the value as JSON.
  const Json value{{"text", "a \"quoted\"\nline\u2028é</script>"}, {"bad", std::string("\xff\xfe")}};
  for (const std::string& script : {web::event_script("message", value), web::settle_script(7, true, value),
                                    web::settle_script("x", false, "no such \"call\"")}) {
    SCOPED_TRACE(script);
    EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; }));
  }
  EXPECT_EQ(web::event_script("cache", Json{{"size", 3}}), R"(window.tvr && window.tvr.event("cache", {"size":3}))");
  EXPECT_EQ(web::settle_script(7, false, "boom"), R"(window.trvsHost && window.trvsHost._settle(7, false, "boom"))");
  EXPECT_THAT(web::event_script("message", value), HasSubstr(R"(a \"quoted\"\nline\u2028\u00e9</script>)"));
}

}  // namespace
}  // namespace trvs::test
