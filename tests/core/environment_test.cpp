/*
 * Checks how the environment for the game is built. game_env merges the launcher settings, the
 * graphics settings, a flag saying that the dump needs the update, and the launcher's own
 * environment into one map. Some variables are computed from the settings, others let an inherited
 * value win, and stale ones are dropped. The tests pass the own environment in as an argument and
 * read the result through var.
 */
#include "core/environment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/identity.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"

namespace trvs {
namespace {

using test::TempDir;

Settings settings_with(std::initializer_list<std::pair<const char*, Settings>> values) {
  Settings s = LAUNCHER_DEFAULTS();
  for (const auto& [k, v] : values) s[k] = v;
  return s;
}

Settings graphics_with(std::initializer_list<std::pair<const char*, const char*>> values) {
  Settings g = GRAPHICS_DEFAULTS();
  for (const auto& [k, v] : values) g[k] = v;
  return g;
}

// Tells a variable that is absent (nullopt) from one that is set to an empty text. The tests need
// the difference: VESK_NOWAIT_WRITES is "" when switched off, while dropped variables must be
// gone.
std::optional<std::string> var(const Environment& env, const char* name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// The scene has 1080, 720, 630, 540 or 360 lines, and its width follows the shape of the output,
// rounded to the nearest multiple of 8 with halves going up. For 3440x1440, 1080 lines make 2580,
// which becomes 2584; for 2560x1080, 720 lines make 1706.67, which becomes 1704.
TEST(UltrawideScene, TheOfferedSizes) {
  const char* qualities[] = {"native", "quality", "balanced", "performance", "ultra"};
  const std::pair<const char*, std::array<const char*, 5>> rows[] = {
      {"2560x1080", {"2560x1080", "1704x720", "1496x630", "1280x540", "856x360"}},
      {"3440x1440", {"2584x1080", "1720x720", "1504x630", "1288x540", "864x360"}},
      {"3840x1600", {"2592x1080", "1728x720", "1512x630", "1296x540", "864x360"}},
      {"5120x1440", {"3840x1080", "2560x720", "2240x630", "1920x540", "1280x360"}},
  };
  for (const auto& [output, scenes] : rows) {
    for (std::size_t q = 0; q < 5; ++q) EXPECT_EQ(ultrawide_scene(output, qualities[q]), scenes[q]) << output << " " << qualities[q];
  }
  // Two thirds of 800 lines are 533, and at this shape they are about 1279 wide, which becomes
  // 1280.
  EXPECT_EQ(ultrawide_scene("1920x800", "quality"), "1280x533") << "outputs lower than 1080 lines scale the lines";
  EXPECT_EQ(ultrawide_scene("2560x1080", "unknown"), "2560x1080");
}

TEST(GameEnv, ResolutionChainWorkedCases) {
  struct Case {
    const char* render;
    const char* method;
    const char* frame_gen;
    const char* quality;
    // Adds TRVS_PRIVATE_HTTP to the own environment. With render native, method upscale and
    // quality native, that alone turns the plain branch into fsr3 with native AA; with method
    // patch the branch stays plain.
    bool room;
    const char* ultrawide;
    // Expected: output, upscaler ("" for the plain branch), native AA, scene ("" none), frame generation.
    const char* output;
    const char* upscaler;
    bool native_aa;
    const char* scene;
    const char* frame_gen_out;
  };
  // Frame generation goes through only together with an upscaler: 720p, and 1440p with patch, ask
  // for fsr3 and get off. The scene size is left out at quality native without ultrawide, and also
  // for 4K at performance, where half of 3840x2160 is 1920x1080. An ultrawide size overrides the
  // render resolution, so even 720p or the method patch gets an upscaler, and the scene follows
  // the ultrawide table: ultra at 5120x1440 is 1280x360.
  const Case cases[] = {
      {"720p", "upscale", "fsr3", "quality", false, "off", "1920x1080", "", false, "", "off"},
      {"native", "upscale", "off", "native", false, "off", "1920x1080", "", false, "", "off"},
      {"native", "patch", "off", "quality", true, "off", "1920x1080", "", false, "", "off"},
      {"native", "upscale", "off", "quality", false, "off", "1920x1080", "fsr3", true, "1280x720", "off"},
      {"native", "dlss", "off", "performance", false, "off", "1920x1080", "dlss", true, "960x540", "off"},
      {"native", "upscale", "off", "native", true, "off", "1920x1080", "fsr3", true, "", "off"},
      {"native", "patch", "fsr3", "native", false, "off", "1920x1080", "fsr3", true, "", "fsr3"},
      {"native", "fsr4", "dlss", "balanced", false, "off", "1920x1080", "fsr4", true, "1120x630", "dlss"},
      {"1440p", "upscale", "off", "native", false, "off", "2560x1440", "fsr3", false, "", "off"},
      {"1440p", "upscale", "fsr3", "quality", false, "off", "2560x1440", "fsr3", false, "1708x960", "fsr3"},
      {"1440p", "patch", "fsr3", "quality", false, "off", "1920x1080", "", false, "", "off"},
      {"1800p", "fsr4", "off", "balanced", false, "off", "3200x1800", "fsr4", false, "1856x1044", "off"},
      {"4K", "dlss", "off", "performance", false, "off", "3840x2160", "dlss", false, "", "off"},
      {"4K", "upscale", "off", "ultra", false, "off", "3840x2160", "fsr3", false, "1280x720", "off"},
      {"native", "patch", "off", "native", false, "3440x1440", "3440x1440", "fsr3", false, "2584x1080", "off"},
      {"1440p", "dlss", "fsr3", "quality", false, "2560x1080", "2560x1080", "dlss", false, "1704x720", "fsr3"},
      {"720p", "upscale", "off", "ultra", false, "5120x1440", "5120x1440", "fsr3", false, "1280x360", "off"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.render) + " " + c.method + " " + c.frame_gen + " " + c.quality +
                             (c.room ? " room " : " ") + c.ultrawide;
    Environment own{{"PATH", "/usr/bin"}};
    if (c.room) own["TRVS_PRIVATE_HTTP"] = "127.0.0.1:7000";
    Settings s = settings_with({{"res_method", c.method}, {"frame_gen", c.frame_gen}, {"upscale_quality", c.quality},
                                {"ultrawide", c.ultrawide}});
    Environment env = game_env(s, graphics_with({{"render_resolution", c.render}}), false, own);
    EXPECT_EQ(var(env, "VESK_OUTPUT_RES"), c.output) << name;
    EXPECT_EQ(var(env, "VESK_FRAME_GEN"), c.frame_gen_out) << name;
    EXPECT_EQ(var(env, "VESK_NATIVE_AA"), c.native_aa ? std::optional<std::string>("1") : std::nullopt) << name;
    EXPECT_EQ(var(env, "VESK_RENDER_RES"), *c.scene ? std::optional<std::string>(c.scene) : std::nullopt) << name;
    // These variables come and go together. VESK_FSR4_DIR is set for fsr3 and dlss as well, not
    // only for fsr4.
    if (*c.upscaler) {
      EXPECT_EQ(var(env, "VESK_UPSCALER"), c.upscaler) << name;
      EXPECT_EQ(var(env, "VESK_SCENE_NATIVE"), "1") << name;
      EXPECT_EQ(var(env, "VESK_JITTER"), "1") << name;
      EXPECT_EQ(var(env, "VESK_UPSCALE_QUALITY"), c.quality) << name;
      EXPECT_EQ(var(env, "VESK_FSR4_DIR"), path_text(startup().FSR4_DIR)) << name;
    } else {
      for (const char* gone : {"VESK_UPSCALER", "VESK_SCENE_NATIVE", "VESK_JITTER", "VESK_UPSCALE_QUALITY", "VESK_FSR4_DIR"})
        EXPECT_EQ(var(env, gone), std::nullopt) << name << " " << gone;
    }
    EXPECT_EQ(var(env, "PATH"), "/usr/bin") << name;
  }
}

TEST(GameEnv, BaseVariables) {
  Settings s = settings_with({{"game_dir", "/games/Tarvos Rift"},
                              {"window_size", ""},
                              {"key_map", {{"cross", "E"}, {"circle", "C"}}},
                              {"pad_map", {{"swipe_up", "south"}}},
                              {"mouse_look", false},
                              {"nowait_writes", false},
                              {"smart_pending", false}});
  s.erase("draw_pipe");  // an absent flag counts as set
  Environment env = game_env(s, GRAPHICS_DEFAULTS(), false, {});
  const Startup& st = startup();
  // The whole map is compared, so a variable added to game_env has to be entered here. Easy to mix
  // up: VESK_DATA_DIR carries USER_DIR, while VESK_USER_DIR carries PS4_DIR. A flag switched off
  // is written in two ways, 0 for VESK_SMART_PENDING but an empty text for VESK_NOWAIT_WRITES. An
  // empty window_size gives 1920x1080, and circle is missing from the key map because C is its
  // default.
  const Environment expected = {
      {"VESK_GAME_DIR", "/games/Tarvos Rift"},
      {"VESK_DATA_DIR", path_text(st.USER_DIR)},
      {"VESK_USER_DIR", path_text(st.PS4_DIR)},
      {"VESK_CONFIG", path_text(st.SETTINGS_FILE)},
      {"VESK_WINDOW_SIZE", "1920x1080"},
      {"VESK_KEY_MAP", "cross=E"},
      {"VESK_PAD_MAP", "swipe_up=south"},
      {"PYTHONIOENCODING", "utf-8"},
      {"VESK_MOUSE_LOOK", "0"},
      {"VESK_LAUNCHER_RESTART", "1"},
      {"VESK_DISCORD", DISCORD_ID.empty() ? "0" : "1"},
      {"VESK_DISCORD_ID", std::string(DISCORD_ID)},
      {"VESK_DISCORD_DETAILS", "PC Port by Orlen"},
      {"VESK_DISCORD_IMAGE", "logo"},
      {"VESK_SMART_PENDING", "0"},
      {"VESK_PRECOMPILE", "1"},
      {"VESK_PARALLEL_WARMUP", "1"},
      {"VESK_DRAW_PIPE", "1"},
      {"VESK_NOWAIT_WRITES", ""},
      {"VESK_RWLOCK_FAST", "1"},
      {"VESK_SAVEDATA_ID", "CUSA07312"},
      {"VESK_LANGUAGE", "1"},
      {"VESK_OUTPUT_RES", "1920x1080"},
      {"VESK_FRAME_GEN", "off"},
  };
  EXPECT_EQ(env, expected);
}

TEST(GameEnv, OwnEnvironmentComesFirst) {
  // Even an empty or 0 value is kept over what the launcher would set, as with VESK_PRECOMPILE and
  // VESK_JITTER. VESK_GAME_DIR is the exception in this list and comes from the settings.
  const Environment own = {
      {"VESK_LANGUAGE", "5"},        {"VESK_PRECOMPILE", ""},      {"VESK_PARALLEL_WARMUP", "0"},
      {"VESK_DRAW_PIPE", "0"},       {"VESK_NOWAIT_WRITES", "x"},  {"VESK_RWLOCK_FAST", "0"},
      {"VESK_FSR4_DIR", "/my/fsr4"}, {"VESK_JITTER", "0"},         {"VESK_UPSCALE_QUALITY", "ultra"},
      {"VESK_GAME_DIR", "/not/kept"}, {"VK_LOADER_LAYERS_DISABLE", "VK_LAYER_AMD_switchable_graphics"},
  };
  Settings s = settings_with({{"game_language", "german"}, {"game_dir", "/g"}});
  Environment env = game_env(s, graphics_with({{"render_resolution", "4K"}}), false, own);
  for (const char* name : {"VESK_LANGUAGE", "VESK_PRECOMPILE", "VESK_PARALLEL_WARMUP", "VESK_DRAW_PIPE",
                           "VESK_NOWAIT_WRITES", "VESK_RWLOCK_FAST", "VESK_FSR4_DIR", "VESK_JITTER",
                           "VK_LOADER_LAYERS_DISABLE"})
    EXPECT_EQ(var(env, name), own.at(name)) << name;
  EXPECT_EQ(var(env, "VESK_GAME_DIR"), "/g");
  EXPECT_EQ(var(env, "VESK_UPSCALE_QUALITY"), "ultra") << "the launcher's own quality wins over the setting";
  // The inherited quality decides the scene size too: ultra is a third of 3840x2160 each way.
  EXPECT_EQ(var(env, "VESK_RENDER_RES"), "1280x720");

  // An unknown quality becomes native, and native sets no scene size.
  Environment unknown = game_env(s, graphics_with({{"render_resolution", "4K"}}), false,
                                 {{"VESK_UPSCALE_QUALITY", "sharpest"}});
  EXPECT_EQ(var(unknown, "VESK_UPSCALE_QUALITY"), "native");
  EXPECT_EQ(var(unknown, "VESK_RENDER_RES"), std::nullopt);
}

TEST(GameEnv, ANameInAnotherCaseIsTheSameVariableOnWindowsOnly) {
  // Windows counts Vesk_Language and VESK_LANGUAGE as one variable (Path and PATH, too): the
  // player's own value is kept and the game gets the variable once. Elsewhere they are two.
  const Settings s = settings_with({{"game_language", "german"}});
  const auto german = var(game_env(s, GRAPHICS_DEFAULTS(), false, {}), "VESK_LANGUAGE");
  // If the setting gave 5 as well, the checks below could not tell which value won.
  ASSERT_NE(german, "5");
  const Environment own = {{"Vesk_Language", "5"}, {"Path", "C:\\bin"}, {"vesk_render_res", "1x1"}};
  const Environment env = game_env(s, GRAPHICS_DEFAULTS(), false, own);
  // Here the map itself ignores case, so a lookup in either spelling finds the one entry.
  // Elsewhere vesk_render_res is a variable of its own and is left alone.
  if (platform::WINDOWS) {
    EXPECT_EQ(var(env, "VESK_LANGUAGE"), "5");
    EXPECT_EQ(env.count("vesk_language"), 1u);
    EXPECT_EQ(var(env, "PATH"), "C:\\bin");
    EXPECT_EQ(var(env, "VESK_RENDER_RES"), std::nullopt) << "a stale variable goes in any case";
  } else {
    EXPECT_EQ(var(env, "VESK_LANGUAGE"), german);
    EXPECT_EQ(var(env, "Vesk_Language"), "5");
    EXPECT_EQ(var(env, "PATH"), std::nullopt);
    EXPECT_EQ(var(env, "vesk_render_res"), "1x1");
  }
}

// Unlike the variables kept in OwnEnvironmentComesFirst, these are dropped from the own
// environment: with the default settings none of them is set, and an inherited value left in place
// would act as if it had been chosen.
TEST(GameEnv, StaleVariablesAreRemoved) {
  const Environment own = {{"VESK_RENDER_RES", "1x1"}, {"VESK_NATIVE_AA", "1"}, {"VESK_FPS_LIMIT", "240"},
                           {"VESK_VBLANK_HZ", "0"},    {"VESK_PATCH_DIR", "/old"}, {"VESK_UPSCALER", "dlss"}};
  Environment env = game_env(LAUNCHER_DEFAULTS(), GRAPHICS_DEFAULTS(), false, own);
  for (const char* name : {"VESK_RENDER_RES", "VESK_NATIVE_AA", "VESK_FPS_LIMIT", "VESK_VBLANK_HZ", "VESK_PATCH_DIR",
                           "VESK_UPSCALER"})
    EXPECT_EQ(var(env, name), std::nullopt) << name;
}

// The limits 0, 144 and 240 are passed on and bring VESK_VBLANK_HZ=0 with them; 60 and 30 set
// neither variable. The two must appear or be missing together.
TEST(GameEnv, FrameRateLimits) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"0", "0"}, {"144", "144"}, {"240", "240"}, {"60", std::nullopt}, {"30", std::nullopt}};
  for (const auto& [limit, expected] : cases) {
    Environment env = game_env(LAUNCHER_DEFAULTS(), graphics_with({{"fps_limit", limit}}), false, {});
    EXPECT_EQ(var(env, "VESK_FPS_LIMIT"), expected) << limit;
    EXPECT_EQ(var(env, "VESK_VBLANK_HZ"), expected ? std::optional<std::string>("0") : std::nullopt) << limit;
  }
}

// update_dir names the parent folder, and the variable gets the CUSA07312-patch folder found
// inside it. Both the flag and the folder setting are needed: the second call lacks the flag, the
// third has only the default settings.
TEST(GameEnv, UpdateFolderOnlyWhenTheDumpNeedsIt) {
  TempDir temp;
  test::make_dump(temp / "update" / "CUSA07312-patch", {.sfo = test::game_sfo()});
  Settings s = settings_with({{"update_dir", path_text(temp / "update")}});
  EXPECT_EQ(var(game_env(s, GRAPHICS_DEFAULTS(), true, {}), "VESK_PATCH_DIR"),
            path_text(temp / "update" / "CUSA07312-patch"));
  EXPECT_EQ(var(game_env(s, GRAPHICS_DEFAULTS(), false, {}), "VESK_PATCH_DIR"), std::nullopt);
  EXPECT_EQ(var(game_env(LAUNCHER_DEFAULTS(), GRAPHICS_DEFAULTS(), true, {}), "VESK_PATCH_DIR"), std::nullopt);
}

// The dump holds French alone and game_language is left at its default, so the language is taken
// from the dump and comes out as 2.
TEST(GameEnv, LanguageFromTheDump) {
  TempDir temp;
  test::make_dump(temp / "game", {.languages = {"french"}});
  Settings s = settings_with({{"game_dir", path_text(temp / "game")}});
  EXPECT_EQ(var(game_env(s, GRAPHICS_DEFAULTS(), false, {}), "VESK_LANGUAGE"), "2");
}

}  // namespace
}  // namespace trvs
