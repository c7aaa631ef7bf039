#pragma once
// The launcher's self-update: the newest release from the project's feed, its download with
// progress, unpacking it, and the hand-over to a script that copies it over the port folder once
// the launcher has ended and starts the launcher again.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/identity.hpp"
#include "platform/process.hpp"
#include "support/errors.hpp"

namespace trvs::update {

namespace fs = std::filesystem;

// The release zip of each system, matched against the whole asset name (case-sensitive).
inline constexpr std::string_view WINDOWS_ASSET = R"(^TarvosRift-v[\d.]+-windows\.zip$)";
inline constexpr std::string_view LINUX_ASSET = R"(^TarvosRift-v[\d.]+-linux\.zip$)";
// The system whose zip this launcher installs, and that zip's pattern.
inline constexpr std::string_view ASSET_SYSTEM = WINDOWS ? "windows" : "linux";
inline constexpr std::string_view ASSET = WINDOWS ? WINDOWS_ASSET : LINUX_ASSET;
// Whether `name` is the release zip of `system` ("windows", "linux").
bool asset_matches(std::string_view name, std::string_view system);

inline constexpr std::string_view USER_AGENT = "TarvosRift-launcher";
// Written into the Windows script unexpanded.
inline constexpr std::string_view SYSTEM32 = "%SystemRoot%\\System32";
// The releases web page, for a release without a page of its own.
extern const std::string_view RELEASES_PAGE;
// The feed: TRVS_RELEASES_API from the environment when set and not empty, else the build's.
std::string RELEASES_API();
// Whether this build has a feed to look for newer releases in.
bool offered();

using Version = std::array<int, 3>;

// "v1.2.3", "1.2" (patch 0), surrounding white space allowed; nothing for any other form.
std::optional<Version> parse_version(std::string_view text);

struct Release {
  Version version_tuple{};
  std::string version;  // "1.2.0"
  std::string page;     // the release's web page, else RELEASES_PAGE
  std::string notes;
  std::string url;       // of the zip
  std::uint64_t size = 0;  // of the zip in bytes; 0: not known
  std::string name;      // of the zip, also its file name
  // The zip's checksum as the feed gives it, when it gives one: "sha256:" and 64 hex digits.
  // download refuses any other form rather than install the zip unchecked.
  std::optional<std::string> digest;

  bool operator==(const Release&) const = default;
};

// JSON with the same field names (version_tuple as an array of three numbers; digest only when
// known). Reading is lenient: a missing field keeps its default.
void to_json(nlohmann::json& j, const Release& r);
void from_json(const nlohmann::json& j, Release& r);

// The best release of a feed (a JSON array of release objects): the highest version among the
// releases that are not drafts, carry a version tag and offer this system's zip; of equal
// versions the first in the feed. Nothing when none qualifies.
std::optional<Release> newest_release(const nlohmann::json& releases);
// The same for the zip of `system` ("windows", "linux").
std::optional<Release> newest_release(const nlohmann::json& releases, std::string_view system);

// Asks the feed; the newest release when it is newer than `current` (a text that is not a
// version counts as 0.0.0). IoError for network failures and error statuses, FormatError when
// the answer is not JSON.
std::optional<Release> check(std::string_view current, std::chrono::seconds timeout = std::chrono::seconds(10));

// (bytes done, bytes total; 0 when not known), after each chunk, on the downloading thread.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Downloads the release's zip into `folder` (created when missing) as `name`, through a `.part`
// file that is renamed when complete; returns the zip's path. FormatError before any request
// when the digest has a form that cannot be checked. IoError "incomplete download" when the body
// is shorter than a known size, and as soon as it is longer; "the update's checksum does not
// match" when the digest differs; in these cases the partial file is deleted. The `.part` file of any other failure
// stays, and the next attempt starts it afresh.
fs::path download(const Release& release, const fs::path& folder, const Progress& progress = {},
                  std::chrono::seconds timeout = std::chrono::seconds(30));

// Limits of unpacking, far beyond a real release: members, bytes all together, and bytes per
// byte of the zip.
inline constexpr std::uint64_t MAX_MEMBERS = 100000;
inline constexpr std::uint64_t MAX_UNPACKED = std::uint64_t(4) << 30;
inline constexpr std::uint64_t MAX_RATIO = 20;

// Unpacks the zip into `folder` (emptied first) and returns the folder inside it that holds the
// launcher `exe_name`, which is made executable whatever modes the zip gives. Before anything is
// written, every member is checked (FormatError "unsafe path in the update: <name>" for an
// absolute name, "..", a backslash, a colon, a NUL or a link member, on every system) and the
// sizes the zip states against the limits above (FormatError); while writing, data beyond a
// member's stated size fails too. ArchiveError when the file is not a readable zip; FormatError
// when the launcher is not there exactly once ("the update zip does not hold the launcher") or
// lies below a folder named user ("unexpected update layout"). IoError "cannot unpack the
// update: <reason>" when the system's libzip, which the first unpacking opens, cannot be opened
// (the folder is left as it was).
fs::path extract(const fs::path& zip, const fs::path& folder, std::string_view exe_name);

// A path the script deletes when it is done, and whether it was a folder when the script was
// written.
struct Cleanup {
  std::string path;
  bool folder = false;
};

// The Windows command script (CR LF lines, UTF-8 without a byte order mark). Paths are absolute
// Windows paths, as UTF-8.
std::string install_script_text(std::string_view source, std::string_view port_dir, long pid,
                                std::string_view exe_name, std::string_view work,
                                const std::vector<Cleanup>& cleanup);
// The POSIX shell script with the same contract. Paths are absolute POSIX paths.
std::string shell_script_text(std::string_view source, std::string_view port_dir, long pid,
                              std::string_view exe_name, std::string_view work,
                              const std::vector<Cleanup>& cleanup);
// The script's file name in the work folder on this system.
inline constexpr std::string_view SCRIPT_NAME = WINDOWS ? "apply_update.cmd" : "apply_update.sh";
inline constexpr std::string_view LOG_NAME = "apply_update.log";
inline constexpr std::string_view FAILED_NAME = "apply_update_failed.txt";

// Writes this system's script into `work` (created when missing) and returns its path.
fs::path install_script(const fs::path& source, const fs::path& port_dir, long pid,
                        std::string_view exe_name, const fs::path& work,
                        const std::vector<fs::path>& cleanup = {});

// The version the update check compares against: TRVS_UPDATE_AS_VERSION when set and not empty
// (a tester pretends to run another version), else the launcher's own.
std::string compared_version();

// Whole percent of a download, truncated; 0 while the total is not known.
std::uint64_t download_percent(std::uint64_t done, std::uint64_t total);

// What an install tells while it runs, on its own thread: the download's whole percent after each
// chunk, then the start of the unpacking.
struct InstallProgress {
  std::function<void(std::uint64_t percent)> downloading;
  std::function<void()> unpacking;
};

// Makes `release` ready to replace this launcher: downloads its zip into the update folder
// (checked against its digest), unpacks it into the folder "new" there, and writes the hand-over
// script that copies it over the port folder once this process has ended and then deletes both.
// Returns the script, for run_script. Throws what download, extract and install_script throw.
fs::path prepare_install(const Release& release, const InstallProgress& progress = {});

// Installs `release` for both windows: prepare_install, then `run` with its script (run_script,
// or what a test puts in its place). When either fails, the update folder is emptied of what the
// attempt left (the zip, a partial download, the unpacked folder, the script), keeping only the
// hand-over's log and failure marker, and the failure is thrown on.
void install(const Release& release, const InstallProgress& progress,
             const std::function<void(const fs::path& script)>& run);

// Empties the update folder `work` of everything but the hand-over's log and failure marker.
void clean_failed_install(const fs::path& work);

// Whether the last update's copy failed (its marker file is in `work`).
bool failed_update(const fs::path& work);

// Starts the script detached from this process, which it outlives; nobody waits for it.
platform::Process run_script(const fs::path& script);

// Returns at once; the whole process ends with code 0 after `delay`, whatever else still runs.
void exit_for_update(std::chrono::duration<double> delay = std::chrono::duration<double>(1.5));

}  // namespace trvs::update
