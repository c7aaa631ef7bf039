// Direct play's question after an error exit, on a private X display: the player answers it
// with the keyboard, and the launcher ends with the game's exit code whatever the answer led to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e/port.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/sfo_writer.hpp"
#include "gui/xvfb.hpp"

namespace trvs::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(DirectPlayQuestion, TheGamesExitCodeWinsWhateverTheAnswerLeadsTo) {
  struct Case {
    const char* name;
    const char* key;         // the player's answer: Return is Yes, Escape is No
    bool file_browser;       // a file browser (xdg-open) can be started
    bool opened;             // the run folder was handed to it
  };
  const Case cases[] = {
      {"yes", "Return", true, true},
      {"yes, but no file browser can start", "Return", false, false},
      {"no", "Escape", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Xvfb x;
    Port port;
    TempDir game, bin;
    fs::copy_file(fs::path(TRVS_SOURCE_DIR) / "tests/fixtures/run.py", port / "run.py");
    make_dump(game.path(), {.sfo = game_sfo(), .languages = {"english"}});
    write_bytes(port.user() / "launcher.json",
                "{\"game_dir\": \"" + game.path().string() + "\", \"language\": \"en\"}");
    const fs::path opened = bin / "opened.txt";
    if (c.file_browser) {
      write_bytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
      ::chmod((bin / "xdg-open").c_str(), 0755);
    }
    Background launcher({port.exe().string(), "--play"}, port.dir(),
                        {{"DISPLAY", x.name()},
                         {"PATH", bin.path().string()},
                         {"TRVS_STANDIN_EXIT", "3"},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"TRVS_USER_DIR", std::nullopt}});
    ASSERT_TRUE(eventually([&] { return x.find_window("Tarvos Rift").has_value(); }, 30s)) << launcher.err();
    // The dialog takes keys once it is drawn.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(x.press_key("Tarvos Rift", c.key));
    const auto finished = launcher.wait(30s);
    ASSERT_TRUE(finished.has_value()) << "the question stayed open";
    EXPECT_EQ(finished->code, 3) << finished->err;
    fs::path run;
    for (const auto& e : fs::directory_iterator(port.user() / "logs")) run = e.path();
    if (c.opened) {
      EXPECT_TRUE(eventually([&] { return fs::exists(opened); }, 10s));
      EXPECT_EQ(fs::canonical(read_bytes(opened)), fs::canonical(run));
    } else {
      std::this_thread::sleep_for(500ms);
      EXPECT_FALSE(fs::exists(opened));
    }
    if (!c.file_browser) {
      EXPECT_THAT(finished->err, HasSubstr("xdg-open")) << "the failure is told";
    }
  }
}

}  // namespace
}  // namespace trvs::test
