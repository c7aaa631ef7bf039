// Child processes: what the child gets (arguments, environment, folder, streams, descriptors),
// how its end is reported, captured runs with a limit, and the detached opener.
//
// The children are this test program itself, started again with "--child <job>": a job prints
// what the child sees, so each test compares it with what was asked for.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "children.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process.hpp"

// Runs real processes through start_process, run_captured and open_in_shell, and reads /proc to
// see what each side holds. One binary plays both roles: a static initialiser looks at the command
// line before main and, in a child, runs the job and leaves through _exit, so the test framework
// runs in the parent alone. Jobs answer through their output or exit code, which the tests compare
// with the ProcessSpec they built. Several tests change state of the whole process, such as PATH,
// the current folder or descriptor 1, and put it back. The opener tests talk to a fake xdg-open
// script through files.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---- the child side -------------------------------------------------------------------------

void put(int fd, const std::string& text) {
  // write() may take just part of a large block when the target is a pipe, so the loop goes on
  // from where it stopped. An error ends the job's output early, which the parent then sees as
  // short text.
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Lists the open descriptors as sorted, comma-separated numbers, such as "0,1,2"; "?" means /proc
// could not be read.
std::string open_fds() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return "?";
  for (dirent* e; (e = ::readdir(dir));) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    // Reading the folder needs a descriptor of its own, which would show up in the list, so it is
    // left out.
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  // readdir promises no order, and the tests compare the whole text.
  std::sort(fds.begin(), fds.end());
  std::string text;
  for (int fd : fds) text += (text.empty() ? "" : ",") + std::to_string(fd);
  return text;
}

// Needs at least three arguments: the program, "--child" and the job; child_ran checks that. The
// result becomes the exit code, and a job name that matches nothing ends with 0.
int child_main(const std::vector<std::string>& a) {
  const std::string& job = a[2];
  if (job == "args") {  // every argument after the job, each ended by NUL
    std::string out;
    for (std::size_t i = 3; i < a.size(); ++i) out += a[i] + '\0';
    put(1, out);
  } else if (job == "env") {
    std::string out;
    for (char** e = environ; *e; ++e) out += std::string(*e) + '\0';
    put(1, out);
  } else if (job == "cwd") {
    char buf[4096];
    put(1, ::getcwd(buf, sizeof buf) ? buf : "?");
  } else if (job == "fds") {
    put(1, open_fds());
  } else if (job == "stdin") {  // is standard input the null device, and is it empty?
    struct stat in {}, null {};
    // Any path to the null device will do: the device numbers are compared, not the file. In the
    // read below, 0 means end of input; an error would count as " data".
    bool same = ::fstat(0, &in) == 0 && ::stat("/dev/null", &null) == 0 &&
                S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev;
    char c;
    put(1, std::string(same ? "null" : "other") + (::read(0, &c, 1) == 0 ? " empty" : " data"));
  } else if (job == "signals") {
    // Passing no new action or mask makes both calls report the current settings without changing
    // them.
    struct sigaction pipe {};
    sigset_t mask;
    ::sigaction(SIGPIPE, nullptr, &pipe);
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    put(1, std::string(pipe.sa_handler == SIG_IGN ? "pipe ignored" : "pipe default") +
               (::sigismember(&mask, SIGUSR1) ? " usr1 blocked" : " usr1 open"));
  } else if (job == "write") {  // write OUT ERR [CODE]: interleaved blocks on both streams
    std::string out = trvs::test::pattern(std::stoul(a[3]), 'a'), err = trvs::test::pattern(std::stoul(a[4]), 'A');
    // Alternating 4096-byte blocks fill both pipes at the same pace. A parent that drained one
    // stream to its end before the other would leave the child stuck on the full pipe.
    for (std::size_t o = 0, e = 0; o < out.size() || e < err.size(); o += 4096, e += 4096) {
      if (o < out.size()) put(1, out.substr(o, 4096));
      if (e < err.size()) put(2, err.substr(e, 4096));
    }
    return a.size() > 5 ? std::stoi(a[5]) : 0;
  } else if (job == "exit") {
    return std::stoi(a[3]);
  } else if (job == "signal") {
    ::signal(std::stoi(a[3]), SIG_DFL);
    ::raise(std::stoi(a[3]));
    // Reached only if the signal did not end the process, so 99 can't be mistaken for the expected
    // 128 plus the signal number.
    return 99;
  } else if (job == "nap") {  // nap MS CODE
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(a[3])));
    return std::stoi(a[4]);
  } else if (job == "sleep") {  // sleep [PIDFILE]: until killed
    if (a.size() > 3) put(::open(a[3].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                          std::to_string(::getpid()));
    // pause() returns after a signal that was handled, hence the loop.
    for (;;) ::pause();
  }
  return 0;
}

// Runs before main when this program was started as a child.
[[maybe_unused]] const bool child_ran = [] {
  // A static initialiser gets no argc or argv, so the arguments come from /proc/self/cmdline,
  // where each one ends with a NUL. Splitting at the NULs keeps empty arguments, which the
  // argument test relies on.
  std::string raw;
  int fd = ::open("/proc/self/cmdline", O_RDONLY);
  char buf[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) raw.append(buf, n);
  if (fd >= 0) ::close(fd);
  std::vector<std::string> args;
  for (std::size_t at = 0; at < raw.size();) {
    auto end = raw.find('\0', at);
    args.push_back(raw.substr(at, end - at));
    at = end + 1;
  }
  // _exit skips static destructors and stdio flushing. Nothing is lost, since the jobs write
  // straight to descriptors. In an ordinary test run the condition fails and main follows as
  // usual.
  if (args.size() >= 3 && args[1] == "--child") ::_exit(child_main(args));
  return false;
}();

// ---- the test side --------------------------------------------------------------------------

using trvs::IoError;
using trvs::platform::Captured;
using trvs::platform::open_in_shell;
using trvs::platform::Process;
using trvs::platform::ProcessSpec;
using trvs::platform::run_captured;
using trvs::platform::start_process;
using trvs::platform::TimeoutError;
using trvs::test::capture;
using trvs::test::child;
using trvs::test::pattern;
using trvs::test::read_bytes;
using trvs::test::self;
using trvs::test::split_nul;
using trvs::test::TempDir;
using trvs::test::write_bytes;



// The descriptor that reads the folder is counted as well. It is there in every call, so two
// counts can be compared, but a single one is not the exact number of files held.
std::size_t fd_count() {
  std::size_t n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
  return n;
}

// Looks for up to 5 seconds (500 times 10 ms). A zombie keeps its /proc entry, so true means the
// process was reaped, not merely ended.
bool process_gone(long pid) {
  for (int i = 0; i < 500; ++i) {  // a reaper on another thread may need a moment
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A signal is reported as 128 plus its number, the way shells do: 15 gives 143, 9 gives 137. The
// second wait() and the poll() come after the child was reaped, so they must answer from a
// remembered code.
TEST(Process, ExitCodesAndSignals) {
  struct Case {
    std::string job, value;
    int code;
  } cases[] = {
      {"exit", "0", 0},      {"exit", "3", 3},       {"exit", "75", 75},     {"exit", "255", 255},
      {"signal", "15", 143}, {"signal", "9", 137},   {"signal", "2", 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job + " " + c.value);
    Process p = start_process(child(c.job, {c.value}));
    EXPECT_GT(p.pid(), 0);
    EXPECT_EQ(p.wait(), c.code);
    EXPECT_EQ(p.wait(), c.code);
    EXPECT_EQ(p.poll(), c.code);
    EXPECT_EQ(capture(child(c.job, {c.value})).code, c.code);
  }
}

TEST(Process, PollBeforeAndAfterTheEnd) {
  Process p = start_process(child("sleep"));
  EXPECT_EQ(p.poll(), std::nullopt);
  EXPECT_EQ(p.poll(), std::nullopt);
  p.kill();
  EXPECT_EQ(p.wait(), 128 + SIGKILL);
  EXPECT_EQ(p.poll(), 128 + SIGKILL);
  p.kill();  // ended and reaped: nothing to signal
  EXPECT_EQ(p.wait(), 128 + SIGKILL);

  // wait() on one thread while another polls: both see the same end, whoever reaps it.
  for (int round = 0; round < 20; ++round) {
    // The nap lasts 0 to 4 ms depending on the round, so the end falls at different moments
    // relative to the two callers.
    Process q = start_process(child("nap", {std::to_string(round % 5), "7"}));
    int waited = -1;
    std::thread waiter([&] { waited = q.wait(); });
    // The loop below stops when the optional holds a value, whatever the code is. `waited` belongs
    // to the other thread until the join, so it is read only after that.
    std::optional<int> polled;
    while (!(polled = q.poll())) std::this_thread::yield();
    waiter.join();
    EXPECT_EQ(waited, 7);
    EXPECT_EQ(polled, 7);
  }
}

// The text must come back byte for byte. The shell characters would be expanded if a shell stood
// between parent and child, and the "--child" among the arguments must stay plain data, since only
// the second argument selects the child role.
TEST(Process, ArgumentsArriveIntact) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {"two words", " lead", "trail ", "\ttab"},
      {"", "between empties", ""},
      {"double \"quoted\"", "'single'", "\\back\\slash\\", "\\\"", "\"\\"},
      {"UTF-8: ñandú ü 日本語 🎮"},
      {"$HOME", "*", "`id`", "$(id)", ";", "|", "&&", ">x", "~"},
      {"new\nline", "\r\n"},
      {"--run", "-x", "--child"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(split_nul(capture(child("args", args)).out),
              std::vector<std::string>(args.begin(), args.end()));
  }
}

TEST(Process, EnvironmentIsGivenWhole) {
  trvs::platform::EnvVars given = {
      {"TRVS_A", "1"}, {"TRVS_WORDS", "two words = three"}, {"TRVS_EMPTY", ""},
      {"TRVS_TEXT", "ñ 日本"}};
  ::setenv("TRVS_PARENT_ONLY", "present", 1);
  auto spec = child("env");
  spec.env = given;
  auto seen = split_nul(capture(spec).out);
  std::vector<std::string> expected;
  // Only `seen` is sorted, so the comparison relies on EnvVars being walked in name order.
  for (const auto& [k, v] : given) expected.push_back(k + "=" + v);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);  // nothing of this process's own, not even PATH

  // An empty set of variables differs from none given: here the child gets no environment at all,
  // while after the reset below it inherits.
  spec.env = trvs::platform::EnvVars{};
  EXPECT_EQ(capture(spec).out, "");

  spec.env.reset();  // nothing given: this process's own
  auto inherited = split_nul(capture(spec).out);
  EXPECT_NE(std::find(inherited.begin(), inherited.end(), "TRVS_PARENT_ONLY=present"),
            inherited.end());
  ::unsetenv("TRVS_PARENT_ONLY");
}

TEST(Process, WorkingFolder) {
  TempDir dir;
  fs::create_directories(dir / "a folder ñ");
  auto spec = child("cwd");
  spec.cwd = dir / "a folder ñ";
  // getcwd reports the path with symbolic links resolved, so the expected one is made canonical
  // too, in case the temporary folder lies behind a link.
  EXPECT_EQ(fs::path(capture(spec).out), fs::canonical(dir / "a folder ñ"));

  spec.cwd.clear();
  EXPECT_EQ(fs::path(capture(spec).out), fs::current_path());

  // A relative program is found from this process's folder, whatever the child's folder is.
  auto here = fs::current_path();
  // The current folder belongs to the whole process. EXPECT_NO_THROW keeps a failed start from
  // leaving the test before the folder is set back, and the result is checked only afterwards.
  fs::current_path(fs::path(self()).parent_path());
  spec = child("cwd");
  spec.argv[0] = fs::path(self()).filename().string();
  spec.cwd = dir.path();
  Captured c;
  EXPECT_NO_THROW(c = capture(spec));
  fs::current_path(here);
  EXPECT_EQ(fs::path(c.out), fs::canonical(dir.path()));
}

TEST(Process, OutputFilesAreEmptiedFirst) {
  TempDir dir;
  // The old content is far longer than what the child writes, so a file opened without truncation
  // would keep a tail of it and fail the comparison.
  write_bytes(dir / "game.log", std::string(10000, 'o'));
  write_bytes(dir / "errors.log", std::string(10000, 'e'));
  auto spec = child("write", {"3", "5", "4"});
  spec.stdout_file = dir / "game.log";
  spec.stderr_file = dir / "errors.log";
  EXPECT_EQ(start_process(spec).wait(), 4);
  // pattern(3, 'a') is "aho", as each step adds 7 letters modulo 26; pattern(5, 'A') is "AHOVC",
  // the fourth step wrapping 28 to 2.
  EXPECT_EQ(read_bytes(dir / "game.log"), pattern(3, 'a'));
  EXPECT_EQ(read_bytes(dir / "errors.log"), pattern(5, 'A'));

  // Missing files are created; only one stream redirected leaves the other alone.
  spec = child("write", {"2", "0"});
  spec.stdout_file = dir / "new.log";
  EXPECT_EQ(start_process(spec).wait(), 0);
  EXPECT_EQ(read_bytes(dir / "new.log"), pattern(2, 'a'));
}

TEST(Process, NothingRedirectedMeansInherited) {
  TempDir dir;
  // Text still buffered in stdout would otherwise be flushed into the file once descriptor 1
  // points there.
  std::fflush(stdout);
  int saved = ::dup(1);
  int file = ::open((dir / "inherited").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  ::close(file);
  // Descriptor 1 is the file just for this start. It is restored before the checks so that a
  // failure is printed to the real output.
  int code = start_process(child("write", {"6", "0"})).wait();
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_bytes(dir / "inherited"), pattern(6, 'a'));
}

TEST(Process, StandardInputIsTheNullDevice) {
  TempDir dir;
  auto spec = child("stdin");
  // Both ways of starting are checked, first the captured run and then a plain start with its
  // output in a file.
  EXPECT_EQ(capture(spec).out, "null empty");
  spec.stdout_file = dir / "out";
  start_process(spec).wait();
  EXPECT_EQ(read_bytes(dir / "out"), "null empty");
}

TEST(Process, ChildSeesOnlyTheStandardStreams) {
  TempDir dir;
  // Descriptors that other code opened without O_CLOEXEC must not reach the child either.
  int leaky = ::open("/dev/null", O_RDONLY);
  int leaky_pipe[2];
  ASSERT_GE(leaky, 0);
  ASSERT_EQ(::pipe(leaky_pipe), 0);

  auto spec = child("fds");
  spec.stdout_file = dir / "out";
  spec.stderr_file = dir / "err";
  // Counted after the leaky descriptors were opened, so they cancel out in the later comparisons.
  const auto before = fd_count();
  Process p = start_process(spec);
  EXPECT_EQ(fd_count(), before);  // the log files are the child's alone once it runs
  p.wait();
  EXPECT_EQ(read_bytes(dir / "out"), "0,1,2");
  EXPECT_EQ(capture(child("fds")).out, "0,1,2");
  EXPECT_EQ(fd_count(), before);

  ::close(leaky);
  ::close(leaky_pipe[0]);
  ::close(leaky_pipe[1]);
}

TEST(Process, SignalDefaultsAreRestored) {
  // The embedded interpreter ignores SIGPIPE; a blocked signal in the starting thread is common.
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // Ignored signals and the blocked mask survive exec, so the child would inherit both unless the
  // start resets them. The parent's own settings come back before the check.
  auto out = capture(child("signals")).out;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGPIPE, old_pipe);
  EXPECT_EQ(out, "pipe default usr1 open");
}

TEST(Process, StartFailuresNameTheProgram) {
  TempDir dir;
  write_bytes(dir / "not-executable", "#!/bin/sh\nexit 0\n");
  // The script itself exists and may be executed; it is the kernel's search for the interpreter
  // that fails. The case therefore asks only that the message names the script.
  write_bytes(dir / "no-interpreter", "#!/nonexistent/interpreter\nexit 0\n");
  fs::permissions(dir / "no-interpreter", fs::perms::owner_all);
  write_bytes(dir / "a file", "x");
  fs::create_directories(dir / "a folder");
  const std::string missing = (dir / "missing program").string();

  struct Case {
    std::string name;
    ProcessSpec spec;
    std::vector<std::string> mentions;
  };
  // Builds a spec from arguments and an optional folder; an empty folder leaves the child in this
  // process's own.
  auto with = [](std::vector<std::string> argv, fs::path cwd = {}) {
    ProcessSpec s;
    s.argv = std::move(argv);
    s.cwd = std::move(cwd);
    return s;
  };
  std::vector<Case> cases = {
      {"missing", with({missing}), {missing, "No such file or directory"}},
      {"not executable", with({(dir / "not-executable").string()}),
       {"not-executable", "Permission denied"}},
      {"a folder", with({(dir / "a folder").string()}), {"a folder", "Permission denied"}},
      {"no interpreter", with({(dir / "no-interpreter").string()}), {"no-interpreter"}},
      {"no PATH search", with({"sh", "-c", "exit 0"}), {"cannot start sh"}},
      {"bad folder", with({self(), "--child", "exit"}, dir / "no such folder"),
       {self(), "no such folder", "No such file or directory"}},
      {"folder is a file", with({self(), "--child", "exit"}, dir / "a file"),
       {"a file", "Not a directory"}},
      {"no program", with({}), {"no program"}},
      {"NUL in an argument", with({self(), std::string("a\0b", 3)}), {"NUL"}},
  };
  auto env_case = with({self(), "--child", "exit", "0"});
  // In an environment block this entry would read "A=B=c", which means a variable A with the value
  // "B=c", so the name has to be refused.
  env_case.env = trvs::platform::EnvVars{{"A=B", "c"}};
  cases.push_back({"bad variable name", env_case, {"A=B"}});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives every case a log file to open, so that a failed start has something to close again.
    c.spec.stdout_file = dir / "out";
    const auto before = fd_count();
    for (int captured = 0; captured < 2; ++captured) {
      try {
        // The first round uses start_process and the second run_captured; both must report the
        // same failures. TimeoutError derives from IoError, so its handler has to come first, or a
        // time-out would pass as a start failure.
        if (captured) run_captured(c.spec, 60s);
        else start_process(c.spec);
        ADD_FAILURE() << "started";
      } catch (const TimeoutError& e) {
        ADD_FAILURE() << "time-out: " << e.what();
      } catch (const IoError& e) {
        for (const auto& m : c.mentions) EXPECT_NE(std::string(e.what()).find(m), std::string::npos)
            << e.what() << " lacks " << m;
      }
      EXPECT_EQ(fd_count(), before);  // whatever was opened for the child is closed again
    }
  }
}

TEST(RunCaptured, LargeOutputOnBothStreams) {
  struct Case {
    // The sizes cover empty streams, megabytes on both, and very uneven pairs. 65537 is one byte
    // more than the usual 64 KiB capacity of a Linux pipe.
    std::size_t out, err;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}, {4 << 20, 4 << 20}, {3 << 20, 17}, {65537, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.out) + " + " + std::to_string(c.err));
    auto r = capture(child("write", {std::to_string(c.out), std::to_string(c.err), "5"}));
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out.size(), c.out);
    EXPECT_EQ(r.err.size(), c.err);
    // A plain truth check keeps megabytes of text out of the failure message that EXPECT_EQ would
    // print.
    EXPECT_TRUE(r.out == pattern(c.out, 'a'));
    EXPECT_TRUE(r.err == pattern(c.err, 'A'));
  }
}

TEST(RunCaptured, LimitEndsTheChild) {
  TempDir dir;
  // The child writes its pid before it sleeps, so the file must be there within the 1500 ms limit
  // for the check below to work.
  auto spec = child("sleep", {(dir / "pid").string()});
  try {
    run_captured(spec, 1500ms);
    ADD_FAILURE() << "no time-out";
  } catch (const TimeoutError& e) {
    EXPECT_NE(std::string(e.what()).find(self()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("1500 ms"), std::string::npos) << e.what();
  }
  // Killed and reaped before the call returned: no process and no zombie left.
  auto pid = std::stol(read_bytes(dir / "pid"));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  static_assert(std::is_base_of_v<IoError, TimeoutError>);
}

TEST(RunCaptured, ChildThatEndsWhileADescendantHoldsThePipes) {
  // The child leaves a background sleeper holding its output; the call returns with what the
  // child wrote instead of running into the limit.
  ProcessSpec spec;
  // The sleeper inherits the output pipe and keeps it open for 30 seconds. A call that waited for
  // end of file would hit the 20-second limit and throw. The first line printed is the sleeper's
  // pid, used to kill it at the end.
  spec.argv = {"/bin/sh", "-c", "sleep 30 & echo $!; printf done; exit 2"};
  auto r = run_captured(spec, 20s);
  EXPECT_EQ(r.code, 2);
  auto newline = r.out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(r.out.substr(newline + 1), "done");
  ::kill(std::stoi(r.out.substr(0, newline)), SIGKILL);
}

// Puts a fake xdg-open first on PATH for one test.
class OpenInShell : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", (bin_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // The fake records its arguments and its pid, then blocks until the test releases it (or
  // gives up after 20 s and says so).
  void install_fake() {
    // Each result is written under a temporary name and then renamed, so a file that appears is
    // already complete. The pid is written before "args" gets its final name, so whoever sees
    // "args" can read the pid too.
    auto d = record_.path().string();
    write_bytes(bin_ / "xdg-open",
                "#!/bin/sh\n"
                "printf '%s\\0' \"$@\" > '" + d + "/args.tmp'\n"
                "echo $$ > '" + d + "/pid'\n"
                "mv '" + d + "/args.tmp' '" + d + "/args'\n"
                "i=0\n"
                "while [ ! -e '" + d + "/release' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
                "if [ -e '" + d + "/release' ]; then echo released; else echo blocked; fi > '" +
                    d + "/end.tmp'\n"
                "mv '" + d + "/end.tmp' '" + d + "/end'\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
  }

  bool appears(const fs::path& file) {
    // Waits up to 30 seconds, longer than the 20 seconds after which the fake gives up, so a fake
    // that was never released is still seen to end as "blocked".
    for (int i = 0; i < 3000 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(file);
  }

  TempDir bin_, record_;
  std::string old_path_;
};

TEST_F(OpenInShell, StartsTheOpenerWithoutWaiting) {
  install_fake();
  const std::vector<std::string> targets = {"/home/player/Tarvos Rift/user/logs/ñ 'quoted'",
                                            "https://example.org/a?b=c&d=$e", "-rf"};
  // A target that begins with a dash would be read as an option by the opener, so it is expected
  // with "./" in front.
  const std::vector<std::string> expected = {targets[0], targets[1], "./-rf"};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    // Files from the round before would mislead this one: an old "release" would let the fake
    // through at once, and an old "args" would be taken for the new one.
    for (auto name : {"args", "pid", "release", "end"}) fs::remove(record_ / name);
    // If this call waited for the opener, the release below would come too late: the fake would
    // give up and write "blocked", and the check on "end" would fail.
    open_in_shell(targets[i]);  // returns while the opener still waits for the release
    ASSERT_TRUE(appears(record_ / "args"));
    EXPECT_EQ(split_nul(read_bytes(record_ / "args")), std::vector<std::string>{expected[i]});
    write_bytes(record_ / "release", "");
    ASSERT_TRUE(appears(record_ / "end"));
    EXPECT_EQ(read_bytes(record_ / "end"), "released\n");
    EXPECT_TRUE(process_gone(std::stol(read_bytes(record_ / "pid"))));  // reaped, no zombie
  }
}

// xdg-open ends with 3 when no program for the target is set up, 4 when the program failed: the
// caller hears of it; a success says nothing.
TEST_F(OpenInShell, AnOpenerThatEndsWithAnErrorIsReported) {
  for (const int code : {3, 4, 0}) {
    SCOPED_TRACE(code);
    fs::remove(record_ / "end");
    write_bytes(bin_ / "xdg-open", "#!/bin/sh\necho ended > '" + (record_ / "end").string() + "'\nexit " +
                                       std::to_string(code) + "\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    // Atomic because the callback may run on another thread while this one polls the count.
    std::atomic<int> failures = 0;
    open_in_shell("/home/player/Tarvos Rift/user/logs", [&failures] { ++failures; });
    ASSERT_TRUE(appears(record_ / "end"));
    if (code != 0) {
      // The script writes "end" before it exits, so the report can come a little later than the
      // file; up to 5 seconds are allowed.
      for (int i = 0; i < 500 && failures == 0; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(failures, 1);
    } else {
      // Silence gives nothing to wait for, so a short fixed pause leaves time for a wrong report
      // to arrive.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(failures, 0);
    }
  }
}

TEST_F(OpenInShell, FailsWhenTheOpenerCannotStart) {
  ::setenv("PATH", bin_.path().c_str(), 1);  // an empty folder only
  // The message must name xdg-open for the real target; for the empty one any IoError will do.
  for (const std::string& target : {std::string("/tmp"), std::string()}) {
    try {
      open_in_shell(target);
      ADD_FAILURE() << "started";
    } catch (const IoError& e) {
      if (!target.empty()) {
        EXPECT_NE(std::string(e.what()).find("xdg-open"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace

// The kernel's link gives the absolute path of the running program, whatever the current folder or
// the name it was started by. Tests that change folder or take its parent path depend on that.
std::string trvs::test::self() { return fs::read_symlink("/proc/self/exe").string(); }
