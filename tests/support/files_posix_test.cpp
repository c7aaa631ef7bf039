// Replacing a file while the disk fills or the process is killed: a child made by fork with a
// file-size limit, which only POSIX systems offer.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/temp_dir.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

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

}  // namespace
}  // namespace trvs
