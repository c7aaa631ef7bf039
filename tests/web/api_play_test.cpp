// The page calls that start games, offer and install updates and open rooms, driven the way the
// page drives them, against a stand-in runtime, a release feed on this machine and an in-memory
// room service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "core/catalogue.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/game_start.hpp"
#include "core/identity.hpp"
#include "fixtures/standin.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/language.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/zip_writer.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "support/ini.hpp"
#include "web/api.hpp"
#include "web/fake_host.hpp"

namespace trvs {
namespace {

namespace fs = std::filesystem;
using test::Event;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using web::Api;
using web::Json;

// ---- this program as the game ----
//
// launch_game starts the launcher's own executable with "--run", and a room game starts it with
// "--play"; under test that executable is this program. Such a start plays the part of the port
// runtime (the contract of tests/fixtures/run.py) or of the room game's launcher before any test
// could run, and ends.

struct ChildRoles {
  ChildRoles() {
    // The role comes back as an exit code when this process was started as a game, and as nothing
    // in an ordinary test run. So a child ends here, and the test run goes on to its other
    // globals.
    if (const auto code = test::standin_role()) {
      // _Exit runs no destructors and no atexit handlers, and it need not flush the C streams.
      // Output the role left in a buffer would be lost without this flush.
      std::fflush(nullptr);
      std::_Exit(*code);
    }
  }
};
// Constructed before the ordinary objects of every file of this program, so that a child does
// nothing the test program would do at its start (such as naming a user folder of its own).
#if defined(__GNUC__)
__attribute__((init_priority(101)))
#endif
const ChildRoles child_roles;

// Every test of this program works in a user folder of its own, never a player's: startup()
// reads TRVS_USER_DIR once, at its first use.
struct TestUserFolder {
  // The folder lives as long as this global object, so it outlasts every test. The variable points
  // to a subfolder, which SetUp can delete and make again while the temporary folder itself stays.
  TempDir dir;
  // The last argument makes setenv replace a value already set in the shell, so a real user folder
  // named there is not used.
  TestUserFolder() { ::setenv("TRVS_USER_DIR", (dir / "user").c_str(), 1); }
};
const TestUserFolder test_user_folder;

// ---- the fixture ----

// An Api with a recording window, a room service and a dump the folder check accepts, in an
// empty user folder; environment changes are put back when the test ends.
class ApiPlayFixture : public test::LanguageTest {
 protected:
  // Prepares the disk and the environment only. The Api is made later, at the first api() call, so
  // a test can still change files, variables or frozen_ before it exists.
  void SetUp() override {
    LanguageTest::SetUp();
    // The path is the same for every test, because startup() keeps what it read first. That is why
    // the folder is emptied here instead of a new one being chosen.
    user_ = startup().USER_DIR;
    fs::remove_all(user_);
    fs::create_directories(user_);
    test::make_dump(game_.path(), {.sfo = test::game_sfo(), .languages = {"english"}});
    // The settings name the dump just made, so play() passes the folder check unless a test
    // rewrites this file or damages the dump.
    write_bytes(user_ / "launcher.json", Json{{"game_dir", path_text(game_.path())}}.dump());
    for (const char* name : {"TRVS_STANDIN_EXIT", "TRVS_STANDIN_ERROR", "TRVS_STANDIN_MENU",
                             "TRVS_STANDIN_SECONDS", "TRVS_STANDIN_HOLD", "TRVS_UPDATE_AS_VERSION"})
      env(name, std::nullopt);
    // No test asks the project's real feed.
    env("TRVS_RELEASES_API", "http://127.0.0.1:1/releases");
  }

  // The order matters. Held games are let go first, since wait_idle would otherwise wait for a
  // game that never ends. The environment is put back last, when no work that might read it is
  // still running.
  void TearDown() override {
    release();
    for (auto& [api, host] : made_) {
      // Work under way ends before the window is taken away, so a late event does not meet a
      // detached Api.
      api->wait_idle();
      api->attach(nullptr);
    }
    made_.clear();
    // The map holds the values from before the first change, so one pass restores them, and a
    // variable that was unset becomes unset again.
    for (const auto& [name, value] : saved_env_) put_env(name, value);
    LanguageTest::TearDown();
  }

  // A new Api for a window `host`, with the rooms given (null: no room module).
  std::shared_ptr<Api> make_api(test::FakeHost& host, std::shared_ptr<RoomService> rooms, bool frozen = true) {
    auto api = Api::make(recorded_.services(std::move(rooms), frozen));
    api->attach(&host);
    // Keeping the Api here lets TearDown wait for its work even when the test's own pointer has
    // already gone out of scope.
    made_.emplace_back(api, &host);
    return api;
  }
  // Makes the Api at the first call and returns the same one afterwards. Changes to rooms_ or
  // frozen_ after that first call have no effect on it.
  Api& api() {
    if (!api_) api_ = make_api(host_, rooms_, frozen_);
    return *api_;
  }

  // Sets or, with no value, removes a variable for this test. Only the first change of a name
  // saves the old value: if SetUp removes a variable, and the test then sets it to "0" and later
  // to "1", TearDown still restores what the shell had.
  void env(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_env_.count(name)) {
      // The text is copied into a string at once, because the pointer from getenv may become
      // invalid when the variable is changed below.
      const char* old = std::getenv(name.c_str());
      saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    put_env(name, value);
  }
  // An empty string is a set variable with an empty value, which differs from an absent one. The
  // update checks have a case that depends on this difference.
  static void put_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

  // Games started from now on run until release().
  void hold_games() { env("TRVS_STANDIN_HOLD", path_text(hold_file())); }
  // The file stays after it is written, so games started later in the same test do not wait,
  // although the hold variable is still set. Tests that play again after a release rely on this.
  void release() { write_bytes(hold_file(), "go"); }
  fs::path hold_file() const { return gate_ / "go"; }

  // Lists the campaign runs, oldest name first. The directory iterator gives no fixed order, hence
  // the sort. With no logs folder the list is empty, which tests read as "nothing started".
  std::vector<fs::path> run_folders() const {
    std::vector<fs::path> runs;
    if (fs::exists(user_ / "logs"))
      for (const auto& e : fs::directory_iterator(user_ / "logs")) runs.push_back(e.path());
    std::sort(runs.begin(), runs.end());
    return runs;
  }
  int runtime_runs() const {
    int runs = 0;
    std::ifstream(user_ / "standin-runs.txt") >> runs;
    return runs;
  }

  // The events of these kinds, in the order they came.
  static std::vector<Event> only(const test::FakeHost& host, std::initializer_list<std::string> kinds) {
    std::vector<Event> out;
    for (const auto& e : host.events())
      if (std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end()) out.push_back(e);
    return out;
  }
  // Reduces events to their kinds with order and repeats kept, so one comparison checks both which
  // events came and in what sequence.
  static std::vector<std::string> kinds(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }

  // The record is shared by all Apis of the test. Entries start with what was opened, such as
  // "folder:", "url:" or "script:", and the end of the process is recorded as plain "exit" instead
  // of happening.
  std::vector<std::string> opened() const { return *recorded_.opened; }

  fs::path user_;
  TempDir game_;
  TempDir gate_;
  // The window, the rooms and the folders are declared before api_. Members are destroyed in
  // reverse order, so they are still there when this fixture's Api pointer goes.
  test::FakeHost host_;
  std::shared_ptr<test::FakeRooms> rooms_ = std::make_shared<test::FakeRooms>();
  // True stands for the packaged program, which can install updates. A test that wants a
  // development run sets it to false before its first api() call.
  bool frozen_ = true;
  test::RecordedServices recorded_;
  std::shared_ptr<Api> api_;

 private:
  std::vector<std::pair<std::shared_ptr<Api>, test::FakeHost*>> made_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

// The second half of a folder error. The tests put the folder check's own message and an empty
// line before it.
const std::string FIX_FOLDER = "Choose a valid game folder first (Home).";

// ---- the campaign game ----

using PlayGame = ApiPlayFixture;

// play() answers as soon as the game is started, and the end arrives later as an event. wait_idle
// separates the two, so the events read afterwards are complete.
TEST_F(PlayGame, ANormalEndReportsTheEndAndMeasuresTheCache) {
  env("TRVS_STANDIN_EXIT", "0");
  EXPECT_EQ(api().play(), (Json{{"playing", true}}));
  api().wait_idle();
  // "message" and "state" are in the filter so that their absence is checked too: a normal end
  // must bring neither an error text nor a reload of the page's state.
  const auto ends = only(host_, {"playing", "message", "state"});
  ASSERT_EQ(kinds(ends), std::vector<std::string>{"playing"});
  EXPECT_EQ(ends[0].data, (Json{{"playing", false}}));
  EXPECT_TRUE(host_.wait_for("cache")) << "the cache is measured after every game";
  ASSERT_EQ(run_folders().size(), 1u);
  // The run's folder is the one the page's "Open logs" shows.
  api().open("run_logs");
  EXPECT_THAT(opened(), ::testing::Contains("folder:" + path_text(run_folders()[0])));
  EXPECT_FALSE(api().get_state()["playing"].get<bool>());
}

TEST_F(PlayGame, AnErrorEndTellsTheCauseAndOffersTheLogs) {
  env("TRVS_STANDIN_EXIT", "1");
  env("TRVS_STANDIN_ERROR", "vkAllocateMemory: out of video memory");
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  api().wait_idle();
  const auto ends = only(host_, {"playing", "message"});
  ASSERT_EQ(kinds(ends), (std::vector<std::string>{"playing", "message"}));
  EXPECT_EQ(ends[0].data, (Json{{"playing", false}}));
  ASSERT_EQ(run_folders().size(), 1u);
  const Json& message = ends[1].data;
  EXPECT_EQ(message["text"], game_ended_text(1, run_folders()[0]));
  // The comparison above uses the same function that builds the text, so it would pass with any
  // wording. These two checks pin the wording itself: the code at the start and the hint somewhere
  // after it.
  EXPECT_THAT(message["text"].get<std::string>(), StartsWith("The game closed with an error (code 1)."));
  EXPECT_THAT(message["text"].get<std::string>(), HasSubstr(tr("hint_vram")));
  EXPECT_EQ(message["level"], "error");
  EXPECT_EQ(message["logs"], true);
  EXPECT_TRUE(host_.wait_for("cache"));
}

// The log viewer: before any game from this window the newest run with its end unknown; after
// a crash of the window's own game that run with its code, its hint, its logs and the report.
TEST_F(PlayGame, TheLogViewerShowsTheLastRunWithItsEndAndAReport) {
  EXPECT_TRUE(api().call("run_logs", Json::array()).is_null()) << "no game yet";
  const fs::path older = user_ / "logs" / "2020-01-01_00-00-00";
  write_bytes(older / "game.log", "an older session\n");
  Json view = api().run_logs();
  EXPECT_EQ(view["folder"], path_text(older));
  EXPECT_TRUE(view["code"].is_null()) << "this window did not see that run end";
  EXPECT_EQ(view["game"], "an older session\n");
  api().open("last_run");
  EXPECT_EQ(opened().back(), "folder:" + path_text(older));

  env("TRVS_STANDIN_EXIT", "1");
  env("TRVS_STANDIN_ERROR", "vkAllocateMemory: out of video memory");
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  api().wait_idle();
  const fs::path run = run_folders().back();
  ASSERT_NE(run, older);
  view = api().run_logs();
  EXPECT_EQ(view["folder"], path_text(run));
  EXPECT_EQ(view["code"], 1);
  EXPECT_EQ(view["hint"], tr("hint_vram"));
  EXPECT_THAT(view["errors"].get<std::string>(), HasSubstr("vkAllocateMemory: out of video memory\n"));
  const std::string report = view["report"];
  EXPECT_THAT(report, HasSubstr("\nExit code: 1\nHint: " + tr("hint_vram") + "\n"));
  EXPECT_THAT(report, HasSubstr("\nGame folder: " + check_game(path_text(game_.path()), "").message + "\n"));
  EXPECT_THAT(report, HasSubstr("vkAllocateMemory: out of video memory"));
  api().open("last_run");
  EXPECT_EQ(opened().back(), "folder:" + path_text(run));
}

// Exit code 75 asks for a restart. The list "75,0" gives 75 to the first run and 0 to the second,
// so exactly two runs are expected from one play() call.
TEST_F(PlayGame, ARestartReadsTheSettingsAgainAndStartsANewRun) {
  // Each run outlasts a second, so the second run gets a folder of its own.
  env("TRVS_STANDIN_EXIT", "75,0");
  env("TRVS_STANDIN_SECONDS", "1.1");
  env("TRVS_STANDIN_MENU", "fov=120");
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  api().wait_idle();

  const auto events = only(host_, {"state", "playing", "message"});
  // The sequence is the reloaded state, the start of the second run, then its end. The end of the
  // first run sends no "playing": false, so the page never shows the game as stopped in between.
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"state", "playing", "playing"}));
  const Json& state = events[0].data;
  EXPECT_EQ(state["values"]["fov"], 120) << "the menu's change was read before the restart";
  EXPECT_EQ(state["playing"], true) << "the game stays running through its restart: nothing else starts between the runs";
  EXPECT_EQ(events[1].data, (Json{{"playing", true}}));
  EXPECT_EQ(events[2].data, (Json{{"playing", false}}));
  EXPECT_EQ(runtime_runs(), 2);
  EXPECT_EQ(run_folders().size(), 2u);
  // The second start saved the reloaded settings, not the ones from before the menu's change.
  EXPECT_EQ(Json::parse(read_bytes(user_ / "launcher.json"))["fov"], 120);
  // The ini file holds text, so the same value that is the number 120 in launcher.json is compared
  // as "120" here.
  EXPECT_EQ(graphics_options::read_ini(user_ / "settings.ini")["fov"], "120");
}

// Two writers share settings.ini. The window starts with fov 90, the menu writes 130 during the
// game, and each later save by the window concerns another option. If a save wrote all the
// window's remembered values, 90 would come back, so the values are checked after every stage.
TEST_F(PlayGame, TheInGameMenusValuesSurviveTheNextStartAndEveryOtherChange) {
  // The menu writes settings.ini while the game runs; the window then saves options of its own,
  // the game ends, the player changes another option and plays again.
  const graphics_options::IniMap menu = {
      {"fov", "130"}, {"mouse_sens", "2.5"}, {"display_mode", "fullscreen"}, {"vsync", "0"}};
  // Checks both files, since some of the menu's values are stored as numbers in launcher.json as
  // well. It is called three times and names the stage in each failure; ini.at throws if a key has
  // vanished altogether.
  auto expect_menu_values = [&](const std::string& when) {
    const auto ini = graphics_options::read_ini(user_ / "settings.ini");
    for (const auto& [key, value] : menu) EXPECT_EQ(ini.at(key), value) << when << ": " << key;
    const Json stored = Json::parse(read_bytes(user_ / "launcher.json"));
    EXPECT_EQ(stored["fov"], 130) << when;
    EXPECT_EQ(stored["mouse_sens"], 2.5) << when;
    EXPECT_EQ(stored["discord_rpc"], false) << when << ": the window's own change is kept";
  };
  api().set("fov", 90);  // the window's value before the game
  hold_games();
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  // The test writes the file itself in the menu's place. The game is held at this moment, so the
  // write surely falls between the start and the end of the run.
  graphics_options::write_keys(user_ / "settings.ini", menu);
  api().set("discord_rpc", false);
  api().set("anisotropy", "8");
  expect_menu_values("a change during the game");
  release();
  api().wait_idle();
  // Reading the state after the end shows that the window's own copy was refreshed too, not just
  // the files: the old 90 is gone from memory.
  EXPECT_EQ(api().get_state()["values"]["fov"], 130) << "the files are read again after the game";
  api().set("show_fps", true);
  api().set("upscale_quality", "quality");
  expect_menu_values("a change after the game");
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  api().wait_idle();
  expect_menu_values("the next start");
  EXPECT_EQ(graphics_options::read_ini(user_ / "settings.ini")["anisotropy"], "8");
  EXPECT_EQ(graphics_options::read_ini(user_ / "settings.ini")["show_fps"], "1");
}

TEST_F(PlayGame, ALineBreakInAValueIsRefusedBeforeAnythingIsWritten) {
  // One accepted change first makes both files exist with known contents, so the comparison at the
  // end can show that no refused call touched them.
  api().set("fov", 105);
  const std::string before = read_bytes(user_ / "settings.ini");
  const std::string json_before = read_bytes(user_ / "launcher.json");
  // The cases cover a plain line feed, a carriage return with line feed, a zero byte, an option
  // kept outside the ini file, and a break in the key itself. The zero byte literal is written in
  // two parts because "\00" would be read as a single octal escape; the explicit length 3 keeps
  // the byte and the 0 after it.
  for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
           {"vsync", "0\nfov=90"}, {"display_mode", "windowed\r\nvsync=0"}, {"fov", std::string("9\0" "0", 3)},
           {"online_nickname", "a\nb"}, {"vsync\nfov", "1"}}) {
    EXPECT_THROW(api().set(key, value), web::CallError) << key;
  }
  EXPECT_EQ(read_bytes(user_ / "settings.ini"), before);
  EXPECT_EQ(read_bytes(user_ / "launcher.json"), json_before);
}

// Every run would end with 75 here, so only the failed folder check stops the chain of restarts.
TEST_F(PlayGame, ARestartWithTheFolderGoneMeanwhileTellsWhatToFix) {
  env("TRVS_STANDIN_EXIT", "75");
  hold_games();
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  // The file is removed while the game is held. The first start has already passed the folder
  // check, and the check before the restart is the first to miss it.
  fs::remove(game_ / "eboot.bin");
  release();
  api().wait_idle();

  const auto events = only(host_, {"state", "playing", "message"});
  // The state is reloaded before the folder is checked, then the message ends the game. No
  // "playing" event comes at all, so the page learns that the game is over from the message, and
  // get_state confirms it below.
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"state", "message"}));
  const std::string check = check_game(path_text(game_.path()), "").message;
  // An empty check message would mean the folder still passes, and the expected text below would
  // then prove nothing about the missing file.
  ASSERT_FALSE(check.empty());
  EXPECT_EQ(events[1].data["text"], check + "\n\n" + FIX_FOLDER);
  EXPECT_EQ(events[1].data["level"], "error");
  EXPECT_EQ(runtime_runs(), 1) << "nothing started again";
  EXPECT_FALSE(api().get_state()["playing"].get<bool>());
}

// A refused start answers with an empty object, neither "playing" nor "error", so the page has
// nothing to show. The counts after the release prove that the extra calls left no run, no folder
// and no event.
TEST_F(PlayGame, PlayWhileAGameRunsStartsNothing) {
  hold_games();
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  EXPECT_TRUE(api().get_state()["playing"].get<bool>());
  EXPECT_EQ(api().play(), Json::object());
  EXPECT_EQ(api().online_play(), Json::object()) << "one game per window, campaign or room";
  release();
  api().wait_idle();
  EXPECT_EQ(runtime_runs(), 1);
  EXPECT_EQ(run_folders().size(), 1u);
  EXPECT_EQ(only(host_, {"playing"}).size(), 1u);
  // Once it has ended, play starts a game again.
  EXPECT_EQ(api().play(), (Json{{"playing", true}}));
  api().wait_idle();
  EXPECT_EQ(runtime_runs(), 2);
}

// The answer carries both the error and the page to go to. It comes directly from the call, and a
// room game gives the very same answer as the campaign.
TEST_F(PlayGame, FolderProblemsSendThePlayerHome) {
  struct Case {
    const char* name;
    Json settings;
  };
  const Case cases[] = {
      {"no folder chosen", Json::object()},
      {"a folder without the game", Json{{"game_dir", path_text(user_)}}},
  };
  for (const auto& c : cases) {
    write_bytes(user_ / "launcher.json", c.settings.dump());
    test::FakeHost host;
    // The settings file is written before this Api is made, and each case has its own Api and
    // window, so nothing from the case before is remembered.
    auto api = make_api(host, rooms_);
    // The expected text is computed from the file as stored. With no "game_dir" in it, the value
    // falls back to an empty path, which is the "no folder chosen" case.
    const Json settings = Json::parse(read_bytes(user_ / "launcher.json"));
    const std::string check = check_game(settings.value("game_dir", ""), "").message;
    const Json expected = {{"error", check + "\n\n" + FIX_FOLDER}, {"page", "home"}};
    EXPECT_EQ(api->play(), expected) << c.name;
    EXPECT_EQ(api->online_play(), expected) << c.name << ": a room game needs the folder too";
  }
  EXPECT_FALSE(fs::exists(user_ / "logs")) << "nothing started";
}

TEST_F(PlayGame, AStartThatFailsSaysWhyAndLeavesNoGameBehind) {
  // The run folder cannot be made: a file stands where the logs folder goes.
  write_bytes(user_ / "logs", "not a folder");
  // The folder check passes here and the start itself fails, so the error has a different opening
  // and the answer names no page.
  const Json failed = api().play();
  ASSERT_TRUE(failed.contains("error")) << failed;
  EXPECT_THAT(failed["error"].get<std::string>(), StartsWith("The game could not start:\n"));
  EXPECT_FALSE(failed.contains("playing"));
  EXPECT_FALSE(api().get_state()["playing"].get<bool>());
  // With the obstacle gone the same Api must start a game. This would answer with an empty object
  // if the failed start had left the game marked as running.
  fs::remove(user_ / "logs");
  EXPECT_EQ(api().play(), (Json{{"playing", true}})) << "the failed start left no game that blocks the next";
  api().wait_idle();
  EXPECT_EQ(runtime_runs(), 1);
}

// ---- updates ----

class UpdateTest : public ApiPlayFixture {
 protected:
  void SetUp() override {
    ApiPlayFixture::SetUp();
    // Comes after the base SetUp, which points the variable at a closed port. In the opposite
    // order that value would win and no check would reach this server.
    env("TRVS_RELEASES_API", server_.url("/releases"));
  }
  // A feed with one release of `version` whose zip is at /zip with `size` bytes, and the zip's
  // checksum when given.
  void feed(const std::string& version, std::uint64_t size = 2 * 1048576, const Json& digest = nullptr) {
    // The asset name contains the system this program was built for, as the updater picks its zip
    // by name. The default size of 2 * 1048576 bytes is what the offer shows as "2.0 MB".
    Json asset = {{"name", "TarvosRift-v" + version + "-" + std::string(update::ASSET_SYSTEM) + ".zip"},
                  {"browser_download_url", server_.url("/zip")},
                  {"size", size}};
    // Without a checksum the key is left out rather than sent as null, so the feed looks like one
    // that has no digest for the asset.
    if (!digest.is_null()) asset["digest"] = digest;
    // The tag has a "v" before the number, while the player's texts show the number alone, so
    // "v0.9.0" must lead to "0.9.0".
    const Json release = {{"tag_name", "v" + version}, {"draft", false}, {"html_url", page(version)},
                          {"body", "notes"}, {"assets", Json::array({asset})}};
    server_.serve("/releases", {.body = Json::array({release}).dump()});
  }
  static std::string page(const std::string& version) { return "https://example.invalid/releases/" + version; }
  // Makes the offer of a check that finds `version`.
  void offer(Api& api, const std::string& version) {
    // The check is a quiet one, so it sends an event only because a newer version is found. Tests
    // that look at later events clear or filter the list.
    feed(version);
    api.check_updates(true);
    api.wait_idle();
    ASSERT_FALSE(api._update_view().is_null());
  }
  // Counts the downloads that reached the server. This is how the tests tell a refused install
  // from one that started, since both calls return null.
  std::size_t zip_requests() const {
    const auto r = server_.requests();
    return static_cast<std::size_t>(std::count(r.begin(), r.end(), "/zip"));
  }

  test::HttpServer server_;
};

TEST_F(UpdateTest, CheckTellsThePlayerOnlyWhenAsked) {
  const std::string closed = "http://127.0.0.1:1/releases";  // nothing listens there
  struct Case {
    const char* name;
    std::optional<std::string> api;  // nothing: the feed on this machine
    std::optional<std::string> feed_version;
    std::optional<std::string> as_version;
    bool quiet;
    std::string kind;  // the one event expected; empty: none
    std::string text;  // its text, or the start of it
  };
  // The running version is 0.8.1, so a feed with 0.8.1 is no news and 0.9.0 is. Pretending to be
  // 0.1.0 makes the same 0.8.1 release an update. A quiet check reports nothing but an offer,
  // while an asked one always answers.
  const Case cases[] = {
      {"quiet, no network", closed, {}, {}, true, "", ""},
      {"asked, no network", closed, {}, {}, false, "message", "Could not check for updates: "},
      {"asked, feed not JSON", {}, {}, {}, false, "message", "Could not check for updates: "},
      {"asked, already the newest", {}, "0.8.1", {}, false, "message", "You have the latest version (0.8.1)."},
      {"quiet, already the newest", {}, "0.8.1", {}, true, "", ""},
      {"quiet, a newer one", {}, "0.9.0", {}, true, "update", "New version 0.9.0 available"},
      {"asked, a newer one", {}, "0.9.0", {}, false, "update", "New version 0.9.0 available"},
      {"an older version pretended", {}, "0.8.1", "0.1.0", true, "update", "New version 0.8.1 available"},
      {"an empty pretended version counts as unset", {}, "0.8.1", "", false, "message",
       "You have the latest version (0.8.1)."},
  };
  for (const auto& c : cases) {
    // A case without an address uses the server of this fixture, and a case without a feed version
    // gets a page that is not JSON. The cases with a closed port never ask that server.
    env("TRVS_RELEASES_API", c.api.value_or(server_.url("/releases")));
    env("TRVS_UPDATE_AS_VERSION", c.as_version);
    if (c.feed_version) feed(*c.feed_version);
    else server_.serve("/releases", {.body = "<html>busy</html>"});
    test::FakeHost host;
    auto api = make_api(host, rooms_);
    api->check_updates(c.quiet);
    api->wait_idle();
    const auto events = host.events();
    if (c.kind.empty()) {
      // The text after << is evaluated only when the check fails, that is, when there is at least
      // one event, so front() is not called on an empty list.
      EXPECT_TRUE(events.empty()) << c.name << ": " << events.front().kind;
      EXPECT_TRUE(api->_update_view().is_null()) << c.name;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].kind, c.kind) << c.name;
    EXPECT_THAT(events[0].data["text"].get<std::string>(), StartsWith(c.text)) << c.name;
    // Even an asked check that fails is told as ordinary news, not marked as an error.
    EXPECT_FALSE(events[0].data.contains("level")) << c.name;
    if (c.kind == "update") {
      const std::string version = *c.feed_version;
      EXPECT_EQ(events[0].data["confirm"], tr("update_confirm", {{"version", version}, {"size", "2.0 MB"}}))
          << c.name;
      EXPECT_EQ(api->get_state()["update"], events[0].data) << c.name << ": the offer stays in the state";
    } else if (c.text.starts_with("Could not")) {
      // The case names only the fixed start of the text. A longer text shows that the cause was
      // added, without depending on the system's wording for it.
      EXPECT_GT(events[0].data["text"].get<std::string>().size(), c.text.size())
          << c.name << ": with the error";
    }
  }
}

// The two refusals differ. Without an offer there is nothing to tell, so the answer is null, but
// during a game the player gets a reason. Neither one reaches the download.
TEST_F(UpdateTest, InstallRefusals) {
  // No offer: nothing at all.
  EXPECT_TRUE(api().install_update().is_null());
  api().wait_idle();
  EXPECT_TRUE(host_.events().empty());

  // During a game.
  offer(api(), "0.9.0");
  hold_games();
  ASSERT_EQ(api().play(), (Json{{"playing", true}}));
  EXPECT_EQ(api().install_update(), (Json{{"error", "Close the game before updating."}}));
  release();
  api().wait_idle();
  EXPECT_EQ(zip_requests(), 0u);
  EXPECT_TRUE(only(host_, {"status"}).empty());
}

TEST_F(UpdateTest, ADevelopmentRunOpensTheReleasePage) {
  // Must come before the first api() call, which offer() receives as its argument, because the Api
  // takes this value when it is made.
  frozen_ = false;
  offer(api(), "0.9.0");
  EXPECT_TRUE(api().install_update().is_null());
  api().wait_idle();
  // The address is the release's own page from the feed, not the zip's. The window stays open and
  // nothing is downloaded.
  EXPECT_EQ(opened(), std::vector<std::string>{"url:" + page("0.9.0")});
  EXPECT_EQ(zip_requests(), 0u);
  EXPECT_TRUE(only(host_, {"status", "message"}).empty());
  EXPECT_FALSE(host_.destroyed());
}

// The download itself succeeds and the failure comes when the content turns out not to be a zip,
// so the page goes through every stage: progress, preparing, a cleared status line, then the
// error.
TEST_F(UpdateTest, AFailedInstallShowsProgressThenTheErrorAndCanBeTriedAgain) {
  // A download whose total is known shows its percent; without a total it shows 0.
  struct Case {
    const char* name;
    std::uint64_t feed_size;
    bool content_length;
    std::uint64_t last_percent;
  };
  // 2.5 MB, 2621440 bytes, so the download is large enough to arrive in several pieces.
  const std::string body(2 * 1048576 + 524288, 'z');  // not a zip
  const Case cases[] = {
      {"known size", body.size(), true, 100},
      {"no size anywhere", 0, false, 0},
  };
  for (const auto& c : cases) {
    feed("0.9.0", c.feed_size);
    // In the second case neither the feed nor the response gives a size, so there is no total to
    // divide by and the percent stays 0 to the end.
    server_.serve("/zip", {.body = body, .content_length = c.content_length});
    test::FakeHost host;
    auto api = make_api(host, rooms_);
    api->check_updates(true);
    api->wait_idle();
    // Drops the event of the offer, so the list below belongs to the install alone.
    host.clear();
    EXPECT_TRUE(api->install_update().is_null()) << c.name;
    api->wait_idle();

    const auto events = only(host, {"status", "message"});
    // The least possible is one progress line, the preparing line, the cleared line and the
    // message. Stopping here also keeps the indexing below within the list.
    ASSERT_GE(events.size(), 4u) << c.name;
    const std::string downloading = "Downloading update… ";
    std::uint64_t last = 0;
    std::size_t i = 0;
    // Walks over the progress lines and leaves i at the first event of another kind, so the three
    // events after them can be checked at i, i + 1 and i + 2 however many progress lines came.
    for (; i < events.size() && events[i].data["text"].get<std::string>().starts_with(downloading); ++i) {
      EXPECT_EQ(events[i].kind, "status");
      EXPECT_EQ(events[i].data["busy"], true);
      const std::string text = events[i].data["text"];
      ASSERT_TRUE(text.ends_with(" %")) << text;
      // The length is counted in bytes, which keeps it right although the ellipsis takes more than
      // one. stoull stops at the space, so "100 %" gives 100.
      const std::uint64_t percent = std::stoull(text.substr(downloading.size()));
      EXPECT_GE(percent, last) << c.name;
      EXPECT_LE(percent, 100u) << c.name;
      last = percent;
    }
    EXPECT_GT(i, 0u) << c.name << ": progress while downloading";
    EXPECT_EQ(last, c.last_percent) << c.name;
    // Exactly three events follow the progress, so no second message and no late progress line can
    // hide at the end.
    ASSERT_EQ(events.size(), i + 3) << c.name;
    EXPECT_EQ(events[i].data, (Json{{"text", "Preparing update…"}, {"busy", true}})) << c.name;
    EXPECT_EQ(events[i + 1].data, (Json{{"text", ""}})) << c.name << ": the status line is cleared";
    EXPECT_EQ(events[i + 2].kind, "message");
    const std::string failed = events[i + 2].data["text"];
    EXPECT_THAT(failed, StartsWith("The update failed: ")) << c.name;
    EXPECT_THAT(failed, ::testing::EndsWith("\n\nYou can download it by hand from GitHub.")) << c.name;
    EXPECT_EQ(events[i + 2].data["level"], "error") << c.name;
    EXPECT_FALSE(host.destroyed()) << c.name << ": the window stays";
  }
  EXPECT_THAT(opened(), ::testing::Not(::testing::Contains("exit")));
  EXPECT_EQ(zip_requests(), 2u);

  // The offer stays and the install is no longer under way: the player can try again.
  test::FakeHost host;
  auto api = make_api(host, rooms_);
  api->check_updates(true);
  api->wait_idle();
  api->install_update();
  api->wait_idle();
  api->install_update();
  api->wait_idle();
  // Two downloads came from the cases above and two from the installs here, 4 in all. The last one
  // could not happen if the failure had used up the offer or left the install marked as running.
  EXPECT_EQ(zip_requests(), 4u);
}

TEST_F(UpdateTest, AnInstallHandsOverToItsScriptThenClosesTheWindowAndEnds) {
  const std::string exe = "new launcher " + std::string(update::ASSET_SYSTEM);
  // The mode 0100755 is octal and means a regular file that its owner may write and everyone may
  // run. The archive has one top folder, the layout the new version is unpacked from.
  const std::string zip = test::make_zip({{"TarvosRift/" + std::string(EXE_NAME), exe, 0100755},
                                          {"TarvosRift/scripts/prepare.py", "print('new')\n"}});
  feed("0.9.0", zip.size());
  server_.serve("/zip", {.body = zip});
  api().check_updates(true);
  api().wait_idle();
  host_.clear();
  EXPECT_TRUE(api().install_update().is_null());
  api().wait_idle();

  const auto events = only(host_, {"status", "message"});
  ASSERT_GE(events.size(), 2u);
  // The last status keeps "busy" and is not cleared as it is after a failure, because the window
  // closes with the work handed to the script.
  EXPECT_EQ(events.back().data, (Json{{"text", "Preparing update…"}, {"busy", true}}));
  EXPECT_THAT(events.front().data["text"].get<std::string>(), StartsWith("Downloading update… "));
  EXPECT_TRUE(host_.destroyed());

  // The script is started, then the process ends; the script waits for this process.
  const Startup& s = startup();
  const fs::path script = s.UPDATE_DIR / update::SCRIPT_NAME;
  // The order is the point: once the process has ended it could no longer start the script. In the
  // test the exit is only recorded, so the checks below can still run.
  EXPECT_EQ(opened(), (std::vector<std::string>{"script:" + path_text(script), "exit"}));
  const std::string text = read_bytes(script);
  EXPECT_THAT(text, HasSubstr(std::to_string(platform::process_id())));
  // The new version lies unpacked beside the script with its bytes unchanged.
  EXPECT_EQ(read_bytes(s.UPDATE_DIR / "new" / "TarvosRift" / EXE_NAME), exe);

  // The install is still under way until the process ends: no second one, no game.
  EXPECT_TRUE(api().install_update().is_null());
  EXPECT_EQ(api().play(), Json::object());
  api().wait_idle();
  EXPECT_EQ(zip_requests(), 1u);
}

TEST_F(UpdateTest, AZipWhoseChecksumDoesNotMatchOrCannotBeCheckedIsNotInstalled) {
  const std::string zip = test::make_zip({{"TarvosRift/" + std::string(EXE_NAME), "new launcher", 0100755}});
  server_.serve("/zip", {.body = zip});
  // The digest, the reason in the error output, the player's text.
  const std::tuple<std::string, std::string, const char*> cases[] = {
      {"sha256:" + std::string(64, '0'), "the update's checksum does not match", "error_network"},
      {"sha512:" + std::string(128, '0'), "the update's checksum cannot be checked: sha512:" + std::string(128, '0'), "error_damaged"},
      {"sha256:" + std::string(63, '0'), "the update's checksum cannot be checked: sha256:" + std::string(63, '0'), "error_damaged"},
  };
  // The first digest is well formed but belongs to other bytes, which is told as a network
  // problem. The others cannot be compared at all, one for its algorithm and one for having 63
  // digits where 64 are needed, and are told as damage.
  for (const auto& [digest, error, key] : cases) {
    SCOPED_TRACE(digest);
    feed("0.9.0", zip.size(), digest);
    test::FakeHost host;
    auto api = make_api(host, rooms_);
    api->check_updates(true);
    api->wait_idle();
    host.clear();
    // The player reads a text of the catalogue; the reason goes to the error output.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(api->install_update().is_null());
    api->wait_idle();
    // This call also ends the capture. It comes after wait_idle, since the reason is written by
    // the install's background work and could otherwise be missed.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(error), std::string::npos);
    const auto messages = only(host, {"message"});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].data["text"], tr("update_failed", {{"error", tr(key)}}));
    EXPECT_FALSE(host.destroyed());
    // Refusal comes before anything is unpacked or handed over, so neither the script nor the
    // folder of the new version exists.
    EXPECT_FALSE(fs::exists(startup().UPDATE_DIR / update::SCRIPT_NAME));
    EXPECT_FALSE(fs::exists(startup().UPDATE_DIR / "new"));
  }
  EXPECT_THAT(opened(), ::testing::Not(::testing::Contains("exit")));
}

TEST_F(UpdateTest, OneInstallAtATimeAndNoGameMeanwhile) {
  feed("0.9.0", 10);
  // The delay keeps the first install busy with its download while the calls below are made. The
  // ten bytes match the size in the feed but are no zip, so the install ends in a failure that can
  // be counted.
  server_.serve("/zip", {.body = "0123456789", .delay = std::chrono::milliseconds(800)});
  api().check_updates(true);
  api().wait_idle();
  EXPECT_TRUE(api().install_update().is_null());
  // This answer is null just like the first, so it proves nothing alone. The single download and
  // the single message below show that the call was ignored.
  EXPECT_TRUE(api().install_update().is_null());
  EXPECT_EQ(api().play(), Json::object()) << "no game starts while an update installs";
  EXPECT_EQ(api().online_play(), Json::object());
  api().wait_idle();
  EXPECT_EQ(zip_requests(), 1u);
  EXPECT_EQ(only(host_, {"message"}).size(), 1u) << "one install, one failure";
  EXPECT_EQ(runtime_runs(), 0);
}

// ---- rooms ----

using Online = ApiPlayFixture;

TEST_F(Online, NoRoomModuleShowsOnlyWhatIsMissing) {
  test::FakeHost host;
  // A null service means that the module is not there at all. Every room call then answers with
  // the same object and starts no work, while playing reports a closed room, as it does whenever
  // no room is open.
  auto api = make_api(host, nullptr);
  const Json missing = {{"missing", "The port's multiplayer folder is missing: download the port again."}};
  EXPECT_EQ(api->online_info(), missing);
  EXPECT_EQ(api->get_state()["online"], missing);
  EXPECT_EQ(api->online_host("Orlen"), missing);
  EXPECT_EQ(api->online_join("ABCD", "Orlen"), missing);
  EXPECT_EQ(api->online_close(), missing);
  EXPECT_EQ(api->online_play(), (Json{{"error", "The room closed."}}));
  api->wait_idle();
  EXPECT_TRUE(host.events().empty());
}

TEST_F(Online, NetworkLine) {
  struct Case {
    Json kind;
    std::string text;
  };
  // The kind is passed on unchanged, even when it is unknown or null, and only the text falls back
  // to "No virtual LAN". The address is set in every case, yet it shows only for the kinds that
  // are recognised.
  const Case cases[] = {
      {"radmin", "Radmin VPN connected · 26.1.2.3"},
      {"tailscale", "Tailscale connected · 26.1.2.3"},
      {"lan", "No Radmin VPN: home network only · 26.1.2.3"},
      {"", "No virtual LAN"},
      {"zerotier", "No virtual LAN"},
      {nullptr, "No virtual LAN"},
  };
  for (const auto& c : cases) {
    {
      // The room service's data is shared with the Api's work, so it is changed under its lock.
      // The inner block ends the lock before online_info asks for the network.
      std::lock_guard lock(rooms_->shared->mutex);
      rooms_->shared->network = Settings{{"kind", c.kind}, {"ip", "26.1.2.3"}};
    }
    const Json info = api().online_info();
    EXPECT_EQ(info["network"], (Json{{"kind", c.kind}, {"text", c.text}})) << c.kind;
    EXPECT_EQ(info["room"], nullptr);
    EXPECT_EQ(info["busy"], false);
    EXPECT_EQ(info["connection"], "");
  }
}

TEST_F(Online, HostOpensOneRoomEvenWhenAskedTwice) {
  // The closed gate holds the room work after it has begun, so the calls that follow surely find
  // it under way.
  rooms_->close_gate();
  const Json first = api().online_host("Orlen");
  EXPECT_EQ(first["busy"], true);
  EXPECT_EQ(first["room"], nullptr);
  EXPECT_EQ(first["nickname"], "Orlen");
  const Json second = api().online_host("Orlen");
  EXPECT_EQ(second["busy"], true) << "the work under way shows";
  // A join is held back by a host under way in the same manner, since both are room work. The
  // calls listed below contain no join.
  EXPECT_TRUE(api().online_join("ABCD", "Orlen")["busy"].get<bool>());
  rooms_->open_gate();
  api().wait_idle();

  // The service was opened once and asked to host once, despite three requests. The list is read
  // after wait_idle, when no work adds to it any more.
  EXPECT_EQ(rooms_->shared->calls,
            (std::vector<std::string>{"open:" + path_text(user_ / "online"), "host:Orlen"}));
  const auto events = only(host_, {"online"});
  ASSERT_EQ(events.size(), 1u);
  const Json& info = events[0].data;
  EXPECT_FALSE(info.contains("error"));
  EXPECT_EQ(info["busy"], false);
  EXPECT_EQ(info["room"], (Json{{"code", "ABCD-1234"}, {"host", true}, {"nickname", "Orlen"}, {"slot", 0}}));
  // The event carries the whole room view, the same one a later look returns, so the page can draw
  // from either.
  EXPECT_EQ(api().online_info(), info);
  EXPECT_EQ(Json::parse(read_bytes(user_ / "launcher.json"))["online_nickname"], "Orlen");
}

// The same Api goes through two failures and a success. Each must free the room work, or the next
// online_host would only report "busy" and send no event.
TEST_F(Online, AFailedHostShowsTheServiceMessageAndTheObjectServesAgain) {
  const std::string why = "the room server could not start: port 47624 is in use";
  rooms_->shared->fail = RoomError(RoomError::Kind::process, why);
  api().online_host("Orlen");
  api().wait_idle();
  auto events = only(host_, {"online"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data["error"], why);
  EXPECT_EQ(events[0].data["room"], nullptr);
  EXPECT_EQ(events[0].data["busy"], false);
  EXPECT_FALSE(api().online_info().contains("error")) << "the error belongs to that event only";

  // A failure of a kind of its own frees the room work just the same.
  rooms_->shared->fail = RoomError(RoomError::Kind::other, "the room service's room is a list, not a map");
  api().online_host("Orlen");
  api().wait_idle();
  // The window is not cleared between attempts, so each new event is added at the end and the
  // count shows that every attempt reported exactly once.
  events = only(host_, {"online"});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].data["error"], "the room service's room is a list, not a map");

  // Clears the failure so that the third attempt can succeed with the room object already opened.
  rooms_->shared->fail.reset();
  api().online_host("Orlen");
  api().wait_idle();
  events = only(host_, {"online"});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[2].data.contains("error"));
  EXPECT_EQ(events[2].data["room"]["code"], "ABCD-1234");
  EXPECT_EQ(std::count_if(rooms_->shared->calls.begin(), rooms_->shared->calls.end(),
                          [](const std::string& call) { return call.starts_with("open:"); }),
            1) << "one room object per window";
}

// A module that is there but does not load is a different case from a missing one: the view keeps
// its usual fields and adds the error. The problem is asked for again at each look, so it
// disappears without a new Api.
TEST_F(Online, AModuleThatDoesNotLoadShowsItsErrorAtEveryLook) {
  const std::string why = "tvr_online: SyntaxError: invalid syntax (tvr_online.py, line 3)";
  rooms_->shared->problem = why;
  const Json info = api().online_info();
  EXPECT_FALSE(info.contains("missing"));
  EXPECT_EQ(info["error"], why);
  EXPECT_EQ(info["room"], nullptr);
  EXPECT_EQ(info["network"]["kind"], "") << "a service that does not load tells no network";
  EXPECT_EQ(api().get_state()["online"]["error"], why);
  rooms_->shared->problem.clear();
  EXPECT_FALSE(api().online_info().contains("error")) << "loaded at the next look";
  EXPECT_EQ(api().online_info()["network"]["kind"], "radmin");
}

// Hosting succeeds here, and only the question whether the room is open fails. That failure is
// taken as "no room" and not shown as an error, and it must not stop the event that ends the busy
// state.
TEST_F(Online, ARoomThatCannotTellWhetherItIsOpenCountsAsEnded) {
  rooms_->shared->alive_fails = RoomError(RoomError::Kind::system, "the room state is gone");
  api().online_host("Orlen");
  api().wait_idle();
  const auto events = only(host_, {"online"});
  ASSERT_EQ(events.size(), 1u) << "the room work still reports";
  EXPECT_EQ(events[0].data["room"], nullptr);
  EXPECT_EQ(events[0].data["busy"], false);
  const Json info = api().online_info();
  EXPECT_EQ(info["room"], nullptr);
  EXPECT_FALSE(info.contains("error"));
}

TEST_F(Online, JoinNeedsTheHostsConnectionFile) {
  Json info = api().online_join("ABCD-1234", "Guest");
  // The refusal is in the answer itself and no event follows, because no room work was started.
  // The nickname is stored all the same, so the player need not type it again.
  EXPECT_EQ(info["error"],
            "The host sends you their connection file (Host-connection.zip, it has no secrets) and the room code.");
  EXPECT_EQ(info["busy"], false);
  api().wait_idle();
  EXPECT_TRUE(rooms_->shared->calls.empty()) << "no work started";
  EXPECT_TRUE(only(host_, {"online"}).empty());
  EXPECT_EQ(Json::parse(read_bytes(user_ / "launcher.json"))["online_nickname"], "Guest");

  // A cancelled dialog keeps what was chosen before.
  const fs::path file = game_ / "Host-connection.zip";
  host_.answer(file);
  EXPECT_EQ(api().online_choose_connection()["connection"], path_text(file));
  host_.answer(std::nullopt);
  EXPECT_EQ(api().online_choose_connection()["connection"], path_text(file));
  EXPECT_EQ(host_.dialogs(), (std::vector<std::string>{"connection", "connection"}));

  info = api().online_join("ABCD-1234", "Guest");
  EXPECT_FALSE(info.contains("error"));
  api().wait_idle();
  // The recorded call lists the file, the code and the nickname in that order, which shows that
  // each one reached the service in its place.
  EXPECT_EQ(rooms_->shared->calls.back(), "join:" + path_text(file) + ":ABCD-1234:Guest");
  const auto events = only(host_, {"online"});
  ASSERT_EQ(events.size(), 1u);
  // A guest differs from the host by "host": false and slot 1, where the host has slot 0. Saving
  // the connection file later depends on this difference.
  EXPECT_EQ(events[0].data["room"],
            (Json{{"code", "ABCD-1234"}, {"host", false}, {"nickname", "Guest"}, {"slot", 1}}));
  EXPECT_EQ(events[0].data["connection"], path_text(file));
}

TEST_F(Online, SavingTheConnectionFile) {
  TempDir saved;
  rooms_->shared->archive = game_ / "room" / "connection.zip";
  write_bytes(rooms_->shared->archive, "PK connection of the room");

  // This answers before any dialog opens. The count of four dialogs further down includes the
  // cancelled one but not this call.
  EXPECT_EQ(api().online_save_connection(), Json::object()) << "no room object yet";
  api().online_host("Orlen");
  api().wait_idle();

  host_.answer(std::nullopt);
  EXPECT_EQ(api().online_save_connection(), Json::object()) << "cancelled";
  host_.answer(saved / "Host-connection.zip");
  EXPECT_EQ(api().online_save_connection(), (Json{{"text", "File saved"}}));
  EXPECT_EQ(read_bytes(saved / "Host-connection.zip"), "PK connection of the room");
  host_.answer(saved / "Host-connection.zip");
  EXPECT_EQ(api().online_save_connection(), (Json{{"text", "File saved"}})) << "an older copy is replaced";
  // Source and target are the same file. A copy that emptied its target first would destroy the
  // room's only archive, so the contents are read again afterwards.
  host_.answer(rooms_->shared->archive);
  EXPECT_EQ(api().online_save_connection(), (Json{{"text", "File saved"}})) << "saved over itself";
  EXPECT_EQ(read_bytes(rooms_->shared->archive), "PK connection of the room");
  // Four dialogs so far: cancelled, saved, saved again and saved over itself. Each offers the same
  // title and file name.
  EXPECT_EQ(host_.dialogs(), std::vector<std::string>(4, "save:" + web_tr("online_save_connection") + ":Host-connection.zip"));
  host_.answer(saved / "for Bo");
  EXPECT_EQ(api().online_save_connection(), (Json{{"text", "File saved"}}));
  EXPECT_EQ(read_bytes(saved / "for Bo.zip"), "PK connection of the room") << "a name typed without an extension";

  // A copy that fails rejects the call.
  host_.answer(saved / "no such folder" / "Host-connection.zip");
  // The chosen folder does not exist and is not created, so the copy fails. In the next case the
  // source is gone instead, and both failures reach the page as a rejected call.
  EXPECT_THROW(api().online_save_connection(), web::CallError);
  fs::remove(rooms_->shared->archive);
  host_.answer(saved / "again.zip");
  EXPECT_THROW(api().online_save_connection(), web::CallError);
}

// The first answer is used by the choice of the host's file. A guest's room is open, yet saving
// returns before asking for a place.
TEST_F(Online, AGuestHasNoConnectionFileToSave) {
  host_.answer(game_ / "Host-connection.zip");
  api().online_choose_connection();
  api().online_join("ABCD-1234", "Guest");
  api().wait_idle();
  ASSERT_FALSE(api().online_info()["room"].is_null());
  EXPECT_EQ(api().online_save_connection(), Json::object());
  EXPECT_EQ(host_.dialogs(), std::vector<std::string>{"connection"}) << "no save dialog";
}

TEST_F(Online, CloseAndTheWindowsEnd) {
  EXPECT_EQ(api().online_close()["room"], nullptr) << "nothing to close";
  // Without a room object neither way of closing calls the service, so ending a window that never
  // used rooms does nothing.
  api().close_room();
  EXPECT_TRUE(rooms_->shared->calls.empty());

  api().online_host("Orlen");
  api().wait_idle();
  ASSERT_FALSE(api().online_info()["room"].is_null());
  EXPECT_EQ(api().online_close()["room"], nullptr);
  EXPECT_EQ(rooms_->shared->calls.back(), "close");
  api().close_room();
  // One call comes from online_close and one from close_room, which asks the service again
  // although the room is already closed. The service must therefore accept a second close.
  EXPECT_EQ(std::count(rooms_->shared->calls.begin(), rooms_->shared->calls.end(), "close"), 2);
}

// ---- the room game ----

using RoomGameTest = ApiPlayFixture;

// The two refusals reach the same answer from different states: no room object yet, and an object
// whose room has been closed.
TEST_F(RoomGameTest, OnlyWithAnOpenRoom) {
  EXPECT_EQ(api().online_play(), (Json{{"error", "The room closed."}})) << "before any host or join";
  api().online_host("Orlen");
  api().wait_idle();
  api().online_close();
  EXPECT_EQ(api().online_play(), (Json{{"error", "The room closed."}})) << "after the room closed";
  EXPECT_FALSE(api().get_state()["playing"].get<bool>());
  // The child that plays the room game's launcher writes this file, so its absence shows that no
  // process was started.
  EXPECT_FALSE(fs::exists(room_profile() / "room-game.txt"));
}

TEST_F(RoomGameTest, PlaysInTheRoomProfileAndRedrawsTheRoomAfterwards) {
  api().online_host("Orlen");
  api().wait_idle();
  // Hosting has already sent an "online" event. Without this it would stand before the events of
  // the game and upset their expected order.
  host_.clear();
  hold_games();
  ASSERT_EQ(api().online_play(), (Json{{"playing", true}}));
  EXPECT_EQ(api().play(), Json::object()) << "the room game counts as the window's game";
  release();
  api().wait_idle();

  // The child records the environment it was given. The line end in the expected text makes sure
  // the value stops there and is not just the start of a longer one.
  EXPECT_THAT(read_bytes(room_profile() / "room-game.txt"), HasSubstr("TRVS_PRIVATE_HTTP=http://127.0.0.1:9\n"));
  const auto events = only(host_, {"playing", "online", "message", "state"});
  // After the end the room view is sent again with the room still open, so finishing a game does
  // not close the room.
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"playing", "online"}));
  EXPECT_EQ(events[0].data, (Json{{"playing", false}}));
  EXPECT_EQ(events[1].data["room"]["code"], "ABCD-1234");
  EXPECT_EQ(runtime_runs(), 0) << "the room game's own launcher starts the runtime";
  api().open("run_logs");
  // The logs link follows the last game played. For a room game it opens the logs folder of the
  // room profile, where a campaign game opens the folder of its single run.
  EXPECT_THAT(opened(), ::testing::Contains("folder:" + path_text(room_profile() / "logs")));
}

}  // namespace
}  // namespace trvs
