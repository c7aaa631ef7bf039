/*
 * Gathers the end of a run's two logs with its crash hint, and turns them into a plain text
 * report. last_run picks the folder, read_run fills a RunLogs from it, and run_report joins that
 * with the caller's ReportFacts without reading any file itself. Only options whose shown value
 * differs from the shown default are listed.
 */
#include "core/run_report.hpp"

#include <algorithm>
#include <vector>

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

}  // namespace trvs
