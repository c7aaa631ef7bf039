#include "core/game_start.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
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
constexpr std::u32string_view FATAL_PREFIX = U"Game fatal error: ";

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

// Line breaks as Python's str.splitlines knows them.
bool line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// Blanks as Python's str.strip knows them.
bool blank(char32_t c) {
  return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The lines of a text as Python's str.splitlines gives them (CR LF is one break).
std::vector<std::u32string_view> text_lines(std::u32string_view text) {
  std::vector<std::u32string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!line_break(text[i])) continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::u32string_view strip_blanks(std::u32string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  remove_tree(path, ec);
}

// Copies a folder tree with the files' and folders' times; links are copied as links. A folder
// whose time cannot be set (the C++ runtime of the Windows build cannot set a folder's) keeps
// the time of its copy: the saves themselves are what must come across whole.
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
  std::error_code ec;
  fs::last_write_time(to, fs::last_write_time(from), ec);
}

std::string local_time_name(std::time_t when) {
  const std::tm local = platform::local_time(when);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &local);
  return name;
}

// At most this many starts in one second get a run folder of their own.
constexpr std::uint32_t MAX_STARTS_PER_SECOND = 9999;

// Where a run folder stands among the others: by the start time in its name, then by the number
// of its start within that second (the plain name is the first, "…_2" the second). A name of
// another shape sorts by itself, as the first of its kind.
struct RunOrder {
  std::string time;
  std::uint32_t start = 1;
  std::string name;
  auto operator<=>(const RunOrder&) const = default;
};

RunOrder run_order(const std::string& name) {
  constexpr std::string_view SHAPE = "0000-00-00_00-00-00";
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  bool timed = name.size() > SHAPE.size() + 1 && name[SHAPE.size()] == '_';
  for (std::size_t i = 0; timed && i < SHAPE.size(); ++i)
    timed = SHAPE[i] == '0' ? digit(name[i]) : name[i] == SHAPE[i];
  const std::string_view suffix = timed ? std::string_view(name).substr(SHAPE.size() + 1) : "";
  // The suffixes this launcher writes: 2 and up, no leading zero.
  timed = timed && suffix.size() <= 5 && suffix[0] >= '1' && std::all_of(suffix.begin(), suffix.end(), digit);
  if (!timed) return {name, 1, name};
  const auto start = static_cast<std::uint32_t>(std::stoul(std::string(suffix)));
  return {name.substr(0, SHAPE.size()), start, name};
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

std::string run_folder_name(std::time_t when) { return local_time_name(when); }

fs::path make_run_folder(const fs::path& logs_dir, std::time_t when) {
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  if (ec) throw IoError("cannot create " + path_text(logs_dir) + ": " + ec.message());
  const std::string name = run_folder_name(when);
  // Made with one call that fails when the name is taken, so that even two launchers starting at
  // once never share a folder.
  for (std::uint32_t start = 1; start <= MAX_STARTS_PER_SECOND; ++start) {
    const fs::path folder = logs_dir / text_path(start == 1 ? name : name + "_" + std::to_string(start));
    if (fs::create_directory(folder, ec)) return folder;
    if (ec && ec != std::errc::file_exists)
      throw IoError("cannot create " + path_text(folder) + ": " + ec.message());
  }
  throw IoError("cannot create a run folder for " + name + " in " + path_text(logs_dir) + ": every name is taken");
}

void prune_logs() { prune_logs(startup().LOGS_DIR); }

std::vector<fs::path> run_folders(const fs::path& logs_dir) {
  std::vector<std::pair<RunOrder, fs::path>> runs;
  std::error_code ec;
  fs::directory_iterator it(logs_dir, ec), end;
  if (ec) return {};
  for (; it != end; it.increment(ec)) {
    if (ec) return {};
    std::error_code dir_ec;
    if (!it->is_directory(dir_ec)) continue;
    runs.emplace_back(run_order(path_text(it->path().filename())), it->path());
  }
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> out;
  for (auto& [order, path] : runs) out.push_back(std::move(path));
  return out;
}

void prune_logs(const fs::path& logs_dir, const std::optional<fs::path>& keep) {
  std::vector<fs::path> runs = run_folders(logs_dir);
  if (keep)
    std::erase_if(runs, [&keep](const fs::path& run) { return run.filename() == keep->filename(); });
  const std::size_t kept = KEEP_LOGS - (keep ? 1 : 0);
  if (runs.size() <= kept) return;
  for (std::size_t i = 0; i + kept < runs.size(); ++i) remove_quietly(runs[i]);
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
  const std::u32string characters = decode_utf8(*text);
  for (const auto line : text_lines(characters)) {
    if (!line.starts_with(FATAL_PREFIX)) continue;
    const std::string message = encode_utf8(strip_blanks(line.substr(FATAL_PREFIX.size())).substr(0, FATAL_CHARACTERS));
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

namespace {

// A text about an error exit, followed by the hint of the run's log when it has one.
std::string with_hint(std::string text, const std::optional<fs::path>& run_folder) {
  if (run_folder) {
    std::string hint = crash_hint(*run_folder);
    if (!hint.empty()) text += "\n\n" + hint;
  }
  return text;
}

}  // namespace

std::string game_ended_text(std::int64_t code, const std::optional<fs::path>& run_folder) {
  return with_hint(tr("game_ended", {{"code", code}}), run_folder);
}

std::string game_ended_report(std::int64_t code, const fs::path& run_folder) {
  return with_hint(tr("game_ended_logs", {{"code", code}, {"folder", path_text(run_folder)}}), run_folder);
}

RunningGame launch_game(HeldSettings& held, bool needs_update) {
  held.save(/*game_start=*/true);
  const Settings& settings = held.launcher;
  const Settings& graphics = held.graphics;
  const Startup& s = startup();
  const fs::path run_folder = make_run_folder(s.LOGS_DIR, std::time(nullptr));
  prune_logs(s.LOGS_DIR, run_folder);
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
