#include <climits>
#include <cstdlib>
#include <unistd.h>

extern char** environ;

#include "platform/platform.hpp"
#include "support/errors.hpp"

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

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> vars;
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

}  // namespace trvs::platform
