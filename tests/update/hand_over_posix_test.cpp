// The POSIX shell hand-over of the self-update, run for real: it waits for the launcher, copies
// the release over the port folder (never the user folder), starts the launcher again, and leaves
// the old release whole and a marker when the copy fails.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/temp_dir.hpp"
#include "fixtures/within.hpp"
#include "platform/process.hpp"
#include "update/self_update.hpp"

namespace trvs::update {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::within;
using test::write_bytes;

constexpr std::string_view EXE = "Tarvos Rift";

// A process id that belongs to no process any more.
long ended_pid() {
  platform::ProcessSpec spec;
  spec.argv = {"/bin/true"};
  auto p = platform::start_process(spec);
  p.wait();
  return p.pid();
}

class HandOver : public ::testing::Test {
 protected:
  // A port folder whose name needs quoting, a release unpacked into its user folder, and a
  // stand-in launcher in the release that notes where it was started.
  void SetUp() override {
    write_bytes(port / "Tarvos Rift", "old launcher");
    write_bytes(port / "user/settings.ini", "kept");
    write_bytes(port / "data/old.txt", "old");
    write_bytes(source / "Tarvos Rift", "#!/bin/sh\npwd > started\n");
    fs::permissions(source / "Tarvos Rift", fs::perms(0755));
    write_bytes(source / "data/new.txt", "new");
    write_bytes(source / "user/settings.ini", "from the release");
    write_bytes(source / "data/user/deep.txt", "never copied");
    write_bytes(source / "data/user.txt", "a file named like the folder");
    fs::create_directories(source / "empty");
    write_bytes(work / "TarvosRift-v1.0-linux.zip", "zip");
  }
  fs::path run(long pid) {
    auto script = install_script(source, port, pid, EXE, work, {work / "new", work / "TarvosRift-v1.0-linux.zip"});
    EXPECT_EQ(script, work / "apply_update.sh");
    auto process = run_script(script);
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return !fs::exists(work / "new") && fs::exists(port / "started"); }));
    process.wait();
    return script;
  }
  // Temporary files of the copy still lying in the port folder.
  std::vector<fs::path> staged_left() const {
    std::vector<fs::path> left;
    for (const auto& e : fs::recursive_directory_iterator(port))
      if (e.path().filename().string().ends_with(".update-new")) left.push_back(e.path());
    return left;
  }
  TempDir dir;
  fs::path port = dir / "it's a $port";
  fs::path work = port / "user/update";
  fs::path source = work / "new/TarvosRift";
};

TEST_F(HandOver, CopiesTheReleaseLeavingUserFoldersAloneAndStartsTheLauncher) {
  write_bytes(work / "apply_update_failed.txt", "Update failed, see an old log");
  run(ended_pid());
  EXPECT_EQ(read_bytes(port / "Tarvos Rift"), "#!/bin/sh\npwd > started\n");
  EXPECT_NE(fs::status(port / "Tarvos Rift").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(read_bytes(port / "started"), port.string() + "\n");
  EXPECT_EQ(read_bytes(port / "data/new.txt"), "new");
  EXPECT_EQ(read_bytes(port / "data/old.txt"), "old");
  EXPECT_EQ(read_bytes(port / "data/user.txt"), "a file named like the folder");
  EXPECT_TRUE(fs::is_directory(port / "empty"));
  EXPECT_EQ(read_bytes(port / "user/settings.ini"), "kept");
  EXPECT_FALSE(fs::exists(port / "data/user"));
  EXPECT_FALSE(fs::exists(work / "TarvosRift-v1.0-linux.zip"));
  EXPECT_FALSE(failed_update(work));
  EXPECT_TRUE(fs::exists(work / "apply_update.log"));
}

TEST_F(HandOver, WaitsForTheLauncherToEnd) {
  platform::ProcessSpec spec;
  spec.argv = {"/bin/sleep", "2"};
  auto launcher = platform::start_process(spec);
  auto script = install_script(source, port, launcher.pid(), EXE, work, {});
  auto process = run_script(script);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(read_bytes(port / "Tarvos Rift"), "old launcher");  // still waiting
  launcher.wait();
  EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return fs::exists(port / "started"); }));
  EXPECT_EQ(process.wait(), 0);
  EXPECT_TRUE(fs::exists(work / "new"));  // no cleanup paths were given
}

TEST_F(HandOver, AFailedCopyLeavesTheMarkerAndStillStartsTheLauncher) {
  // A folder where the release has a file: no user, not even root, can copy over it.
  write_bytes(port / "data/new.txt/inside", "in the way");
  run(ended_pid());
  EXPECT_TRUE(failed_update(work));
  EXPECT_EQ(read_bytes(work / "apply_update_failed.txt"),
            "Update failed, see " + (work / "apply_update.log").string() + "\nnot copied: data/new.txt\n");
  EXPECT_NE(read_bytes(work / "apply_update.log").find("new.txt"), std::string::npos);
  EXPECT_EQ(read_bytes(port / "Tarvos Rift"), "#!/bin/sh\npwd > started\n");
  EXPECT_FALSE(fs::exists(work / "TarvosRift-v1.0-linux.zip"));
  EXPECT_EQ(staged_left(), std::vector<fs::path>{});
}

TEST_F(HandOver, AFileInUseIsTriedAgain) {
  // In the way when the copy starts, gone a moment later.
  write_bytes(port / "data/new.txt/inside", "in the way");
  auto script = install_script(source, port, ended_pid(), EXE, work, {});
  auto process = run_script(script);
  ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return fs::exists(port / "data/.new.txt.update-new"); }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  fs::remove_all(port / "data/new.txt");
  EXPECT_EQ(process.wait(), 0);
  EXPECT_FALSE(failed_update(work)) << read_bytes(work / "apply_update.log");
  EXPECT_EQ(read_bytes(port / "data/new.txt"), "new");
}

TEST_F(HandOver, AnEndedLauncherThatLeftOnlyItsExitStatusIsNotWaitedFor) {
  // A child that has ended but is not reaped yet: a zombie.
  const pid_t zombie = ::fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) ::_exit(0);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
    std::ifstream status("/proc/" + std::to_string(zombie) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("State:")) return line.find('Z') != std::string::npos;
    return false;
  }));
  run(zombie);
  EXPECT_EQ(read_bytes(port / "Tarvos Rift"), "#!/bin/sh\npwd > started\n");
  ::waitpid(zombie, nullptr, 0);
}

TEST_F(HandOver, ALauncherThatCannotStartIsNamedInTheMarker) {
  fs::permissions(source / "Tarvos Rift", fs::perms(0644));
  auto script = install_script(source, port, ended_pid(), EXE, work, {});
  EXPECT_EQ(run_script(script).wait(), 0);
  EXPECT_EQ(read_bytes(work / "apply_update_failed.txt"), "Update failed, see " + (work / "apply_update.log").string() +
                                                              "\nthe launcher cannot be started: " +
                                                              (port / "Tarvos Rift").string() + "\n");
  EXPECT_EQ(read_bytes(port / "data/new.txt"), "new");  // the copy itself went through
}

TEST_F(HandOver, NeverReplacesOrFollowsTheUserEntriesOfThePortFolder) {
  // The player keeps the user folder elsewhere, behind a link; the release holds a file and a
  // folder of that name in other cases.
  TempDir elsewhere;
  write_bytes(elsewhere / "settings.ini", "kept elsewhere");
  fs::copy(source, dir / "release", fs::copy_options::recursive);
  source = dir / "release";
  fs::remove_all(port / "user");
  fs::create_directory_symlink(elsewhere.path(), port / "user");
  fs::remove_all(source / "user");
  write_bytes(source / "user", "a file named user");
  write_bytes(source / "data/User/x.txt", "in a folder named User");
  write_bytes(source / "USER", "another case");
  const TempDir outside_work;  // the work folder is not below the link here
  auto script = install_script(source, port, ended_pid(), EXE, outside_work.path(), {});
  EXPECT_EQ(run_script(script).wait(), 0);
  EXPECT_TRUE(fs::is_symlink(port / "user"));
  EXPECT_EQ(read_bytes(elsewhere / "settings.ini"), "kept elsewhere");
  EXPECT_FALSE(fs::exists(port / "USER"));
  EXPECT_FALSE(fs::exists(port / "data/User"));
  EXPECT_FALSE(failed_update(outside_work.path())) << read_bytes(outside_work / "apply_update_failed.txt");
  EXPECT_EQ(read_bytes(port / "data/new.txt"), "new");
}

// A release that does not fit: the old files stay whole, nothing staged is left behind, and the
// marker names the file and is never empty.
class HandOverOutOfSpace : public HandOver {
 protected:
  // The release lies outside the port folder, which may be made small.
  HandOverOutOfSpace() { source = dir / "release/TarvosRift"; }
  void SetUp() override {
    HandOver::SetUp();
    write_bytes(port / "Tarvos Rift", "#!/bin/sh\necho old > started\n");
    fs::permissions(port / "Tarvos Rift", fs::perms(0755));
    std::string big(2 * 1048576, 'n');
    write_bytes(source / "Tarvos Rift", "#!/bin/sh\n#" + big + "\n");
  }
  void expect_old_release_whole() {
    EXPECT_EQ(read_bytes(port / "Tarvos Rift"), "#!/bin/sh\necho old > started\n");
    EXPECT_EQ(read_bytes(port / "data/old.txt"), "old");
    EXPECT_EQ(staged_left(), std::vector<fs::path>{});
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return fs::exists(port / "started"); }))
        << "the old launcher starts again";
    const std::string marker = read_bytes(work / "apply_update_failed.txt");
    EXPECT_TRUE(marker.starts_with("Update failed, see " + (work / "apply_update.log").string() + "\n")) << marker;
  }
};

TEST_F(HandOverOutOfSpace, AFileSizeLimit) {
  auto script = install_script(source, port, ended_pid(), EXE, work, {});
  platform::ProcessSpec spec;
  spec.argv = {"/usr/bin/prlimit", "--fsize=262144", "/bin/sh", script.string()};
  spec.cwd = work;
  EXPECT_EQ(platform::start_process(spec).wait(), 0);
  expect_old_release_whole();
  EXPECT_NE(read_bytes(work / "apply_update_failed.txt").find("\nnot copied: Tarvos Rift\n"), std::string::npos);
}

TEST_F(HandOverOutOfSpace, AFullFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  struct Case {
    const char* what;
    bool fill;  // no byte left at all
  };
  for (const Case c : {Case{"room for small files only", false}, Case{"not one byte left", true}}) {
    SCOPED_TRACE(c.what);
    // The port folder on a file system of 1 MiB; the release comes from elsewhere.
    TempDir mounted;
    const fs::path small = mounted / "port";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
    fs::copy(port, small, fs::copy_options::recursive);
    const fs::path old_port = port;
    port = small;
    work = port / "user/update";
    auto script = install_script(source, port, ended_pid(), EXE, work, {});
    if (c.fill) {
      std::ofstream filler(port / "filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size())) {
      }
    }
    EXPECT_EQ(run_script(script).wait(), 0);
    expect_old_release_whole();
    if (!c.fill)
      EXPECT_NE(read_bytes(work / "apply_update_failed.txt").find("\nnot copied: Tarvos Rift\n"), std::string::npos);
    port = old_port;
    work = port / "user/update";
    ::umount2(small.c_str(), MNT_DETACH);
  }
}

TEST(RunScript, StartsTheScriptInASessionOfItsOwn) {
  TempDir dir;
  write_bytes(dir / "s.sh", "cut -d' ' -f6 /proc/$$/stat > sid\npwd > where\n");
  auto p = run_script(dir / "s.sh");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(std::stol(read_bytes(dir / "sid")), p.pid());
  EXPECT_EQ(read_bytes(dir / "where"), dir.path().string() + "\n");
  EXPECT_THROW(run_script(dir / "missing" / "s.sh"), IoError);  // no such working folder
}

}  // namespace
}  // namespace trvs::update
