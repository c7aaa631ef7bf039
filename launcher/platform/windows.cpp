// Win32 side of the operating-system seam.
#include <windows.h>
#include <shellscalingapi.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win_text.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::platform {

namespace {

using win::narrow;
using win::widen;

}  // namespace

// The parameters go unused: main gets its arguments in the ANSI code page, which can lose
// characters, so the wide command line is split again. Index 0, the program's name, is left out.
std::vector<std::string> command_line_args(int, char**) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; wide && i < n; ++i) args.push_back(narrow(wide[i]));
  if (wide) LocalFree(wide);
  return args;
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

std::filesystem::path executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw IoError("cannot find the launcher's own executable");
    // A path that does not fit fills the buffer and returns its whole size, so only a smaller n
    // means a complete path. Otherwise the buffer doubles, from 260 to 520 and on.
    if (n < buffer.size()) {
      std::error_code ec;
      std::filesystem::path path(std::wstring(buffer.data(), n));
      auto resolved = std::filesystem::canonical(path, ec);
      return ec ? path : resolved;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> get_env(const std::string& name) {
  std::wstring wname = widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The first call counts the terminating null and the second does not: for "abc" n is 4, then 3,
  // and resize drops the spare character.
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return narrow(value);
}

void set_env(const std::string& name, const std::string& value) {
  // The C runtime keeps its own copy of the environment, which getenv reads and
  // SetEnvironmentVariableW leaves alone, so both are written.
  SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
  _wputenv_s(widen(name).c_str(), widen(value).c_str());
}

EnvVars environment() {
  EnvVars vars;
  LPWCH block = GetEnvironmentStringsW();
  if (!block) return vars;
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    // Searching from index 1 splits "=C:=C:\work" into the name "=C:" and the value "C:\work".
    auto eq = entry.find(L'=', 1);  // names like "=C:" start with "="
    if (eq == std::wstring::npos || eq == 0) continue;
    vars.emplace(narrow(entry.substr(0, eq)), narrow(entry.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return vars;
}

std::optional<unsigned> user_ui_language() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return std::nullopt;
  auto call = reinterpret_cast<LANGID(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
  if (!call) return std::nullopt;
  return static_cast<unsigned>(call());
}

void prepare_process() {
  // Only an unset variable is filled in; one set to an empty text still counts as present and is
  // kept.
  if (!get_env("VK_LOADER_LAYERS_DISABLE"))
    set_env("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_AMD_switchable_graphics");
}

void prepare_window_process() {
  // Looked up at run time, so a system without the library or the function skips this step instead
  // of failing to start.
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    auto set_awareness = reinterpret_cast<HRESULT(WINAPI*)(int)>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (set_awareness) set_awareness(1);
  }
  SetCurrentProcessExplicitAppUserModelID(L"Orlen.TarvosRift");
}

void attach_stdio() {
  // A windowed program starts without C streams; the handles a parent passed on (the log files
  // of a game start) are there all the same. Each missing stream is first opened on the null
  // device, then pointed at the inherited handle when that one is usable.
  struct Stream {
    DWORD handle_id;
    FILE* file;
    const char* mode;
    int flags;
  };
  const Stream streams[] = {
      {STD_OUTPUT_HANDLE, stdout, "w", _O_WRONLY},
      {STD_ERROR_HANDLE, stderr, "w", _O_WRONLY},
      {STD_INPUT_HANDLE, stdin, "r", _O_RDONLY},
  };
  for (const auto& s : streams) {
    // A stream with no file behind it has a negative descriptor, which _get_osfhandle must not be
    // given, so the order of the two tests matters.
    if (_fileno(s.file) >= 0 && _get_osfhandle(_fileno(s.file)) >= 0) continue;
    // Read before the reopen below, so h is the parent's handle whatever freopen_s does to the
    // standard ones.
    HANDLE h = GetStdHandle(s.handle_id);
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "NUL", s.mode, s.file) != 0) continue;
    if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
    // _open_osfhandle gives the handle to the descriptor, and _close(fd) closes both. Working on a
    // duplicate keeps the inherited handle open.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      continue;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), s.flags | _O_BINARY);
    if (fd < 0) {
      CloseHandle(copy);
      continue;
    }
    _dup2(fd, _fileno(s.file));
    _close(fd);
  }
  setvbuf(stdout, nullptr, _IOLBF, 4096);
  setvbuf(stderr, nullptr, _IOLBF, 4096);
}

bool has_display() { return true; }

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

std::optional<fs::path> account_home() {
  if (auto profile = get_env("USERPROFILE"); profile && !profile->empty())
    return text_path(*profile);
  return std::nullopt;
}

// The listing of Windows carries each file's size and attributes, which directory_entry keeps,
// so nothing is asked twice.
std::uint64_t folder_size(const fs::path& path) {
  std::uint64_t total = 0;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return 0;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  // ec belongs to the walk and ends it, leaving the sum so far; entry_ec belongs to one entry, so
  // a file whose size cannot be had is merely left out.
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    // is_regular_file and file_size follow links, so without this test a linked file would add its
    // target's size.
    if (entry.is_symlink(entry_ec)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(entry_ec)) continue;
    const auto size = entry.file_size(entry_ec);
    if (!entry_ec) total += size;
  }
  return total;
}

}  // namespace trvs::platform
