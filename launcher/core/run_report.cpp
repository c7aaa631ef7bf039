#include "core/run_report.hpp"

#include <algorithm>
#include <vector>

#include "core/game_folder.hpp"
#include "core/game_start.hpp"
#include "core/options.hpp"
#include "platform/platform.hpp"
#include "support/text.hpp"

namespace trvs {

namespace fs = std::filesystem;

namespace {

// Enough characters for `lines` lines of a busy log; a longer line is cut by the tail.
constexpr std::size_t CHARACTERS_PER_LINE = 400;

std::string last_lines(const fs::path& path, std::size_t lines) {
  // For 200 lines this asks for the last 80,000 characters, so very long lines can leave fewer
  // than 200.
  const auto text = log_tail(path, lines * CHARACTERS_PER_LINE);
  if (!text) return "";
  // Blank lines at the end are dropped before counting, so they do not use up the limit.
  std::vector<std::string> all = split_lines(*text);
  while (!all.empty() && strip(all.back()).empty()) all.pop_back();
  // With 250 lines and a limit of 200, output starts at index 50; a shorter log is taken whole.
  const std::size_t from = all.size() > lines ? all.size() - lines : 0;
  std::string out;
  for (std::size_t i = from; i < all.size(); ++i) {
    out += all[i];
    out += '\n';
  }
  return out;
}

std::string value_text(const Settings& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

std::optional<fs::path> last_run(const fs::path& logs_dir) {
  const std::vector<fs::path> runs = run_folders(logs_dir);
  if (runs.empty()) return std::nullopt;
  // Relies on run_folders listing the newest folder last.
  return runs.back();
}

RunLogs read_run(const fs::path& run_folder, std::size_t lines) {
  return RunLogs{run_folder, last_lines(run_folder / "errors.log", lines), last_lines(run_folder / "game.log", lines),
                 crash_hint(run_folder)};
}

std::string run_report(const RunLogs& run, const ReportFacts& facts) {
  std::string out = "Tarvos Rift launcher " + std::string(VERSION) + " on " +
                    (platform::WINDOWS ? "Windows" : "Linux") + "\n";
  out += "Exit code: " + (facts.exit_code ? std::to_string(*facts.exit_code) : std::string("unknown")) + "\n";
  out += "Hint: " + (run.hint.empty() ? std::string("none") : run.hint) + "\n";
  out += "Game folder: " + facts.verdict + "\n";
  out += "Options changed:";
  bool any = false;
  for (const Option& option : OPTIONS()) {
    const Settings& held = option.file == OptionFile::launcher ? facts.launcher : facts.graphics;
    const auto it = held.is_object() ? held.find(std::string(option.key)) : held.end();
    if (!held.is_object() || it == held.end()) continue;
    const Settings shown = shown_value(option, *it);
    // Both sides go through shown_value, so a stored choice that is unknown and therefore shown as
    // the default is not reported as changed.
    if (shown == shown_value(option, option_default(option))) continue;
    out += "\n  " + std::string(option.key) + " = " + value_text(shown);
    any = true;
  }
  out += any ? "\n" : " none\n";
  out += "errors.log (last " + std::to_string(REPORT_LINES) + " lines):\n";
  out += run.errors.empty() ? "(empty)\n" : run.errors;
  return out;
}

namespace {

// A run folder holds the runtime's logs; a room game's logs folder holds run folders.
bool is_run_folder(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / "game.log", error) || fs::is_regular_file(folder / "errors.log", error);
}

}  // namespace

std::optional<fs::path> shown_run(const LastGame& last, const fs::path& logs_dir) {
  if (last.folder) {
    if (is_run_folder(*last.folder)) return last.folder;
    if (auto newest = last_run(*last.folder)) return newest;
  }
  return last_run(logs_dir);
}

std::optional<RunView> view_run(const LastGame& last, const fs::path& logs_dir, const Settings& launcher,
                                const Settings& graphics) {
  const std::optional<fs::path> run = shown_run(last, logs_dir);
  if (!run) return std::nullopt;
  // The code belongs to the window's own game only, never to an older run shown in its place.
  const bool watched = last.folder && (*run == *last.folder || run->parent_path() == *last.folder);
  RunView view{read_run(*run), watched ? last.exit_code : std::nullopt, {}};
  const GameCheck check = check_game(setting_text(launcher, "game_dir"), setting_text(launcher, "update_dir"));
  view.report = run_report(view.logs, ReportFacts{view.exit_code, check.message, launcher, graphics});
  return view;
}

}  // namespace trvs
