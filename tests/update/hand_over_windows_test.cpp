// The Windows hand-over of the self-update, run by the system's cmd.exe: it waits for the
// launcher, copies the release over the port folder, starts the launcher again, cleans up, and
// leaves a marker when the copy fails.
//
// The script calls tasklist, findstr, ping and robocopy by their full paths below %SystemRoot%.
// Wine's are stubs (tasklist prints nothing, findstr always matches, robocopy copies nothing and
// fails), so the script runs here against stand-ins in a system folder of its own: copies of this
// test program that play the tool their file name names and note how they were called. The
// script's system folder is rewritten to theirs, as a new process's %SystemRoot% cannot be set
// under Wine (it sets the variable itself). What is tested is what cmd.exe makes of the script:
// the commands, their arguments, the wait loop, the failure marker, the launcher's start and the
// cleanup. With the system's own tools it runs too, where they are real.
//
// Wine's cmd.exe also runs what follows "&&" after a pipe whatever the pipe's last command
// returned, so there the wait loop never ends: the wait is tested where cmd.exe is the system's
// own, and under Wine the script runs without its wait lines.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/system.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/within.hpp"
#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "update/self_update.hpp"

namespace trvs::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_bytes;
using test::TempDir;
using test::within;
using test::write_bytes;

constexpr std::string_view EXE = "Tarvos Rift.exe";

// ---- the stand-ins --------------------------------------------------------------------------

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void say(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool process_runs(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return false;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return runs;
}

void copy_except_user(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    if (entry.is_directory()) {
      if (lower(entry.path().filename().string()) != "user") copy_except_user(entry.path(), target);
    } else {
      copy_file_over(entry.path(), target);
    }
  }
}

// tasklist /NH /FI "PID eq N": one line for a running process N, else a note. findstr /C:text:
// whether standard input holds the text (code 0) or not (1). ping: a short pause. sleeper: a
// launcher that runs for a minute. robocopy FROM TO ...: copies all but the folders named user,
// prints a log line and ends with TRVS_STANDIN_ROBOCOPY (default 1: files copied). The launcher:
// writes started.txt with its working folder. Each notes its arguments in calls.txt beside it.
int stand_in(const std::string& role, const std::vector<std::string>& args) {
  const fs::path own = platform::executable_path();
  {
    std::ofstream calls(own.parent_path() / "calls.txt", std::ios::app | std::ios::binary);
    calls << role;
    for (std::size_t i = 1; i < args.size(); ++i) calls << " [" << args[i] << "]";
    calls << "\n";
  }
  if (role == "tasklist") {
    const std::string filter = args.size() > 3 ? args[3] : "";
    const DWORD pid = filter.starts_with("PID eq ") ? std::stoul(filter.substr(7)) : 0;
    if (process_runs(pid)) say("Tarvos Rift.exe       " + std::to_string(pid) + " Console     1     10,000 K\r\n");
    else say("INFO: No tasks are running which match the specified criteria.\r\n");
    return 0;
  }
  if (role == "findstr") {
    const std::string text = args.size() > 1 && args[1].starts_with("/C:") ? args[1].substr(3) : "";
    const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return in.find(text) != std::string::npos ? 0 : 1;
  }
  if (role == "ping") {
    std::this_thread::sleep_for(200ms);
    return 0;
  }
  if (role == "sleeper") {
    std::this_thread::sleep_for(60s);
    return 0;
  }
  if (role == "robocopy") {
    say("robocopy log\r\n");
    copy_except_user(text_path(args.at(1)), text_path(args.at(2)));
    const char* code = std::getenv("TRVS_STANDIN_ROBOCOPY");
    return code ? std::atoi(code) : 1;
  }
  std::ofstream(fs::current_path() / "started.txt", std::ios::binary) << path_text(fs::current_path());
  return 0;
}

// Runs before main when this program was started as a stand-in (by its file name).
[[maybe_unused]] const bool stand_in_ran = [] {
  const std::string role = lower(platform::executable_path().stem().string());
  for (const char* known : {"tasklist", "findstr", "ping", "robocopy", "sleeper", "tarvos rift"})
    if (role == known) {
      const int code = stand_in(role, test::own_arguments());
      std::fflush(nullptr);
      ExitProcess(static_cast<UINT>(code));
    }
  return false;
}();

// ---- the test side --------------------------------------------------------------------------

// A copy of this program under another name.
void place_self(const fs::path& as) {
  fs::create_directories(as.parent_path());
  fs::copy_file(platform::executable_path(), as, fs::copy_options::overwrite_existing);
}

std::string system_root() {
  auto root = platform::get_env("SystemRoot");
  return root && !root->empty() ? *root : "C:\\windows";
}

// A process id that belongs to no process any more.
long ended_pid() {
  platform::ProcessSpec spec;
  spec.argv = {system_root() + "\\System32\\cmd.exe", "/c", "exit 0"};
  auto p = platform::start_process(spec);
  p.wait();
  return p.pid();
}

class HandOverUnderCmd : public ::testing::Test {
 protected:
  // A port folder whose name needs care on a cmd line, a release unpacked into its user folder
  // with a stand-in launcher, and the stand-in tools in a system folder of their own.
  void SetUp() override {
    write_bytes(port / EXE, "old launcher");
    write_bytes(port / "user/settings.ini", "kept");
    write_bytes(port / "data/old.txt", "old");
    place_self(source / EXE);
    write_bytes(source / "data/new.txt", "new");
    write_bytes(source / "user/settings.ini", "from the release");
    write_bytes(work / "TarvosRift-v1.0-windows.zip", "zip");
    for (const char* tool : {"tasklist", "findstr", "ping", "robocopy"})
      place_self(tools / "System32" / (std::string(tool) + ".exe"));
  }

  // Starts cmd.exe on the script as the launcher does, with its system tools taken from
  // `system32` and, where `wait` is false, without the lines that wait for the launcher.
  platform::Process start(const fs::path& script, const fs::path& system32, bool wait,
                          platform::EnvVars more = {}) {
    std::string text = read_bytes(script);
    const std::string from(SYSTEM32), to = path_text(system32);
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    if (!wait) {
      const auto loop = text.find(":wait\r\n");
      if (loop == std::string::npos) throw std::runtime_error("the script has no wait loop");
      text.erase(loop, text.find("\r\n", text.find("goto wait", loop)) + 2 - loop);
    }
    write_bytes(script, text);
    platform::ProcessSpec spec;
    spec.argv = {system_root() + "\\System32\\cmd.exe"};
    spec.command_line = platform::cmd_script_command_line(spec.argv[0], path_text(script));
    spec.env = platform::environment();
    for (auto& [name, value] : more) (*spec.env)[name] = value;
    spec.cwd = text_path(system_root() + "\\System32");
    spec.flags = platform::NO_WINDOW;
    return platform::start_process(spec);
  }

  // Whether this cmd.exe takes "&&" after a pipe by the pipe's last command, as Windows' does.
  bool pipes_end_right() const {
    platform::ProcessSpec spec;
    spec.argv = {system_root() + "\\System32\\cmd.exe", "/d", "/c",
                 "echo abc| \"" + path_text(tools / "System32" / "findstr.exe") + "\" /C:zzz >nul && exit 3"};
    return platform::run_captured(spec, 60s).code != 3;
  }

  std::vector<std::string> calls(std::string_view tool) const {
    std::vector<std::string> found;
    std::ifstream in(tools / "System32/calls.txt");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(std::string(tool) + " ")) found.push_back(line);
    return found;
  }

  TempDir dir;
  fs::path port = dir / "Tom & Jerry (x86) 100%";
  fs::path work = port / "user" / "update";
  fs::path source = work / "new" / "TarvosRift";
  fs::path tools = dir / "system";
};

TEST_F(HandOverUnderCmd, WaitsUntilTheLauncherHasEnded) {
  if (!pipes_end_right()) GTEST_SKIP() << "this cmd.exe (Wine's) runs what follows && after a pipe whatever the "
                                          "pipe's last command returned: the wait loop cannot end here";
  // The launcher that asked for the update, still running.
  place_self(dir / "sleeper.exe");
  platform::ProcessSpec sleeper;
  sleeper.argv = {path_text(dir / "sleeper.exe")};
  platform::Process launcher = platform::start_process(sleeper);
  platform::Reaper reaper(launcher);
  const auto script = install_script(source, port, launcher.pid(), EXE, work, {});
  platform::Process cmd = start(script, tools / "System32", true);
  platform::Reaper cmd_reaper(cmd);

  ASSERT_TRUE(within(30s, [&] { return calls("tasklist").size() >= 2; })) << "the script checks again and again";
  EXPECT_EQ(read_bytes(port / EXE), "old launcher") << "nothing is copied while the launcher runs";
  EXPECT_TRUE(calls("robocopy").empty());
  const std::string pid = std::to_string(launcher.pid());
  EXPECT_EQ(calls("tasklist").front(), "tasklist [/NH] [/FI] [PID eq " + pid + "]");
  EXPECT_EQ(calls("findstr").front(), "findstr [/C: " + pid + " ]");
  launcher.kill();
  launcher.wait();

  EXPECT_EQ(cmd.wait(), 0);
  EXPECT_EQ(calls("robocopy").size(), 1u);
  EXPECT_TRUE(within(30s, [&] { return fs::exists(port / "started.txt"); })) << "the launcher is started";
}

TEST_F(HandOverUnderCmd, CopiesStartsTheLauncherAndCleansUp) {
  write_bytes(work / "apply_update_failed.txt", "Update failed, see an old log");
  const auto script = install_script(source, port, ended_pid(), EXE, work,
                                     {work / "new", work / "TarvosRift-v1.0-windows.zip"});
  EXPECT_EQ(script, work / "apply_update.cmd");
  platform::Process cmd = start(script, tools / "System32", pipes_end_right());
  platform::Reaper cmd_reaper(cmd);

  EXPECT_EQ(cmd.wait(), 0);
  EXPECT_EQ(calls("robocopy"), std::vector<std::string>{"robocopy [" + path_text(source) + "] [" + path_text(port) +
                                                        "] [/E] [/XD] [user] [/R:20] [/W:1] [/NP] [/NFL] [/NDL]"});
  ASSERT_TRUE(within(30s, [&] { return fs::exists(port / "started.txt"); })) << "the launcher is started";
  EXPECT_EQ(read_bytes(port / "started.txt"), path_text(port)) << "in the port folder";
  EXPECT_EQ(read_bytes(port / "data/new.txt"), "new");
  EXPECT_EQ(read_bytes(port / "data/old.txt"), "old");
  EXPECT_EQ(read_bytes(port / "user/settings.ini"), "kept");
  EXPECT_EQ(read_bytes(work / "apply_update.log"), "robocopy log\r\n");
  EXPECT_FALSE(failed_update(work)) << "the old marker is gone";
  EXPECT_TRUE(within(30s, [&] { return !fs::exists(work / "new"); }));
  EXPECT_FALSE(fs::exists(work / "TarvosRift-v1.0-windows.zip"));
}

TEST_F(HandOverUnderCmd, AFailedCopyLeavesTheMarkerAndStillStartsTheLauncher) {
  place_self(port / EXE);  // the old launcher, which stays when nothing is copied
  const auto script = install_script(source, port, ended_pid(), EXE, work, {});
  platform::Process cmd = start(script, tools / "System32", pipes_end_right(), {{"TRVS_STANDIN_ROBOCOPY", "8"}});
  platform::Reaper cmd_reaper(cmd);
  EXPECT_EQ(cmd.wait(), 0);
  EXPECT_TRUE(failed_update(work));
  const std::string log = path_text(work / "apply_update.log");
  EXPECT_TRUE(read_bytes(work / "apply_update_failed.txt").starts_with("Update failed, see " + log))
      << read_bytes(work / "apply_update_failed.txt");
  EXPECT_TRUE(within(30s, [&] { return fs::exists(port / "started.txt"); })) << "the launcher is started";
  EXPECT_TRUE(fs::exists(work / "new")) << "no cleanup paths were given";
}

// Whether the system's own tool works, or what Wine's stub does instead.
std::optional<std::string> stub_tools(const TempDir& dir) {
  const std::string sys = system_root() + "\\System32\\";
  write_bytes(dir / "probe/from/a.txt", "a");
  platform::ProcessSpec spec;
  spec.argv = {sys + "robocopy.exe", path_text(dir / "probe/from"), path_text(dir / "probe/to")};
  const int robocopy = platform::run_captured(spec, 60s).code;
  if (robocopy >= 8 || !fs::exists(dir / "probe/to/a.txt"))
    return "the system's robocopy copies nothing (code " + std::to_string(robocopy) + "): Wine's is a stub";
  spec.argv = {sys + "cmd.exe", "/d", "/c", "echo abc|" + sys + "findstr.exe /C:zzz"};
  if (platform::run_captured(spec, 60s).code == 0) return "the system's findstr finds what is not there: Wine's is a stub";
  spec.argv = {sys + "tasklist.exe", "/NH", "/FI", "PID eq " + std::to_string(GetCurrentProcessId())};
  if (platform::run_captured(spec, 60s).out.find(std::to_string(GetCurrentProcessId())) == std::string::npos)
    return "the system's tasklist does not list this process: Wine's is a stub";
  return std::nullopt;
}

TEST_F(HandOverUnderCmd, TheSystemsOwnToolsCopyTheRelease) {
  if (auto why = stub_tools(dir)) GTEST_SKIP() << *why;
  place_self(port / EXE);
  const auto script = install_script(source, port, ended_pid(), EXE, work, {work / "new"});
  platform::Process cmd = start(script, system_root() + "\\System32", true);
  platform::Reaper cmd_reaper(cmd);
  EXPECT_EQ(cmd.wait(), 0);
  EXPECT_FALSE(failed_update(work)) << read_bytes(work / "apply_update.log");
  EXPECT_EQ(read_bytes(port / "data/new.txt"), "new");
  EXPECT_EQ(read_bytes(port / "user/settings.ini"), "kept");
  EXPECT_TRUE(within(30s, [&] { return fs::exists(port / "started.txt"); })) << "the launcher is started";
  EXPECT_TRUE(within(30s, [&] { return !fs::exists(work / "new"); }));
}

}  // namespace
}  // namespace trvs::update
