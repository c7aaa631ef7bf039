/*
 * Checks what surrounds a run of the game on disk: the crash hint drawn from errors.log, the
 * closing text that carries this hint, the pruning of old run folders, the adoption of saves from
 * other title ids and the naming of run folders. The tests build real files in temporary folders,
 * call the function and then read the result or the folder back. Names carry the order in time:
 * pruning keeps the newest by name, so the names made for new runs have to sort by date.
 */
#include "core/game_start.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/catalogue.hpp"
#include "fixtures/language.hpp"
#include "fixtures/system.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using ::testing::HasSubstr;

using CrashHint = test::LanguageTest;

// A fatal line wins over everything else: its trimmed message is quoted, and the rest of the log
// is not searched for needles. Without such a line the needles are tried in a fixed order, so an
// out-of-memory text beats a lost device that stands earlier in the log. The fatal prefix has to
// open its line, which is why the cases go through the characters that end one.
TEST_F(CrashHint, FromTheErrorLog) {
  const std::string memory = WINDOWS ? "Windows could not reserve the game memory. Enlarge the page file (or let Windows manage it) and close other heavy programs."
                                     : "The system could not reserve the game memory. Add or enlarge the swap space and close other heavy programs.";
  const std::string vram = "The graphics card ran out of memory (VRAM). Lower the resolution, turn off frame generation and use an upscaler in Performance mode.";
  const std::string lost = "The graphics driver reset the GPU (device lost). Update the driver; if it keeps happening, turn off frame generation and FSR 4/DLSS.";
  const std::string assert_hint = "A renderer check failed. If it happens again at the same place, report it on GitHub with both log files.";
  // Added after a blank line when the fatal message names a data file or the lumps cache. A second
  // fatal line that names one adds nothing, because just the first is used.
  const std::string data_file = tr("hint_data_file");
  struct Case {
    const char* name;
    std::string log;
    std::string hint;
  };
  const Case cases[] = {
      {"nothing known", "starting\nall fine\n", ""},
      {"empty", "", ""},
      {"fatal", "boot\nGame fatal error:   shader table corrupt  \nmore\n",
       "The game stopped with this error: shader table corrupt"},
      {"fatal about a data file", "Game fatal error: cannot read data file lumps/a.lump\n",
       "The game stopped with this error: cannot read data file lumps/a.lump\n\n" + data_file},
      {"fatal about the lumps cache", "Game fatal error: cache:lumps/english missing\r\n",
       "The game stopped with this error: cache:lumps/english missing\n\n" + data_file},
      {"the first fatal line wins", "Game fatal error: first\nGame fatal error: second data file\n",
       "The game stopped with this error: first"},
      {"blanks before it: no fatal line, a needle still", "  Game fatal error: Device lost\n", lost},
      {"table order, not log order", "DeviceLost at 10s\nthen out of video memory\n", vram},
      {"memory", "failed to reserve 16 GiB of guest memory\n", memory},
      {"page file", "is the page file large enough?", memory},
      {"vram", "VkResult ErrorOutOfDeviceMemory", vram},
      {"device lost", "vkQueueSubmit: ErrorDeviceLost", lost},
      {"assertion", "GPU library assertion failed: x < y", assert_hint},
      {"fatal beats needles", "out of video memory\nGame fatal error: boom\n", "The game stopped with this error: boom"},
      // Lines end where Python's str.splitlines ends them; blanks are Python's str.strip blanks.
      {"after a file separator", "boot\x1cGame fatal error: boom\n", "The game stopped with this error: boom"},
      {"after a vertical tab", "boot\vGame fatal error: boom", "The game stopped with this error: boom"},
      {"after a form feed", "boot\fGame fatal error: boom", "The game stopped with this error: boom"},
      {"after a group separator", "boot\x1dGame fatal error: boom", "The game stopped with this error: boom"},
      {"after a record separator", "boot\x1eGame fatal error: boom", "The game stopped with this error: boom"},
      {"after a next line", "boot\u0085Game fatal error: boom", "The game stopped with this error: boom"},
      {"after a line separator", "boot\u2028Game fatal error: boom", "The game stopped with this error: boom"},
      {"after a paragraph separator", "boot\u2029Game fatal error: boom", "The game stopped with this error: boom"},
      {"ended by a line separator", "Game fatal error: boom\u2028more", "The game stopped with this error: boom"},
      {"a unit separator ends no line", "boot\x1fGame fatal error: boom", ""},
      {"unicode blanks around it", "Game fatal error: \u3000\u00a0boom\u2003\x1f", "The game stopped with this error: boom"},
      {"a fatal line 100 000 characters before the end",
       "Game fatal error: early data file\n" + [] {
         // 1000 lines of 99 letters and a newline make 100 000 characters, and the fatal line
         // before them has to be within reach of the tail still.
         std::string filler;
         for (int i = 0; i < 1000; ++i) filler += std::string(99, 'x') + "\n";
         return filler;
       }(),
       "The game stopped with this error: early data file\n\n" + data_file},
      {"150 000 characters before the end, in 300 000 bytes",
       "Game fatal error: early\n" + [] {
         // Each line is 149 two-byte letters and a newline: 150 000 characters in all, but 299 000
         // bytes. A tail measured as 150 000 bytes would lose the fatal line.
         std::string filler;
         for (int i = 0; i < 1000; ++i) {
           for (int k = 0; k < 149; ++k) filler += "\u00e9";
           filler += "\n";
         }
         return filler;
       }(),
       "The game stopped with this error: early"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no log of an earlier case can answer for this one.
    TempDir run;
    write_bytes(run / "errors.log", c.log);
    EXPECT_EQ(crash_hint(run.path()), c.hint) << c.name;
  }
  // A run that wrote no log gives the same empty hint as an empty log, and no exception.
  TempDir none;
  EXPECT_EQ(crash_hint(none.path()), "") << "no errors.log";
}

// The limit counts characters, not bytes. Each é takes two bytes in UTF-8, so the 300 kept here
// are 600 bytes; a cut at 300 bytes would leave 150 of them, and a cut at an odd byte would split
// one.
TEST_F(CrashHint, FatalMessageIsCutToThreeHundredCharacters) {
  TempDir run;
  std::string message;
  for (int i = 0; i < 400; ++i) message += "é";
  write_bytes(run / "errors.log", "Game fatal error: " + message + "\n");
  std::string expected = "The game stopped with this error: ";
  for (int i = 0; i < 300; ++i) expected += "é";
  EXPECT_EQ(crash_hint(run.path()), expected);
}

TEST_F(CrashHint, OnlyTheEndOfAHugeLogCounts) {
  TempDir run;
  {
    // The inner block closes the stream, so the whole log is on disk before crash_hint opens it.
    std::ofstream out(run / "errors.log", std::ios::binary);
    out << "Game fatal error: long ago\nGPU library assertion failed\n";
    const std::string filler(1 << 20, 'x');
    // Three lines of 1 MiB push the opening lines out of the tail. The fatal line would beat the
    // needle at the end if it were still read, so the device hint proves that it was not.
    for (int i = 0; i < 3; ++i) out << filler << "\n";
    // Bytes that are not UTF-8 must not stop the search: the needle stands on the line after them.
    out << "\xff\xfe invalid bytes\nDevice lost\n";
  }
  EXPECT_EQ(crash_hint(run.path()), tr("hint_device_lost"));
}

TEST_F(CrashHint, TailStartsOnACharacterBoundary) {
  TempDir run;
  // 200000 three-byte characters after a fatal line: the tail cut falls inside a character.
  std::string text = "Game fatal error: before the tail\n";
  // 200 001 characters of three bytes and a newline put 600 004 bytes after the fatal line, which
  // is out of reach. Its message would be quoted here if the tail went back that far.
  for (int i = 0; i < 200001; ++i) text += "€";
  text += "\n";
  write_bytes(run / "errors.log", text);
  EXPECT_EQ(crash_hint(run.path()), "");
}

using GameEndedText = test::LanguageTest;

TEST_F(GameEndedText, CodeQuestionAndHint) {
  EXPECT_EQ(game_ended_text(1, std::nullopt),
            "The game closed with an error (code 1).\n\nOpen the logs folder to see what happened?");
  // The code is larger than a signed 32-bit number can hold (2147483647), so it has to travel in a
  // wider type and must not come out negative. The 50 characters compared are the first sentence
  // with the blank line after it.
  EXPECT_EQ(game_ended_text(3221225477LL, std::nullopt).substr(0, 50),
            "The game closed with an error (code 3221225477).\n\n");
  // With a run folder the hint becomes a third paragraph, after the question.
  TempDir run;
  write_bytes(run / "errors.log", "Game fatal error: boom\n");
  EXPECT_EQ(game_ended_text(-1, run.path()),
            "The game closed with an error (code -1).\n\nOpen the logs folder to see what happened?\n\n"
            "The game stopped with this error: boom");
  // A run folder without a log adds nothing, not even the blank line that would set a hint apart.
  TempDir quiet;
  EXPECT_EQ(game_ended_text(2, quiet.path()),
            "The game closed with an error (code 2).\n\nOpen the logs folder to see what happened?");
  // Where no one can answer: no question, the run folder instead.
  EXPECT_EQ(game_ended_report(3221225477LL, run.path()),
            "The game closed with an error (code 3221225477).\n\nThe logs of this run are in " + run.path().string() +
                "\n\nThe game stopped with this error: boom");
}

TEST(PruneLogs, KeepsTheTenNewestByName) {
  TempDir logs;
  // The seconds are padded to two digits because names are compared as text: an unpadded 2 would
  // sort after 10. The folders are made within moments of each other, so their own times would say
  // little about their age.
  for (int i = 0; i < 12; ++i) write_bytes(logs / ("2026-12-01_10-00-" + std::string(i < 10 ? "0" : "") + std::to_string(i)) / "game.log", "x");
  write_bytes(logs / "notes.txt", "a file is not a run folder");
  prune_logs(logs.path());
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(logs.path())) left.push_back(e.path().filename().string());
  // A directory iterator promises no order, and the checks below go by position. Digits sort
  // before letters, so the text file comes last.
  std::sort(left.begin(), left.end());
  // Folders 00 and 01 are gone, 02 to 11 stay, and the file makes eleven. The assertion also
  // guards the access to left[9].
  ASSERT_EQ(left.size(), 11u);
  EXPECT_EQ(left.front(), "2026-12-01_10-00-02");
  EXPECT_EQ(left[9], "2026-12-01_10-00-11");
  EXPECT_EQ(left.back(), "notes.txt");
  prune_logs(logs / "missing");  // nothing to list: nothing happens
}

// Four users, four outcomes: the first has two other releases and gets CUSA07156, the second has
// one and gets it, the third has saves under CUSA07312 already and keeps them, and the fourth has
// no known title id, so no folder is made.
TEST(AdoptRegionSaves, FirstOtherReleaseCopiedOnceWithItsTimes) {
  TempDir ps4;
  const auto saves = ps4 / "savedata";
  write_bytes(saves / "1" / "CUSA07313" / "S" / "a.bin", "latam");
  write_bytes(saves / "1" / "CUSA07156" / "S" / "a.bin", "europe");
  write_bytes(saves / "1" / "CUSA07156" / "S" / "deep" / "b.bin", "europe b");
  write_bytes(saves / "2" / "CUSA07289" / "S" / "a.bin", "japan");
  write_bytes(saves / "3" / "CUSA07312" / "S" / "a.bin", "own");
  write_bytes(saves / "3" / "CUSA07156" / "S" / "a.bin", "europe 3");
  write_bytes(saves / "4" / "other" / "a.bin", "unrelated");
  // Far enough in the past that a copy stamped with the present time cannot be mistaken for it.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1000);
  std::filesystem::last_write_time(saves / "1" / "CUSA07156" / "S" / "deep" / "b.bin", old);

  adopt_region_saves(ps4.path());
  EXPECT_EQ(read_bytes(saves / "1" / "CUSA07312" / "S" / "a.bin"), "europe");
  EXPECT_EQ(read_bytes(saves / "1" / "CUSA07312" / "S" / "deep" / "b.bin"), "europe b");
  // The time as the system reports it (Windows' C runtime gives whole seconds).
  EXPECT_EQ(std::filesystem::last_write_time(saves / "1" / "CUSA07312" / "S" / "deep" / "b.bin"),
            std::filesystem::last_write_time(saves / "1" / "CUSA07156" / "S" / "deep" / "b.bin"));
  // Comparing source and copy alone would also pass if both had been given a new time, so this
  // holds the copy to the old one.
  EXPECT_LT(std::filesystem::last_write_time(saves / "1" / "CUSA07312" / "S" / "deep" / "b.bin"),
            old + std::chrono::seconds(2));
  EXPECT_EQ(read_bytes(saves / "2" / "CUSA07312" / "S" / "a.bin"), "japan");
  EXPECT_EQ(read_bytes(saves / "3" / "CUSA07312" / "S" / "a.bin"), "own");
  EXPECT_FALSE(std::filesystem::exists(saves / "4" / "CUSA07312"));

  // The CUSA07312 folder exists by now, so a later change in the source must not overwrite what
  // the player may have played on.
  write_bytes(saves / "1" / "CUSA07156" / "S" / "a.bin", "europe, later");
  adopt_region_saves(ps4.path());
  EXPECT_EQ(read_bytes(saves / "1" / "CUSA07312" / "S" / "a.bin"), "europe");
}

// A half-finished copy under the final name would count as the player's own saves, and the next
// start would pass over the intact source, as with the third user above. So neither the final name
// nor the working name may be left behind, and the failure must not leave the call as an
// exception.
TEST(AdoptRegionSaves, ACopyCutShortLeavesNoTitleFolder) {
  TempDir ps4;
  const auto saves = ps4 / "savedata";
  write_bytes(saves / "1" / "CUSA07156" / "a.bin", "readable");
  // The copy fails after the first file.
  test::UncopyableFile uncopyable(saves / "1" / "CUSA07156" / "z.sock");
  adopt_region_saves(ps4.path());
  EXPECT_EQ(read_bytes(saves / "1" / "CUSA07156" / "a.bin"), "readable");
  EXPECT_FALSE(std::filesystem::exists(saves / "1" / "CUSA07312"));
  EXPECT_FALSE(std::filesystem::exists(saves / "1" / ".CUSA07312.copying"));
}

// The same time is passed to each call, so the names collide on purpose: the plain name first,
// then _2, and _4 once a file holds _3. An earlier run's folder is not reused, or its logs would
// mix with the new ones.
TEST(MakeRunFolder, AStartInTheSameSecondGetsTheNextSuffix) {
  TempDir logs;
  const std::time_t when = 1700000000;
  const std::string name = run_folder_name(when);
  EXPECT_EQ(make_run_folder(logs / "logs", when), logs / "logs" / name) << "the logs folder is made too";
  write_bytes(logs / "logs" / name / "game.log", "first run");
  EXPECT_EQ(make_run_folder(logs / "logs", when), logs / "logs" / (name + "_2"));
  // A file in the way of a name is passed over like a folder.
  write_bytes(logs / "logs" / (name + "_3"), "not a run");
  EXPECT_EQ(make_run_folder(logs / "logs", when), logs / "logs" / (name + "_4"));
  EXPECT_EQ(read_bytes(logs / "logs" / name / "game.log"), "first run");
}

// Second 0 is the last day of 1969 west of Greenwich and the first of 1970 elsewhere, so the
// pattern takes both and the test passes in any time zone.
TEST(RunFolderName, SortsInTimeOrder) {
  // std::regex: GoogleTest's own expressions on Windows know no groups or alternatives.
  EXPECT_TRUE(std::regex_match(run_folder_name(0), std::regex("19(69|70)-(12|01)-(31|01)_[0-9]{2}-[0-9]{2}-[0-9]{2}")))
      << run_folder_name(0);
  // Compared as text: 2001 against 2023, decided by the year in front.
  EXPECT_LT(run_folder_name(1000000000), run_folder_name(1700000000));
}

}  // namespace
}  // namespace trvs
