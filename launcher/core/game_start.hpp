#pragma once
// One game start: a run folder with the runtime's logs, the runtime started with its
// environment, crash hints from the error log and the text after an error exit, and room games in
// a profile of their own.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/room.hpp"
#include "core/settings.hpp"
#include "platform/process.hpp"

namespace trvs {

struct RunningGame {
  platform::Process process;
  fs::path run_folder;  // holds game.log (standard output) and errors.log (standard error)
};

// Saves what the holder changed in both settings maps (the maps then hold the files' values),
// makes the run folder, keeps the newest run folders, adopts saves of other releases, and starts
// the runtime. Throws IoError when it cannot be started.
RunningGame launch_game(HeldSettings& settings, bool needs_update);

// The run folder name for a local time: year-month-day_hour-minute-second.
std::string run_folder_name(std::time_t when);

// Makes a new run folder in `logs_dir` for the start time `when`, with its parents. A start in
// the same second as an earlier one gets the next free suffix ("…_2", "…_3", ...), so no run
// writes into another's logs. Throws IoError when it cannot be made.
fs::path make_run_folder(const fs::path& logs_dir, std::time_t when);

// The run folders of a logs folder, oldest first by start time (see prune_logs); none when it
// cannot be read.
std::vector<fs::path> run_folders(const fs::path& logs_dir);

// The end of a log: its last `characters` characters (invalid UTF-8 replaced), read from the
// tail only; nothing when the file cannot be read.
std::optional<std::string> log_tail(const fs::path& path, std::size_t characters);

// Deletes all but the newest KEEP_LOGS run folders (of LOGS_DIR, or of the folder given), newest
// by start time: by the time in the name, then by the suffix of starts in the same second
// ("…_2" after the plain name, "…_10" after "…_9"). The folder `keep` (the run just started) is
// never deleted and counts as one of those kept.
void prune_logs();
void prune_logs(const fs::path& logs_dir, const std::optional<fs::path>& keep = std::nullopt);

// Gives every console user without saves under the tested title id a copy of the saves of
// another release (Europe, Japan, LATAM, in that order), file times kept (in PS4_DIR, or in the
// console folder given).
void adopt_region_saves();
void adopt_region_saves(const fs::path& ps4_dir);

// A likely cause of an error exit from the end of the run's errors.log, or the empty text.
std::string crash_hint(const fs::path& run_folder);

// The message after an error exit: the code, the question whether to open the logs, the hint.
// The code as the player's system writes it: Windows codes are unsigned 32-bit numbers, so an
// exception code reads as the number found in its documentation.
std::int64_t shown_code(int code);

std::string game_ended_text(std::int64_t code, const std::optional<fs::path>& run_folder);

// The error exit told where no one can answer a question: the code, where the run's logs are, and
// the hint.
std::string game_ended_report(std::int64_t code, const fs::path& run_folder);

struct RoomGame {
  platform::Process process;
  fs::path logs;  // the room game profile's logs folder
};

// The room game profile (USER_DIR/online/game).
fs::path room_profile();

// Starts a room game: a second launcher playing directly in the room game profile, with copies
// of both settings files and the room's environment. RoomError when the room is closed (before
// anything is written); IoError when the launcher cannot be started.
RoomGame launch_online_game(HeldSettings& settings, Room& room);

}  // namespace trvs
