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

// The game a window started last, as its log viewer needs it.
struct LastGame {
  std::optional<std::filesystem::path> folder;  // its run folder (a room game: its profile's logs folder)
  std::optional<std::int64_t> exit_code;        // once it ended, as the player's system writes it
};

// The run a window's log viewer shows: the game it started last (a room game: the newest run of
// its profile), else the newest run of `logs_dir`; nothing before the first game.
std::optional<std::filesystem::path> shown_run(const LastGame& last, const std::filesystem::path& logs_dir);

// What a log viewer shows and copies: the shown run's logs with its hint, its exit code when the
// window saw that run end, and the report with the game folder's verdict for the settings held.
struct RunView {
  RunLogs logs;
  std::optional<std::int64_t> exit_code;
  std::string report;
};
std::optional<RunView> view_run(const LastGame& last, const std::filesystem::path& logs_dir, const Settings& launcher,
                                const Settings& graphics);

}  // namespace trvs
