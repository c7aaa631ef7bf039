#pragma once
// The start-up constants and the game identity, fixed once per process.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace trvs {

namespace fs = std::filesystem;

using platform::NO_WINDOW;
using platform::WINDOWS;
inline constexpr std::string_view EXE_NAME = WINDOWS ? "Tarvos Rift.exe" : "Tarvos Rift";

// The launcher always runs as its built executable; a development run of the scripts alone
// does not exist in this program.
inline constexpr bool FROZEN = true;

// Addresses the windows' links open (donation page, community invite, Radmin VPN page); build
// settings.
struct Links {
  std::string donate;
  std::string discord;
  std::string radmin;
};
const Links& LINKS();

// The launcher's version, the project version of the build.
extern const std::string_view VERSION;
inline constexpr int KEEP_LOGS = 10;
inline constexpr int RESTART_CODE = 75;

// The release the port was built and tested on (US).
inline constexpr std::string_view TITLE_ID = "CUSA07312";
// Accepted, untested releases, in the order they are tried: Europe, Japan, LATAM.
inline constexpr std::array<std::string_view, 3> OTHER_TITLE_IDS = {"CUSA07156", "CUSA07289",
                                                                    "CUSA07313"};
inline constexpr std::array<std::string_view, 4> TITLE_IDS = {TITLE_ID, "CUSA07156", "CUSA07289",
                                                              "CUSA07313"};
inline constexpr std::string_view GAME_VERSION = "01.81";

// Folders and files of this process.
struct Startup {
  fs::path PORT_DIR;       // folder of the launcher's executable, links resolved
  fs::path USER_DIR;       // TRVS_USER_DIR, else PORT_DIR/user; always absolute
  fs::path LAUNCHER_FILE;  // USER_DIR/launcher.json
  fs::path SETTINGS_FILE;  // USER_DIR/settings.ini
  fs::path PS4_DIR;        // USER_DIR/ps4
  fs::path LOGS_DIR;       // USER_DIR/logs
  fs::path UPDATE_DIR;     // USER_DIR/update
  fs::path FSR4_DIR;       // PORT_DIR/fsr4_shaders
};

// Computes the folders for a port folder and a TRVS_USER_DIR value (absent: PORT_DIR/user;
// empty: the current working folder).
Startup make_startup(const fs::path& port_dir, const std::string* user_dir_env);

// This process's folders, computed on first use from its executable and environment.
const Startup& startup();

// The launcher's own executable.
fs::path executable();

// The command that starts the port runtime: the launcher's own executable with "--run".
std::vector<std::string> run_command();

// The system's interface language, "es" or "en": on Windows the user's interface language,
// elsewhere (or when that call fails) the LANG environment variable.
std::string windows_language();

}  // namespace trvs
