#include "core/environment.hpp"

#include <algorithm>
#include <charconv>

#include "core/controls.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

#ifndef TRVS_DISCORD_ID
#define TRVS_DISCORD_ID ""
#endif

namespace trvs {

const std::string_view DISCORD_ID = TRVS_DISCORD_ID;

namespace {

// A flag of the settings; absent counts as set.
bool flag(const Settings& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() || truthy(*it);
}

const char* bit(bool on) { return on ? "1" : "0"; }

std::optional<std::string> own_value(const Environment& own, const char* name) {
  auto it = own.find(name);
  if (it == own.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::string upscale_render(std::string_view output, std::string_view quality) {
  static constexpr std::array<std::string_view, 4> qualities = {"quality", "balanced", "performance", "ultra"};
  auto q = std::find(qualities.begin(), qualities.end(), quality);
  if (q == qualities.end()) return "1920x1080";
  for (const auto& row : UPSCALE_RENDER) {
    if (row.output == output) return std::string(row.scene[static_cast<std::size_t>(q - qualities.begin())]);
  }
  return "1920x1080";
}

std::string ultrawide_scene(std::string_view output, std::string_view quality) {
  auto x = output.find('x');
  long long w = 0, h = 0;
  if (x == std::string_view::npos) return std::string(output);
  std::from_chars(output.data(), output.data() + x, w);
  std::from_chars(output.data() + x + 1, output.data() + output.size(), h);
  if (w <= 0 || h <= 0) return std::string(output);
  long long lines = quality == "quality"       ? 720
                    : quality == "balanced"    ? 630
                    : quality == "performance" ? 540
                    : quality == "ultra"       ? 360
                                               : 1080;
  lines = lines * std::min(h, 1080LL) / 1080;
  // lines × w ÷ h ÷ 8, halves up, in whole numbers: floor((2·lines·w + 8h) / (16h)).
  long long width = (2 * lines * w + 8 * h) / (16 * h) * 8;
  return std::to_string(width) + "x" + std::to_string(lines);
}

Environment game_env(const Settings& settings, const Settings& graphics, bool needs_update,
                     const Environment& own) {
  Environment env = own;
  auto own_first = [&](const char* name, const std::string& value) { env.try_emplace(name, value); };

  env["VESK_GAME_DIR"] = setting_text(settings, "game_dir");
  const Startup& s = startup();
  env["VESK_DATA_DIR"] = path_text(s.USER_DIR);
  env["VESK_USER_DIR"] = path_text(s.PS4_DIR);
  env["VESK_CONFIG"] = path_text(s.SETTINGS_FILE);
  const std::string window_size = setting_text(settings, "window_size");
  env["VESK_WINDOW_SIZE"] = window_size.empty() ? "1920x1080" : window_size;
  const Settings no_map = Settings::object();
  env["VESK_KEY_MAP"] = map_spec(settings.contains("key_map") ? settings["key_map"] : no_map, 0);
  env["VESK_PAD_MAP"] = map_spec(settings.contains("pad_map") ? settings["pad_map"] : no_map, 1);
  env["PYTHONIOENCODING"] = "utf-8";
  env["VESK_MOUSE_LOOK"] = bit(flag(settings, "mouse_look"));
  env["VESK_LAUNCHER_RESTART"] = "1";
  env["VESK_DISCORD"] = bit(!DISCORD_ID.empty() && flag(settings, "discord_rpc"));
  env["VESK_DISCORD_ID"] = std::string(DISCORD_ID);
  env["VESK_DISCORD_DETAILS"] = std::string(DISCORD_DETAILS);
  env["VESK_DISCORD_IMAGE"] = std::string(DISCORD_IMAGE);
  env["VESK_SMART_PENDING"] = bit(flag(settings, "smart_pending"));
  own_first("VESK_PRECOMPILE", bit(flag(settings, "precompile")));
  own_first("VESK_PARALLEL_WARMUP", "1");
  own_first("VESK_DRAW_PIPE", bit(flag(settings, "draw_pipe")));
  own_first("VESK_NOWAIT_WRITES", flag(settings, "nowait_writes") ? "0v53n5" : "");
  own_first("VESK_RWLOCK_FAST", bit(flag(settings, "fast_locks")));
  env["VESK_SAVEDATA_ID"] = std::string(TITLE_ID);
  if (!own.count("VESK_LANGUAGE")) env["VESK_LANGUAGE"] = std::to_string(game_language_id(settings));

  // The resolution chain.
  const std::string render = graphics.is_object() && graphics.contains("render_resolution") &&
                                     graphics["render_resolution"].is_string()
                                 ? graphics["render_resolution"].get<std::string>()
                                 : "";
  std::string output;
  for (const auto& [res, size] : PORT_OUTPUTS) {
    if (res == render) output = size;
  }
  std::string method = shown_choice(option("res_method"), setting_text(settings, "res_method"));
  const std::string frame_gen = shown_choice(option("frame_gen"), setting_text(settings, "frame_gen"));
  auto own_quality = own_value(own, "VESK_UPSCALE_QUALITY");
  const std::string quality = shown_choice(
      option("upscale_quality"),
      own_quality && !own_quality->empty() ? *own_quality : setting_text(settings, "upscale_quality"));
  const auto private_http = own_value(own, "TRVS_PRIVATE_HTTP");
  const bool room = private_http && !private_http->empty();

  bool native_aa = render == "native" && (frame_gen != "off" || (method != "patch" && (quality != "native" || room)));
  if (native_aa) output = "1920x1080";
  std::string scene = upscale_render(output, quality);

  const std::string ultrawide = shown_choice(option("ultrawide"), setting_text(settings, "ultrawide"));
  if (ultrawide != "off") {
    output = ultrawide;
    native_aa = false;
    if (method == "patch") method = "upscale";
    scene = ultrawide_scene(ultrawide, quality);
  }

  if (!output.empty() && (method != "patch" || native_aa)) {
    env["VESK_OUTPUT_RES"] = output;
    env["VESK_UPSCALER"] = method == "dlss" ? "dlss" : method == "fsr4" ? "fsr4" : "fsr3";
    own_first("VESK_FSR4_DIR", path_text(s.FSR4_DIR));
    env["VESK_SCENE_NATIVE"] = "1";
    own_first("VESK_JITTER", "1");
    env["VESK_FRAME_GEN"] = frame_gen;
    if (native_aa) env["VESK_NATIVE_AA"] = "1";
    else env.erase("VESK_NATIVE_AA");
    if (scene != "1920x1080") env["VESK_RENDER_RES"] = scene;
    else env.erase("VESK_RENDER_RES");
    env["VESK_UPSCALE_QUALITY"] = quality;
  } else {
    env["VESK_OUTPUT_RES"] = "1920x1080";
    env["VESK_FRAME_GEN"] = "off";
    for (const char* name : {"VESK_UPSCALER", "VESK_SCENE_NATIVE", "VESK_JITTER", "VESK_NATIVE_AA", "VESK_RENDER_RES"})
      env.erase(name);
  }

  const std::string fps = graphics.is_object() && graphics.contains("fps_limit") && graphics["fps_limit"].is_string()
                              ? graphics["fps_limit"].get<std::string>()
                              : "";
  if (one_of(EXPERIMENTAL_FPS, fps)) {
    env["VESK_VBLANK_HZ"] = "0";
    env["VESK_FPS_LIMIT"] = fps;
  } else {
    env.erase("VESK_VBLANK_HZ");
    env.erase("VESK_FPS_LIMIT");
  }

  const std::string update_dir = setting_text(settings, "update_dir");
  if (needs_update && !update_dir.empty()) env["VESK_PATCH_DIR"] = path_text(update_folder_root(update_dir));
  else env.erase("VESK_PATCH_DIR");
  return env;
}

Environment game_env(const Settings& settings, const Settings& graphics, bool needs_update) {
  return game_env(settings, graphics, needs_update, platform::environment());
}

}  // namespace trvs
