#include "support/files.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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
  replace_file(file, std::string("new\0bytes", 9));
  EXPECT_EQ(read_bytes(file), std::string("new\0bytes", 9));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFile, FollowsALinkToItsTarget) {
  TempDir dir;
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

// Runs `work` in a child process and returns its exit status (as waitpid gives it); `stop_after`
// kills the child that long after its start.
int in_child(const std::function<int()>& work, std::optional<std::chrono::milliseconds> stop_after = std::nullopt) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = work();
    } catch (...) {
    }
    ::_exit(code);
  }
  if (stop_after) {
    std::this_thread::sleep_for(*stop_after);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(ReplaceFile, AWriteThatFailsOrIsStoppedHalfWayLeavesTheOldContentWhole) {
  TempDir dir;
  const auto file = dir / "launcher.json";
  const std::string old = "{\n  \"fov\": 120\n}\n";
  const std::string big(64 << 20, 'x');

  // The disk fills: the file-size limit stops the write after 4 KiB.
  write_bytes(file, old);
  const int failed = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      replace_file(file, big);
    } catch (const IoError&) {
      return 0;
    }
    return 3;
  });
  ASSERT_TRUE(WIFEXITED(failed) && WEXITSTATUS(failed) == 0) << "the failure is an IoError";
  EXPECT_EQ(read_bytes(file), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

  // The process is killed during the write: the old content or the new one, never a mix.
  for (int ms : {5, 20, 60}) {
    write_bytes(file, old);
    in_child([&] {
      replace_file(file, big);
      return 0;
    }, std::chrono::milliseconds(ms));
    const std::string now = read_bytes(file);
    EXPECT_TRUE(now == old || now == big) << ms << " ms: " << now.size() << " bytes";
    // What the stopped write left is cleared away before the next read.
    remove_stale_temporaries(file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << ms << " ms";
  }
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
