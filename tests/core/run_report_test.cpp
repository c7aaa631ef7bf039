#include "core/run_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalogue.hpp"
#include "core/game_folder.hpp"
#include "fixtures/language.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_bytes;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(LastRun, TheNewestByItsStartTime) {
  TempDir logs;
  EXPECT_EQ(last_run(logs.path()), std::nullopt) << "no game yet";
  EXPECT_EQ(last_run(logs / "missing"), std::nullopt);
  // Plain text order would put _9 after _10, so the suffix has to count as a number; a suffix must
  // not lift an older date either.
  for (const char* run : {"2026-12-01_10-00-09", "2026-12-01_10-00-10", "2026-12-01_10-00-10_9", "2026-12-01_10-00-10_10",
                          "2026-11-30_23-59-59_3"})
    write_bytes(logs / run / "game.log", "x");
  write_bytes(logs / "zz-notes.txt", "a file is no run");
  EXPECT_EQ(last_run(logs.path()), logs / "2026-12-01_10-00-10_10") << "the tenth start of that second, not the ninth";
}

using RunReport = test::LanguageTest;

TEST_F(RunReport, TheLogsEndsWithTheHintAndAReportToPaste) {
  TempDir run;
  std::string errors;
  for (int i = 1; i <= 250; ++i) errors += "line " + std::to_string(i) + "\r\n";
  errors += "Game fatal error: shader table corrupt\n\n\n";
  write_bytes(run / "errors.log", errors);
  const RunLogs logs = read_run(run.path());
  EXPECT_EQ(logs.folder, run.path());
  EXPECT_TRUE(logs.errors.starts_with("line 52\n")) << logs.errors.substr(0, 40);
  EXPECT_TRUE(logs.errors.ends_with("line 250\nGame fatal error: shader table corrupt\n"));
  EXPECT_EQ(std::count(logs.errors.begin(), logs.errors.end(), '\n'), 200);
  EXPECT_EQ(logs.game, "") << "no game.log";
  EXPECT_EQ(logs.hint, tr("hint_game_fatal", {{"message", "shader table corrupt"}}));

  Settings graphics = GRAPHICS_DEFAULTS(), launcher = LAUNCHER_DEFAULTS();
  // One change in each map, since the report lists only values that differ from the defaults,
  // launcher first.
  launcher["fov"] = 110;
  graphics["display_mode"] = "fullscreen";
  ReportFacts facts{3, "Ready: Tarvos Rift", launcher, graphics};
  const std::string report = run_report(logs, facts);
  EXPECT_TRUE(report.starts_with("Tarvos Rift launcher " + std::string(VERSION) + " on ")) << report;
  EXPECT_THAT(report, HasSubstr("\nExit code: 3\n"));
  EXPECT_THAT(report, HasSubstr("\nHint: " + logs.hint + "\n"));
  EXPECT_THAT(report, HasSubstr("\nGame folder: Ready: Tarvos Rift\n"));
  EXPECT_THAT(report, HasSubstr("\nOptions changed:\n  fov = 110\n  display_mode = fullscreen\nerrors.log (last 200 lines):\nline 52\n"));
  EXPECT_TRUE(report.ends_with(logs.errors));

  // A run this launcher did not see end, every option at its default, an empty log.
  write_bytes(run / "errors.log", "");
  const std::string plain = run_report(read_run(run.path()), ReportFacts{std::nullopt, "x", LAUNCHER_DEFAULTS(), GRAPHICS_DEFAULTS()});
  EXPECT_THAT(plain, HasSubstr("\nExit code: unknown\nHint: none\n"));
  EXPECT_THAT(plain, HasSubstr("\nOptions changed: none\n"));
  EXPECT_TRUE(plain.ends_with("errors.log (last 200 lines):\n(empty)\n")) << plain;
  EXPECT_THAT(plain, Not(HasSubstr("fov")));
}

// The run a window's log viewer shows, and when it knows how that run ended.
TEST_F(RunReport, TheViewerShowsTheWindowsOwnGameElseTheNewestRun) {
  TempDir user;
  const fs::path logs = user / "logs", room_logs = user / "online" / "game" / "logs";
  const fs::path older = logs / "2026-12-01_10-00-00", newer = logs / "2026-12-01_11-00-00";
  const fs::path room_run = room_logs / "2026-12-01_12-00-00";
  const Settings launcher = LAUNCHER_DEFAULTS(), graphics = GRAPHICS_DEFAULTS();
  EXPECT_EQ(view_run(LastGame{}, logs, launcher, graphics), std::nullopt) << "no game yet";

  write_bytes(older / "errors.log", "Game fatal error: data file missing\n");
  write_bytes(newer / "game.log", "menu\n");
  write_bytes(room_run / "game.log", "room\n");
  struct Case {
    const char* what;
    LastGame last;
    fs::path shown;
    std::optional<std::int64_t> code;
  };
  const Case cases[] = {
      {"no game from this window: the newest run, its end unknown", {}, newer, std::nullopt},
      {"the window's own game, though a newer run exists", {older, 3221225477}, older, 3221225477},
      {"the window's game still running", {older, std::nullopt}, older, std::nullopt},
      {"a room game: the newest run of its profile", {room_logs, std::nullopt}, room_run, std::nullopt},
      {"the window's run was pruned since: the newest run, never its code", {logs / "2026-11-01_00-00-00", 1}, newer,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_run(c.last, logs), c.shown) << c.what;
    const auto view = view_run(c.last, logs, launcher, graphics);
    ASSERT_TRUE(view) << c.what;
    EXPECT_EQ(view->logs.folder, c.shown) << c.what;
    EXPECT_EQ(view->exit_code, c.code) << c.what;
    EXPECT_THAT(view->report, HasSubstr("\nExit code: " + (c.code ? std::to_string(*c.code) : "unknown") + "\n")) << c.what;
    // The verdict is the folder check's, for the folders the settings hold (none here).
    EXPECT_THAT(view->report, HasSubstr("\nGame folder: " + check_game("", "").message + "\n")) << c.what;
  }
  const auto crashed = view_run(LastGame{older, 1}, logs, launcher, graphics);
  EXPECT_THAT(crashed->logs.hint, HasSubstr(tr("hint_data_file"))) << "the hint read from the shown run";
}

}  // namespace
}  // namespace trvs
