// Child processes on Linux: posix_spawn from an argument vector, never through a shell.
//
// glibc (2.24 and later) reports a failed exec as posix_spawn's own result instead of a child
// that ends with 127, so "cannot start" is always an error here and never an exit code. The
// file actions close every descriptor above the standard streams in the child, so nothing that
// another library opened without O_CLOEXEC reaches the game.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/process.hpp"
#include "support/files.hpp"

#if !defined(__GLIBC__) || !__GLIBC_PREREQ(2, 34)
#error "process_posix.cpp needs glibc 2.34 or later (posix_spawn_file_actions_addclosefrom_np)"
#endif

extern char** environ;

namespace trvs::platform {

namespace {

std::string system_message(int err) { return std::error_code(err, std::generic_category()).message(); }

// One owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Moves a fresh descriptor above the standard streams. When this process runs with one of them
// closed, a new file may land on 0, 1 or 2, and the child's dup2 of one stream would then
// overwrite another before it was moved.
Fd lifted(int fd, const std::string& what) {
  if (fd < 0) throw IoError(what + ": " + system_message(errno));
  if (fd >= 3) return Fd(fd);
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  if (high < 0) throw IoError(what + ": " + system_message(err));
  return Fd(high);
}

Fd open_null() {
  return lifted(::open("/dev/null", O_RDONLY | O_CLOEXEC), "cannot open /dev/null");
}

Fd create_output(const std::filesystem::path& path) {
  return lifted(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666),
                "cannot create " + path_text(path));
}

struct Pipe {
  Fd read, write;
};

Pipe make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw IoError("cannot make a pipe: " + system_message(errno));
  Pipe p;
  try {
    p.read = lifted(ends[0], "cannot make a pipe");
  } catch (...) {
    ::close(ends[1]);
    throw;
  }
  p.write = lifted(ends[1], "cannot make a pipe");
  return p;
}

int decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// What the child is made of, checked and in the form exec wants, built before anything is opened.
struct Command {
  std::string name;     // the program as the caller gave it, for messages
  std::string program;  // the path handed to exec
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value"; unused when inherit_env
  bool inherit_env = true;

  std::vector<char*> arg_pointers() {
    std::vector<char*> p;
    for (auto& a : args) p.push_back(a.data());
    p.push_back(nullptr);
    return p;
  }
  std::vector<char*> env_pointers() {
    if (inherit_env) return {};
    std::vector<char*> p;
    for (auto& e : env) p.push_back(e.data());
    p.push_back(nullptr);
    return p;
  }
};

Command command_of(const ProcessSpec& spec) {
  if (spec.argv.empty() || spec.argv[0].empty())
    throw IoError("cannot start a process: no program given");
  Command c;
  c.name = spec.argv[0];
  auto fail = [&](const std::string& why) { throw IoError("cannot start " + c.name + ": " + why); };
  for (const auto& a : spec.argv)
    if (holds_nul(a)) fail("an argument holds a NUL character");
  // No search on PATH, and a relative path means the same as on Windows: relative to this
  // process's working folder, not the child's.
  std::error_code ec;
  auto program = std::filesystem::absolute(text_path(spec.argv[0]), ec);
  if (ec) fail(ec.message());
  c.program = program.string();
  c.args = spec.argv;
  if (spec.env) {
    c.inherit_env = false;
    for (const auto& [name, value] : *spec.env) {
      if (name.empty() || name.find('=') != std::string::npos || holds_nul(name))
        fail("bad environment variable name \"" + name + "\"");
      if (holds_nul(value)) fail("the value of " + name + " holds a NUL character");
      c.env.push_back(name + "=" + value);
    }
  }
  return c;
}

// Standard streams and start options of one spawn; -1: the stream is inherited.
struct Launch {
  int in = -1, out = -1, err = -1;
  int cwd = -1;
  bool search_path = false;  // only for the shell's opener, which lives somewhere on PATH
  bool new_session = false;
};

pid_t spawn(Command& c, const Launch& l) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions))
    throw IoError("cannot start " + c.name + ": " + system_message(rc));
  if (int rc = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    throw IoError("cannot start " + c.name + ": " + system_message(rc));
  }
  int rc = 0;
  auto step = [&](int r) {
    if (rc == 0) rc = r;
  };
  if (l.cwd >= 0) step(posix_spawn_file_actions_addfchdir_np(&actions, l.cwd));
  if (l.in >= 0) step(posix_spawn_file_actions_adddup2(&actions, l.in, 0));
  if (l.out >= 0) step(posix_spawn_file_actions_adddup2(&actions, l.out, 1));
  if (l.err >= 0) step(posix_spawn_file_actions_adddup2(&actions, l.err, 2));
  step(posix_spawn_file_actions_addclosefrom_np(&actions, 3));

  // The embedded interpreter ignores SIGPIPE and SIGXFSZ, and an ignored signal stays ignored
  // across exec: give the child the defaults a program expects, and no blocked signals.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (l.new_session) flags |= POSIX_SPAWN_SETSID;
  step(posix_spawnattr_setsigdefault(&attr, &defaults));
  step(posix_spawnattr_setsigmask(&attr, &none));
  step(posix_spawnattr_setflags(&attr, flags));

  pid_t pid = -1;
  if (rc == 0) {
    auto args = c.arg_pointers();
    auto env = c.env_pointers();
    char** envp = c.inherit_env ? environ : env.data();
    rc = l.search_path ? posix_spawnp(&pid, c.program.c_str(), &actions, &attr, args.data(), envp)
                       : posix_spawn(&pid, c.program.c_str(), &actions, &attr, args.data(), envp);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw IoError("cannot start " + c.name + ": " + system_message(rc));
  return pid;
}

Fd open_cwd(const Command& c, const std::filesystem::path& cwd) {
  if (cwd.empty()) return {};
  // O_PATH: entering a folder needs search permission only, not read permission.
  int fd = ::open(cwd.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw IoError("cannot start " + c.name + ": working folder " + path_text(cwd) + ": " +
                  system_message(err));
  }
  return Fd(fd);
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

struct Process::Impl {
  pid_t pid = -1;
  // Reaping and the cached code go together under this lock, so that no thread waits for, or
  // signals, a process id that has already been reaped and may belong to someone else by now.
  std::mutex mutex;
  std::optional<int> code;

  std::optional<int> reap_locked(int options) {
    if (code) return code;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, options)) < 0 && errno == EINTR) {
    }
    if (r < 0)
      throw IoError("cannot wait for process " + std::to_string(pid) + ": " +
                    system_message(errno));
    if (r == 0) return std::nullopt;
    code = decode(status);
    return code;
  }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

long Process::pid() const { return impl_->pid; }

int Process::wait() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->code) return *impl_->code;
  }
  // Wait for the end without reaping, so that a poll() on another thread meanwhile stays safe;
  // the reaping itself happens under the lock.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ECHILD) break;  // reaped by poll() meanwhile: the code is there
    throw IoError("cannot wait for process " + std::to_string(impl_->pid) + ": " +
                  system_message(errno));
  }
  std::lock_guard lock(impl_->mutex);
  return *impl_->reap_locked(0);
}

std::optional<int> Process::poll() {
  std::lock_guard lock(impl_->mutex);
  return impl_->reap_locked(WNOHANG);
}

void Process::kill() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->code) ::kill(impl_->pid, SIGKILL);
}

Process start_process(const ProcessSpec& spec) {
  Command c = command_of(spec);
  Fd cwd = open_cwd(c, spec.cwd);
  Fd in = open_null();
  Fd out, err;
  if (spec.stdout_file) out = create_output(*spec.stdout_file);
  if (spec.stderr_file) err = create_output(*spec.stderr_file);
  Launch l;
  l.in = in.get();
  l.out = out.get();
  l.err = err.get();
  l.cwd = cwd.get();
  l.new_session = spec.new_session;
  auto impl = std::make_unique<Process::Impl>();
  impl->pid = spawn(c, l);
  return Process(std::move(impl));  // the Fds close this process's copies on the way out
}

Captured run_captured(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  Command c = command_of(spec);
  Fd cwd = open_cwd(c, spec.cwd);
  Fd in = open_null();
  Pipe out_pipe = make_pipe(), err_pipe = make_pipe();
  Launch l;
  l.in = in.get();
  l.out = out_pipe.write.get();
  l.err = err_pipe.write.get();
  l.cwd = cwd.get();
  auto impl = std::make_unique<Process::Impl>();
  impl->pid = spawn(c, l);
  Process process(std::move(impl));
  const auto deadline = clock::now() + limit;
  in.reset();
  cwd.reset();
  // Only the child may hold the writing ends, or the end of its output would never be seen.
  out_pipe.write.reset();
  err_pipe.write.reset();

  Reaper reaper(process);

  Captured result;
  Fd* fds[2] = {&out_pipe.read, &err_pipe.read};
  std::string* sinks[2] = {&result.out, &result.err};
  for (Fd* fd : fds) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  auto timed_out = [&] {
    return TimeoutError(c.name + " did not finish within " + duration_text(limit));
  };

  // Read both pipes as they fill, so that a child blocked on a full one never waits for us
  // while we wait for the other. Once the child has ended, what is still in the pipes is read
  // and the rest ignored: a descendant that kept a pipe open must not hold the call up.
  bool ended = false;
  char buffer[65536];
  while (fds[0]->get() >= 0 || fds[1]->get() >= 0) {
    pollfd polls[2];
    int n = 0, which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i]->get() < 0) continue;
      polls[n] = {fds[i]->get(), POLLIN, 0};
      which[n++] = i;
    }
    int wait_ms = 0;
    if (!ended) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0) throw timed_out();
      // Wake up now and then to notice a child that ended while a descendant holds a pipe.
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 100));
    }
    int ready = ::poll(polls, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw IoError("cannot read the output of " + c.name + ": " + system_message(errno));
    }
    if (ready == 0 && ended) break;
    for (int k = 0; k < n; ++k) {
      if (polls[k].revents == 0) continue;
      int i = which[k];
      ssize_t got = ::read(fds[i]->get(), buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        fds[i]->reset();
      } else if (errno != EAGAIN && errno != EINTR) {
        throw IoError("cannot read the output of " + c.name + ": " + system_message(errno));
      }
    }
    if (!ended) ended = process.poll().has_value();
  }

  // Both pipes are closed; the child may still be finishing.
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, decltype(pause)(20))) {
    if (auto code = process.poll()) {
      result.code = *code;
      break;
    }
    if (clock::now() >= deadline) throw timed_out();
    std::this_thread::sleep_for(pause);
  }
  reaper.disarm();
  return result;
}

Process start_script(const std::filesystem::path& path) {
  ProcessSpec spec;
  spec.cwd = path.parent_path();
  spec.argv = {"/bin/sh", path_text(path)};
  spec.stdout_file = spec.stderr_file = std::filesystem::path("/dev/null");
  spec.new_session = true;
  return start_process(spec);
}

void open_in_shell(const std::string& target, const OpenFailed& failed) {
  if (target.empty()) throw IoError("cannot open an empty address");
  if (holds_nul(target)) throw IoError("cannot open " + target + ": it holds a NUL character");
  Command c;
  c.name = "xdg-open";
  c.program = "xdg-open";
  // xdg-open knows no "--": a relative path that begins with "-" would be read as an option.
  c.args = {"xdg-open", target.front() == '-' ? "./" + target : target};
  Fd in = open_null();
  Launch l;
  l.in = in.get();
  l.search_path = true;
  l.new_session = true;  // the file browser must not get the launcher's terminal signals
  pid_t pid = spawn(c, l);
  // xdg-open may run as long as the program it opens; reap it on the side so neither the caller
  // waits nor a zombie stays behind.
  try {
    std::thread([pid, failed] {
      int status = 0;
      pid_t reaped;
      while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      const bool opened = reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!opened && failed) failed();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the opener still runs; its entry stays until the launcher ends.
  }
}

}  // namespace trvs::platform
