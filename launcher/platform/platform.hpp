#pragma once
// The operating-system seam: everything whose working differs between Windows and the rest.
// posix.cpp and windows.cpp implement it; callers never test the system themselves, apart from
// the choices that must be made in constant expressions, which ask WINDOWS.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trvs::platform {

// Whether this is the Windows build.
#ifdef _WIN32
inline constexpr bool WINDOWS = true;
#else
inline constexpr bool WINDOWS = false;
#endif

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> command_line_args(int argc, char** argv);

// The launcher's own executable, links resolved.
std::filesystem::path executable_path();

// This process's id (the update script waits for it to end).
long process_id();

// Orders environment variable names as the system tells them apart: on Windows without regard
// to the case of letters (Path and PATH are one variable there; letters beyond ASCII are rare in
// names and compare as they are), elsewhere byte for byte.
struct EnvNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    if constexpr (!WINDOWS) {
      return a < b;
    } else {
      auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
      const std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(upper(a[i])), y = static_cast<unsigned char>(upper(b[i]));
        if (x != y) return x < y;
      }
      return a.size() < b.size();
    }
  }
};

// Environment variables by name, one entry per variable as the system counts them.
using EnvVars = std::map<std::string, std::string, EnvNameLess>;

// An environment variable of this process; nothing when the environment lacks it (an empty
// value is a value).
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
// This process's whole environment.
EnvVars environment();

// The user's interface language as a Windows language id, or nothing where the call is not
// available or fails.
std::optional<unsigned> user_ui_language();

// Process-wide settings made before any role runs: on Windows the Vulkan loader variable that
// keeps AMD's switchable-graphics layer out of the runtime; nothing elsewhere.
void prepare_process();

// Window starts on Windows: system-DPI awareness and the taskbar's application id; failures are
// ignored. Nothing elsewhere.
void prepare_window_process();

// Gives a windowed executable usable standard streams from the handles its parent passed on
// (Windows); nothing elsewhere.
void attach_stdio();

// Whether windows can be opened at all (a display is there).
bool has_display();

// The local time of `when` (the system's time zone).
std::tm local_time(std::time_t when);

// The home folder the system keeps for this user, asked when HOME is not set: USERPROFILE on
// Windows, the user database elsewhere; nothing when there is none.
std::optional<std::filesystem::path> account_home();

// Total size in bytes of the files below `path`. Links are not followed (the folder itself may
// be one) and add nothing; a file whose size cannot be read counts 0, a folder that cannot be
// listed adds nothing, and a missing folder (or one that is not a folder) gives 0.
std::uint64_t folder_size(const std::filesystem::path& path);

}  // namespace trvs::platform
