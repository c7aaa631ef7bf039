#include "support/files.hpp"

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

TEST(ReadFile, MissingOrFolderIsNothing) {
  TempDir dir;
  EXPECT_FALSE(read_file(dir / "missing"));
  EXPECT_FALSE(read_file(dir.path()));
  write_bytes(dir / "empty", "");
  EXPECT_EQ(read_file(dir / "empty"), std::string());
}

}  // namespace
}  // namespace trvs
