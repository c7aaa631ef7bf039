#pragma once
// Folders the player opens, the cache the runtime rebuilds by itself, sizes in words, and the
// desktop shortcut that plays without the launcher window.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace trvs {
namespace fs = std::filesystem;

// The cache, in this order: the prepared game image (USER_DIR/out) and the shader cache
// (PS4_DIR/cache). The runtime rebuilds both when they are missing; the saves are not part of it.
std::array<fs::path, 2> cache_paths();
std::array<fs::path, 2> cache_paths(const Startup& folders);

// Total size in bytes of the files below a folder (platform.hpp says how it counts).
using platform::folder_size;

// The size for the player: "1023 B", "2 KB", "1.0 MB", "5120.0 GB" (never a unit above GB),
// rounded to the shown decimals with an exact half to the even digit.
std::string human_size(std::uint64_t size);

// Creates the folder with its parents when missing, then shows it with `show` (the system's
// file browser). Throws IoError when it cannot be created or the browser cannot be started;
// `failed` is called later, on another thread, when the browser started but could not show it.
using FolderShow = void (*)(const std::string& folder, const platform::OpenFailed& failed);
void open_folder(const fs::path& path, const platform::OpenFailed& failed = {},
                 FolderShow show = platform::open_in_shell);

// Deletes both cache folders with everything in them; errors are ignored (what could not be
// deleted stays, and the next measure shows it). A cache folder that is a link loses only the
// link, never what it points to.
void clear_cache();
void clear_cache(const Startup& folders);

// The size of both cache folders for the player, measured now: seconds on a large cache, so
// never on a window's thread, except for the question below.
std::string measured_cache();

// What a window says when the player asks to clear the cache: while a game runs, whose image and
// shaders are in use, the refusal, before any question; otherwise the question with the cache's
// measured size.
struct CacheQuestion {
  std::string key;   // the catalogue text: "busy_running" (refused) or "clear_confirm"
  std::string size;  // with clear_confirm: the value of its {size}
  bool refused() const { return size.empty(); }
};
CacheQuestion cache_question(bool game_runs);

// The one-line Windows PowerShell script that makes "Tarvos Rift (play).lnk" on the desktop:
// target `target` with "--play", working folder `port_dir`, icon `icon` when given; it prints
// the path of the link, in UTF-8. Paths are single-quoted, their single quotes (' and the
// typographic ‘ ’ ‚ ‛, which PowerShell takes for it) doubled.
std::string shortcut_script(const fs::path& target, const fs::path& port_dir,
                            const std::optional<fs::path>& icon);

// The Linux stand-in of that link: a desktop entry that runs `target` with "--play" in
// `port_dir`, with `icon` when given.
std::string desktop_entry(const fs::path& target, const fs::path& port_dir,
                          const std::optional<fs::path>& icon);

// What a PowerShell run of shortcut_script gives: the path of the link, or IoError with the
// last non-empty line of its standard error ("PowerShell failed" when there is none) when it
// ended with a code other than 0 or printed nothing but blanks.
std::string shortcut_result(const platform::Captured& run);

// The user's desktop folder on Linux: XDG_DESKTOP_DIR of user-dirs.dirs (in $XDG_CONFIG_HOME,
// else ~/.config), else ~/Desktop.
fs::path desktop_dir();

// Makes the desktop shortcut that plays with the stored settings (the launcher's own executable
// with "--play", working folder PORT_DIR, PORT_DIR/launcher/trvs.ico as its icon when that file
// exists), replacing one of the same name, and gives its full path. Windows: a shell link made
// by PowerShell within 30 seconds (platform::TimeoutError after that). Elsewhere: an executable
// "Tarvos Rift (play).desktop" in the desktop folder, created when missing. Failures throw
// IoError carrying the system's message.
fs::path create_play_shortcut();

}  // namespace trvs
