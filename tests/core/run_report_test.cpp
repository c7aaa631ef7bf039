/*
 * Turns the log folders of game runs into a report a player can paste: last_run picks the folder,
 * read_run takes the end of its error log and derives a hint, and run_report joins these with the
 * facts its caller supplies. The tests write the folders themselves and pass exit code and
 * settings by hand, so no game has to run. The report tests use the language fixture because the
 * expected hint comes from tr.
 */
#include "core/run_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalogue.hpp"
#include "fixtures/language.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs {
namespace {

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

}  // namespace
}  // namespace trvs
