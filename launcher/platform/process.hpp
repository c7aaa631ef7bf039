#pragma once
// Child processes: started from an argument vector (never through a shell), with a given
// environment, working folder and standard streams, and waited for.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/errors.hpp"

namespace trvs::platform {

// The process-creation flag that gives a console program no console window (Windows); 0 elsewhere.
inline constexpr unsigned NO_WINDOW = WINDOWS ? 0x08000000 : 0;

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0]: the program's path (UTF-8); no search on PATH
  // Windows: when not empty, the child's whole command line as it is, instead of one quoted from
  // argv (cmd.exe reads its own by other rules than the C runtime's). argv[0] still names the
  // program. Ignored elsewhere.
  std::string command_line;
  // The child's whole environment; nothing: this process's own.
  std::optional<EnvVars> env;
  std::filesystem::path cwd;  // empty: this process's working folder
  // Standard output and error into these files (created or emptied); nothing: inherited.
  // Standard input is always the null device.
  std::optional<std::filesystem::path> stdout_file;
  std::optional<std::filesystem::path> stderr_file;
  unsigned flags = 0;  // process-creation flags (NO_WINDOW on Windows); ignored elsewhere
  // A session of its own (POSIX): no controlling terminal, and no signal meant for this
  // process's group reaches it, so it can outlive this process. Ignored on Windows, where
  // `flags` says the same.
  bool new_session = false;
};

class Process {
 public:
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();  // does not wait and does not end the child

  long pid() const;
  // wait(), poll() and kill() may be called from several threads at once.
  // Waits for the end and gives the exit code (on Windows the 32-bit code as the int with the
  // same bits); a child ended by a signal gives 128 + signal (as a shell would). Further calls
  // give the same code.
  int wait();
  // The exit code when the child has ended, else nothing; never blocks.
  std::optional<int> poll();
  // Ends the child at once (SIGKILL; TerminateProcess with code 1 on Windows); nothing when it
  // has already ended. wait() then gives its code.
  void kill();

 private:
  std::unique_ptr<Impl> impl_;
};

// Ends and reaps a child when it goes out of scope, unless disarmed: whatever goes wrong while a
// caller drives the child, it does not outlive the call.
class Reaper {
 public:
  explicit Reaper(Process& process) : process_(process) {}
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    if (!armed_) return;
    try {
      process_.kill();
      process_.wait();
    } catch (...) {
    }
  }
  void disarm() { armed_ = false; }

 private:
  Process& process_;
  bool armed_ = true;
};

// Starts a child. Throws IoError with the system's message (naming the program) when it cannot
// be started; the files it opened are closed again.
Process start_process(const ProcessSpec& spec);

struct Captured {
  int code = 0;
  std::string out;
  std::string err;
};

struct TimeoutError : IoError {
  using IoError::IoError;
};

// Runs a child to its end with standard output and error captured (the stdout_file and
// stderr_file it names are ignored). After `limit` the child is ended and TimeoutError is thrown. Output
// still in the pipes when the child ends is kept; a descendant of the child that holds them open
// is not waited for.
Captured run_captured(const ProcessSpec& spec, std::chrono::milliseconds limit);

// Starts the system's shell on a script (cmd.exe on Windows, /bin/sh elsewhere) so that it
// outlives this process: in its own folder, with its output to the null device, in a process
// group (and out of a job) of its own. `script` is absolute. Throws IoError as start_process.
Process start_script(const std::filesystem::path& script);

// Shows a folder or opens a web address with the system's default program (the shell's default
// action on Windows, xdg-open elsewhere), without waiting for it and without a shell. Throws
// IoError when that program cannot be started. When it starts but then reports that nothing could
// open the target (xdg-open ends with an error when no file manager or browser is set up),
// `failed` is called, later and on another thread.
using OpenFailed = std::function<void()>;
void open_in_shell(const std::string& target, const OpenFailed& failed = {});

}  // namespace trvs::platform
