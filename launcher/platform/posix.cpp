#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

#include "platform/platform.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::platform {

std::vector<std::string> command_line_args(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

long process_id() { return static_cast<long>(::getpid()); }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) throw IoError("cannot find the launcher's own executable: " + ec.message());
  return path;
}

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

EnvVars environment() {
  EnvVars vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return vars;
}

std::optional<unsigned> user_ui_language() { return std::nullopt; }

void prepare_process() {}

void prepare_window_process() {}

void attach_stdio() {}

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::optional<fs::path> account_home() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return std::nullopt;
}

// One open folder at a time (a deep tree cannot run out of descriptors); the files of a folder
// are measured relative to its descriptor with one lstat each, and the entry type that the
// listing already gives spares the lstat of every folder and link.
std::uint64_t folder_size(const fs::path& path) {
  std::uint64_t total = 0;
  std::vector<std::string> pending{path.native()};
  bool root = true;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // The folder asked for may itself be a link (a cache moved to another disk); below it,
    // O_NOFOLLOW keeps a folder swapped for a link since the listing from being followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    root = false;
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      switch (entry->d_type) {
        case DT_DIR: pending.push_back(prefix + name); continue;
        case DT_REG:
        case DT_UNKNOWN: break;
        default: continue;  // links and special files hold no data of their own here
      }
      struct stat st {};
      if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        total += static_cast<std::uint64_t>(st.st_size);
      } else if (S_ISDIR(st.st_mode)) {
        pending.push_back(prefix + name);
      }
    }
    ::closedir(dir);
  }
  return total;
}

}  // namespace trvs::platform
