// Child processes on Windows: what the child gets (arguments, environment, folder, handles), how
// its end is reported, captured runs with a limit, and cmd.exe scripts started by their full path.
//
// The children are this test program itself, started again with "--child <job>" (a job prints
// what the child sees), and the system's cmd.exe.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "children.hpp"
#include "fixtures/system.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using trvs::IoError;
using trvs::platform::Process;
using trvs::platform::ProcessSpec;
using trvs::platform::run_captured;
using trvs::platform::start_process;
using trvs::platform::start_script;
using trvs::platform::TimeoutError;
using trvs::platform::win::narrow;
using trvs::test::capture;
using trvs::test::child;
using trvs::test::pattern;
using trvs::test::read_bytes;
using trvs::test::self;
using trvs::test::split_nul;
using trvs::test::TempDir;
using trvs::test::write_bytes;

// ---- the child side -------------------------------------------------------------------------

void put(DWORD which, const std::string& text) {
  HANDLE out = GetStdHandle(which);
  // WriteFile may take fewer bytes than it was offered, so the loop moves on by the count it
  // reports. A failure or a count of zero ends the loop quietly; without the test for zero, a
  // stream that takes nothing would keep the child here for ever.
  for (std::size_t done = 0; done < text.size();) {
    DWORD n = 0;
    if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0) return;
    done += n;
  }
}

// Expects "--child" in a[1] and the job in a[2]; a job's own values start at a[3]. The caller has
// checked that a[2] exists, but "write" and "exit" read their values unchecked, so a test must
// pass them. What is returned becomes the child's exit code, and an unknown job prints nothing and
// gives 0.
int child_main(const std::vector<std::string>& a) {
  const std::string& job = a[2];
  if (job == "args") {  // every argument after the job, each ended by NUL
    std::string out;
    // NUL cannot occur inside an argument, unlike a blank or a newline. Ending each argument with
    // it, rather than separating them, keeps empty ones visible: "", "x" is printed as NUL, x,
    // NUL.
    for (std::size_t i = 3; i < a.size(); ++i) out += a[i] + '\0';
    put(STD_OUTPUT_HANDLE, out);
  } else if (job == "env") {  // every variable, each ended by NUL
    std::string out;
    if (LPWCH block = GetEnvironmentStringsW()) {
      // The block is a row of NUL-ended strings closed by an empty one, so p steps over each
      // string and its NUL until it stands on a NUL. Entries that begin with "=" are Windows' own
      // notes of the current folder on each drive and are left out.
      for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
        if (*p != L'=') out += narrow(p) + '\0';
      FreeEnvironmentStringsW(block);
    }
    put(STD_OUTPUT_HANDLE, out);
  } else if (job == "cwd") {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
    put(STD_OUTPUT_HANDLE, narrow(std::wstring(buffer, n)));
  } else if (job == "write") {  // write OUT ERR [CODE]: interleaved blocks on both streams
    std::string out = trvs::test::pattern(std::stoul(a[3]), 'a'), err = trvs::test::pattern(std::stoul(a[4]), 'A');
    // Each round sends up to 4096 bytes to each stream. A parent that read one pipe to its end
    // before touching the other would hang: the child would block on the full second pipe and
    // never finish the first.
    for (std::size_t o = 0, e = 0; o < out.size() || e < err.size(); o += 4096, e += 4096) {
      if (o < out.size()) put(STD_OUTPUT_HANDLE, out.substr(o, 4096));
      if (e < err.size()) put(STD_ERROR_HANDLE, err.substr(e, 4096));
    }
    return a.size() > 5 ? std::stoi(a[5]) : 0;
  } else if (job == "exit") {  // exit CODE, CODE as an unsigned 32-bit number
    // unsigned long has 32 bits on Windows, so stoul takes 3221225477, where stoi would throw.
    // ExitProcess does not return, so the 0 below is never reached for this job.
    ExitProcess(static_cast<UINT>(std::stoul(a[3])));
  } else if (job == "sleep") {  // until killed, at most a minute
    Sleep(60000);
  }
  return 0;
}

// Runs before main when this program was started as a child.
[[maybe_unused]] const bool child_ran = [] {
  const std::vector<std::string> args = trvs::test::own_arguments();
  // Leaving through ExitProcess keeps gtest from starting, so its output cannot mix with what the
  // job prints. This happens while globals are still being set up, so job code must not depend on
  // globals of other source files.
  if (args.size() >= 3 && args[1] == "--child") ExitProcess(static_cast<UINT>(child_main(args)));
  return false;
}();

// ---- the test side --------------------------------------------------------------------------

std::string system32() {
  const char* root = std::getenv("SystemRoot");
  // The pointer is tested before it is read because getenv gives null for an unset variable, and a
  // std::string must not be built from null.
  return std::string(root && *root ? root : "C:\\windows") + "\\system32";
}

// 0xC0000005 is 3221225477 unsigned and -1073741819 as an int. The child is told the first and the
// parent must report the second: the same 32 bits, neither cut to eight nor clamped.
TEST(WindowsProcess, ExitCodesKeepTheirThirtyTwoBits) {
  const std::pair<std::string, int> cases[] = {
      {"0", 0}, {"7", 7}, {"75", 75}, {"255", 255}, {"3221225477", static_cast<int>(0xC0000005u)}};
  for (const auto& [value, code] : cases) {
    SCOPED_TRACE(value);
    Process p = start_process(child("exit", {value}));
    EXPECT_GT(p.pid(), 0);
    EXPECT_EQ(p.wait(), code);
    // Asked after wait() on purpose: the code must stay readable once the end has been reported.
    EXPECT_EQ(p.poll(), code);
    EXPECT_EQ(capture(child("exit", {value})).code, code);
  }
}

TEST(WindowsProcess, CmdExitCodeWithAndWithoutAWindow) {
  for (const unsigned flags : {0u, trvs::platform::NO_WINDOW}) {
    SCOPED_TRACE(flags);
    ProcessSpec spec;
    // The full path is needed, since a bare "cmd.exe" is not searched for;
    // StartFailuresNameTheProgram checks that.
    spec.argv = {system32() + "\\cmd.exe", "/c", "exit", "7"};
    spec.flags = flags;
    EXPECT_EQ(start_process(spec).wait(), 7);
    EXPECT_EQ(capture(spec).code, 7);
  }
}

TEST(WindowsProcess, KillEndsTheChildWithCodeOne) {
  Process p = start_process(child("sleep"));
  // The child sleeps for a minute, so an empty answer here means "still running" and does not
  // depend on timing.
  EXPECT_EQ(p.poll(), std::nullopt);
  p.kill();
  EXPECT_EQ(p.wait(), 1);
  p.kill();  // ended already: nothing to do
  EXPECT_EQ(p.poll(), 1);
}

TEST(WindowsProcess, ArgumentsArriveIntact) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {"two words", " lead", "trail ", "\ttab"},
      {"", "between empties", ""},
      {"double \"quoted\"", "'single'", "\\back\\slash\\", "\\\"", "\"\\", "C:\\dir with space\\"},
      {"UTF-8: ñandú ü 日本語 🎮"},
      {"%PATH%", "^&|<>", "*", "&&", ">x", "(x)"},
      {"new\nline", "\r\n"},
  };
  for (const auto& args : cases) {
    // front() needs at least one argument in the list, so an empty list cannot be added to these
    // cases.
    SCOPED_TRACE(args.front());
    // For "", "between empties", "" the child prints NUL, between empties, NUL, NUL. Splitting
    // that must give three arguments again, the empty ones at both ends included.
    EXPECT_EQ(split_nul(capture(child("args", args)).out), args);
  }
}

// Path and PATH are one variable on Windows: given in two cases, the child still gets it once.
TEST(WindowsProcess, EnvironmentIsGivenWholeWithEachNameOnce) {
  trvs::platform::EnvVars given = {{"TRVS_WORDS", "two words = three"}, {"TRVS_TEXT", "ñ 日本"}};
  given.emplace("Path", "C:\\first");
  given.emplace("PATH", "C:\\second");
  // Set before the start and removed after it: a child that inherited this process's environment
  // would show the variable, and later tests must not find it.
  SetEnvironmentVariableW(L"TRVS_PARENT_ONLY", L"present");
  auto spec = child("env");
  spec.env = given;
  auto seen = split_nul(capture(spec).out);
  SetEnvironmentVariableW(L"TRVS_PARENT_ONLY", nullptr);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "TRVS_WORDS=two words = three"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "TRVS_TEXT=ñ 日本"), seen.end());
  const auto paths = std::count_if(seen.begin(), seen.end(), [](const std::string& entry) {
    // Comparing five characters, the "=" included, without regard to case counts Path and PATH but
    // not PATHEXT.
    return _strnicmp(entry.c_str(), "PATH=", 5) == 0;
  });
  EXPECT_EQ(paths, 1);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Path=C:\\first"), seen.end());
  // Nothing of this process's own.
  EXPECT_EQ(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& entry) { return entry.starts_with("TRVS_PARENT_ONLY"); }),
            seen.end());
}

TEST(WindowsProcess, WorkingFolderWithBlanksAndSigns) {
  TempDir dir;
  const fs::path folder = dir / "Tom & Jerry (x86) ñ";
  fs::create_directories(folder);
  auto spec = child("cwd");
  spec.cwd = folder;
  // The child's text is widened first because a path built from a plain std::string would be read
  // in the system's code page. equivalent() asks whether both name the same folder, so a different
  // spelling of the path does no harm.
  EXPECT_TRUE(fs::equivalent(fs::path(trvs::platform::win::widen(capture(spec).out)), folder));
}

TEST(WindowsProcess, OutputFilesAreEmptiedFirst) {
  TempDir dir;
  // The old content is much longer than the new. Writing over it without emptying would leave 9997
  // old bytes behind the three new ones, and appending would give 10003.
  write_bytes(dir / "game.log", std::string(10000, 'o'));
  auto spec = child("write", {"3", "5", "4"});
  spec.stdout_file = dir / "game.log";
  spec.stderr_file = dir / "errors.log";
  EXPECT_EQ(start_process(spec).wait(), 4);
  EXPECT_EQ(read_bytes(dir / "game.log"), pattern(3, 'a'));
  EXPECT_EQ(read_bytes(dir / "errors.log"), pattern(5, 'A'));
}

// Only the three standard handles reach the child: an inheritable pipe of this process does not
// stay open in it, so its reader sees the end as soon as this process lets go of its side.
TEST(WindowsProcess, OnlyTheStandardHandlesAreInherited) {
  // TRUE makes both pipe ends inheritable, so a start that lets every inheritable handle through
  // would pass them on.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  TempDir dir;
  auto spec = child("sleep");
  spec.stdout_file = dir / "out";
  Process p = start_process(spec);
  // This was the last write end unless the child holds a copy. The child sleeps on, so a copy
  // would keep the pipe open during the whole check.
  CloseHandle(w);
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    DWORD available = 0;
    // PeekNamedPipe does not wait for data as a read would. It fails with ERROR_BROKEN_PIPE once
    // no write end is left; 300 tries 10 ms apart allow about three seconds for that.
    ended = !PeekNamedPipe(r, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended) << "the child holds the pipe";
  // A child that had ended would have let go of the pipe too, so the result above counts only
  // while it still runs.
  EXPECT_EQ(p.poll(), std::nullopt) << "the child ended before the pipe was checked";
  p.kill();
  p.wait();
  CloseHandle(r);
}

TEST(WindowsRunCaptured, LargeOutputOnBothStreams) {
  struct Case {
    std::size_t out, err;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}, {4 << 20, 4 << 20}, {65537, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.out) + " + " + std::to_string(c.err));
    auto r = capture(child("write", {std::to_string(c.out), std::to_string(c.err), "5"}));
    EXPECT_EQ(r.code, 5);
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of text.
    EXPECT_TRUE(r.out == pattern(c.out, 'a'));
    EXPECT_TRUE(r.err == pattern(c.err, 'A'));
  }
}

TEST(WindowsRunCaptured, LimitEndsTheChild) {
  try {
    // The child would sleep for a minute, so only the limit can end this call early.
    run_captured(child("sleep"), 1500ms);
    ADD_FAILURE() << "no time-out";
  } catch (const TimeoutError& e) {
    EXPECT_NE(std::string(e.what()).find(self()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("1500 ms"), std::string::npos) << e.what();
  }
}

TEST(WindowsProcess, StartFailuresNameTheProgram) {
  TempDir dir;
  fs::create_directories(dir / "a folder");
  const std::string missing = (dir / "missing program.exe").string();
  auto with = [](std::vector<std::string> argv, fs::path cwd = {}) {
    ProcessSpec s;
    s.argv = std::move(argv);
    s.cwd = std::move(cwd);
    return s;
  };
  struct Case {
    std::string name;
    ProcessSpec spec;
    std::string mention;
  };
  // The text with a NUL is built with its length, 3; from the bare literal it would end after "a"
  // and the case would test nothing.
  std::vector<Case> cases = {
      {"missing", with({missing}), missing},
      {"no PATH search", with({"cmd.exe", "/c", "exit 0"}), "cannot start cmd.exe"},
      {"bad folder", with({self(), "--child", "exit", "0"}, dir / "no such folder"), "no such folder"},
      {"no program", with({}), "no program"},
      {"NUL in an argument", with({self(), std::string("a\0b", 3)}), "NUL"},
  };
  auto env_case = with({self(), "--child", "exit", "0"});
  // An entry is written as NAME=value, so this one would become "A=B=c" and be read back as A with
  // the value "B=c".
  env_case.env = trvs::platform::EnvVars{{"A=B", "c"}};
  cases.push_back({"bad variable name", env_case, "A=B"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool captured : {false, true}) {
      try {
        if (captured) run_captured(c.spec, 60s);
        else start_process(c.spec);
        ADD_FAILURE() << "started";
      } catch (const TimeoutError& e) {
        // A time-out means that the program did start, so it does not pass as a start failure.
        ADD_FAILURE() << "time-out: " << e.what();
      } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
      }
    }
  }
}

// The update's script lies in the port folder, whose path may hold blanks, "&" and "(".
TEST(WindowsStartScript, RunsACmdScriptByItsFullPath) {
  TempDir dir;
  const fs::path folder = dir / "Tom & Jerry (x86)" / "user update";
  const fs::path marker = dir / "marker (done) & more.txt";
  // %~nx0 is the script's own name with its extension, so the marker also shows that cmd took the
  // whole path as one word. No blank stands before ">", since echo would print it too.
  write_bytes(folder / "apply_update.cmd",
              "@echo off\r\necho started %~nx0> \"" + marker.string() + "\"\r\n");
  Process p = start_script(folder / "apply_update.cmd");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(read_bytes(marker), "started apply_update.cmd\r\n");
}

}  // namespace

// Stands outside the unnamed namespace because the name belongs to trvs::test. The path must be
// this very program, the one that understands "--child".
std::string trvs::test::self() { return trvs::path_text(trvs::platform::executable_path()); }
