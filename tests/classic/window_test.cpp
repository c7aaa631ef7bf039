// The classic window's frame, game tab and play and update flow on a private X display: built on
// a temporary user folder, played with a stand-in runtime, its boxes answered by the test. Each
// state is also written as a screenshot next to this program (classic-<state>.png).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/textctrl.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "wx/text.hpp"
#include "classic/rules.hpp"
#include "support/errors.hpp"
#include "core/catalogue.hpp"
#include "core/game_folder.hpp"
#include "core/game_start.hpp"
#include "core/folders.hpp"
#include "core/identity.hpp"
#include "core/run_report.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/process.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/zip_writer.hpp"
#include "harness.hpp"
#include "wx/question.hpp"
#include "support/files.hpp"
#include "support/ini.hpp"
#include "support/text.hpp"
#include "update/self_update.hpp"

namespace trvs::classic::test_window {
namespace {

using ::testing::HasSubstr;
using test::read_bytes;
using test::write_bytes;

TEST_F(ClassicWindow, TheVerdictLineAndThePlayButtonFollowTheFolderCheck) {
  struct Case {
    const char* state;
    std::string sfo;  // empty: no game folder at all
    std::string_view colour;
    bool ok;
  };
  const Case cases[] = {
      {"no-folder", "", colour::WARN, false},
      {"valid-dump", test::game_sfo(), colour::OK, true},
      {"other-release", test::game_sfo("CUSA07156"), colour::WARN, true},
      {"wrong-game", test::game_sfo("BREW00001"), colour::ERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::string folder;
    if (!c.sfo.empty()) {
      const fs::path dump = test::make_dump(games / c.state, {.sfo = c.sfo, .languages = {"english"}});
      write_png(dump / "sce_sys" / "pic0.png", 640, 360);
      write_png(dump / "sce_sys" / "icon0.png", 128, 128);
      folder = dump.string();
    }
    settings(folder.empty() ? "" : game_dir_json(folder));
    open_window();
    const GameCheck check = check_game(folder, "");
    ASSERT_TRUE(launcher->game_tab.game_status);
    // Wrapping turns spaces into line breaks.
    std::string shown = launcher->game_tab.game_status->GetLabel().utf8_string();
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_EQ(shown, std::string(c.ok ? "\xE2\x9C\x93  " : "\xE2\x9C\x95  ") + check.message);
    EXPECT_EQ(rgb(launcher->game_tab.game_status->GetForegroundColour()), rgb(c.colour));
    EXPECT_EQ(launcher->game_ok, c.ok);
    EXPECT_EQ(launcher->game_tab.game_entry->text().utf8_string(), folder.empty() ? "\xE2\x80\x94" : folder);
    EXPECT_EQ(launcher->play_button->text().utf8_string(), tr("play"));

    const test::Picture picture = shot(c.state);
    EXPECT_EQ(colour_in(picture, launcher->play_button), rgb(c.ok ? colour::ACCENT : colour::FIELD));
    // The banner: the gradient without a game folder, the game's picture with one.
    const wxPoint banner = launcher->banner->GetScreenPosition();
    const int right = banner.x + launcher->banner->GetClientSize().x - 3;
    const Rgb band = banner_gradient(2, launcher->banner->GetClientSize().y);
    const std::uint32_t gradient = (std::uint32_t(band.r) << 16) | (std::uint32_t(band.g) << 8) | band.b;
    if (folder.empty()) {
      EXPECT_EQ(picture.at(right, banner.y + 3), gradient);
    } else {
      EXPECT_NE(picture.at(right, banner.y + 3), gradient);
    }
    // The game's icon at 64 x 64 on the window when the folder has one.
    const wxIconBundle& icons = launcher->window->GetIcons();
    ASSERT_EQ(icons.GetIconCount(), folder.empty() ? 0u : 1u);
    if (!folder.empty()) {
      EXPECT_EQ(icons.GetIconByIndex(0).GetWidth(), 64);
    }
    // Under the pointer only a usable button lights up.
    launcher->play_hover(true);
    EXPECT_EQ(rgb(launcher->play_button->fill()), rgb(c.ok ? colour::TEXT : colour::FIELD));
    launcher->play_hover(false);
    launcher->close();
    pump(std::chrono::milliseconds(50));
    launcher.reset();
  }
}

TEST_F(ClassicWindow, ChoosingAFolderAboveTheDumpStoresItsTitleIdSubFolder) {
  const fs::path dump = test::make_dump(games / "holder" / "CUSA07312", {.sfo = test::game_sfo(), .languages = {"english"}});
  settings();
  open_window();
  EXPECT_FALSE(launcher->game_ok);
  seen.folder_choice = games / "holder";
  launcher->game_tab.choose_game();
  EXPECT_EQ(launcher->settings["game_dir"], dump.string());
  EXPECT_THAT(read_bytes(user_dir() / "launcher.json"), HasSubstr(dump.string()));
  EXPECT_EQ(launcher->game_tab.game_entry->text().utf8_string(), dump.string());
  EXPECT_TRUE(launcher->game_ok);
  EXPECT_EQ(rgb(launcher->play_button->fill()), rgb(colour::ACCENT));

  // Cancelling the dialog changes nothing.
  seen.folder_choice.reset();
  launcher->game_tab.choose_game();
  EXPECT_EQ(launcher->settings["game_dir"], dump.string());
}

TEST_F(ClassicWindow, ARestartRequestRebuildsOnTheSameTabAndPlaysAgainWithoutAQuestion) {
  const fs::path dump = test::make_dump(games / "dump", {.sfo = test::game_sfo(), .languages = {"english"}});
  settings(game_dir_json(dump));
  ::setenv("TRVS_STANDIN_EXIT", "75,0", 1);
  ::setenv("TRVS_STANDIN_SECONDS", "1.2", 1);
  // The in-game menu changes the field of view during the first run.
  ::setenv("TRVS_STANDIN_MENU", "fov=120", 1);
  open_window();
  EXPECT_EQ(launcher->settings.value("fov", 0), 100);

  // The pointer was over PLAY when it was pressed and is elsewhere when the game ends: the
  // rebuilt window's button never saw it leave.
  wxUIActionSimulator().MouseMove(wxPoint(0, 0));
  pump(std::chrono::milliseconds(50));
  launcher->play_hover(true);
  launcher->play();
  ASSERT_TRUE(launcher->process);
  EXPECT_EQ(launcher->status->GetLabel().utf8_string(), tr("preparing"));
  EXPECT_EQ(launcher->play_button->text().utf8_string(), tr("playing"));
  const test::Picture playing = shot("playing");
  EXPECT_EQ(colour_in(playing, launcher->play_button), rgb(colour::FIELD));
  // A second press while the game runs starts nothing.
  launcher->play();

  // The restart: the window is built again from the files the menu changed, and plays again.
  ASSERT_TRUE(pump_until([this] { return run_folders().size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(launcher->settings.value("fov", 0), 120) << "settings read again before the restart";
  EXPECT_EQ(launcher->current_tab, "game");
  ASSERT_TRUE(launcher->process) << "the restart plays again";
  EXPECT_EQ(launcher->status->GetLabel().utf8_string(), tr("preparing"));

  ASSERT_TRUE(game_over());
  EXPECT_TRUE(seen.asked.empty()) << "no question after a restart or a normal end";
  EXPECT_TRUE(seen.told.empty());
  EXPECT_EQ(run_folders().size(), 2u);
  EXPECT_EQ(launcher->status->GetLabel().utf8_string(), "");
  EXPECT_EQ(launcher->play_button->text().utf8_string(), tr("play"));
  EXPECT_EQ(rgb(launcher->play_button->fill()), rgb(colour::ACCENT));
  shot("after-restart");
}

TEST_F(ClassicWindow, TheInGameMenusValuesSurviveTheNextStartAndEveryOtherChange) {
  const fs::path dump = test::make_dump(games / "dump", {.sfo = test::game_sfo(), .languages = {"english"}});
  settings(game_dir_json(dump) + R"(, "fov": 90)");
  const test::TempDir gate;
  ::setenv("TRVS_STANDIN_HOLD", (gate / "go").c_str(), 1);
  const graphics_options::IniMap menu = {
      {"fov", "130"}, {"mouse_sens", "2.5"}, {"display_mode", "fullscreen"}, {"vsync", "0"}};
  auto expect_menu_values = [&](const std::string& when) {
    const Stored now = stored();
    for (const auto& [key, value] : menu) EXPECT_EQ(now.ini.at(key), value) << when << ": " << key;
    EXPECT_EQ(now.launcher["fov"], 130) << when;
    EXPECT_EQ(now.launcher["mouse_sens"], 2.5) << when;
    EXPECT_EQ(now.ini.at("prompt_style"), "2") << when << ": the window's own change is kept";
  };
  open_window();
  launcher->play();
  ASSERT_TRUE(launcher->process);
  // The menu writes while the game runs; the player changes options in the window meanwhile.
  graphics_options::write_keys(user_dir() / "settings.ini", menu);
  launcher->controls_tab.prompt_style_changed("2");
  launcher->set_graphic("anisotropy", "8");
  expect_menu_values("a change during the game");
  test::write_bytes(gate / "go", "go");
  ASSERT_TRUE(game_over());
  EXPECT_EQ(launcher->settings["fov"], 130) << "the files are read again after the game";
  EXPECT_EQ(launcher->graphics["display_mode"], "fullscreen");
  launcher->set_graphic("show_fps", "1");
  expect_menu_values("a change after the game");
  ::unsetenv("TRVS_STANDIN_HOLD");
  launcher->play();
  ASSERT_TRUE(game_over());
  expect_menu_values("the next start");
  EXPECT_EQ(stored().ini.at("anisotropy"), "8");
  EXPECT_EQ(stored().ini.at("show_fps"), "1");
}

// After an error exit the question offers the run's folder (yes), the log viewer, or nothing.
TEST_F(ClassicWindow, AnErrorExitAsksAndOpensTheRunFolderOrTheLogViewer) {
  const fs::path dump = test::make_dump(games / "dump", {.sfo = test::game_sfo(), .languages = {"english"}});
  settings(game_dir_json(dump));
  ::setenv("TRVS_STANDIN_EXIT", "1", 1);
  ::setenv("TRVS_STANDIN_SECONDS", "1.1", 1);
  ::setenv("TRVS_STANDIN_ERROR", "Game fatal error: data file missing", 1);
  open_window();

  for (const LogsAnswer answer : {LogsAnswer::folder, LogsAnswer::none, LogsAnswer::viewer}) {
    SCOPED_TRACE(static_cast<int>(answer));
    seen.logs_answer = answer;
    seen.asked.clear();
    seen.opened.clear();
    launcher->play();
    ASSERT_TRUE(game_over());
    const auto runs = run_folders();
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(seen.asked.size(), 1u);
    EXPECT_EQ(seen.asked[0], game_ended_text(1, runs.back()));
    EXPECT_THAT(seen.asked[0], HasSubstr("(code 1)"));
    EXPECT_EQ(seen.opened, answer == LogsAnswer::folder ? std::vector<fs::path>{runs.back()} : std::vector<fs::path>{});
    EXPECT_EQ(launcher->log_viewer != nullptr, answer == LogsAnswer::viewer);
    EXPECT_EQ(launcher->play_button->text().utf8_string(), tr("play"));
  }
  shot("after-crash-logs");

  // The viewer: the run that just ended, with its code and hint above both logs.
  wxDialog* viewer = launcher->log_viewer;
  ASSERT_TRUE(viewer);
  const fs::path run = run_folders().back();
  auto text_named = [viewer](const char* name) { return dynamic_cast<wxStaticText*>(viewer->FindWindow(name)); };
  ASSERT_TRUE(text_named("logs-code"));
  EXPECT_EQ(shown(text_named("logs-code")), fill(web_tr("logs_code"), {{"code", 1}}));
  ASSERT_TRUE(text_named("logs-hint"));
  // (wrapped to the viewer's width: compared word by word)
  auto words = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      const bool blank = c == ' ' || c == '\n';
      if (blank && (out.empty() || out.back() == ' ')) continue;
      out += blank ? ' ' : c;
    }
    return out;
  };
  EXPECT_EQ(words(shown(text_named("logs-hint"))), words(crash_hint(run)));
  EXPECT_THAT(crash_hint(run), HasSubstr(tr("hint_data_file")));
  EXPECT_EQ(shown(text_named("logs-folder")), path_text(run));
  auto* errors = dynamic_cast<wxTextCtrl*>(viewer->FindWindow("logs-errors"));
  auto* game = dynamic_cast<wxTextCtrl*>(viewer->FindWindow("logs-game"));
  ASSERT_TRUE(errors && game);
  EXPECT_EQ(errors->GetValue().utf8_string(), read_run(run).errors);
  EXPECT_THAT(errors->GetValue().utf8_string(), HasSubstr("Game fatal error: data file missing"));
  EXPECT_FALSE(game->GetValue().IsEmpty());
  // The viewer lies inside the screen, below the hint, and its texts are not cut.
  EXPECT_GT(errors->GetScreenPosition().y, text_named("logs-hint")->GetScreenPosition().y);
  const wxRect screen = wxDisplay(0u).GetClientArea();
  EXPECT_TRUE(screen.Contains(viewer->GetScreenRect())) << "the viewer fits the screen";

  // Copy report puts the report on the clipboard and says so; the folder button opens the run's.
  seen.opened.clear();
  press(dynamic_cast<FlatLabel*>(viewer->FindWindow("copy_report")));
  ASSERT_EQ(seen.clipboard.size(), 1u);
  EXPECT_THAT(seen.clipboard[0], HasSubstr("\nExit code: 1\nHint: " + crash_hint(run) + "\n"));
  EXPECT_THAT(seen.clipboard[0], HasSubstr("\nGame folder: " + check_game(path_text(dump), "").message + "\n"));
  EXPECT_EQ(shown(text_named("logs-said")), web_tr("report_copied"));
  press(dynamic_cast<FlatLabel*>(viewer->FindWindow("open_folder")));
  EXPECT_EQ(seen.opened, std::vector<fs::path>{run});
  shot("log-viewer");

  // Close ends it; the game tab's button opens it again, at any time.
  press(dynamic_cast<FlatLabel*>(viewer->FindWindow("close")));
  EXPECT_TRUE(pump_until([this] { return launcher->log_viewer == nullptr; }, std::chrono::seconds(2)));
  launcher->show_tab("game");
  press(label_reading(launcher->page, web_tr("view_logs")));
  EXPECT_TRUE(launcher->log_viewer);
}

// Before the first game there is nothing to view: a box says so, in the launcher's language.
TEST_F(ClassicWindow, TheLogViewerBeforeAnyGameSaysThereIsNothingYet) {
  settings();
  open_window();
  launcher->set_language("es");
  press(label_reading(launcher->page, web_tr("view_logs")));
  ASSERT_EQ(seen.told.size(), 1u);
  EXPECT_EQ(seen.told[0], std::make_pair(web_tr("logs_none"), BoxLevel::info));
  EXPECT_THAT(seen.told[0].first, HasSubstr("Todav"));
  EXPECT_EQ(launcher->log_viewer, nullptr);

  // A run of another launcher (direct play) is shown, its end unknown to this window.
  write_bytes(user_dir() / "logs" / "2027-01-01_10-00-00" / "game.log", "a start from the desktop shortcut\n");
  press(label_reading(launcher->page, web_tr("view_logs")));
  ASSERT_TRUE(launcher->log_viewer);
  EXPECT_EQ(launcher->log_viewer->FindWindow("logs-code"), nullptr) << "no code for a run this window did not watch";
  auto* game = dynamic_cast<wxTextCtrl*>(launcher->log_viewer->FindWindow("logs-game"));
  ASSERT_TRUE(game);
  EXPECT_EQ(game->GetValue().utf8_string(), "a start from the desktop shortcut\n");
  shot("log-viewer-es");
}

TEST_F(ClassicWindow, PlayWithABadFolderWarnsAndShowsTheGameTab) {
  settings(game_dir_json(games / "missing"));
  open_window();
  launcher->show_tab("graphics");
  EXPECT_EQ(launcher->game_tab.game_status, nullptr) << "the game tab's widgets are gone with its page";
  launcher->play();
  ASSERT_EQ(seen.told.size(), 1u);
  EXPECT_EQ(seen.told[0].second, BoxLevel::warning);
  EXPECT_THAT(seen.told[0].first, HasSubstr("\n\n" + tr("fix_folder")));
  EXPECT_EQ(launcher->current_tab, "game");
  EXPECT_FALSE(launcher->process);
  EXPECT_TRUE(run_folders().empty());
}

TEST_F(ClassicWindow, TheLanguageSwitchRebuildsInTheOtherLanguageAndTheSameOneWritesNothing) {
  settings();
  open_window();
  launcher->show_tab("controls");
  EXPECT_EQ(launcher->tab_labels.at("game")->text(), wx::text(upper_text(tr("tab_game"))));
  launcher->set_language("es");
  EXPECT_EQ(LANG.get(), "es");
  EXPECT_EQ(launcher->current_tab, "controls") << "it stays on the same tab";
  EXPECT_EQ(launcher->tab_labels.at("game")->text(), wx::text(upper_text(tr("tab_game"))));
  const std::string spanish = tr("tab_game");
  LANG.set("en");
  EXPECT_NE(spanish, tr("tab_game")) << "the titles changed language";
  LANG.set("es");
  EXPECT_EQ(launcher->tab_labels.at("graphics")->text().utf8_string(), "GR\xC3\x81" "FICOS");
  EXPECT_EQ(launcher->tab_labels.at("online")->text(), wx::text(upper_text(web_tr("tab_online") + " (beta)")));
  EXPECT_THAT(read_bytes(user_dir() / "launcher.json"), HasSubstr("\"language\": \"es\""));
  shot("spanish");

  fs::remove(user_dir() / "launcher.json");
  launcher->set_language("es");
  EXPECT_FALSE(fs::exists(user_dir() / "launcher.json")) << "the language in use writes nothing";
}

TEST_F(ClassicWindow, TheQuietCheckShowsTheBarWhichLaterHidesUntilTheNextBuild) {
  update::Release release;
  release.version = "9.9.9";
  release.page = "https://example.invalid/release";
  release.size = 3 << 20;
  seen.release = release;
  settings();
  open_window();
  ASSERT_TRUE(pump_until([this] { return launcher->update_bar != nullptr; }, std::chrono::seconds(5)));
  EXPECT_TRUE(seen.told.empty()) << "the quiet check says nothing";
  shot("update-bar");

  launcher->install_update();  // not the packaged launcher: the release page opens
  EXPECT_EQ(seen.urls, std::vector<std::string>{release.page});
  EXPECT_TRUE(seen.asked.empty());

  // A check that finds nothing, asked for by the player, says so.
  seen.release.reset();
  launcher->check_updates(false);
  ASSERT_TRUE(pump_until([this] { return !seen.told.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(seen.told[0].first, tr("update_none", {{"version", "0.8.1"}}));
  EXPECT_TRUE(launcher->update_info) << "what was found stays";

  // "Later" only hides the bar; every build shows it again.
  FlatLabel* later = nullptr;
  for (wxWindow* child : launcher->update_bar->GetChildren())
    if (auto* label = dynamic_cast<FlatLabel*>(child); label && label->text() == wx::text(tr("update_later"))) later = label;
  ASSERT_TRUE(later);
  later->on_press();
  EXPECT_EQ(launcher->update_bar, nullptr);
  EXPECT_TRUE(launcher->update_info);
  launcher->build();
  EXPECT_TRUE(launcher->update_bar) << "every build shows the bar again";
}

TEST_F(ClassicWindow, WithoutNetworkOnlyTheAskedForCheckSpeaksAndAFailedUpdateIsRecalled) {
  seen.offline = true;
  settings();
  write_bytes(user_dir() / "update" / update::FAILED_NAME, "copy failed");
  open_window();
  pump(std::chrono::milliseconds(400));
  // The quiet check at start said nothing; the marker of the failed update gave one warning.
  ASSERT_EQ(seen.told.size(), 1u);
  EXPECT_EQ(seen.told[0], std::make_pair(tr("update_previous_failed"), BoxLevel::warning));
  launcher->check_updates(false);
  ASSERT_TRUE(pump_until([this] { return seen.told.size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(seen.told[1].first, tr("update_check_failed", {{"error", "no network"}}));
  EXPECT_EQ(launcher->update_bar, nullptr);
}

// The packaged launcher downloads the release, unpacks it, starts the install script and
// closes; a second "Update now" during the install starts nothing, and a failed download says so
// and lets the player try again.
TEST_F(ClassicWindow, ThePackagedLauncherInstallsOnceThenHandsOverToTheScript) {
  test::HttpServer server;
  const std::string exe = "new launcher";
  const std::string zip = test::make_zip({{"TarvosRift/" + std::string(EXE_NAME), exe, 0100755}});
  server.serve("/zip", {.body = zip, .delay = std::chrono::milliseconds(600)});
  update::Release release;
  release.version = "9.9.9";
  release.url = server.url("/zip");
  release.size = zip.size();
  release.name = "TarvosRift-v9.9.9.zip";
  seen.release = release;
  seen.answer = true;
  std::vector<std::string> handed;
  settings();
  open_window([&](Services& s) {
    s.frozen = true;
    s.run_update_script = [&](const fs::path& script) { handed.push_back("script:" + script.string()); };
    s.exit_for_update = [&] { handed.push_back("exit"); };
  });
  ASSERT_TRUE(pump_until([this] { return launcher->update_info.has_value(); }, std::chrono::seconds(5)));

  launcher->install_update();
  ASSERT_EQ(seen.asked.size(), 1u);
  EXPECT_EQ(seen.asked[0], tr("update_confirm", {{"version", "9.9.9"}, {"size", human_size(zip.size())}}));
  launcher->install_update();  // while the first one downloads
  EXPECT_EQ(seen.asked.size(), 1u) << "no second install while one runs";
  launcher->play();
  EXPECT_FALSE(launcher->process) << "no game while an update installs";

  ASSERT_TRUE(pump_until([&] { return handed.size() == 2; }, std::chrono::seconds(15)));
  const Startup& s = startup();
  EXPECT_EQ(handed, (std::vector<std::string>{"script:" + (s.UPDATE_DIR / update::SCRIPT_NAME).string(), "exit"}));
  EXPECT_EQ(read_bytes(s.UPDATE_DIR / "new" / "TarvosRift" / EXE_NAME), exe);
  ASSERT_TRUE(pump_until([this] { return launcher->closed(); }, std::chrono::seconds(5))) << "the window closes";
  const auto requests = server.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/zip"), 1);
  EXPECT_TRUE(seen.told.empty());
}

// The packaged launcher's window, offered release 9.9.9 whose zip is `url` with `size` bytes,
// for installs that must fail: no script starts and the process does not end.
class FailingInstall : public ClassicWindow {
 protected:
  void open_offering(const std::string& url, std::uint64_t size) {
    update::Release release;
    release.version = "9.9.9";
    release.url = url;
    release.size = size;
    release.name = "TarvosRift-v9.9.9.zip";
    seen.release = release;
    seen.answer = true;
    settings();
    open_window([&](Services& s) {
      s.frozen = true;
      s.run_update_script = [](const fs::path&) { FAIL() << "no script after a failed install"; };
      s.exit_for_update = [] { FAIL() << "no exit after a failed install"; };
    });
    ASSERT_TRUE(pump_until([this] { return launcher->update_info.has_value(); }, std::chrono::seconds(5)));
  }
};

TEST_F(FailingInstall, AFailedDownloadSaysWhyAndTheNextPressTriesAgain) {
  test::HttpServer server;
  server.serve("/zip", {.status = 404, .body = "gone"});
  const std::string url = server.url("/zip");
  open_offering(url, 100);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    testing::internal::CaptureStderr();
    launcher->install_update();
    ASSERT_TRUE(pump_until([&] { return seen.told.size() == static_cast<std::size_t>(attempt); }, std::chrono::seconds(10)));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("HTTP 404 from " + url), std::string::npos);
    EXPECT_EQ(seen.told.back().second, BoxLevel::error);
    EXPECT_EQ(seen.told.back().first, tr("update_failed", {{"error", tr("error_network")}}));
    EXPECT_FALSE(launcher->updating);
    EXPECT_EQ(launcher->status->GetLabel().utf8_string(), "");
    EXPECT_EQ(launcher->play_button->text().utf8_string(), tr("play"));
  }
  EXPECT_EQ(seen.asked.size(), 2u);
  EXPECT_FALSE(launcher->closed());
}

TEST_F(FailingInstall, AZipWhoseChecksumDoesNotMatchOrCannotBeCheckedIsNotInstalled) {
  test::HttpServer server;
  const std::string zip = test::make_zip({{"TarvosRift/" + std::string(EXE_NAME), "new launcher", 0100755}});
  server.serve("/zip", {.body = zip});
  open_offering(server.url("/zip"), zip.size());
  // The digest, the reason in the error output, the player's text.
  const std::tuple<std::string, std::string, const char*> cases[] = {
      {"sha256:" + std::string(64, '0'), "the update's checksum does not match", "error_network"},
      {"sha512:" + std::string(128, '0'), "the update's checksum cannot be checked: sha512:" + std::string(128, '0'), "error_damaged"},
      {"sha256:" + std::string(64, '0') + " ", "the update's checksum cannot be checked: sha256:" + std::string(64, '0') + " ", "error_damaged"},
  };
  for (const auto& [digest, error, key] : cases) {
    SCOPED_TRACE(digest);
    launcher->update_info->digest = digest;
    const std::size_t told = seen.told.size();
    // The player reads a text of the catalogue; the reason goes to the error output.
    testing::internal::CaptureStderr();
    launcher->install_update();
    ASSERT_TRUE(pump_until([&] { return seen.told.size() == told + 1; }, std::chrono::seconds(10)));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(error), std::string::npos);
    EXPECT_EQ(seen.told.back(), std::make_pair(tr("update_failed", {{"error", tr(key)}}), BoxLevel::error));
    EXPECT_FALSE(fs::exists(startup().UPDATE_DIR / update::SCRIPT_NAME));
    EXPECT_FALSE(fs::exists(startup().UPDATE_DIR / "new"));
  }
  EXPECT_FALSE(launcher->closed());
}

TEST_F(ClassicWindow, InstallingWhileTheGameRunsOnlyWarns) {
  const fs::path dump = test::make_dump(games / "dump", {.sfo = test::game_sfo(), .languages = {"english"}});
  settings(game_dir_json(dump));
  ::setenv("TRVS_STANDIN_SECONDS", "1.5", 1);
  update::Release release;
  release.version = "9.9.9";
  seen.release = release;
  open_window();
  ASSERT_TRUE(pump_until([this] { return launcher->update_info.has_value(); }, std::chrono::seconds(5)));
  launcher->play();
  ASSERT_TRUE(launcher->process);
  launcher->install_update();
  ASSERT_EQ(seen.told.size(), 1u);
  EXPECT_EQ(seen.told[0], std::make_pair(tr("update_close_game"), BoxLevel::warning));
  EXPECT_TRUE(seen.urls.empty());
  // Clearing the cache is refused the same way.
  launcher->game_tab.clear_cache();
  ASSERT_EQ(seen.told.size(), 2u);
  EXPECT_EQ(seen.told[1], std::make_pair(tr("busy_running"), BoxLevel::info));
  EXPECT_TRUE(seen.asked.empty());
  ASSERT_TRUE(game_over());
}

// No file manager or browser could open it: a box says so with the path or address.
TEST_F(ClassicWindow, WhatNothingCanOpenIsToldWithItsPath) {
  settings();
  open_window();
  seen.opener_fails = true;
  launcher->open(user_dir() / "logs");
  launcher->visit("https://example.org/rift");
  ASSERT_TRUE(pump_until([this] { return seen.told.size() == 2; }, std::chrono::seconds(2)));
  EXPECT_EQ(seen.told[0], std::make_pair(tr("open_failed", {{"path", path_text(user_dir() / "logs")}}), BoxLevel::error));
  EXPECT_EQ(seen.told[1], std::make_pair(tr("link_failed", {{"path", "https://example.org/rift"}}), BoxLevel::error));
  EXPECT_NE(seen.told[0].first.find(path_text(user_dir() / "logs")), std::string::npos);
}

// The boxes' buttons speak the launcher's language, not the system's.
TEST_F(ClassicWindow, BoxButtonsAreInTheLaunchersLanguage) {
  struct Case {
    const char* language;
    const char* yes;
    const char* no;
    const char* ok;
  };
  for (const Case c : {Case{"es", "S\xC3\xAD", "No", "Aceptar"}, Case{"en", "Yes", "No", "OK"}}) {
    LANG.set(c.language);
    wxMessageDialog box(nullptr, "?", "Tarvos Rift", wxYES_NO);
    wx::launcher_buttons(box);
    EXPECT_EQ(box.GetYesLabel().utf8_string(), c.yes) << c.language;
    EXPECT_EQ(box.GetNoLabel().utf8_string(), c.no) << c.language;
    EXPECT_EQ(box.GetOKLabel().utf8_string(), c.ok) << c.language;
  }
}

TEST_F(ClassicWindow, TheFovSliderStoresWholeStepsOnlyWhenTheyChange) {
  settings();
  open_window();
  ASSERT_TRUE(launcher->page);
  Slider* slider = nullptr;
  for (wxWindow* child : launcher->page->GetChildren())
    if (auto* s = dynamic_cast<Slider*>(child)) slider = s;
  ASSERT_TRUE(slider);
  const struct {
    int dragged, shown;
  } steps[] = {{133, 135}, {81, 80}, {200, 200}, {79, 80}};
  for (const auto& step : steps) {
    drag(slider, step.dragged);
    EXPECT_EQ(slider->GetValue(), step.shown) << step.dragged;
    EXPECT_EQ(launcher->settings["fov"], step.shown) << step.dragged;
    EXPECT_THAT(read_bytes(user_dir() / "launcher.json"), HasSubstr("\"fov\": " + std::to_string(step.shown) + ","));
  }
  // A drag that ends on the stored value writes nothing.
  fs::remove(user_dir() / "launcher.json");
  drag(slider, 82);
  EXPECT_FALSE(fs::exists(user_dir() / "launcher.json"));
}

TEST_F(ClassicWindow, TheKitsChoiceAndCheckBox) {
  settings();
  open_window();
  wxPanel* page = launcher->page;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  std::vector<std::string> chosen;
  const std::vector<std::string> values = {"720p", "native", "4K"};
  const std::vector<std::string> labels = {"720p", "Native", "4K (slow)"};
  std::string words;
  while (words.size() < 111) words += "help ";
  const std::string beside = words.substr(0, 110), under = words.substr(0, 111);
  ChoiceBox* first = launcher->choice(page, sizer, "Resolution", values, labels, "1080p",
                                     [&](const std::string& v) { chosen.push_back(v); }, beside);
  ChoiceBox* second = launcher->choice(page, sizer, "Resolution", values, labels, "4K", {}, under);
  page->GetSizer()->Add(sizer);
  // A stored value that is not among the values shows the first entry and writes nothing.
  EXPECT_EQ(first->GetSelection(), 0);
  EXPECT_EQ(second->GetSelection(), 2);
  EXPECT_TRUE(chosen.empty());
  // 110 characters stand beside the box (caption, box, gap, help); 111 go under it as a note.
  EXPECT_EQ(first->GetContainingSizer()->GetItemCount(), 4u);
  EXPECT_EQ(second->GetContainingSizer()->GetItemCount(), 2u);
  bool under_found = false;
  for (wxWindow* child : page->GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      std::string shown = text->GetLabel().utf8_string();
      std::replace(shown.begin(), shown.end(), '\n', ' ');  // wrapped lines
      if (shown == "      " + under) under_found = true;
    }
  EXPECT_TRUE(under_found) << "the long help is a note prefixed with six spaces";
  // Choosing gives the value, not the label.
  choose(first, 2);
  EXPECT_EQ(chosen, std::vector<std::string>{"4K"});

  // A check box saves its single graphics key at once.
  launcher->check(page, sizer, "Vertical sync", "vsync");
  CheckBox* box = nullptr;
  for (wxWindow* child : page->GetChildren())
    if (auto* b = dynamic_cast<CheckBox*>(child)) box = b;
  ASSERT_TRUE(box);
  const bool was = box->GetValue();
  tick(box, !was);
  EXPECT_EQ(launcher->graphics["vsync"], was ? "0" : "1");
  EXPECT_THAT(read_bytes(user_dir() / "settings.ini"), HasSubstr(std::string("vsync=") + (was ? "0" : "1")));
}

// The combo boxes, check boxes and sliders are the window's own, in its palette on every
// system: the closed field, its focus border, the open list with the chosen entry marked, the
// indicator with its mark, the trough and handle; the arrow keys choose and move, a press or
// Space ticks, a press on a trough moves its handle there.
TEST_F(ClassicWindow, ThemedControlsAreDrawnInThePaletteAndTakeTheKeys) {
  settings();
  open_window();
  launcher->show_tab("graphics");
  pump(std::chrono::milliseconds(200));
  ChoiceBox* box = combo_box(launcher->page, tr("display_mode"));
  ASSERT_TRUE(box);
  const wxRect r = box->GetScreenRect();
  auto at = [](const test::Picture& p, int x, int y) { return p.at(x, y); };
  test::Picture closed = shot("combo-closed");
  EXPECT_EQ(at(closed, r.x + 3, r.y + 3), rgb(colour::FIELD)) << "the field, not the desktop's light one";
  EXPECT_EQ(at(closed, r.x, r.y + r.height / 2), rgb(colour::LINE));

  box->SetFocus();
  test::Picture focused = shot("combo-focused");
  EXPECT_EQ(at(focused, r.x, r.y + r.height / 2), rgb(colour::ACCENT)) << "the focus border";

  const int before = box->GetSelection();
  int events = 0;
  box->Bind(wxEVT_COMBOBOX, [&events](wxCommandEvent& e) {
    ++events;
    e.Skip();
  });
  wxUIActionSimulator keys;
  keys.Char(WXK_DOWN);
  pump(std::chrono::milliseconds(200));
  EXPECT_EQ(box->GetSelection(), before + 1) << "Down chooses the next entry";
  EXPECT_EQ(events, 1);

  box->Popup();
  pump(std::chrono::milliseconds(300));
  wxWindow* list = box->GetPopupControl() ? box->GetPopupControl()->GetControl() : nullptr;
  ASSERT_TRUE(list && list->IsShownOnScreen());
  const wxRect l = list->GetScreenRect();
  test::Picture open = shot("combo-open");
  std::set<std::uint32_t> colours;
  for (int y = l.y + 2; y < l.GetBottom() - 1; y += 2) colours.insert(at(open, l.x + 2, y));
  EXPECT_TRUE(colours.count(rgb(colour::FIELD))) << "the list in the field's colour";
  EXPECT_TRUE(colours.count(rgb(colour::ACCENT_DARK))) << "the chosen entry marked";
  for (const std::uint32_t c : colours)
    EXPECT_TRUE(c == rgb(colour::FIELD) || c == rgb(colour::ACCENT_DARK)) << std::hex << c;
  box->Dismiss();
  pump(std::chrono::milliseconds(100));

  launcher->show_tab("cheats");
  pump(std::chrono::milliseconds(200));
  CheckBox* god = check_box(launcher->page, tr("cheat_god"));
  ASSERT_TRUE(god);
  ASSERT_FALSE(god->GetValue());
  const wxRect g = god->GetScreenRect();
  // The indicator's middle: FIELD while unticked, the ACCENT mark once ticked.
  auto mark_colours = [&](const test::Picture& p) {
    std::set<std::uint32_t> seen;
    for (int x = g.x; x < g.x + g.height; ++x)
      for (int y = g.y; y < g.GetBottom(); ++y) seen.insert(p.at(x, y));
    return seen;
  };
  const auto unticked = mark_colours(shot("check-off"));
  EXPECT_TRUE(unticked.count(rgb(colour::FIELD)));
  EXPECT_FALSE(unticked.count(rgb(colour::ACCENT)));
  wxUIActionSimulator mouse;
  mouse.MouseMove(g.x + g.height / 2, g.y + g.height / 2);
  mouse.MouseClick();
  pump(std::chrono::milliseconds(200));
  EXPECT_TRUE(god->GetValue()) << "a press ticks it";
  EXPECT_EQ(stored().ini.at("cheat_god"), "1");
  EXPECT_TRUE(mark_colours(shot("check-on")).count(rgb(colour::ACCENT))) << "the mark in ACCENT";
  keys.Char(' ');
  pump(std::chrono::milliseconds(200));
  EXPECT_FALSE(god->GetValue()) << "Space unticks it";
  EXPECT_EQ(stored().ini.at("cheat_god"), "0");

  // The field of view: a light handle on the FIELD trough; Right moves it one 5 % step, End to
  // the end, and a press near the trough's start takes it there.
  launcher->show_tab("game");
  pump(std::chrono::milliseconds(200));
  Slider* fov = widgets<Slider>(launcher->page).at(0);
  ASSERT_EQ(fov->GetValue(), 100);
  const wxRect f = fov->GetScreenRect();
  std::set<std::uint32_t> drawn;
  const test::Picture slider_shot = shot("slider");
  for (int x = f.x; x < f.GetRight(); ++x) drawn.insert(slider_shot.at(x, f.y + f.height / 2));
  EXPECT_TRUE(drawn.count(rgb(colour::FIELD))) << "the trough";
  EXPECT_TRUE(drawn.count(rgb(colour::TEXT))) << "the handle";
  fov->SetFocus();
  pump(std::chrono::milliseconds(100));
  keys.Char(WXK_RIGHT);
  pump(std::chrono::milliseconds(200));
  EXPECT_EQ(fov->GetValue(), 105);
  EXPECT_EQ(stored().launcher["fov"], 105);
  keys.Char(WXK_END);
  pump(std::chrono::milliseconds(200));
  EXPECT_EQ(fov->GetValue(), fov->GetMax());
  mouse.MouseMove(f.x + 2, f.y + f.height / 2);
  mouse.MouseClick();
  pump(std::chrono::milliseconds(200));
  EXPECT_EQ(fov->GetValue(), fov->GetMin());
  EXPECT_EQ(stored().launcher["fov"], fov->GetMin());
}

TEST_F(ClassicWindow, TheNamedTabOpensFirstAndAnUnknownNameShowsTheGameTab) {
  settings();
  for (const auto& [named, shown] : {std::pair<const char*, const char*>{"advanced", "advanced"}, {"nonsense", "game"}}) {
    ::setenv("TRVS_LAUNCHER_TAB", named, 1);
    open_window();
    ::unsetenv("TRVS_LAUNCHER_TAB");
    EXPECT_EQ(launcher->current_tab, shown) << named;
    EXPECT_EQ(rgb(launcher->tab_labels.at(shown)->fill()), rgb(colour::PANEL));
    launcher->close();
    pump(std::chrono::milliseconds(50));
    launcher.reset();
  }
}

TEST_F(ClassicWindow, APageScrollsOnlyWhenItDoesNotFit) {
  settings();
  open_window();
  wxScrolledWindow* canvas = launcher->canvas;
  auto top = [canvas] {
    int x = 0, y = 0;
    canvas->GetViewStart(&x, &y);
    return y;
  };
  auto wheel = [&](int delta) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = delta;
    event.m_wheelDelta = 120;
    event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    launcher->page->GetEventHandler()->ProcessEvent(event);
  };
  ASSERT_LT(launcher->page->GetBestSize().y, canvas->GetClientSize().y);
  EXPECT_FALSE(canvas->HasScrollbar(wxVERTICAL) && canvas->GetScrollThumb(wxVERTICAL) < canvas->GetScrollRange(wxVERTICAL));
  wheel(-240);
  EXPECT_EQ(top(), 0) << "a page that fits ignores the wheel";

  // Smaller than the page: the bar appears and the wheel moves a tenth of the view per step.
  launcher->window->SetMinSize(wxSize(400, 300));
  launcher->window->SetSize(wxSize(980, 420));
  pump(std::chrono::milliseconds(300));
  const int visible = canvas->GetClientSize().y;
  ASSERT_GT(launcher->page->GetBestSize().y, visible);
  EXPECT_LT(canvas->GetScrollThumb(wxVERTICAL), canvas->GetScrollRange(wxVERTICAL)) << "the scroll bar is in use";
  wheel(-120);
  EXPECT_EQ(top(), visible / 10);
  wheel(-30);
  EXPECT_EQ(top(), 2 * (visible / 10)) << "a small delta still scrolls one step";
  wheel(240);
  EXPECT_EQ(top(), 0);
  shot("small-window");
}

// Every text of a page, in the page's own coordinates.
static void page_texts(wxWindow* page, wxWindow* at, int x, int y, std::vector<std::pair<wxStaticText*, wxRect>>& out) {
  for (wxWindow* child : at->GetChildren()) {
    if (!child->IsShown()) continue;
    const wxRect r(x + child->GetPosition().x, y + child->GetPosition().y, child->GetSize().x, child->GetSize().y);
    if (auto* text = dynamic_cast<wxStaticText*>(child)) out.emplace_back(text, r);
    page_texts(page, child, r.x, r.y, out);
  }
}

// On a 1280 x 720 screen the window opens inside it and is shown at its smallest size; on a
// 1920 x 1080 one at the size it asks for. Either way no text of any tab runs past the page's
// edge or loses a line, in either language. Every tab is kept as classic-<W>x<H>-<tab>-<lang>.png.
TEST_F(ClassicWindow, EveryTabFitsTheScreenAndNoTextIsCut) {
  for (const wx::Box area : {wx::Box{0, 0, 1280, 720}, wx::Box{0, 0, 1920, 1080}}) {
    const std::string screen = std::to_string(area.width) + "x" + std::to_string(area.height);
    SCOPED_TRACE(screen);
    settings();
    open_window([area](Services& s) { s.work_area = area; });
    const wxSize opened = launcher->window->GetSize(), smallest = launcher->window->GetMinSize();
    EXPECT_LE(opened.x, area.width);
    EXPECT_LE(opened.y, area.height);
    EXPECT_LE(smallest.y, area.height);
    if (area.height == 720) {
      launcher->window->SetSize(smallest);
    } else {
      EXPECT_EQ(opened, wxSize(launcher->px(980), launcher->px(840))) << "the size it asks for where it fits";
    }
    pump(std::chrono::milliseconds(300));
    for (const char* lang : {"es", "en"}) {
      launcher->set_language(lang);
      for (const char* tab : {"game", "graphics", "controls", "cheats", "online", "advanced"}) {
        SCOPED_TRACE(std::string(lang) + " " + tab);
        launcher->show_tab(tab);
        pump(std::chrono::milliseconds(100));
        const int edge = launcher->canvas->GetClientSize().x;
        std::vector<std::pair<wxStaticText*, wxRect>> texts;
        page_texts(launcher->page, launcher->page, 0, 0, texts);
        ASSERT_FALSE(texts.empty());
        for (const auto& [text, r] : texts) {
          const std::string shown = text->GetLabel().utf8_string();
          EXPECT_LE(r.GetRight(), edge) << shown;
          EXPECT_GE(r.width, text->GetBestSize().x) << "squeezed: " << shown;
          EXPECT_GE(r.height, text->GetBestSize().y) << "lines lost: " << shown;
        }
        shot(screen + "-" + tab + "-" + lang);
        launcher->canvas->Scroll(0, 100000);
        shot(screen + "-" + tab + "-" + lang + "-end");
      }
      // The log viewer over the window, inside the same area, its texts whole.
      write_bytes(user_dir() / "logs" / "2027-01-01_10-00-00" / "errors.log", "Game fatal error: data file missing\n");
      launcher->show_logs();
      ASSERT_TRUE(launcher->log_viewer);
      pump(std::chrono::milliseconds(300));
      EXPECT_TRUE(wxRect(area.x, area.y, area.width, area.height).Contains(launcher->log_viewer->GetRect()))
          << "the log viewer fits the screen";
      const int inside = launcher->log_viewer->GetClientSize().x;
      for (wxStaticText* text : widgets<wxStaticText>(launcher->log_viewer)) {
        EXPECT_LE(text->GetPosition().x + text->GetSize().x, inside) << text->GetLabel().utf8_string();
        EXPECT_GE(text->GetSize().y, text->GetBestSize().y) << "lines lost: " << text->GetLabel().utf8_string();
      }
      shot(screen + "-logs-" + lang);
      launcher->log_viewer->Close();
      pump(std::chrono::milliseconds(100));
    }
    close_window();
  }
}

// Every label of the window that does something when pressed, as shown now.
static void actions_in(wxWindow* at, std::vector<FlatLabel*>& out) {
  for (wxWindow* child : at->GetChildren()) {
    if (auto* label = dynamic_cast<FlatLabel*>(child); label && label->on_press && label->IsShownOnScreen())
      out.push_back(label);
    actions_in(child, out);
  }
}

// Without a mouse: Tab walks every action of the game tab, the bar and the footer; Enter and
// Space press what has the focus; Ctrl+Tab and Ctrl+Page Down/Up change tabs; a ring shows the
// focus on the accent's fill and on the dark ones.
TEST_F(ClassicWindow, EveryActionIsReachedByTheKeyboard) {
  using namespace std::chrono_literals;
  // A game folder that passes, so PLAY has the accent's fill.
  settings(game_dir_json(test::make_dump(games / "dump", {.sfo = test::game_sfo(), .languages = {"english"}})));
  open_window();
  wxUIActionSimulator player;
  // The keys go to the window under the pointer: the banner, where a click does nothing.
  player.MouseMove(launcher->window->GetScreenPosition() + wxPoint(launcher->px(400), launcher->px(60)));
  pump(100ms);
  launcher->tab_labels.at("game")->SetFocus();
  pump(100ms);
  std::set<wxWindow*> reached;
  for (int i = 0; i < 60; ++i) {
    reached.insert(wxWindow::FindFocus());
    player.Char(WXK_TAB);
    pump(40ms);
  }
  std::vector<FlatLabel*> actions;
  actions_in(launcher->window, actions);
  ASSERT_GE(actions.size(), 14u) << "six tabs, ES, EN, Browse, four folder buttons, PLAY";
  for (FlatLabel* action : actions) EXPECT_TRUE(reached.count(action)) << "not reached: " << action->text().utf8_string();

  // Enter on a tab shows it; Ctrl+Tab and Ctrl+Page Down go on, Ctrl+Shift+Tab and Ctrl+Page Up back.
  launcher->tab_labels.at("graphics")->SetFocus();
  pump(50ms);
  player.Char(WXK_RETURN);
  ASSERT_TRUE(pump_until([&] { return launcher->current_tab == "graphics"; }, 2s));
  const std::pair<std::pair<int, int>, const char*> steps[] = {
      {{WXK_TAB, wxMOD_CONTROL}, "controls"},        {{WXK_PAGEDOWN, wxMOD_CONTROL}, "cheats"},
      {{WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT}, "controls"}, {{WXK_PAGEUP, wxMOD_CONTROL}, "graphics"},
      {{WXK_PAGEUP, wxMOD_CONTROL}, "game"},         {{WXK_PAGEUP, wxMOD_CONTROL}, "advanced"},
  };
  for (const auto& [key, tab] : steps) {
    player.Char(key.first, key.second);
    EXPECT_TRUE(pump_until([&] { return launcher->current_tab == tab; }, 2s)) << tab << " after " << launcher->current_tab.value_or("");
  }

  // The ring: TEXT on the accent's fill, ACCENT on a dark one, one pixel inside the edge.
  launcher->show_tab("game");
  pump(100ms);
  FlatLabel* browse = nullptr;
  actions.clear();
  actions_in(launcher->page, actions);
  for (FlatLabel* action : actions)
    if (action->text() == wx::text(tr("browse"))) browse = action;
  ASSERT_TRUE(browse);
  EXPECT_EQ(rgb(launcher->play_button->fill()), rgb(colour::ACCENT));
  for (auto [widget, name] : {std::pair<FlatLabel*, const char*>{launcher->play_button, "primary"}, {browse, "secondary"}}) {
    SCOPED_TRACE(name);
    widget->SetFocus();
    pump(150ms);
    const test::Picture picture = shot(std::string("focus-") + name);
    const wxRect r = widget->GetScreenRect();
    const std::string fill = widget->fill().GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
    EXPECT_EQ(picture.at(r.x + 1, r.y + r.height / 2), rgb(focus_ring(fill)));
    EXPECT_EQ(picture.at(r.x + r.width / 2, r.GetBottom() - 1), rgb(focus_ring(fill)));
  }

  // Space presses too: ES switches the language.
  FlatLabel* spanish = nullptr;
  actions.clear();
  actions_in(launcher->window, actions);
  for (FlatLabel* action : actions)
    if (action->text() == "ES") spanish = action;
  ASSERT_TRUE(spanish);
  spanish->SetFocus();
  pump(50ms);
  player.Char(WXK_SPACE);
  EXPECT_TRUE(pump_until([] { return LANG.get() == "es"; }, 2s));
}

TEST_F(ClassicWindow, TheEntryOpensAfterAnEarlierToolkitAndEndsWhenTheWindowCloses) {
  write_bytes(user_dir() / "launcher.json", "{\"language\": \"en\", \"check_updates\": false}");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  test::Background child({self, "--classic-window"}, user_dir(), {});
  ASSERT_TRUE(test::eventually([] { return display().find_window("Tarvos Rift").has_value(); },
                               std::chrono::seconds(20)))
      << child.err();
  const auto where = display().find_window("Tarvos Rift");
  EXPECT_GE(where->width, 900);
  EXPECT_GE(where->height, 780);
  shot("entry");
  ASSERT_TRUE(display().close_window("Tarvos Rift"));
  const auto end = child.wait(std::chrono::seconds(15));
  ASSERT_TRUE(end) << "the loop ends when the window closes";
  EXPECT_EQ(end->code, 0) << end->err;
  EXPECT_THAT(end->out, HasSubstr("classic window closed"));
}

}  // namespace
}  // namespace trvs::classic::test_window

namespace trvs::classic::test_window {

// A background task that raises (a folder that cannot be measured, a lost disk) ends itself,
// never the launcher: the window goes on and later tasks still hand their results back.
TEST_F(ClassicWindow, AFailingBackgroundTaskEndsOnlyItself) {
  settings();
  open_window();
  launcher->background([] { throw IoError("the disk has gone"); });
  launcher->background([] { throw 42; });
  auto done = std::make_shared<std::atomic<bool>>(false);
  launcher->background([post = launcher->poster(), done] { post([done] { *done = true; }); });
  EXPECT_TRUE(pump_until([&] { return done->load(); }, std::chrono::seconds(5)));
  pump(std::chrono::milliseconds(200));
  EXPECT_TRUE(launcher->window) << "the window is still there";
}

}  // namespace trvs::classic::test_window
