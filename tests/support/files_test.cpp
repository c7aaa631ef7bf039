#include "support/files.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/system.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/errors.hpp"

namespace trvs {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

TEST(ReplaceFile, WritesExactlyTheBytesAndKeepsThePermissions) {
  TempDir dir;
  const auto file = dir / "launcher.json";
  write_bytes(file, "old contents that are longer than the new ones");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Only the owner's reading and writing here; Windows has no modes and gives read and write to all.
  const auto before = std::filesystem::status(file).permissions();
  replace_file(file, std::string("new\0bytes", 9));
  EXPECT_EQ(read_bytes(file), std::string("new\0bytes", 9));
  EXPECT_EQ(std::filesystem::status(file).permissions(), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFile, FollowsALinkToItsTarget) {
  TempDir dir;
  if (auto why = test::links_unavailable(dir.path())) GTEST_SKIP() << *why;
  write_bytes(dir / "real" / "settings.ini", "a=1\n");
  std::filesystem::create_directories(dir / "user");
  std::filesystem::create_symlink(dir / "real" / "settings.ini", dir / "user" / "settings.ini");
  replace_file(dir / "user" / "settings.ini", "a=2\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "user" / "settings.ini"));
  EXPECT_EQ(read_bytes(dir / "real" / "settings.ini"), "a=2\n");
}

TEST(ReplaceFile, MissingFolderIsAnIoErrorNamingTheFile) {
  TempDir dir;
  try {
    replace_file(dir / "no" / "such" / "file.ini", "x");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("file.ini"), std::string::npos) << e.what();
  }
}

TEST(ReplaceFile, FailureLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  write_bytes(dir / "settings.ini" / "inside", "kept");  // a folder where the file should be
  EXPECT_THROW(replace_file(dir / "settings.ini", "a=1\n"), IoError);
  EXPECT_EQ(read_bytes(dir / "settings.ini" / "inside"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CopyFileOver, ReplacesOrMakesTheTargetAndLeavesItWholeWhenTheCopyFails) {
  TempDir dir;
  write_bytes(dir / "room" / "Host-connection.zip", "PK new");
  const auto source = dir / "room" / "Host-connection.zip";
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the target's bytes before; nothing: no target
  };
  for (const Case& c : {Case{"new.zip", std::nullopt}, Case{"existing.zip", "PK old, and longer"}}) {
    SCOPED_TRACE(c.name);
    if (c.before) write_bytes(dir / "out" / c.name, *c.before);
    std::filesystem::create_directories(dir / "out");
    copy_file_over(source, dir / "out" / c.name);
    EXPECT_EQ(read_bytes(dir / "out" / c.name), "PK new");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 2) << "no temporary file left";

  // The file over itself: nothing to do, and nothing lost.
  copy_file_over(source, dir / "room" / ".." / "room" / "Host-connection.zip");
  EXPECT_EQ(read_bytes(source), "PK new");

  // A source that is gone: an IoError naming both, and the old target as it was.
  try {
    copy_file_over(dir / "room" / "gone.zip", dir / "out" / "existing.zip");
    FAIL() << "no error";
  } catch (const IoError& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with("cannot copy " + path_text(dir / "room" / "gone.zip") + " to ")) << message;
  }
  EXPECT_EQ(read_bytes(dir / "out" / "existing.zip"), "PK new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 2);
}

TEST(RemoveTree, RemovesEverythingItCanNeverWhatALinkPointsToAndAlwaysReturns) {
  TempDir dir;
  std::error_code ec;
  EXPECT_EQ(remove_tree(dir / "missing", ec), 0u);
  EXPECT_FALSE(ec) << "a missing path is nothing to remove";

  write_bytes(dir / "lone.txt", "x");
  EXPECT_EQ(remove_tree(dir / "lone.txt", ec), 1u);
  EXPECT_FALSE(ec);
  EXPECT_FALSE(std::filesystem::exists(dir / "lone.txt"));

  write_bytes(dir / "tree/a.txt", "a");
  write_bytes(dir / "tree/sub/b.txt", "b");
  write_bytes(dir / "tree/sub/deeper/c.txt", "c");
  std::filesystem::create_directories(dir / "tree/empty");
  EXPECT_EQ(remove_tree(dir / "tree", ec), 7u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(std::filesystem::exists(dir / "tree"));

  // A link inside the tree goes; the folder it points to and its files stay.
  if (!test::links_unavailable(dir.path())) {
    write_bytes(dir / "elsewhere/keep.txt", "keep");
    write_bytes(dir / "linked/own.txt", "own");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked/link");
    EXPECT_EQ(remove_tree(dir / "linked", ec), 3u);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(std::filesystem::exists(dir / "linked"));
    EXPECT_EQ(read_bytes(dir / "elsewhere/keep.txt"), "keep");
  }

  // A log that a running game still writes: the removal returns, and everything else is gone.
  // Windows keeps a held file listed until it is closed, so its folders stay and ec says why.
  write_bytes(dir / "run/other.txt", "other");
  std::filesystem::create_directories(dir / "run/logs");
  {
    test::HeldOpenFile held(dir / "run/logs/game.log");
    remove_tree(dir / "run", ec);
    EXPECT_FALSE(std::filesystem::exists(dir / "run/other.txt"));
    EXPECT_EQ(std::filesystem::exists(dir / "run"), static_cast<bool>(ec));
  }
  remove_tree(dir / "run", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(std::filesystem::exists(dir / "run"));
}

TEST(ReadFile, MissingOrFolderIsNothing) {
  TempDir dir;
  EXPECT_FALSE(read_file(dir / "missing"));
  EXPECT_FALSE(read_file(dir.path()));
  write_bytes(dir / "empty", "");
  EXPECT_EQ(read_file(dir / "empty"), std::string());
}

}  // namespace
}  // namespace trvs
