#pragma once
// What a player reads of a game's last run and sends when asking for help: the end of its two
// logs with the crash hint, and a report to paste.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/settings.hpp"

namespace trvs {

// The lines of each log a viewer shows and a report carries.
inline constexpr std::size_t REPORT_LINES = 200;

struct RunLogs {
  std::filesystem::path folder;
  std::string errors;  // the last lines of errors.log; empty when it is empty or cannot be read
  std::string game;    // the last lines of game.log
  std::string hint;    // the likely cause read from errors.log; empty without one
};

// The newest run folder of the logs folder; nothing before the first game.
std::optional<std::filesystem::path> last_run(const std::filesystem::path& logs_dir);

// The run's logs, each cut to its last `lines` lines (read from the tail only).
RunLogs read_run(const std::filesystem::path& run_folder, std::size_t lines = REPORT_LINES);

struct ReportFacts {
  std::optional<std::int64_t> exit_code;  // unknown for a run this launcher did not watch end
  std::string verdict;                    // the game folder check's message
  Settings launcher, graphics;            // both settings maps as held
};

// The text of "Copy report", in English for whoever helps: launcher version and system, the
// exit code, the hint, the game folder's verdict, the options that differ from their defaults
// (as the windows show them), and the last lines of errors.log.
std::string run_report(const RunLogs& run, const ReportFacts& facts);

}  // namespace trvs
