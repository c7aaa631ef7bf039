#include "core/game_start.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <vector>

#include "core/catalogue.hpp"
#include "core/environment.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace trvs {

namespace {

// What the error log is searched for, in this order; the first found gives the hint.
struct Needles {
  const char* key;
  std::array<std::string_view, 3> texts;
};
constexpr std::array<Needles, 4> CRASH_NEEDLES = {{
    {"hint_memory", {"of guest memory", "page file large enough", ""}},
    {"hint_vram", {"ErrorOutOfDeviceMemory", "OutOfDeviceMemory", "out of video memory"}},
    {"hint_device_lost", {"ErrorDeviceLost", "DeviceLost", "Device lost"}},
    {"hint_gpu_assert", {"GPU library assertion failed", "", ""}},
}};

constexpr std::size_t HINT_CHARACTERS = 200000;
constexpr std::size_t FATAL_CHARACTERS = 300;
constexpr std::string_view FATAL_PREFIX = "Game fatal error: ";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The last `n` characters of UTF-8 text.
std::string_view last_characters(std::string_view text, std::size_t n) {
  std::size_t count = 0, i = text.size();
  while (i > 0 && count < n) {
    --i;
    if (!continuation(text[i])) ++count;
  }
  return text.substr(i);
}

// The first `n` characters of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t n) {
  std::size_t count = 0, i = 0;
  while (i < text.size()) {
    if (!continuation(text[i])) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return text.substr(0, i);
}

// The end of a log: enough bytes for `characters` characters, read from the tail only, cut at a
// character start and decoded with replacement. Nothing when the file cannot be read.
std::optional<std::string> log_tail(const fs::path& path, std::size_t characters) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  const auto want = static_cast<std::streamoff>(characters * 4);
  const std::streamoff start = size > want ? size - want : 0;
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  std::size_t skip = 0;
  if (start > 0) {
    while (skip < 3 && skip < bytes.size() && continuation(bytes[skip])) ++skip;
  }
  std::string text = utf8_replace(std::string_view(bytes).substr(skip));
  return std::string(last_characters(text, characters));
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Copies a folder tree with the files' and folders' times; links are copied as links.
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::create_directory(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    const auto status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      fs::copy_symlink(entry.path(), target);
    } else if (fs::is_directory(status)) {
      copy_tree(entry.path(), target);
    } else {
      fs::copy_file(entry.path(), target);
      fs::last_write_time(target, fs::last_write_time(entry.path()));
    }
  }
  fs::last_write_time(to, fs::last_write_time(from));
}

std::string local_time_name(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &local);
  return name;
}

// The text of a copied settings.ini without its quality lines, ending with the native one.
std::string native_quality_ini(std::string_view bytes) {
  std::string out;
  for (const auto& line : split_lines(bytes)) {
    if (line.starts_with("upscale_quality=")) continue;
    out += line;
    out += LINE_END;
  }
  out += "upscale_quality=native";
  out += LINE_END;
  return out;
}

}  // namespace

std::string run_folder_name(std::time_t when) { return local_time_name(when); }

void prune_logs() { prune_logs(startup().LOGS_DIR); }

void prune_logs(const fs::path& logs_dir) {
  std::vector<fs::path> runs;
  std::error_code ec;
  fs::directory_iterator it(logs_dir, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) runs.push_back(it->path());
  }
  if (runs.size() <= static_cast<std::size_t>(KEEP_LOGS)) return;
  std::sort(runs.begin(), runs.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  for (std::size_t i = 0; i + KEEP_LOGS < runs.size(); ++i) remove_quietly(runs[i]);
}

void adopt_region_saves() { adopt_region_saves(startup().PS4_DIR); }

void adopt_region_saves(const fs::path& ps4_dir) {
  std::error_code ec;
  fs::directory_iterator users(ps4_dir / "savedata", ec), end;
  for (; !ec && users != end; users.increment(ec)) {
    std::error_code status_ec;
    if (!users->is_directory(status_ec)) continue;
    const fs::path user = users->path();
    const fs::path target = user / text_path(TITLE_ID);
    if (fs::exists(fs::symlink_status(target, status_ec))) continue;
    for (auto other : OTHER_TITLE_IDS) {
      const fs::path source = user / text_path(other);
      if (!fs::is_directory(source, status_ec)) continue;
      // Copied beside the target under another name first: a copy cut short (a crash, a full
      // disk) never passes for saves that were already adopted.
      const fs::path partial = user / text_path("." + std::string(TITLE_ID) + ".copying");
      remove_quietly(partial);
      try {
        copy_tree(source, partial);
        fs::rename(partial, target);
      } catch (const fs::filesystem_error&) {
        remove_quietly(partial);
      }
      break;
    }
  }
}

std::string crash_hint(const fs::path& run_folder) {
  auto text = log_tail(run_folder / "errors.log", HINT_CHARACTERS);
  if (!text) return "";
  for (const auto& line : split_lines(*text)) {
    if (!line.starts_with(FATAL_PREFIX)) continue;
    std::string_view rest = strip(std::string_view(line).substr(FATAL_PREFIX.size()));
    std::string message(first_characters(rest, FATAL_CHARACTERS));
    std::string hint = tr("hint_game_fatal", {{"message", message}});
    if (message.find("cache:lumps") != std::string::npos || message.find("data file") != std::string::npos)
      hint += "\n\n" + tr("hint_data_file");
    return hint;
  }
  for (const auto& needles : CRASH_NEEDLES) {
    for (auto needle : needles.texts) {
      if (!needle.empty() && text->find(needle) != std::string::npos) return tr(needles.key);
    }
  }
  return "";
}

std::int64_t shown_code(int code) {
  return WINDOWS ? static_cast<std::int64_t>(static_cast<std::uint32_t>(code)) : code;
}

std::string game_ended_text(std::int64_t code, const std::optional<fs::path>& run_folder) {
  std::string text = tr("game_ended", {{"code", code}});
  if (run_folder) {
    std::string hint = crash_hint(*run_folder);
    if (!hint.empty()) text += "\n\n" + hint;
  }
  return text;
}

RunningGame launch_game(HeldSettings& held, bool needs_update) {
  held.save(/*game_start=*/true);
  const Settings& settings = held.launcher;
  const Settings& graphics = held.graphics;
  const Startup& s = startup();
  const fs::path run_folder = s.LOGS_DIR / run_folder_name(std::time(nullptr));
  fs::create_directories(run_folder);
  prune_logs();
  adopt_region_saves();
  platform::ProcessSpec spec;
  spec.argv = run_command();
  spec.env = game_env(settings, graphics, needs_update);
  spec.cwd = s.PORT_DIR;
  spec.stdout_file = run_folder / "game.log";
  spec.stderr_file = run_folder / "errors.log";
  spec.flags = NO_WINDOW;
  return RunningGame{platform::start_process(spec), run_folder};
}

std::optional<int> direct_play(HeldSettings& held, const AskYesNo& ask) {
  const GameCheck check =
      check_game(setting_text(held.launcher, "game_dir"), setting_text(held.launcher, "update_dir"));
  if (!check.ok) return std::nullopt;
  int code;
  fs::path run_folder;
  for (;;) {
    RunningGame game = launch_game(held, check.needs_update);
    run_folder = game.run_folder;
    code = game.process.wait();
    if (code != RESTART_CODE) break;
    // The in-game menu may have changed both files.
    held.reload();
  }
  if (code != 0) {
    // Windows exit codes are unsigned 32-bit numbers (exception codes included).
    const std::int64_t shown = WINDOWS ? static_cast<std::int64_t>(static_cast<std::uint32_t>(code)) : code;
    if (ask && ask(game_ended_text(shown, run_folder))) open_folder(run_folder);
  }
  return code;
}

fs::path room_profile() { return startup().USER_DIR / "online" / "game"; }

RoomGame launch_online_game(HeldSettings& held, Room& room) {
  const Startup& s = startup();
  const Environment room_env = room.game_env(s.PS4_DIR);
  held.save(/*game_start=*/true);
  const fs::path profile = room_profile();
  fs::create_directories(profile);

  const SettingsFiles copies{profile, profile / "launcher.json", profile / "settings.ini"};
  Settings copied = Settings::object();
  if (auto text = read_file(s.LAUNCHER_FILE)) {
    try {
      Settings parsed = read_json(*text);
      if (parsed.is_object()) copied = std::move(parsed);
    } catch (const FormatError&) {
      // Just written by the save above; a file changed since counts as empty.
    }
  }
  copied["upscale_quality"] = "native";
  write_launcher_file(copied, copies);
  if (auto ini = read_file(s.SETTINGS_FILE)) {
    auto lock = lock_file(copies.settings_file);
    replace_file(copies.settings_file, native_quality_ini(*ini));
  }

  platform::ProcessSpec spec;
  spec.argv = {path_text(executable()), "--play"};
  Environment env = platform::environment();
  env["TRVS_USER_DIR"] = path_text(profile);
  for (const auto& [name, value] : room_env) env[name] = value;
  spec.env = std::move(env);
  spec.cwd = s.PORT_DIR;
  return RoomGame{platform::start_process(spec), profile / "logs"};
}

}  // namespace trvs
