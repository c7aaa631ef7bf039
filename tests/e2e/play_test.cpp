// Direct play as a desktop shortcut or a front end uses it: the installed launcher with a
// stand-in runtime and a dump built for the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "e2e/port.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/sfo_writer.hpp"

namespace trvs::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(TRVS_SOURCE_DIR) / "tests/fixtures/run.py", port / "run.py");
    make_dump(game.path(), {.sfo = game_sfo(), .languages = {"english", "french"}});
  }

  // Replaces launcher.json. An empty ini leaves settings.ini as it is, so in a fresh port folder
  // the launcher starts without one.
  void settings(const std::string& json, const std::string& ini = "") {
    write_bytes(port.user() / "launcher.json", json);
    if (!ini.empty()) write_bytes(port.user() / "settings.ini", ini);
  }
  // The text in more lands straight after the language value, so it must begin with a comma, as in
  // ", \"fov\": 90".
  std::string game_dir_json(const std::string& more = "") const {
    return "{\"game_dir\": \"" + game.path().string() + "\", \"language\": \"en\"" + more + "}";
  }
  // Gives the run folders in text order, which is start order as long as the starts fall in
  // different seconds. Within one second "_10" would sort before "_2", so tests with many such
  // starts need an order of their own.
  std::vector<fs::path> run_folders() const {
    std::vector<fs::path> runs;
    // A directory iterator throws on a folder that does not exist; with this check, no runs at all
    // gives an empty list.
    if (fs::exists(port.user() / "logs"))
      for (const auto& e : fs::directory_iterator(port.user() / "logs")) runs.push_back(e.path());
    std::sort(runs.begin(), runs.end());
    return runs;
  }
  Finished play(EnvChanges env = {}) const { return port.run({"--play"}, std::move(env)); }

  Port port;
  TempDir game;
};

TEST_F(PlayTest, RestartsWhenTheRuntimeAsksWithTheSettingsReadAgain) {
  // These start values differ from the menu's, so the 120 expected later cannot come from the
  // files written here.
  settings(game_dir_json(), "render_resolution=4K\nfov=95\n");
  // Three codes for three starts: 75 restarts twice and 0 ends the play. Runs longer than a second
  // get different time names, which lets runs[0] to runs[2] be taken in start order.
  auto r = play({{"TRVS_STANDIN_EXIT", "75,75,0"},
                 {"TRVS_STANDIN_SECONDS", "1.1"},
                 {"TRVS_STANDIN_MENU", "fov=120;upscaling_from_menu=1;upscaler=dlss"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no message after a restart or a normal end";
  auto runs = run_folders();
  // The size is asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(runs.size(), 3u);
  const std::string first = read_bytes(runs[0] / "game.log");
  EXPECT_THAT(first, HasSubstr("  run: 1\n"));
  EXPECT_THAT(first, HasSubstr("  VESK_UPSCALER=fsr3\n"));
  for (int i : {1, 2}) {
    const std::string log = read_bytes(runs[static_cast<std::size_t>(i)] / "game.log");
    EXPECT_THAT(log, HasSubstr("  run: " + std::to_string(i + 1) + "\n"));
    EXPECT_THAT(log, HasSubstr("  VESK_UPSCALER=dlss\n")) << "the menu's choice was read before the restart";
    EXPECT_THAT(log, HasSubstr("    fov=120\n")) << "the menu's value was not overwritten";
    EXPECT_EQ(read_bytes(runs[static_cast<std::size_t>(i)] / "errors.log"), "");
  }
  // The menu's choices must reach the launcher's own file too, with upscaler stored as res_method.
  // The comma in the pattern ends the number: without it, 120 would also match 1200.
  const std::string json = read_bytes(port.user() / "launcher.json");
  EXPECT_THAT(json, HasSubstr("\"fov\": 120,"));
  EXPECT_THAT(json, HasSubstr("\"res_method\": \"dlss\","));
}

TEST_F(PlayTest, TheInGameMenusValuesStayThroughRestartsAndTheNextPlay) {
  // Both files start with fov 90 and the menu sets 130, so an old value written back from either
  // file would show.
  settings(game_dir_json(", \"fov\": 90, \"mouse_sens\": 1.0"), "display_mode=windowed\nfov=90\n");
  const std::string menu = "fov=130;mouse_sens=2.5;display_mode=fullscreen;vsync=0;fps_limit=144";
  // Checks both settings files, since a value kept in one and lost in the other could come back at
  // a later start. The text in when tells which of the two calls failed.
  auto expect_menu_values = [&](const std::string& when) {
    const std::string ini = read_bytes(port.user() / "settings.ini");
    for (const char* line : {"fov=130\n", "mouse_sens=2.5\n", "display_mode=fullscreen\n", "vsync=0\n", "fps_limit=144\n"})
      EXPECT_THAT(ini, HasSubstr(line)) << when;
    const std::string json = read_bytes(port.user() / "launcher.json");
    EXPECT_THAT(json, HasSubstr("\"fov\": 130,")) << when;
    EXPECT_THAT(json, HasSubstr("\"mouse_sens\": 2.5,")) << when;
  };
  auto r = play({{"TRVS_STANDIN_EXIT", "75,0"}, {"TRVS_STANDIN_SECONDS", "1.1"}, {"TRVS_STANDIN_MENU", menu}});
  ASSERT_EQ(r.code, 0) << r.err;
  expect_menu_values("after a restart");
  // No menu changes are passed this time, so the values have to survive from what the first play
  // left on disk.
  r = play();
  ASSERT_EQ(r.code, 0) << r.err;
  expect_menu_values("after the next play");
  const auto runs = run_folders();
  EXPECT_THAT(read_bytes(runs.back() / "game.log"), HasSubstr("    fov=130\n"));
}

TEST_F(PlayTest, AnUnreadableSettingsFileIsMovedAsideAndThePlayerToldOnce) {
  // Far deeper than any reader's stack would take, and not JSON either way.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The second round leaves a different broken file, so the check of launcher.json.bad also proves
  // that an older one is replaced.
  for (const std::string& content : {deep, std::string("{\"game_dir\": ")}) {
    settings(content);
    // The unreadable file cannot supply a language, so LANG is set for the English text expected
    // below.
    auto r = play({{"LANG", "en_US.UTF-8"}});
    // The folders are then not known: the window start follows, and there is no display.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(read_bytes(port.user() / "launcher.json.bad"), content) << "kept, the newest one";
    EXPECT_THAT(r.err, HasSubstr("could not be read")) << r.err;
    EXPECT_THAT(r.err, HasSubstr((port.user() / "launcher.json.bad").string()));
    // The broken file has been moved away by now, so this start finds nothing to complain about.
    r = play({{"LANG", "en_US.UTF-8"}});
    EXPECT_THAT(r.err, Not(HasSubstr("could not be read"))) << "told once";
  }
}

TEST_F(PlayTest, TheRuntimeGetsItsCommandFoldersAndEnvironment) {
  settings(game_dir_json(", \"key_map\": {\"cross\": \"E\"}"));
  auto r = play();
  ASSERT_EQ(r.code, 0) << r.err;
  auto runs = run_folders();
  ASSERT_EQ(runs.size(), 1u);
  // The pattern must match the whole name, so a lone start in its second carries no "_2" ending.
  EXPECT_THAT(runs[0].filename().string(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}"));
  const std::string log = read_bytes(runs[0] / "game.log");
  // The launcher reports its own folder with links resolved, so the expected path is resolved too.
  // The game folder is compared as written, since it comes from launcher.json.
  const std::string port_dir = fs::canonical(port.dir()).string();
  EXPECT_THAT(log, HasSubstr("  script: " + port_dir + "/run.py\n"));
  EXPECT_THAT(log, HasSubstr("  working folder: " + port_dir + "\n"));
  EXPECT_THAT(log, HasSubstr("  VESK_GAME_DIR=" + game.path().string() + "\n"));
  EXPECT_THAT(log, HasSubstr("  VESK_KEY_MAP=cross=E\n"));
  EXPECT_THAT(log, HasSubstr("  VESK_LANGUAGE=1\n"));
  EXPECT_THAT(log, HasSubstr("  VESK_CONFIG=" + port_dir + "/user/settings.ini\n"));
  EXPECT_THAT(log, HasSubstr("  VESK_LAUNCHER_RESTART=1\n"));
  // Both settings files were saved whole before the start.
  EXPECT_THAT(read_bytes(port.user() / "settings.ini"), HasSubstr("display_mode=windowed\n"));
}

TEST_F(PlayTest, KeepsTheNewestTenRunFolders) {
  settings(game_dir_json());
  // Twelve old folders and the new one make 13; keeping ten removes 00, 01 and 02. That leaves 03
  // in front, 11 at index 8 and the new run last.
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "2020-01-01_00-00-%02d", i);
    write_bytes(port.user() / "logs" / name / "game.log", "old");
  }
  auto r = play();
  ASSERT_EQ(r.code, 0) << r.err;
  auto runs = run_folders();
  ASSERT_EQ(runs.size(), 10u);
  EXPECT_EQ(runs.front().filename(), "2020-01-01_00-00-03");
  EXPECT_EQ(runs[8].filename(), "2020-01-01_00-00-11");
  EXPECT_THAT(runs.back().filename().string(), Not(HasSubstr("2020-")));
}

TEST_F(PlayTest, StartsInTheSameSecondKeepLogsOfTheirOwn) {
  settings(game_dir_json());
  // Quick restarts: several runs start within one second.
  auto r = play({{"TRVS_STANDIN_EXIT", "75,75,75,75,0"}});
  ASSERT_EQ(r.code, 0) << r.err;
  auto runs = run_folders();
  ASSERT_EQ(runs.size(), 5u) << "one run folder per start";
  // In start order: the plain time, then "_2", "_3", ... within a second.
  std::sort(runs.begin(), runs.end(), [](const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string(), y = b.filename().string();
    // The time takes 19 characters and "_" the next, so the number begins at 20:
    // "2020-01-01_00-00-01_10" gives 10, and a plain name counts as 1.
    const auto start = [](const std::string& name) { return name.size() > 20 ? std::stoi(name.substr(20)) : 1; };
    return std::pair(x.substr(0, 19), start(x)) < std::pair(y.substr(0, 19), start(y));
  });
  std::map<std::string, int> per_second;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string name = runs[i].filename().string();
    // Counts the starts seen within this second: the first must have the plain name, the second
    // "_2", the third "_3", with no gaps. The run number in the log ties that order to the real
    // start order.
    const int nth = ++per_second[name.substr(0, 19)];
    EXPECT_EQ(name, name.substr(0, 19) + (nth == 1 ? "" : "_" + std::to_string(nth)));
    EXPECT_THAT(read_bytes(runs[i] / "game.log"), HasSubstr("  run: " + std::to_string(i + 1) + "\n")) << name;
  }
  // If every start fell in a second of its own, the checks above would pass without a single
  // numbered name.
  EXPECT_LT(per_second.size(), runs.size()) << "the runs were meant to share a second";
}

TEST_F(PlayTest, PruningOrdersStartsOfTheSameSecondAndNeverTakesTheNewRun) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> deleted;
  };
  // The first case has 11 old folders and one new, so two go; plain text order would wrongly pick
  // "_10" as the second. In the second case 10 and one make 11, and today's run sorts before all
  // the 2999 names, yet the oldest of the others must go instead.
  const Case cases[] = {
      {"a second's later starts come after its first, _10 after _9",
       {"2020-01-01_00-00-01", "2020-01-01_00-00-01_2", "2020-01-01_00-00-01_9", "2020-01-01_00-00-01_10",
        "2020-01-01_00-00-02", "2020-01-01_00-00-02_3", "2020-01-01_00-00-02_11", "2020-01-01_00-00-03",
        "2021-06-01_00-00-00", "2021-06-01_00-00-00_2", "2021-06-01_00-00-00_12"},
       {"2020-01-01_00-00-01", "2020-01-01_00-00-01_2"}},
      {"a clock set back: the new run stays, the oldest others go",
       {"2999-01-01_00-00-00", "2999-01-01_00-00-00_2", "2999-01-01_00-00-01", "2999-01-01_00-00-02",
        "2999-01-01_00-00-03", "2999-01-01_00-00-04", "2999-01-01_00-00-05", "2999-01-01_00-00-06",
        "2999-01-01_00-00-07", "2999-01-01_00-00-08"},
       {"2999-01-01_00-00-00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(port.user() / "logs");
    fs::remove(port.user() / "standin-runs.txt");
    settings(game_dir_json());
    for (const auto& name : c.before) write_bytes(port.user() / "logs" / name / "game.log", "old");
    auto r = play();
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> left;
    fs::path fresh;
    for (const auto& run : run_folders()) {
      const std::string name = run.filename().string();
      // A name that was not there before belongs to the run just started.
      if (std::find(c.before.begin(), c.before.end(), name) == c.before.end()) fresh = run;
      left.push_back(name);
    }
    // Ten left, with the new run among them and the listed names gone, means that no other old
    // folder was deleted.
    ASSERT_EQ(left.size(), 10u);
    for (const auto& name : c.deleted) EXPECT_THAT(left, Not(::testing::Contains(name)));
    ASSERT_FALSE(fresh.empty()) << "the new run's folder is kept";
    EXPECT_THAT(read_bytes(fresh / "game.log"), HasSubstr("  run: 1\n"));
  }
}

TEST_F(PlayTest, AdoptsSavesOfAnotherReleaseOnce) {
  settings(game_dir_json());
  // User 1 has saves of two other releases and none under CUSA07312, so one must be chosen. User 2
  // already has a CUSA07312 save, which must not be replaced.
  const fs::path saves = port.user() / "ps4" / "savedata";
  write_bytes(saves / "1" / "CUSA07156" / "SAVE0" / "data.bin", "european save");
  write_bytes(saves / "1" / "CUSA07313" / "SAVE0" / "data.bin", "latam save");
  write_bytes(saves / "2" / "CUSA07312" / "SAVE0" / "data.bin", "own save");
  write_bytes(saves / "2" / "CUSA07289" / "SAVE0" / "data.bin", "japanese save");
  // A month back, so a copy that did not carry the file time over would differ clearly. It also
  // makes the save expected to win the older of user 1's two, so picking the newest would fail.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(saves / "1" / "CUSA07156" / "SAVE0" / "data.bin", old_time);

  ASSERT_EQ(play().code, 0);
  EXPECT_EQ(read_bytes(saves / "1" / "CUSA07312" / "SAVE0" / "data.bin"), "european save");
  EXPECT_EQ(fs::last_write_time(saves / "1" / "CUSA07312" / "SAVE0" / "data.bin"), old_time);
  EXPECT_EQ(read_bytes(saves / "1" / "CUSA07156" / "SAVE0" / "data.bin"), "european save") << "the source stays";
  EXPECT_EQ(read_bytes(saves / "2" / "CUSA07312" / "SAVE0" / "data.bin"), "own save");
  // A leftover folder of this name would mean that the copy was not completed.
  EXPECT_FALSE(fs::exists(saves / "1" / ".CUSA07312.copying"));

  // The source changes after the first play; the second must see that CUSA07312 exists now and
  // leave it alone.
  write_bytes(saves / "1" / "CUSA07156" / "SAVE0" / "data.bin", "changed later");
  ASSERT_EQ(play().code, 0);
  EXPECT_EQ(read_bytes(saves / "1" / "CUSA07312" / "SAVE0" / "data.bin"), "european save") << "copied only once";
}

TEST_F(PlayTest, ErrorExitWithoutADisplayTellsWhereTheLogsAreWithAHint) {
  struct Case {
    const char* error_log;
    int code;
    std::string hint;
  };
  // A hint is the start of the expected text, so it may stop mid-message; an empty one skips that
  // check. In "boot\x1cGame" the escape ends at G, which is no hex digit; a following letter from
  // a to f would be taken into it.
  const Case cases[] = {
      {"Game fatal error: cannot open data file lumps/english.lump", 1,
       "The game stopped with this error: cannot open data file lumps/english.lump\n\nA game file is missing"},
      {"vk: DeviceLost\nvk: out of video memory", 3, "The graphics card ran out of memory (VRAM)."},
      // Line ends Python knows beside \n and \r: the fatal line starts after them.
      {"boot\x1cGame fatal error: shader table corrupt\u2028later", 4,
       "The game stopped with this error: shader table corrupt\n"},
      {"", 134, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_log);
    // Clears the previous case's run, so that the one folder found below belongs to this case.
    fs::remove_all(port.user() / "logs");
    settings(game_dir_json());
    auto r = play({{"TRVS_STANDIN_EXIT", std::to_string(c.code)}, {"TRVS_STANDIN_ERROR", c.error_log}});
    EXPECT_EQ(r.code, c.code) << r.err;
    auto runs = run_folders();
    ASSERT_EQ(runs.size(), 1u);
    std::string told = "The game closed with an error (code " + std::to_string(c.code) +
                       ").\n\nThe logs of this run are in " + fs::canonical(runs[0]).string() + "\n";
    // The text so far ends with a line end, so this one puts an empty line before the hint.
    if (!c.hint.empty()) told += "\n" + c.hint;
    EXPECT_THAT(r.err, HasSubstr(told));
    EXPECT_THAT(r.err, Not(HasSubstr("?"))) << "no question that nobody can answer";
  }
}

TEST_F(PlayTest, MessagesInTheChosenLanguage) {
  // Written out here because game_dir_json() fixes the language to English.
  settings("{\"game_dir\": \"" + game.path().string() + "\", \"language\": \"es\"}");
  auto r = play({{"TRVS_STANDIN_EXIT", "2"}});
  EXPECT_EQ(r.code, 2);
  // The window start without a display also ends with code 2, so it is this message that proves
  // the game was started.
  EXPECT_THAT(r.err, HasSubstr("El juego se cerró con un error (código 2)."));
}

TEST_F(PlayTest, EveryFormOfThePlayArgumentAndNoOther) {
  settings(game_dir_json());
  for (const char* arg : {"--play", "-play", "/play"}) {
    auto r = port.run({arg}, {{"TRVS_STANDIN_EXIT", "0"}});
    EXPECT_EQ(r.code, 0) << arg << r.err;
    EXPECT_EQ(r.err, "") << arg;
  }
  // Taken after the accepted forms have run, so any start by the refused ones raises the count.
  const auto played = run_folders().size();
  for (const char* arg : {"--Play", "PLAY", "play"}) {
    auto r = port.run({arg});
    EXPECT_EQ(r.code, 2) << arg;
    EXPECT_THAT(r.err, HasSubstr("no display")) << arg;
  }
  EXPECT_EQ(run_folders().size(), played) << "other letter cases start nothing";
}

TEST_F(PlayTest, FoldersNotReadyStartNothing) {
  // One file names no game folder and the other names one that does not exist; both must be caught
  // before a log folder is made.
  for (const std::string& json : {std::string("{}"), "{\"game_dir\": \"" + (port / "nowhere").string() + "\"}"}) {
    settings(json);
    auto r = play();
    EXPECT_EQ(r.code, 2) << "the window start follows";
    EXPECT_THAT(r.err, HasSubstr("no display"));
    EXPECT_FALSE(fs::exists(port.user() / "logs"));
    EXPECT_FALSE(fs::exists(port.user() / "standin-runs.txt"));
  }
}

TEST_F(PlayTest, MissingStartScriptIsAnErrorExitWithItsLog) {
  settings(game_dir_json());
  // Removes the copy made in SetUp, so the launcher has a valid game folder but no script to run.
  fs::remove(port / "run.py");
  auto r = play();
  EXPECT_EQ(r.code, 2);
  // The code in the message tells this from the window start's own exit 2: a run was tried, and it
  // has a folder with the reason in errors.log.
  EXPECT_THAT(r.err, HasSubstr("(code 2)"));
  auto runs = run_folders();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(read_bytes(runs[0] / "errors.log"), HasSubstr("run.py"));
}

}  // namespace
}  // namespace trvs::test
