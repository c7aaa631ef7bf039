/*
 * Tests reading key=value settings into an IniMap and merging new values back into the file. Each
 * test works in a temporary folder of its own, calls read_ini or write_keys, and compares the
 * parsed pairs or the exact bytes on disk. Reading turns a missing file or a folder into an empty
 * map, while a blocked write throws IoError and leaves the old content. Expected text of a written
 * file goes through lines(), because write_keys ends lines the way the system does.
 */
#include "support/ini.hpp"


#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/system.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/errors.hpp"

namespace trvs::graphics_options {
namespace {

using test::lines;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Turns the map into a vector in its own order, so that a comparison checks the position of each
// key as well as its value.
std::vector<std::pair<std::string, std::string>> items(const IniMap& m) {
  return {m.begin(), m.end()};
}

TEST(ReadIni, KeyLinesAndEverythingElse) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"plain", "a=1\nb=2\n", {{"a", "1"}, {"b", "2"}}},
      {"blanks around key and value", "  fov =  120 \t\n", {{"fov", "120"}}},
      {"comments and lines without =", "# c=1\n   # d=2\nno equals here\n\nx=y\n", {{"x", "y"}}},
      {"first = splits", "a=b=c\n", {{"a", "b=c"}}},
      {"later line wins, first position kept", "a=1\nb=2\na=3\n", {{"a", "3"}, {"b", "2"}}},
      {"CR LF, CR and no final line end", "a=1\r\nb=2\rc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"empty value", "quick_menu=\n", {{"quick_menu", ""}}},
      {"bytes that are not UTF-8", "name=\xff\xfe\n\xc3(=1\n", {{"name", "\xff\xfe"}, {"\xc3(", "1"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_bytes(dir / "settings.ini", c.file);
    EXPECT_EQ(items(read_ini(dir / "settings.ini")), c.expected) << c.name;
  }
}

TEST(ReadIni, UnreadableFileIsEmpty) {
  TempDir dir;
  EXPECT_TRUE(read_ini(dir / "missing.ini").empty());
  EXPECT_TRUE(read_ini(dir.path()).empty());  // a folder
}

TEST(WriteKeys, RewritesOnlyTheKeysGivenAndKeepsEveryOtherLineInPlace) {
  TempDir dir;
  const auto file = dir / "settings.ini";
  write_bytes(file,
              "# my notes\n"
              "fov = 95\n"
              "\n"
              "unknown_key=keep me\n"
              "not a key line\n"
              "fov=100\n"
              "  # vsync=0\n"
              "vsync=1\n");
  // fov occurs twice and both lines are rewritten, the blanks around = going too. new_b stays
  // ahead of new_a: keys the file lacks are appended in the order given, not sorted.
  write_keys(file, IniMap{{"vsync", "0"}, {"fov", "120"}, {"new_b", "2"}, {"new_a", "1"}});
  EXPECT_EQ(read_bytes(file),
            lines("# my notes\n"
                  "fov=120\n"
                  "\n"
                  "unknown_key=keep me\n"
                  "not a key line\n"
                  "fov=120\n"
                  "  # vsync=0\n"
                  "vsync=0\n"
                  "new_b=2\n"
                  "new_a=1\n"));
}

TEST(WriteKeys, MissingFileStartsFromTheRuntimeHeader) {
  TempDir dir;
  write_keys(dir / "settings.ini", IniMap{{"vsync", "0"}});
  EXPECT_EQ(read_bytes(dir / "settings.ini"),
            lines("# vesk settings (in-game menu: Insert / R3+L2)\nvsync=0\n"));
}

TEST(WriteKeys, LinesThatAreNotUtf8SurviveByteForByte) {
  TempDir dir;
  const auto file = dir / "settings.ini";
  const std::string foreign = "# caf\xe9 (Latin-1)\nplayer=\xe9l\xe8ve\n\xff\xfe=\x80\n";
  write_bytes(file, foreign + "vsync=1\n");
  write_keys(file, IniMap{{"vsync", "0"}});
  EXPECT_EQ(read_bytes(file), lines(foreign + "vsync=0\n"));
}

TEST(WriteKeys, LineEndsBecomeTheSystems) {
  TempDir dir;
  const auto file = dir / "settings.ini";
  write_bytes(file, "a=1\r\nb=2\rc=3");
  write_keys(file, IniMap{{"b", "5"}});
  EXPECT_EQ(read_bytes(file), lines("a=1\nb=5\nc=3\n"));
}

TEST(WriteKeys, FailureLeavesTheFileAsItWas) {
  if (test::permissions_ignored()) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  const auto folder = dir / "user";
  write_bytes(folder / "settings.ini", "vsync=1\n");
  {
    // The inner scope ends the life of the block before the file is read back.
    test::WriteBlock block(folder / "settings.ini");
    EXPECT_THROW(write_keys(folder / "settings.ini", IniMap{{"vsync", "0"}}), IoError);
  }
  EXPECT_EQ(read_bytes(folder / "settings.ini"), "vsync=1\n");
}

// Each write_keys call keeps the other lines of the file and replaces the whole of it. Overlapping
// calls without a lock could lose a key or bring back an older number.
TEST(WriteKeys, WritesFromManyThreadsAllLand) {
  TempDir dir;
  const auto file = dir / "settings.ini";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied, as the loop changes it while the threads run; file is shared by reference and
    // outlives them through the join.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i)
        write_keys(file, IniMap{{"key" + std::to_string(t), std::to_string(i)}});
    });
  }
  for (auto& th : threads) th.join();
  auto values = read_ini(file);
  ASSERT_EQ(values.size(), 8u);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(values["key" + std::to_string(t)], "39");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace trvs::graphics_options
