#pragma once
// The environment of one game start: folders, controls, rich presence, performance switches,
// language and the resolution chain the runtime reads.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/settings.hpp"
#include "platform/platform.hpp"

namespace trvs {

using Environment = platform::EnvVars;

// Output size of each render resolution above 1080p.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PORT_OUTPUTS = {{
    {"1440p", "2560x1440"}, {"1800p", "3200x1800"}, {"4K", "3840x2160"}}};
inline constexpr std::array<std::string_view, 3> EXPERIMENTAL_FPS = {"144", "240", "0"};

// Scene size by output size, for the qualities quality, balanced, performance and ultra.
struct UpscaleRow {
  std::string_view output;
  std::array<std::string_view, 4> scene;
};
inline constexpr std::array<UpscaleRow, 4> UPSCALE_RENDER = {{
    {"1920x1080", {"1280x720", "1120x630", "960x540", "640x360"}},
    {"2560x1440", {"1708x960", "1488x836", "1280x720", "852x480"}},
    {"3200x1800", {"1920x1080", "1856x1044", "1600x900", "1066x600"}},
    {"3840x2160", {"1920x1080", "1920x1080", "1920x1080", "1280x720"}},
}};

// Rich presence: the Discord application id is a build setting; empty turns it off.
extern const std::string_view DISCORD_ID;
inline constexpr std::string_view DISCORD_DETAILS = "PC Port by Orlen";
inline constexpr std::string_view DISCORD_IMAGE = "logo";

// The scene size of an upscaled quality for an output size ("1920x1080" without an entry).
std::string upscale_render(std::string_view output, std::string_view quality);

// The scene size for an ultrawide output: the quality's lines (at most the output's height) and
// the output's aspect, the width a multiple of 8.
std::string ultrawide_scene(std::string_view output, std::string_view quality);

// The runtime's environment: `own` (the launcher's environment) with the game's variables set
// or removed.
Environment game_env(const Settings& settings, const Settings& graphics, bool needs_update,
                     const Environment& own);
// The same over this process's environment.
Environment game_env(const Settings& settings, const Settings& graphics, bool needs_update);

}  // namespace trvs
