#include "core/folders.hpp"

#include <chrono>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"


namespace trvs {

namespace {

constexpr std::string_view SHORTCUT_NAME = "Tarvos Rift (play)";
constexpr std::string_view PLAY_ARGUMENT = "--play";

std::optional<fs::path> shortcut_icon() {
  fs::path icon = startup().PORT_DIR / "launcher" / "trvs.ico";
  std::error_code ec;
  if (fs::is_regular_file(icon, ec)) return icon;
  return std::nullopt;
}

// Rounds whole + part / 2^shift (part below 2^shift) to a whole number, an exact half to the
// even one. Exact for every 64-bit size, where a double would already have lost the last bytes.
std::uint64_t rounded_shift(std::uint64_t whole, std::uint64_t part, unsigned shift) {
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (part > half || (part == half && (whole & 1))) ++whole;
  return whole;
}

std::string tenths_text(std::uint64_t size, unsigned shift, std::string_view unit) {
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  // Tenths of the unit: the whole units times ten, plus the rounded tenths of the rest (the
  // rest times ten stays far below 2^64).
  const std::uint64_t rest = (size & mask) * 10;
  const std::uint64_t tenths = (size >> shift) * 10 + rounded_shift(rest >> shift, rest & mask, shift);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + std::string(unit);
}

// A value of a desktop entry with the general escapes of the format (a backslash, line ends and
// tabs, a leading blank).
std::string entry_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

// One argument of an Exec line: double-quoted when it holds a reserved character, with `"`,
// `` ` ``, `$` and `\` escaped inside the quotes; `%` doubled so that it is never a field code.
// The general escapes of entry_value are applied to the whole line afterwards.
std::string exec_argument(std::string_view arg) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// The inside of a PowerShell single-quoted string. PowerShell takes the typographic single quotes
// ‘ ’ ‚ ‛ (U+2018 to U+201B) for ' as well, so each of the four is doubled like it.
std::string single_quoted(const fs::path& path) {
  const std::string text = path_text(path);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
    } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      const std::string quote = text.substr(i, 3);
      out += quote + quote;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

fs::path home_dir() {
  if (auto home = platform::get_env("HOME"); home && !home->empty()) return text_path(*home);
  if (auto home = platform::account_home()) return *home;
  throw IoError("cannot find the home folder: HOME is not set");
}

// XDG_DESKTOP_DIR of a user-dirs.dirs text, read the way the desktop's own libraries read it:
// "$HOME/..." or an absolute path in double quotes, backslash escaping the next character;
// the last such line wins.
std::optional<fs::path> xdg_desktop(std::string_view text, const fs::path& home) {
  std::optional<fs::path> found;
  for (const std::string& raw : split_lines(text)) {
    std::string_view line = strip(raw);
    constexpr std::string_view key = "XDG_DESKTOP_DIR";
    if (!line.starts_with(key)) continue;
    line = strip(line.substr(key.size()));
    if (!line.starts_with('=')) continue;
    line = strip(line.substr(1));
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    bool relative = false;
    if (line.starts_with("$HOME") && (line.size() == 5 || line[5] == '/' || line[5] == '"')) {
      relative = true;
      line.remove_prefix(5);
    } else if (!line.starts_with('/')) {
      continue;
    }
    std::string value;
    for (std::size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (relative) {
      while (value.starts_with('/')) value.erase(0, 1);
      found = value.empty() ? home : home / text_path(value);
    } else {
      found = text_path(value);
    }
  }
  return found;
}

}  // namespace

std::array<fs::path, 2> cache_paths(const Startup& folders) {
  return {folders.USER_DIR / "out", folders.PS4_DIR / "cache"};
}

std::array<fs::path, 2> cache_paths() { return cache_paths(startup()); }

std::string human_size(std::uint64_t size) {
  if (size < 1024) return std::to_string(size) + " B";
  if (size < (std::uint64_t{1} << 20))
    return std::to_string(rounded_shift(size >> 10, size & 1023, 10)) + " KB";
  if (size < (std::uint64_t{1} << 30)) return tenths_text(size, 20, "MB");
  return tenths_text(size, 30, "GB");
}

void open_folder(const fs::path& path, const platform::OpenFailed& failed, FolderShow show) {
  std::error_code ec;
  // Absolute, so that the browser never takes a folder named like "-x" for an option.
  const fs::path folder = fs::absolute(path, ec);
  if (ec) throw IoError("cannot open " + path_text(path) + ": " + ec.message());
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw IoError("cannot create " + path_text(folder) + ": " + ec.message());
  show(path_text(folder), failed);
}

void clear_cache(const Startup& folders) {
  for (const fs::path& folder : cache_paths(folders)) {
    std::error_code ec;
    remove_tree(folder, ec);
  }
}

void clear_cache() { clear_cache(startup()); }

std::string measured_cache() {
  std::uint64_t total = 0;
  for (const auto& folder : cache_paths()) total += folder_size(folder);
  return human_size(total);
}

CacheQuestion cache_question(bool game_runs) {
  if (game_runs) return {"busy_running", ""};
  return {"clear_confirm", measured_cache()};
}

std::string shortcut_script(const fs::path& target, const fs::path& port_dir,
                            const std::optional<fs::path>& icon) {
  // Its output in UTF-8 without a byte order mark, not in the console's code page: the link's
  // path may hold any letter.
  std::string script = "[Console]::OutputEncoding=New-Object System.Text.UTF8Encoding $false;";
  script += "$d=[Environment]::GetFolderPath('Desktop');";
  script += "$l=Join-Path $d '" + std::string(SHORTCUT_NAME) + ".lnk';";
  script += "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($l);";
  script += "$s.TargetPath='" + single_quoted(target) + "';";
  script += "$s.Arguments='" + std::string(PLAY_ARGUMENT) + "';";
  script += "$s.WorkingDirectory='" + single_quoted(port_dir) + "';";
  if (icon) script += "$s.IconLocation='" + single_quoted(*icon) + "';";
  script += "$s.Save();$l";
  return script;
}

std::string desktop_entry(const fs::path& target, const fs::path& port_dir,
                          const std::optional<fs::path>& icon) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + entry_value(SHORTCUT_NAME) + "\n";
  text += "Exec=" + entry_value(exec_argument(path_text(target)) + " " + exec_argument(PLAY_ARGUMENT)) + "\n";
  text += "Path=" + entry_value(path_text(port_dir)) + "\n";
  if (icon) text += "Icon=" + entry_value(path_text(*icon)) + "\n";
  text += "Terminal=false\n";
  return text;
}

std::string shortcut_result(const platform::Captured& run) {
  const std::string_view out = strip(run.out);
  if (run.code == 0 && !out.empty()) return std::string(out);
  std::string message = "PowerShell failed";
  for (const std::string& line : split_lines(run.err)) {
    if (!strip(line).empty()) message = std::string(strip(line));
  }
  throw IoError(message);
}

fs::path desktop_dir() {
  const fs::path home = home_dir();
  fs::path config = home / ".config";
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules ask.
  if (auto env = platform::get_env("XDG_CONFIG_HOME"); env && !env->empty()) {
    fs::path given = text_path(*env);
    if (given.is_absolute()) config = given;
  }
  if (auto text = read_file(config / "user-dirs.dirs")) {
    if (auto desktop = xdg_desktop(*text, home)) return *desktop;
  }
  return home / "Desktop";
}

namespace {

// Windows: the .lnk made by the system's own PowerShell, never one found in the working folder.
fs::path powershell_shortcut(const fs::path& target, const fs::path& port_dir, const std::optional<fs::path>& icon) {
  constexpr auto POWERSHELL_LIMIT = std::chrono::seconds(30);
  std::string system_root = platform::get_env("SystemRoot").value_or("");
  if (system_root.empty()) system_root = "C:\\Windows";
  platform::ProcessSpec spec;
  spec.argv = {system_root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "-NoProfile",
               "-NonInteractive", "-Command", shortcut_script(target, port_dir, icon)};
  spec.flags = NO_WINDOW;
  return text_path(shortcut_result(platform::run_captured(spec, POWERSHELL_LIMIT)));
}

// Elsewhere: an executable .desktop file in the desktop folder.
fs::path desktop_file_shortcut(const fs::path& target, const fs::path& port_dir, const std::optional<fs::path>& icon) {
  const fs::path folder = desktop_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw IoError("cannot create " + path_text(folder) + ": " + ec.message());
  const fs::path file = folder / text_path(std::string(SHORTCUT_NAME) + ".desktop");
  replace_file(file, desktop_entry(target, port_dir, icon));
  // Desktops run only launchers that are marked executable.
  fs::permissions(file,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace, ec);
  if (ec) throw IoError("cannot make " + path_text(file) + " executable: " + ec.message());
  return file;
}

}  // namespace

fs::path create_play_shortcut() {
  const fs::path target = executable();
  const fs::path port_dir = startup().PORT_DIR;
  const std::optional<fs::path> icon = shortcut_icon();
  if (WINDOWS) return powershell_shortcut(target, port_dir, icon);
  return desktop_file_shortcut(target, port_dir, icon);
}

}  // namespace trvs
