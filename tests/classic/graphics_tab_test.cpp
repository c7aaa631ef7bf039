// The classic window's graphics tab on a private X display: every control writes its own key
// to its own file, stored values outside a list are shown as the defaults without being written,
// and the FSR 4 files row with its one background download per window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/identity.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/scoped_env.hpp"
#include "harness.hpp"
#include "support/files.hpp"
#include "update/fsr4.hpp"

namespace trvs::classic::test_window {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using test::HttpReply;
using test::HttpServer;
using test::ScopedEnv;
using test::write_bytes;

// The window, and the FSR 4 files row's folder beside this program and a source for its files.
class GraphicsTab : public OptionPage {
 protected:
  // The lock comes before the folder is emptied, so this test starts with no FSR 4 files and
  // removes none that another process is still using.
  void SetUp() override {
    OptionPage::SetUp();
    // The folder beside this program is shared by every test process: one at a time.
    lock_ = ::open((startup().PORT_DIR / ".fsr4_test.lock").c_str(), O_CREAT | O_RDWR, 0600);
    // LOCK_EX waits for whichever process holds the lock. The lock belongs to the open descriptor,
    // so closing that in TearDown is enough to release it.
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    fs::remove_all(folder());
  }
  // The order matters: wait for the download, let the base fixture finish, empty the folder, and
  // release the lock last. Releasing it sooner would let another process fill the folder just
  // before it is removed here.
  void TearDown() override {
    // The download must be over before the folder goes.
    if (launcher) pump_until([this] { return !launcher->advanced_tab.fsr4.running; }, 20s);
    OptionPage::TearDown();
    fs::remove_all(folder());
    if (lock_ >= 0) ::close(lock_);
  }
  static fs::path folder() { return startup().FSR4_DIR; }

  // Puts every file of the set but the last `left` in the folder; returns the paths of the
  // missing ones on the server, in the order they are fetched.
  std::vector<std::string> leave_missing(std::size_t left) {
    // `left` must not exceed the number of files. With five names and `left` 2, names 0 to 2 are
    // written and the paths of 3 and 4 are returned. One byte of content is enough for a file to
    // count as present.
    const auto& names = fsr4::files();
    for (std::size_t i = 0; i + left < names.size(); ++i) write_bytes(folder() / names[i], "x");
    std::vector<std::string> paths;
    for (std::size_t i = names.size() - left; i < names.size(); ++i) paths.push_back("/fsr4/" + names[i]);
    return paths;
  }
  // Needs the advanced tab on show, because the status label it reads is gone while another tab is
  // displayed.
  std::string status() const { return shown(launcher->advanced_tab.fsr4.status); }
  // Looks the button up by its caption in the current language, and gives null when the row has
  // none, which the tests use to check that it is not offered.
  FlatLabel* download_button() const { return label_reading(launcher->page, tr("fsr4_download")); }
  // Keeps the window's events moving while it waits, up to 20 seconds, for the running flag to
  // clear.
  bool over() {
    return pump_until([this] { return !launcher->advanced_tab.fsr4.running; }, 20s);
  }

  // Declared before `base`, whose initialiser asks the server for its address; members are built
  // in the order they are declared.
  HttpServer server;
  ScopedEnv base{{{"TRVS_FSR4_BASE", server.url("/fsr4/")}}};

 private:
  // Negative while no lock file is open, which SetUp and TearDown check before using it.
  int lock_ = -1;
};

std::vector<std::string> entries(ChoiceBox* box) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
  return out;
}

// A case gives the caption, the list index (or -1 for a check box), the ticked state, and the keys
// expected to change. The chosen value must differ from the current one, or the files would show
// no change.
TEST_F(GraphicsTab, EachControlWritesOnlyItsOwnKey) {
  settings();
  open_window();
  launcher->show_tab("graphics");
  // The prefix tells the shared check which file to read. Values in settings.ini are compared as
  // text, those in launcher.json as JSON values.
  auto ini = [](const char* key, const char* value) { return std::pair{"settings.ini:" + std::string(key), Settings(value)}; };
  auto json = [](const char* key, Settings value) { return std::pair{"launcher.json:" + std::string(key), value}; };
  // Indexes count from 0: entry 2 of the FPS limit is "144 FPS (experimental)", stored as "144".
  const std::vector<ControlCase> cases = {
      {tr("display_mode"), 2, false, {ini("display_mode", "fullscreen")}},
      {tr("window_size"), 3, false, {json("window_size", "2560x1440")}},
      {tr("render_res"), 4, false, {ini("render_resolution", "4K")}},
      {tr("ultrawide"), 2, false, {json("ultrawide", "3440x1440")}},
      {tr("fps_limit"), 2, false, {ini("fps_limit", "144")}},
      {tr("frame_gen"), 2, false, {json("frame_gen", "dlss")}},
      // A key shared with the in-game menu goes to both files.
      {tr("upscale_quality"), 3, false, {json("upscale_quality", "performance"), ini("upscale_quality", "performance")}},
      {tr("anisotropy"), 0, false, {ini("anisotropy", "0")}},
      {tr("mip_bias"), 2, false, {ini("mip_lod_bias", "-0.5")}},
      {tr("lod_distance"), 5, false, {ini("lod_distance", "300")}},
      {tr("vsync"), -1, false, {ini("vsync", "0")}},
      {tr("fsr1"), -1, true, {ini("fsr1", "1")}},
      {tr("sharpen"), -1, true, {ini("rcas", "1")}},
      {tr("show_fps"), -1, true, {ini("show_fps", "1")}},
      {tr("motion_blur"), -1, false, {ini("motion_blur", "0")}},
      {tr("depth_of_field"), -1, false, {ini("depth_of_field", "0")}},
      {tr("camera_shake"), -1, false, {ini("camera_shake", "0")}},
      {tr("bloom"), -1, false, {ini("bloom", "0")}},
      {tr("film_grain"), -1, false, {ini("film_grain", "0")}},
  };
  // The cases share one window, so earlier changes stay in the files; each case is compared with a
  // snapshot taken just before it.
  expect_each_writes_its_keys(*launcher, cases);
}

TEST_F(GraphicsTab, ComboBoxesReadAsThePlayerExpects) {
  settings();
  open_window();
  launcher->show_tab("graphics");
  struct Case {
    const char* caption;
    std::vector<std::string> labels;
    const char* selected;
  };
  const Case cases[] = {
      {"window_size", {"1280 × 720", "1600 × 900", "1920 × 1080", "2560 × 1440", "3840 × 2160"}, "1920 × 1080"},
      {"render_res",
       {"720p (1280 × 720)", tr("res_native"), "1440p (2560 × 1440)", "1800p (3200 × 1800)", "4K (3840 × 2160)"},
       "1080p (as on PS4)"},
      {"ultrawide",
       {tr("ultrawide_off"), "2560 × 1080 · 21:9", "3440 × 1440 · 21:9", "3840 × 1600 · 21:9", "5120 × 1440 · 32:9"},
       "Off (16:9)"},
      {"fps_limit",
       {"30 FPS", "60 FPS", "144 FPS (experimental)", "240 FPS (experimental)", tr("fps_unlimited")},
       "60 FPS"},
      {"anisotropy", {tr("aniso_game"), "2x", "4x", "8x", "16x"}, "16x"},
      {"mip_bias",
       {"-2 (sharper)", "-1 (sharper)", "-0.5 (sharper)", tr("mip_game"), "+0.5 (softer)", "+1 (softer)",
        "+2 (softer)"},
       "Game default"},
      {"lod_distance", tr_list("lod_labels"), "100% (as on PS4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ChoiceBox* box = combo_box(launcher->page, tr(c.caption));
    ASSERT_TRUE(box);
    EXPECT_THAT(entries(box), ElementsAreArray(c.labels));
    EXPECT_EQ(box->GetStringSelection().utf8_string(), c.selected);
  }
}

TEST_F(GraphicsTab, StoredValuesOutsideTheListsShowTheDefaultsAndStayInTheFile) {
  settings(R"(, "window_size": "1366x768", "ultrawide": "1024x768", "frame_gen": 3, "upscale_quality": "max")");
  open_window();
  const Stored before = stored();
  launcher->show_tab("graphics");
  struct Case {
    const char* caption;
    const char* shown;
  };
  for (const Case& c : {Case{"window_size", "1920 × 1080"}, Case{"ultrawide", "Off (16:9)"},
                        Case{"frame_gen", "Off"}, Case{"upscale_quality", "Native (best quality)"}}) {
    SCOPED_TRACE(c.caption);
    ChoiceBox* box = combo_box(launcher->page, tr(c.caption));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetStringSelection().utf8_string(), c.shown);
  }
  // Showing the page again writes nothing either.
  launcher->show_tab("advanced");
  launcher->show_tab("graphics");
  EXPECT_TRUE(changed(before, stored()).empty());
  EXPECT_EQ(stored().launcher["window_size"], "1366x768");

  choose(combo_box(launcher->page, tr("window_size")), 0);
  EXPECT_EQ(stored().launcher["window_size"], "1280x720");
  EXPECT_EQ(launcher->settings["window_size"], "1280x720");
}

// The captions are looked up inside the callback, which runs once per language after the switch,
// so they follow the language on show.
TEST_F(GraphicsTab, PagesInBothLanguages) {
  shoot_page("graphics", {}, [this] {
    EXPECT_TRUE(check_box(launcher->page, tr("film_grain")));
    EXPECT_TRUE(text_showing(launcher->page, tr("graphics_note")));
  });
}

// ---- the FSR 4 files row (placed on the advanced tab) ----

TEST_F(GraphicsTab, Fsr4WithEveryFilePresentOnlyInstalledShows) {
  settings();
  open_window();
  // The files are put down before the tab is shown, so the row is built with the folder already
  // full.
  leave_missing(0);
  launcher->show_tab("advanced");
  ASSERT_TRUE(launcher->advanced_tab.fsr4.status);
  EXPECT_EQ(status(), "Installed");
  EXPECT_EQ(rgb(launcher->advanced_tab.fsr4.status->GetForegroundColour()), rgb(colour::ACCENT));
  EXPECT_FALSE(download_button());
  EXPECT_FALSE(launcher->advanced_tab.fsr4.download);
}

// A build without a download source says so in the catalogue's words and offers no button.
TEST_F(GraphicsTab, Fsr4WithoutASourceIsNotOffered) {
  // Hides the fixture's server address for the length of this test. A build may still name a
  // source itself, and then there is nothing to check here.
  ScopedEnv no_base(std::map<std::string, std::optional<std::string>>{{"TRVS_FSR4_BASE", std::nullopt}});
  if (fsr4::offered()) GTEST_SKIP() << "this build names a source of its own";
  settings();
  open_window();
  leave_missing(3);
  launcher->show_tab("advanced");
  ASSERT_TRUE(launcher->advanced_tab.fsr4.status);
  EXPECT_EQ(status(), "This build does not offer the FSR 4 files.");
  EXPECT_FALSE(launcher->advanced_tab.fsr4.download);
  EXPECT_FALSE(label_reading(launcher->page, tr("fsr4_download")));
}

// The first press stores two files and fails on the third; the second press must resume from
// there.
TEST_F(GraphicsTab, Fsr4FailureShowsItsErrorAndASecondPressFetchesOnlyTheRest) {
  settings();
  open_window();
  const auto paths = leave_missing(3);
  server.serve(paths[0], HttpReply{.body = "bytes"});
  server.serve(paths[1], HttpReply{.body = "bytes"});  // the third is not there: 404
  launcher->show_tab("advanced");
  EXPECT_EQ(status(), "Not installed (about 30 MB)");
  EXPECT_EQ(rgb(launcher->advanced_tab.fsr4.status->GetForegroundColour()), rgb(colour::MUTED));

  press(download_button());
  ASSERT_TRUE(over());
  EXPECT_THAT(status(), StartsWith("Download failed: "));
  EXPECT_GT(status().size(), std::string("Download failed: ").size()) << "the error's own text follows";
  EXPECT_EQ(rgb(launcher->advanced_tab.fsr4.status->GetForegroundColour()), rgb(colour::ERROR));
  EXPECT_TRUE(download_button()) << "the button stays for another try";
  launcher->canvas->Scroll(0, launcher->advanced_tab.fsr4.status->GetPosition().y - launcher->px(200));
  shot("fsr4-failed");
  // The failed request counts too, so all three paths appear, in fetch order. The next check shows
  // that the two files before the failure were kept.
  EXPECT_EQ(server.requests(), paths);
  EXPECT_EQ(fsr4::missing(folder()), std::vector<std::string>{fsr4::files().back()});

  server.serve(paths[2], HttpReply{.body = "bytes"});
  press(download_button());
  ASSERT_TRUE(over());
  // The third path appears twice, once for the 404 and once for the retry; the first two are not
  // asked for again.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{paths[0], paths[1], paths[2], paths[2]}));
  EXPECT_EQ(status(), "Installed");
  EXPECT_EQ(rgb(launcher->advanced_tab.fsr4.status->GetForegroundColour()), rgb(colour::ACCENT));
  EXPECT_FALSE(download_button());
  EXPECT_TRUE(fsr4::missing(folder()).empty());
}

// The second file's delay of 1500 ms holds the count at 1/3 while the test presses again and
// changes tabs.
TEST_F(GraphicsTab, Fsr4RunningDownloadIsShownAgainAndNeverStartedTwice) {
  settings();
  open_window();
  const auto paths = leave_missing(3);
  server.serve(paths[0], HttpReply{.body = "bytes"});
  server.serve(paths[1], HttpReply{.body = "bytes", .delay = 1500ms});
  server.serve(paths[2], HttpReply{.body = "bytes"});
  launcher->show_tab("advanced");

  press(download_button());
  // No events are handled between the press and this check, so the press itself has to set the
  // text.
  EXPECT_EQ(status(), "Downloading… 0/3") << "at once, before the first file";
  press(download_button());  // while it runs: nothing
  ASSERT_TRUE(pump_until([this] { return launcher->advanced_tab.fsr4.progress.first == 1; }, 10s));
  EXPECT_EQ(status(), "Downloading… 1/3");

  // Another tab and back: the new row shows the running download; its button starts nothing.
  launcher->show_tab("graphics");
  EXPECT_FALSE(launcher->advanced_tab.fsr4.status);
  launcher->show_tab("advanced");
  EXPECT_EQ(status(), "Downloading… 1/3");
  EXPECT_EQ(rgb(launcher->advanced_tab.fsr4.status->GetForegroundColour()), rgb(colour::MUTED));
  // The label is read again after the tab change because the earlier one went with its page.
  wxWindow* row = launcher->advanced_tab.fsr4.status;
  launcher->canvas->Scroll(0, row->GetPosition().y - launcher->px(200));
  shot("fsr4-downloading");
  press(download_button());

  ASSERT_TRUE(over());
  // Equality with the three paths also proves that the two extra presses sent no request.
  EXPECT_EQ(server.requests(), paths) << "each file fetched once";
  EXPECT_EQ(status(), "Installed");
  EXPECT_FALSE(download_button());
}

TEST_F(GraphicsTab, Fsr4DownloadEndingWhileAnotherTabShowsIsSeenOnTheRow) {
  settings();
  open_window();
  const auto paths = leave_missing(1);
  // The delay keeps the download running until the tab has changed, so it ends with no row on show
  // and the rebuilt row has to find the result by itself.
  server.serve(paths[0], HttpReply{.body = "bytes", .delay = 300ms});
  launcher->show_tab("advanced");
  press(download_button());
  launcher->show_tab("cheats");
  ASSERT_TRUE(over());
  launcher->show_tab("advanced");
  EXPECT_EQ(status(), "Installed");
  EXPECT_FALSE(download_button());
}

}  // namespace
}  // namespace trvs::classic::test_window
