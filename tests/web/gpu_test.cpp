// The web view's GPU fall-back: when a start runs without the GPU, what the watchdog decides, and
// what a blank page leaves in the settings for the next start.
#include "web/gpu.hpp"

#include <gtest/gtest.h>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"

namespace trvs::web {
namespace {

using test::ScopedEnv;

TEST(GpuMode, OnlyTheBooleanFalseOrTrvsWebGpuZeroTurnsTheGpuOff) {
  struct Case {
    Settings stored;
    std::optional<std::string> web_gpu;
    bool off;
  };
  // Of the variable's values tried here only "0" turns the GPU off; an empty text or "off" does
  // not, and "0" wins over a stored true.
  const Case cases[] = {
      {Settings::object(), std::nullopt, false},
      {Settings{{"launcher_gpu", true}}, std::nullopt, false},
      {Settings{{"launcher_gpu", false}}, std::nullopt, true},
      {Settings{{"launcher_gpu", 0}}, std::nullopt, false},        // not the boolean
      {Settings{{"launcher_gpu", "false"}}, std::nullopt, false},  // not the boolean
      {Settings::object(), "0", true},
      {Settings::object(), "1", false},
      {Settings::object(), "", false},
      {Settings::object(), "off", false},
      {Settings{{"launcher_gpu", true}}, "0", true},
  };
  for (const auto& c : cases) {
    // Prints an unset variable as "(unset)", since the empty text is a case of its own.
    SCOPED_TRACE(c.stored.dump() + " TRVS_WEB_GPU=" + c.web_gpu.value_or("(unset)"));
    EXPECT_EQ(gpu_off(c.stored, c.web_gpu), c.off);
  }
}

TEST(GpuMode, TurningItOffKeepsBrowserArgumentsThatAreAlreadySet) {
  constexpr const char* ARGS = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
  {
    ScopedEnv env({{"TRVS_WEB_GPU", std::nullopt}, {ARGS, std::nullopt}});
    // Runs before the call that turns the GPU off, because that one changes the process
    // environment and this check needs the arguments still unset.
    EXPECT_FALSE(apply_gpu_mode(Settings::object()));
    EXPECT_EQ(std::getenv(ARGS), nullptr);
    EXPECT_TRUE(apply_gpu_mode(Settings{{"launcher_gpu", false}}));
    EXPECT_STREQ(std::getenv(ARGS), "--disable-gpu");
  }
  {
    ScopedEnv env({{"TRVS_WEB_GPU", "0"}, {ARGS, "--lang=es"}});
    // The result is true although the arguments stay as they were: it tells the mode, not whether
    // the switch was added.
    EXPECT_TRUE(apply_gpu_mode(Settings::object()));
    EXPECT_STREQ(std::getenv(ARGS), "--lang=es");
  }
}

TEST(Watchdog, MarksTheStartBlankOnlyWithoutReadyCloseOrAnEarlierFallBack) {
  const Settings gpu_on = Settings::object();
  const Settings gpu_was_off{{"launcher_gpu", false}};
  // The arguments are ready, closed and the settings the start ran with.
  EXPECT_TRUE(page_blank(false, false, gpu_on));
  // The number 0 is not the boolean false, so this start counts as one with the GPU on.
  EXPECT_TRUE(page_blank(false, false, Settings{{"launcher_gpu", 0}}));
  EXPECT_FALSE(page_blank(true, false, gpu_on));
  EXPECT_FALSE(page_blank(false, true, gpu_on));  // closed before ready: nothing changes
  EXPECT_FALSE(page_blank(false, false, gpu_was_off));  // no second fall-back
}

TEST(Watchdog, ABlankPageLeavesTheGpuOffAndPendingForTheNextStart) {
  test::TempDir dir;
  const SettingsFiles files{dir / "user", dir / "user" / "launcher.json", dir / "user" / "settings.ini"};
  Settings before = load_launcher(files);
  // An unrelated setting, saved first, shows that the fall-back adds to the stored file instead of
  // replacing it.
  before["game_dir"] = "/games/tarvos";
  save_launcher(before, files);

  remember_gpu_off(files);
  const Settings after = load_launcher(files);
  EXPECT_EQ(after.at("launcher_gpu"), false);
  EXPECT_EQ(after.at("launcher_gpu_off_pending"), true);
  EXPECT_EQ(after.at("game_dir"), "/games/tarvos");
  // With no variable set, the stored false alone has to keep the GPU off.
  EXPECT_TRUE(gpu_off(after, std::nullopt));
}

}  // namespace
}  // namespace trvs::web
