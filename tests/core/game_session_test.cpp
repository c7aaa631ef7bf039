// A game session against a stand-in runtime: restarts with the settings read again, the folder
// check before a restart (the windows) or not (direct play), what the window is told, and a room
// game that cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/folders.hpp"
#include "core/game_session.hpp"
#include "core/identity.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/standin.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"

namespace trvs {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_bytes;

class GameSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = startup().USER_DIR;
    std::error_code ec;
    remove_tree(user_, ec);
    fs::create_directories(user_);
    test::make_dump(game_.path(), {.sfo = test::game_sfo(), .languages = {"english"}});
    write_bytes(user_ / "launcher.json", nlohmann::json{{"game_dir", path_text(game_.path())}}.dump());
    for (const char* name : {"TRVS_STANDIN_EXIT", "TRVS_STANDIN_MENU", "TRVS_STANDIN_SECONDS", "TRVS_STANDIN_HOLD"})
      test::set_env(name, std::nullopt);
  }

  int runtime_runs() const {
    int runs = 0;
    std::ifstream(user_ / "standin-runs.txt") >> runs;
    return runs;
  }

  fs::path user_;
  TempDir game_;
  TempDir gate_;
};

TEST_F(GameSessionTest, RestartsOnRequestWithTheFilesReadAgainUntilTheGameEnds) {
  test::set_env("TRVS_STANDIN_EXIT", "75,75,3");
  test::set_env("TRVS_STANDIN_MENU", "fov=120");
  HeldSettings held;
  int steps = 0;
  std::vector<std::pair<fs::path, bool>> restarts;
  GameSession::Hooks hooks;
  hooks.with_settings = [&](const std::function<void()>& step) {
    ++steps;
    step();
  };
  hooks.restarted = [&](const fs::path& run_folder, bool changed) { restarts.emplace_back(run_folder, changed); };
  GameSession session(held, hooks);
  const fs::path first = session.run_folder();
  const GameEnd end = session.wait();

  EXPECT_EQ(end.code, 3);
  EXPECT_FALSE(end.not_restarted);
  EXPECT_EQ(runtime_runs(), 3);
  EXPECT_EQ(steps, 3) << "the files are read again after every end, in the window's step";
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_TRUE(restarts[0].second) << "the menu changed fov during the first run";
  EXPECT_FALSE(restarts[1].second);
  EXPECT_NE(restarts[0].first, first);
  EXPECT_NE(restarts[1].first, restarts[0].first) << "each run has a folder of its own";
  EXPECT_EQ(end.run_folder, restarts[1].first) << "the end names the last run's folder";
  EXPECT_EQ(held.launcher["fov"], 120);
}

TEST_F(GameSessionTest, TheWindowsCheckTheFoldersBeforeARestartAndDirectPlayDoesNot) {
  struct Case {
    GameSession::Checks checks;
    int runs;
    int code;
    bool refused;
  };
  for (const Case c : {Case{GameSession::Checks::every_start, 1, 75, true},
                       Case{GameSession::Checks::first_start, 2, 0, false}}) {
    SetUp();
    test::set_env("TRVS_STANDIN_EXIT", "75,0");
    test::set_env("TRVS_STANDIN_HOLD", path_text(gate_ / "go"));
    fs::remove(gate_ / "go");
    HeldSettings held;
    GameSession session(held, {}, c.checks);
    // The player takes the game's executable away while it runs.
    fs::remove(game_.path() / "eboot.bin");
    write_bytes(gate_ / "go", "go");
    const GameEnd end = session.wait();
    EXPECT_EQ(runtime_runs(), c.runs);
    EXPECT_EQ(end.code, c.code);
    ASSERT_EQ(end.not_restarted.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(end.not_restarted->why, GameNotStarted::Why::folders);
      EXPECT_NE(std::string(end.not_restarted->what()), "");
    }
  }
}

TEST_F(GameSessionTest, AStartThatCannotHappenSaysWhyAndStartsNothing) {
  HeldSettings held;
  // No room was opened: the room counts as closed, and nothing is written for it.
  try {
    GameSession session(held, nullptr);
    ADD_FAILURE() << "a room game started without a room";
  } catch (const GameNotStarted& e) {
    EXPECT_EQ(e.why, GameNotStarted::Why::room_closed);
    EXPECT_STREQ(e.what(), "");
  }
  EXPECT_FALSE(fs::exists(room_profile()));
  // Folders that fail their check: the check's message, and no run.
  fs::remove(game_.path() / "eboot.bin");
  for (const bool room : {false, true}) {
    try {
      if (room)
        GameSession session(held, nullptr);
      else
        GameSession session(held, {});
      ADD_FAILURE() << "a game started from a broken dump";
    } catch (const GameNotStarted& e) {
      EXPECT_EQ(e.why, GameNotStarted::Why::folders) << "room: " << room;
    }
  }
  EXPECT_EQ(runtime_runs(), 0);
  EXPECT_FALSE(fs::exists(user_ / "logs"));
}

}  // namespace
}  // namespace trvs

// This program is also the runtime the session starts ("--run"); every test works in a user
// folder of its own, named before startup() first reads it.
int main(int argc, char** argv) {
  if (const auto code = trvs::test::standin_role()) {
    std::fflush(nullptr);
    std::_Exit(*code);
  }
  static trvs::test::TempDir user;
  trvs::test::set_env("TRVS_USER_DIR", trvs::path_text(user / "user"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
