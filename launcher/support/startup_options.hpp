#pragma once
// Graphics options that the port runtime applies only when the game starts: the render
// resolution and engine frame rate (as game patches) and three GPU switches (as environment
// variables), with the fallback to the last confirmed options when a launch after an in-game
// apply-and-restart never showed frames.
#include <array>
#include <cstdint>
#include <filesystem>
#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ini.hpp"

namespace trvs::graphics_options {

inline constexpr std::array<std::string_view, 6> RESOLUTIONS{"native", "480p", "720p", "1440p", "1800p", "4K"};
inline constexpr std::array<int, 3> ENGINE_FPS{60, 120, 240};
// The five options with their defaults, in the order they are written.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> DEFAULTS{{
    {"render_resolution", "native"},
    {"engine_fps", "120"},
    {"deferred_readback", "1"},
    {"stale_readback", "1"},
    {"async_shaders", "1"},
}};
inline constexpr std::string_view RESOLUTION_PREFIX = "Resolution Patch";
inline constexpr std::string_view FPS_PREFIX = "Frame Rate Patch";
inline constexpr std::string_view TEXTURE_FIX = "Bug Fix - Texture Corruption Fix";

// The settings key that stays "1" while a restarted launch has not shown frames yet.
inline constexpr std::string_view RESTART_UNCONFIRMED = "restart_unconfirmed";

// The five DEFAULTS keys, in their order, each with a value of its set.
using Options = IniMap;

// The five options from any map: absent keys take their default, values outside their sets
// are replaced (resolution "native", rate "120", a switch is "0" or else "1").
Options startup_options(const IniMap& values);

struct Prepared {
  Options options;
  bool reverted = false;  // the last confirmed options replaced unconfirmed ones
};

// The options for this launch, from the settings file, falling back to the last confirmed
// ones in the state file when a restarted launch never confirmed. Rewrites the state file
// every time and the settings file only when it falls back. Throws IoError.
Prepared prepare(const std::filesystem::path& settings_file, const std::filesystem::path& state_file);

// The state file's text: two-space indent, non-ASCII escaped, the system's line ends, no line
// end after the closing brace.
std::string state_text(const nlohmann::ordered_json& state);

// A copy of the names with the resolution and frame rate patches of the options (normalised
// first); the texture fix goes with the native resolution only.
std::vector<std::string> patch_names(const std::vector<std::string>& names, const IniMap& options,
                                     bool texture_fix_available = true);

// A frame rate as the decimal integer of any size that a patch name writes: the sign and the
// digits without leading zeros ("0" for zero). Compared as the numbers they are.
struct Rate {
  bool negative = false;
  std::string digits = "0";
  // The number as Python writes an int: "120", "-5", "100000000000000000000".
  std::string text() const { return (negative ? "-" : "") + digits; }
  friend bool operator==(const Rate&, const Rate&) = default;
  friend std::strong_ordering operator<=>(const Rate& a, const Rate& b);
};

// The rate of a frame rate patch name (the first word after its first " - ", read as Python's
// int reads it: a sign, digits, single underscores between digits), or nothing when that word
// is not a decimal integer.
std::optional<Rate> patch_rate(std::string_view name);

// Receives each line that restrict_to_available reports; print_line writes it to standard
// output at once.
using ReportLine = std::function<void(const std::string&)>;
void print_line(const std::string& line);

// The names the game build offers, in their order; a frame rate patch it lacks is replaced by
// its nearest lower one, appended after the kept names. Every skip and replacement is reported.
std::vector<std::string> restrict_to_available(const std::vector<std::string>& names,
                                               const std::vector<std::string>& available,
                                               const ReportLine& report = print_line);

// The highest rate among the frame rate patch names, or 60 when there is none.
Rate applied_engine_fps(const std::vector<std::string>& names);

// VESK_DEFERRED_READBACK, VESK_STALE_READBACK and VESK_ASYNC_SHADERS from the options
// (normalised first).
IniMap environment(const IniMap& options);

}  // namespace trvs::graphics_options
