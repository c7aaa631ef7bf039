// Child processes on Windows: CreateProcessW with a command line quoted so that the child's
// CommandLineToArgvW (or C runtime) gives back exactly our argument vector, and with exactly the
// three standard handles inherited.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"
#include "support/files.hpp"

namespace trvs::platform {

namespace {

using win::error_text;
using win::widen;

// One owned kernel handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

[[noreturn]] void fail_start(const std::string& name, const std::string& why) {
  throw IoError("cannot start " + name + ": " + why);
}

// "NAME=value\0...\0\0", sorted by name without regard to case or locale, as CreateProcessW
// wants it. Windows names ignore case: the map holds one entry per name already; of two names
// that the system still counts as one (letters beyond ASCII), the first in the map's order is
// kept, so the child never sees both.
std::wstring environment_block(const std::string& name, const EnvVars& env) {
  std::vector<std::pair<std::wstring, std::wstring>> vars;
  for (const auto& [key, value] : env) {
    // A leading "=" belongs to the per-drive folder variables ("=C:").
    if (key.empty() || key.find('=', 1) != std::string::npos || key.find('\0') != std::string::npos)
      fail_start(name, "bad environment variable name \"" + key + "\"");
    if (value.find('\0') != std::string::npos)
      fail_start(name, "the value of " + key + " holds a NUL character");
    vars.emplace_back(widen(key), widen(value));
  }
  auto compare = [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE);
  };
  std::stable_sort(vars.begin(), vars.end(), [&](const auto& a, const auto& b) {
    return compare(a.first, b.first) == CSTR_LESS_THAN;
  });
  vars.erase(std::unique(vars.begin(), vars.end(),
                         [&](const auto& a, const auto& b) {
                           return compare(a.first, b.first) == CSTR_EQUAL;
                         }),
             vars.end());
  std::wstring block;
  for (const auto& [key, value] : vars) {
    block += key;
    block += L'=';
    block += value;
    block += L'\0';
  }
  if (vars.empty()) block += L'\0';  // an empty block still needs its two terminators
  block += L'\0';
  return block;
}

SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return sa;
}

Handle open_null() {
  auto sa = inheritable();
  Handle h(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       OPEN_EXISTING, 0, nullptr));
  if (!h.get()) throw IoError("cannot open the NUL device: " + error_text(GetLastError()));
  return h;
}

// Shared for reading, writing and deleting, so players can read the logs while the game runs.
Handle create_output(const std::filesystem::path& path) {
  auto sa = inheritable();
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.get())
    throw IoError("cannot create " + path_text(path) + ": " + error_text(GetLastError()));
  return h;
}

// An inheritable copy of one of this process's own standard handles; none when it has none
// (a windowed program started from the desktop).
Handle inherited_std(DWORD which) {
  HANDLE own = GetStdHandle(which);
  if (!own || own == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return {};
  return Handle(copy);
}

struct Pipe {
  Handle read, write;
};

// The writing end is inherited by the child; the reading end stays ours.
Pipe make_pipe() {
  auto sa = inheritable();
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0))
    throw IoError("cannot make a pipe: " + error_text(GetLastError()));
  Pipe p{Handle(r), Handle(w)};
  if (!SetHandleInformation(p.read.get(), HANDLE_FLAG_INHERIT, 0))
    throw IoError("cannot make a pipe: " + error_text(GetLastError()));
  return p;
}

// Starts the child with these three standard handles (nullptr: none) and no other handle of
// ours. The handles must be inheritable; the handle list keeps every other inheritable handle of
// this process (another thread's pipes, say) out of the child.
Handle spawn(const ProcessSpec& spec, HANDLE in, HANDLE out, HANDLE err, DWORD& pid) {
  if (spec.argv.empty() || spec.argv[0].empty())
    throw IoError("cannot start a process: no program given");
  const std::string& name = spec.argv[0];
  for (const auto& a : spec.argv)
    if (a.find('\0') != std::string::npos) fail_start(name, "an argument holds a NUL character");
  if (name.find('"') != std::string::npos) fail_start(name, "a program path cannot hold a quote");

  // lpApplicationName: no search on PATH and no guessing where the program name ends.
  std::error_code ec;
  auto program = std::filesystem::absolute(text_path(name), ec);
  if (ec) fail_start(name, ec.message());
  std::wstring cwd;
  if (!spec.cwd.empty()) {
    auto folder = std::filesystem::absolute(spec.cwd, ec);
    if (ec) fail_start(name, "working folder " + path_text(spec.cwd) + ": " + ec.message());
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      fail_start(name, "working folder " + path_text(spec.cwd) + ": " +
                           error_text(GetLastError()));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
      fail_start(name, "working folder " + path_text(spec.cwd) + ": " +
                           error_text(ERROR_DIRECTORY));
    cwd = folder.wstring();
  }
  std::wstring line = widen(spec.command_line.empty() ? windows_command_line(spec.argv) : spec.command_line);
  std::wstring env;
  if (spec.env) env = environment_block(name, *spec.env);

  std::vector<HANDLE> handles;
  for (HANDLE h : {in, out, err})
    if (h && std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
    fail_start(name, error_text(GetLastError()));
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{list};
  if (!handles.empty() &&
      !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr))
    fail_start(name, error_text(GetLastError()));

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = list;

  PROCESS_INFORMATION pi{};
  DWORD flags = static_cast<DWORD>(spec.flags) | CREATE_UNICODE_ENVIRONMENT |
                EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, !handles.empty(), flags,
                      spec.env ? env.data() : nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                      &si.StartupInfo, &pi))
    fail_start(name, error_text(GetLastError()));
  CloseHandle(pi.hThread);
  pid = pi.dwProcessId;
  return Handle(pi.hProcess);
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// Reads one pipe to its end on a thread of its own. The state is shared with the thread, so the
// caller may stop waiting for a pipe that a descendant of the child keeps open and leave the
// thread to finish whenever that pipe closes.
struct Reader {
  Handle pipe;
  std::mutex mutex;
  std::condition_variable changed;
  std::string data;
  bool done = false;

  static std::shared_ptr<Reader> start(Handle pipe) {
    auto r = std::make_shared<Reader>();
    r->pipe = std::move(pipe);
    std::thread([r] {
      char buffer[65536];
      DWORD got = 0;
      bool ok = true;
      while (ok && ReadFile(r->pipe.get(), buffer, sizeof buffer, &got, nullptr)) {
        std::lock_guard lock(r->mutex);
        try {
          r->data.append(buffer, got);
        } catch (...) {
          ok = false;
        }
      }
      std::lock_guard lock(r->mutex);
      r->done = true;
      r->changed.notify_all();
    }).detach();
    return r;
  }

  bool wait_until(std::chrono::steady_clock::time_point when) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, when, [&] { return done; });
  }

  // Ends a read that is still blocked and gives what came so far.
  std::string take() {
    CancelIoEx(pipe.get(), nullptr);
    std::lock_guard lock(mutex);
    return data;
  }
};

}  // namespace

struct Process::Impl {
  Handle handle;
  DWORD pid = 0;
  std::mutex mutex;
  std::optional<int> code;

  // Exit codes are 32 bits (exception codes such as 0xC0000005 included): kept as the int with
  // the same bits.
  std::optional<int> collect(DWORD timeout) {
    DWORD r = WaitForSingleObject(handle.get(), timeout);
    if (r == WAIT_TIMEOUT) return std::nullopt;
    if (r != WAIT_OBJECT_0)
      throw IoError("cannot wait for process " + std::to_string(pid) + ": " +
                    error_text(GetLastError()));
    std::lock_guard lock(mutex);
    if (!code) {
      DWORD exit_code = 0;
      if (!GetExitCodeProcess(handle.get(), &exit_code))
        throw IoError("cannot read the exit code of process " + std::to_string(pid) + ": " +
                      error_text(GetLastError()));
      code = static_cast<int>(exit_code);
    }
    return code;
  }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

long Process::pid() const { return static_cast<long>(impl_->pid); }

// The process handle keeps the process object alive, so waiting on several threads at once
// and ending it late are both safe.
int Process::wait() { return *impl_->collect(INFINITE); }

std::optional<int> Process::poll() { return impl_->collect(0); }

void Process::kill() {
  if (!impl_->collect(0)) TerminateProcess(impl_->handle.get(), 1);
}

Process start_process(const ProcessSpec& spec) {
  Handle in = open_null();
  Handle out = spec.stdout_file ? create_output(*spec.stdout_file) : inherited_std(STD_OUTPUT_HANDLE);
  Handle err = spec.stderr_file ? create_output(*spec.stderr_file) : inherited_std(STD_ERROR_HANDLE);
  auto impl = std::make_unique<Process::Impl>();
  impl->handle = spawn(spec, in.get(), out.get(), err.get(), impl->pid);
  return Process(std::move(impl));  // the Handles close this process's copies on the way out
}

Captured run_captured(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const std::string name = spec.argv.empty() ? std::string() : spec.argv[0];
  Handle in = open_null();
  Pipe out = make_pipe(), err = make_pipe();
  auto impl = std::make_unique<Process::Impl>();
  impl->handle = spawn(spec, in.get(), out.write.get(), err.write.get(), impl->pid);
  const HANDLE child = impl->handle.get();  // owned by `process` below, alive for the call
  Process process(std::move(impl));
  const auto deadline = clock::now() + limit;
  // Only the child may hold the writing ends, or the end of its output would never be seen.
  in.reset();
  out.write.reset();
  err.write.reset();

  Reaper reaper(process);

  auto out_reader = Reader::start(std::move(out.read));
  auto err_reader = Reader::start(std::move(err.read));
  auto timed_out = [&] {
    process.kill();
    process.wait();
    reaper.disarm();
    out_reader->take();
    err_reader->take();
    return TimeoutError(name + " did not finish within " + duration_text(limit));
  };

  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  DWORD wait_ms = left.count() <= 0 ? 0
                                    : static_cast<DWORD>((std::min<long long>)(
                                          left.count(), static_cast<long long>(INFINITE - 1)));
  DWORD ended = WaitForSingleObject(child, wait_ms);
  if (ended == WAIT_TIMEOUT) throw timed_out();
  if (ended != WAIT_OBJECT_0)
    throw IoError("cannot wait for " + name + ": " + error_text(GetLastError()));
  Captured result;
  result.code = process.wait();
  reaper.disarm();
  // The child has ended: what is still in the pipes arrives at once. A pipe that a descendant of
  // the child keeps open is not waited for.
  const auto grace = clock::now() + std::chrono::milliseconds(500);
  out_reader->wait_until(grace);
  err_reader->wait_until(grace);
  result.out = out_reader->take();
  result.err = err_reader->take();
  return result;
}

Process start_script(const std::filesystem::path& path) {
  ProcessSpec spec;
  constexpr unsigned NEW_PROCESS_GROUP = 0x00000200, BREAKAWAY_FROM_JOB = 0x01000000;
  auto root = get_env("SystemRoot");
  const std::string system32 = (root && !root->empty() ? *root : std::string("C:\\Windows")) + "\\System32";
  // By its full path, from the system's folder: cmd.exe refuses a network folder
  // (\\server\share\...) as its working folder and would not find a script named from there.
  spec.cwd = text_path(system32);
  spec.argv = {system32 + "\\cmd.exe"};
  spec.command_line = cmd_script_command_line(spec.argv[0], path_text(path));
  spec.stdout_file = spec.stderr_file = std::filesystem::path("NUL");
  // Breaking away keeps the script alive when a job object ends the launcher's processes.
  spec.flags = NO_WINDOW | NEW_PROCESS_GROUP | BREAKAWAY_FROM_JOB;
  try {
    return start_process(spec);
  } catch (const IoError&) {
    // A job that does not allow breaking away refuses the first attempt.
    spec.flags &= ~BREAKAWAY_FROM_JOB;
    return start_process(spec);
  }
}

// The shell's answer is final when ShellExecuteExW returns: a failure throws, so `failed` is
// never called here.
void open_in_shell(const std::string& target, const OpenFailed&) {
  if (target.empty()) throw IoError("cannot open an empty address");
  std::wstring wide = widen(target);
  // The shell's handlers may use COM; a thread that already chose another model keeps it.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // ShellExecuteW's "open" with an error code of its own: SEE_MASK_NOASYNC because the calling
  // thread may end right after, SEE_MASK_FLAG_NO_UI because the caller shows the error itself.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  BOOL ok = ShellExecuteExW(&info);
  DWORD error = ok ? 0 : GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!ok) throw IoError("cannot open " + target + ": " + error_text(error));
}

}  // namespace trvs::platform
