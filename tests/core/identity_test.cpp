/*
 * Checks which folders a start works with, the order of the title ids and the language taken from
 * LANG. The user's files hang off one user folder, which lies in the port's folder unless an
 * override is given.
 */
#include "core/identity.hpp"

#include <gtest/gtest.h>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs {
namespace {

TEST(Startup, FoldersOfThePortAndTheUser) {
  const fs::path port = "/games/Tarvos Rift";
  // A null pointer means that no override was set.
  Startup s = make_startup(port, nullptr);
  EXPECT_EQ(s.PORT_DIR, port);
  EXPECT_EQ(s.USER_DIR, port / "user");
  EXPECT_EQ(s.LAUNCHER_FILE, port / "user" / "launcher.json");
  EXPECT_EQ(s.SETTINGS_FILE, port / "user" / "settings.ini");
  EXPECT_EQ(s.PS4_DIR, port / "user" / "ps4");
  EXPECT_EQ(s.LOGS_DIR, port / "user" / "logs");
  EXPECT_EQ(s.UPDATE_DIR, port / "user" / "update");
  EXPECT_EQ(s.FSR4_DIR, port / "fsr4_shaders");
}

TEST(Startup, UserFolderFromTheEnvironment) {
  const std::string room = "/games/port/user/online/game";
  // A path without a drive is made absolute on Windows too.
  EXPECT_EQ(make_startup("/p", &room).LAUNCHER_FILE, fs::absolute(fs::path(room)) / "launcher.json");
  // An empty override still counts as set: it resolves to the current folder, not to the port's
  // user folder.
  const std::string empty;
  EXPECT_EQ(make_startup("/p", &empty).USER_DIR, fs::current_path());
  const std::string relative = "profile";
  EXPECT_EQ(make_startup("/p", &relative).USER_DIR, fs::current_path() / "profile");
}

TEST(GameIdentity, TitleIdsInTheirOrder) {
  EXPECT_EQ(TITLE_IDS[0], TITLE_ID);
  EXPECT_EQ(std::vector<std::string_view>(OTHER_TITLE_IDS.begin(), OTHER_TITLE_IDS.end()),
            (std::vector<std::string_view>{"CUSA07156", "CUSA07289", "CUSA07313"}));
}

}  // namespace
}  // namespace trvs

namespace trvs {
namespace {

TEST(WindowsLanguage, FromTheLangVariableOffWindows) {
  if (WINDOWS) GTEST_SKIP() << "Windows asks the system";
  const char* saved = std::getenv("LANG");
  // Copied at once, because changing the environment can invalidate the pointer from getenv.
  const std::string restore = saved ? saved : "";
  const std::pair<const char*, const char*> cases[] = {
      {"es_AR.UTF-8", "es"}, {"es", "es"}, {"en_US.UTF-8", "en"}, {"fr_FR", "en"}, {"ES_es", "en"}, {"", "en"},
  };
  // The match is case-sensitive, and anything but Spanish falls back to English.
  for (const auto& [value, expected] : cases) {
    test::set_env("LANG", value);
    EXPECT_EQ(windows_language(), expected) << value;
  }
  test::set_env("LANG", std::nullopt);
  EXPECT_EQ(windows_language(), "en");
  // If LANG was unset before, it is unset again by now.
  if (saved) test::set_env("LANG", restore);
}

}  // namespace
}  // namespace trvs
