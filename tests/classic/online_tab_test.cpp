// The classic window's online tab on a private X display: the rooms come from an in-memory room
// service whose steps the test decides, the room game is this program standing in for the
// launcher's direct play, and dialogs and the clipboard are answered by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "wx/text.hpp"
#include "core/catalogue.hpp"
#include "core/identity.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/rooms.hpp"
#include "fixtures/sfo_writer.hpp"
#include "harness.hpp"
#include "support/files.hpp"

namespace trvs::classic::test_window {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::read_bytes;
using test::write_bytes;

// The escaped bytes are the UTF-8 ellipsis. These captions are the English ones, so tests that
// look controls up by them need the window in English, which settings() writes.
const std::string CREATE = "Create room", JOIN = "Join", WORKING = "Opening the room\xE2\x80\xA6";
const std::string PLAY_HERE = "Play in the room (multiplayer)";

// Each test talks to two sides: the widgets of the page and the state behind `rooms->shared`. The
// room service works on a background thread, so shared state is touched under its mutex once a
// window is open.
class OnlineTab : public ClassicWindow {
 protected:
  // The window on the online tab, with the room service (or without one).
  void open_online(bool with_module = true, const std::string& more = "") {
    settings(more);
    open_window([&](Services& s) {
      if (with_module) s.rooms = rooms;
    });
    launcher->show_tab("online");
  }
  // Looks the label up afresh at each call. The page is drawn again after most actions, so a label
  // kept from before an action may no longer exist.
  FlatLabel* button(const std::string& text) { return label_reading(launcher->page, text); }
  void type(wxTextCtrl* entry, const std::string& text) {
    ASSERT_TRUE(entry);
    // ChangeValue sends no text event, unlike SetValue, so the page learns of the text only when
    // it reads the entry, for example at a button press.
    entry->ChangeValue(wx::text(text));
  }
  // Returns a copy made while the lock is held, so a test can compare the log at leisure while the
  // service goes on adding to it.
  std::vector<std::string> calls() {
    std::lock_guard lock(rooms->shared->mutex);
    return rooms->shared->calls;
  }
  // Waits for the attempt to finish, not for it to succeed: a failed host or join also ends the
  // busy state and gives true. False means that five seconds passed.
  bool opened() {
    return pump_until([this] { return !launcher->online_tab.online_busy; }, std::chrono::seconds(5));
  }
  // Leaves the window in the room view. The asserts inside end only this helper on failure, not
  // the test that called it.
  void host(const std::string& nickname) {
    type(launcher->online_tab.online_page.nickname, nickname);
    press(button(CREATE));
    ASSERT_TRUE(opened());
  }
  // The service's room goes away without the page being told.
  void room_ends_by_itself() {
    std::lock_guard lock(rooms->shared->mutex);
    // An empty object stands for no room. Only the service changes, so the page keeps its room
    // view until something makes it look again.
    rooms->shared->room = Settings::object();
  }
  std::string launcher_json() {
    // A missing file reads as empty text, so a check on its contents fails plainly instead of
    // stopping at the read.
    return fs::exists(user_dir() / "launcher.json") ? read_bytes(user_dir() / "launcher.json") : "";
  }
  fs::path valid_dump() { return test::make_dump(games / "dump", {.sfo = test::game_sfo(), .languages = {"english"}}); }

  // The fixture shares ownership with the window, so the log and the gate can still be used after
  // close_window(). Windows opened one after another in a test get the same service and its state.
  std::shared_ptr<test::FakeRooms> rooms = std::make_shared<test::FakeRooms>();
};

TEST_F(OnlineTab, WithoutTheModuleOnlyTheTwoNotesShowAndTheRestOfTheWindowWorks) {
  open_online(false);
  const auto texts = widgets<wxStaticText>(launcher->page);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(shown(texts[0]), web_tr("online_warning"));
  EXPECT_EQ(rgb(texts[0]->GetForegroundColour()), rgb(colour::WARN));
  EXPECT_EQ(shown(texts[1]), "The port's multiplayer folder is missing: download the port again.");
  EXPECT_EQ(rgb(texts[1]->GetForegroundColour()), rgb(colour::ERROR));
  EXPECT_TRUE(widgets<FlatLabel>(launcher->page).empty());
  EXPECT_TRUE(widgets<wxTextCtrl>(launcher->page).empty());
  shot("online-missing");

  // Nothing opens a room; the other tabs and the play button work as usual.
  launcher->online_tab.online_start("Ana", std::nullopt, "");
  EXPECT_FALSE(launcher->online_tab.online_busy);
  EXPECT_FALSE(launcher->online_tab.online);
  EXPECT_FALSE(launcher->process);
  launcher->show_tab("graphics");
  EXPECT_EQ(launcher->current_tab, "graphics");
  EXPECT_FALSE(widgets<ChoiceBox>(launcher->page).empty());
  launcher->play();
  ASSERT_EQ(seen.told.size(), 1u) << "the game folder warning of the play button";
  EXPECT_EQ(launcher->current_tab, "game");
}

TEST_F(OnlineTab, TheNetworkLineReadsAndColoursEachKind) {
  struct Case {
    const char* kind;
    const char* ip;
    std::string text;
    std::string_view colour;
  };
  // The last two kinds read the same and differ only in colour: an unlisted kind with an address
  // is a warning, no network at all is an error. Neither shows an address, even though the
  // zerotier case has one.
  const Case cases[] = {
      {"radmin", "26.1.2.3", "Radmin VPN connected \xC2\xB7 26.1.2.3", colour::OK},
      {"tailscale", "100.64.0.7", "Tailscale connected \xC2\xB7 100.64.0.7", colour::OK},
      {"lan", "192.168.1.20", "No Radmin VPN: home network only \xC2\xB7 192.168.1.20", colour::WARN},
      {"zerotier", "10.0.0.1", "No virtual LAN", colour::WARN},
      {"", "", "No virtual LAN", colour::ERROR},
  };
  open_online();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    {
      // The inner block ends before the press, so the lock is free again when the service has to
      // read the new network.
      std::lock_guard lock(rooms->shared->mutex);
      rooms->shared->network = Settings{{"kind", c.kind}, {"ip", c.ip}};
    }
    // Refresh asks the service again.
    press(button("Refresh"));
    // Searched again in each pass, because Refresh replaces the page's widgets. Matching the whole
    // text also proves that the previous case's line is not being read.
    wxStaticText* line = text_showing(launcher->page, c.text);
    ASSERT_TRUE(line);
    EXPECT_EQ(rgb(line->GetForegroundColour()), rgb(c.colour));
    EXPECT_EQ(line->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  }
  press(button("Download Radmin VPN"));
  EXPECT_EQ(seen.urls, std::vector<std::string>{LINKS().radmin});
  // Making a room object would log an "open:" entry, so an empty log shows that the five refreshes
  // went without one.
  EXPECT_TRUE(calls().empty()) << "looking at the network makes no room object";
}

TEST_F(OnlineTab, AModuleThatDoesNotLoadShowsItsErrorAndIsTriedAgainAtEachLook) {
  const std::string why = "tvr_online: ModuleNotFoundError: No module named 'relay'";
  // Set without the lock because no window is open yet to read it. The first drawing of the page
  // then already meets the failure.
  rooms->shared->problem = why;
  open_online();
  wxStaticText* error = text_showing(launcher->page, why);
  ASSERT_TRUE(error) << "the error, not a missing folder";
  EXPECT_EQ(rgb(error->GetForegroundColour()), rgb(colour::ERROR));
  EXPECT_TRUE(button(CREATE)) << "a room action tries the module again";
  {
    std::lock_guard lock(rooms->shared->mutex);
    rooms->shared->problem.clear();
  }
  press(button("Refresh"));
  // Both halves are needed: the old error has to go and the network line has to take its place,
  // which shows that the failure was not remembered.
  EXPECT_FALSE(text_showing(launcher->page, why));
  EXPECT_TRUE(text_showing(launcher->page, "Radmin VPN connected \xC2\xB7 26.1.2.3"));
}

TEST_F(OnlineTab, ARoomThatCannotTellWhetherItIsOpenCountsAsEnded) {
  open_online();
  host("Ana");
  ASSERT_FALSE(button(CREATE)) << "the room shows";
  {
    std::lock_guard lock(rooms->shared->mutex);
    // From now on asking whether the room is alive throws instead of answering. The page has to
    // take that as a closed room, or the player would be stuck in a view of a room that cannot be
    // reached.
    rooms->shared->alive_fails = RoomError(RoomError::Kind::other, "the room state is gone");
  }
  press(button("Refresh"));
  EXPECT_TRUE(button(CREATE)) << "the entry view again";
}

TEST_F(OnlineTab, HostingIsBusyUntilTheRoomOpensThenShowsItsCodeCopyAndSave) {
  open_online();
  // With the gate closed the host call waits in the background, which holds the busy state still
  // for the checks below. It has to be closed before the press, or the room might open first.
  rooms->close_gate();
  type(launcher->online_tab.online_page.nickname, "  Ana  ");
  press(button(CREATE));

  // Busy: both buttons say so, and a second press starts nothing.
  EXPECT_TRUE(launcher->online_tab.online_busy);
  EXPECT_FALSE(button(CREATE));
  EXPECT_FALSE(button(JOIN));
  ASSERT_TRUE(button(WORKING));
  int working = 0;
  // Each comparison adds 0 or 1, so the sum counts the labels that read WORKING.
  for (FlatLabel* label : widgets<FlatLabel>(launcher->page)) working += label->text().utf8_string() == WORKING;
  EXPECT_EQ(working, 2) << "both buttons";
  shot("online-opening");
  EXPECT_THAT(launcher_json(), HasSubstr("\"online_nickname\": \"Ana\"")) << "stored trimmed";
  EXPECT_EQ(launcher->online_tab.online_page.nickname->GetValue().utf8_string(), "Ana") << "the page is drawn again";
  press(button(WORKING));
  launcher->online_tab.online_start("Ana", std::nullopt, "");
  // Gives a wrongly started second attempt time to reach the log. ElementsAre below allows exactly
  // one open and one host entry, in that order.
  pump(std::chrono::milliseconds(450));
  EXPECT_TRUE(launcher->online_tab.online_busy) << "still opening: the poll goes on";
  EXPECT_THAT(calls(), ElementsAre("open:" + path_text(user_dir() / "online"), "host:Ana"));

  // The room is open: its view with the code, the host's buttons.
  const fs::path archive = games / "room" / "Host-connection.zip";
  // The archive is written and announced while the host call still waits, so the room already has
  // its file when the gate opens.
  write_bytes(archive, "PK connection");
  {
    std::lock_guard lock(rooms->shared->mutex);
    rooms->shared->archive = archive;
  }
  rooms->open_gate();
  ASSERT_TRUE(opened());
  EXPECT_TRUE(seen.told.empty());
  EXPECT_TRUE(text_showing(launcher->page, "ABCD-1234"));
  EXPECT_TRUE(text_showing(launcher->page, "You are the host \xC2\xB7 Ana"));
  EXPECT_TRUE(button("Close the room"));
  EXPECT_FALSE(button("Leave the room"));
  EXPECT_TRUE(button(PLAY_HERE));
  EXPECT_FALSE(launcher->online_tab.online_page.nickname) << "no entry view";
  shot("online-room-host");

  // Copy: only the code goes to the clipboard.
  press(button("Copy"));
  EXPECT_EQ(seen.clipboard, std::vector<std::string>{"ABCD-1234"});
  EXPECT_EQ(launcher->status->GetLabel().utf8_string(), "Code copied");
  EXPECT_EQ(rgb(launcher->status->GetForegroundColour()), rgb(colour::OK));

  // Save: the dialog proposes the file's name; the chosen path gets a copy (".zip" added to a
  // name typed without one); a path that cannot be written says why in the status line.
  struct Save {
    // `chosen` is what the dialog answers and `written` is where the copy must be. A null `status`
    // marks the case that has to fail.
    fs::path chosen;
    fs::path written;  // empty: nothing written
    const char* status;
  };
  const Save saves[] = {
      {games / "out" / "friend.zip", games / "out" / "friend.zip", "File saved"},
      {games / "out" / "for-bo", games / "out" / "for-bo.zip", "File saved"},
      {archive, archive, "File saved"},  // over itself: kept whole
      {games / "no-such-folder" / "x.zip", "", nullptr},
  };
  // Creates only the folder of the first two cases; "no-such-folder" stays missing so that the
  // last one cannot be written.
  fs::create_directories(games / "out");
  for (const Save& save : saves) {
    SCOPED_TRACE(save.chosen.string());
    seen.save_choice = save.chosen;
    // Cleared before each save, or the "File saved" of one case could pass for the result of the
    // next.
    launcher->set_status("", colour::MUTED);
    press(button("Save connection file\xE2\x80\xA6"));
    EXPECT_EQ(seen.dialogs.back(), "save:Save connection file\xE2\x80\xA6:Host-connection.zip");
    const std::string status = launcher->status->GetLabel().utf8_string();
    if (save.status) {
      EXPECT_EQ(status, save.status);
      EXPECT_EQ(rgb(launcher->status->GetForegroundColour()), rgb(colour::OK));
      // For the archive saved over itself this is the check that counts: opening the target for
      // writing before reading the source would leave it empty.
      EXPECT_EQ(read_bytes(save.written), "PK connection");
    } else {
      // The page passes on the system's own error text, here for the missing parent folder.
      EXPECT_THAT(status, HasSubstr("No such file or directory"));
      EXPECT_EQ(rgb(launcher->status->GetForegroundColour()), rgb(colour::ERROR));
    }
  }
  // Cancelling the dialog does nothing.
  seen.save_choice.reset();
  launcher->set_status("", colour::MUTED);
  press(button("Save connection file\xE2\x80\xA6"));
  EXPECT_EQ(launcher->status->GetLabel().utf8_string(), "");

  // Closing the room: back to the entry view; the room object stays for the window's life.
  press(button("Close the room"));
  EXPECT_EQ(calls().back(), "close");
  EXPECT_TRUE(button(CREATE));
  EXPECT_TRUE(launcher->online_tab.online);
}

TEST_F(OnlineTab, JoiningNeedsTheHostsFileThenStoresTheTrimmedNicknameAndShowsTheGuestsRoom) {
  open_online(true, ", \"online_nickname\": \"Zed\"");
  EXPECT_EQ(launcher->online_tab.online_page.nickname->GetValue().utf8_string(), "Zed") << "the stored nickname";
  EXPECT_TRUE(text_showing(launcher->page, "-")) << "no connection file yet";

  // Without the host's file: the warning, nothing stored, no room object.
  type(launcher->online_tab.online_page.nickname, " Bo ");
  type(launcher->online_tab.online_page.code, " XY-12 ");
  const Stored before = stored();
  press(button(JOIN));
  ASSERT_EQ(seen.told.size(), 1u);
  EXPECT_EQ(seen.told[0], std::make_pair(web_tr("online_join_help"), BoxLevel::warning));
  EXPECT_TRUE(changed(before, stored()).empty());
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(launcher->online_tab.online_busy);

  // Choosing the file draws the page again: the path shows, a nickname typed but never used
  // gives way to the stored one, the code starts empty.
  const fs::path file = games / "from host" / "Host-connection.zip";
  write_bytes(file, "PK");
  seen.file_choice = file;
  press(button("Choose\xE2\x80\xA6"));
  EXPECT_EQ(seen.dialogs, std::vector<std::string>{"open:Connection file:Connection file (*.zip)=*.zip;All files=*.*;"});
  EXPECT_EQ(launcher->online_tab.online_connection, file);
  EXPECT_TRUE(text_showing(launcher->page, path_text(file)));
  EXPECT_EQ(launcher->online_tab.online_page.nickname->GetValue().utf8_string(), "Zed");
  EXPECT_EQ(launcher->online_tab.online_page.code->GetValue().utf8_string(), "");
  // Cancelling the dialog keeps the file.
  seen.file_choice.reset();
  press(button("Choose\xE2\x80\xA6"));
  EXPECT_EQ(launcher->online_tab.online_connection, file);

  type(launcher->online_tab.online_page.nickname, " Bo ");
  type(launcher->online_tab.online_page.code, " XY-12 ");
  press(button(JOIN));
  ASSERT_TRUE(opened());
  EXPECT_THAT(calls(), ElementsAre("open:" + path_text(user_dir() / "online"), "join:" + path_text(file) + ":XY-12:Bo"));
  EXPECT_EQ(stored().launcher.value("online_nickname", ""), "Bo");
  EXPECT_TRUE(text_showing(launcher->page, "XY-12"));
  EXPECT_TRUE(text_showing(launcher->page, "You are in the room \xC2\xB7 Bo"));
  EXPECT_TRUE(button("Leave the room"));
  EXPECT_FALSE(button("Close the room"));
  EXPECT_FALSE(button("Save connection file\xE2\x80\xA6"));
  EXPECT_FALSE(text_showing(launcher->page, web_tr("online_send")));
  shot("online-room-guest");
  // The room view is longer than the page: it scrolls to its end.
  EXPECT_GT(launcher->page->GetBestSize().y, launcher->canvas->GetClientSize().y);
  EXPECT_GE(launcher->canvas->GetVirtualSize().y, launcher->page->GetBestSize().y) << "the page scrolls to its end";

  press(button("Leave the room"));
  EXPECT_EQ(calls().back(), "close");
  EXPECT_TRUE(button(JOIN));
}

TEST_F(OnlineTab, AHostOrJoinErrorShowsTheServicesMessageAndTheEntryViewAgain) {
  const fs::path file = games / "Host-connection.zip";
  write_bytes(file, "PK");
  struct Case {
    const char* what;
    std::string press;
    RoomError error;
  };
  const Case cases[] = {
      {"host", CREATE, RoomError(RoomError::Kind::system, "port 47624 is in use")},
      {"join", JOIN, RoomError(RoomError::Kind::value, "wrong room code")},
      {"join, child process", JOIN, RoomError(RoomError::Kind::process, "the room server ended (code 3)")},
  };
  open_online();
  // Set directly instead of through the dialog. It belongs to the tab and not to the page, so it
  // lasts through the redrawings of all three cases.
  launcher->online_tab.online_connection = file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied in each pass so that the count of one below means exactly one box for this attempt.
    seen.told.clear();
    {
      std::lock_guard lock(rooms->shared->mutex);
      // The failure stays set until it is replaced or reset, so each pass puts in its own before
      // pressing.
      rooms->shared->fail = c.error;
    }
    // Both entries are filled in each pass, because the failed attempt before it drew the page
    // again with an empty code.
    type(launcher->online_tab.online_page.nickname, "Ana");
    type(launcher->online_tab.online_page.code, "XY-12");
    press(button(c.press));
    ASSERT_TRUE(opened());
    ASSERT_EQ(seen.told.size(), 1u);
    EXPECT_EQ(seen.told[0], std::make_pair(std::string(c.error.what()), BoxLevel::error));
    EXPECT_TRUE(button(CREATE)) << "the entry view again";
    EXPECT_TRUE(button(JOIN));
    EXPECT_FALSE(button(WORKING));
  }
  // After the errors a room still opens.
  {
    std::lock_guard lock(rooms->shared->mutex);
    // Without this the next attempt would fail like the last one. The same window and room object
    // are then used to host successfully.
    rooms->shared->fail.reset();
  }
  host("Ana");
  EXPECT_TRUE(button("Close the room"));
}

TEST_F(OnlineTab, PlayingInTheRoomRunsTheRoomGameUntilItEndsThenDrawsThePageAgain) {
  ::setenv("TRVS_STANDIN_SECONDS", "1.2", 1);
  // The room game deals with its own exit codes: an error exit asks nothing here.
  ::setenv("TRVS_STANDIN_EXIT", "1", 1);
  open_online(true, game_dir_json(valid_dump()));
  host("Ana");
  press(button(PLAY_HERE));
  ASSERT_TRUE(launcher->process);
  EXPECT_EQ(launcher->play_button->text().utf8_string(), "IN GAME");
  EXPECT_EQ(launcher->status->GetLabel().utf8_string(), tr("preparing"));
  EXPECT_TRUE(button(PLAY_HERE)) << "the room view stays";
  shot("online-room-game");
  // While it runs neither play button starts another game.
  const auto first = launcher->process;
  // Both ways to start a game are called directly. A second start would change `process`, which
  // the comparison with `first` would catch.
  launcher->online_tab.online_play();
  launcher->play();
  EXPECT_EQ(launcher->process, first);

  // The room ends while the game runs: the page learns it when the game ends.
  room_ends_by_itself();
  ASSERT_TRUE(game_over());
  EXPECT_TRUE(seen.asked.empty());
  EXPECT_TRUE(seen.told.empty());
  EXPECT_EQ(launcher->status->GetLabel().utf8_string(), "");
  EXPECT_EQ(launcher->play_button->text().utf8_string(), tr("play"));
  EXPECT_TRUE(button(CREATE)) << "the page was drawn again without the room";
  EXPECT_TRUE(run_folders().empty()) << "no campaign run";

  // The room game ran as this launcher's direct play in the room game profile, with the room's
  // variables and the native quality.
  const fs::path profile = user_dir() / "online" / "game";
  // Compared whole, so a missing, added or reordered line fails too. The user folder named in it
  // is the profile under "online", not the window's own.
  EXPECT_EQ(test::read_bytes(profile / "room-game.txt"), "TRVS_USER_DIR=" + profile.string() +
                                                             "\nTRVS_PRIVATE_HTTP=http://127.0.0.1:9\nupscale_quality=native\n");
}

// A room object whose game environment fails without a message.
struct MuteClosedRoom : Room {
  void host(const std::string&) override {}
  void join(const fs::path&, const std::string&, const std::string&) override {}
  // Stays true so that the page goes on showing the room and the failure comes only from
  // game_env().
  bool alive() override { return true; }
  Settings room() override { return Settings{{"code", "MUTE-1"}, {"host", false}, {"nickname", "Bo"}}; }
  void close() override {}
  // The empty message leaves the page nothing to show from the error, so it has to supply its own
  // text.
  Environment game_env(const fs::path&) override { throw RoomError(RoomError::Kind::value, ""); }
};

TEST_F(OnlineTab, PlayingAfterTheRoomClosedShowsTheErrorAndStartsNothing) {
  // A game folder that fails the check: the play button's warning and the game tab.
  open_online(true, game_dir_json(games / "missing"));
  // Hosting works without a usable game folder; the folder is checked only when the player presses
  // play.
  host("Ana");
  press(button(PLAY_HERE));
  ASSERT_EQ(seen.told.size(), 1u);
  EXPECT_EQ(seen.told[0].second, BoxLevel::warning);
  EXPECT_THAT(seen.told[0].first, HasSubstr("\n\n" + tr("fix_folder")));
  EXPECT_EQ(launcher->current_tab, "game");
  // Each case below opens its own window, so this one has to go first.
  close_window();

  struct Case {
    const char* what;
    std::shared_ptr<Room> room;  // null: the fake service's room, closed
    std::string told;
  };
  const Case cases[] = {
      {"the service's message", nullptr, "no open room"},
      {"no message", std::make_shared<MuteClosedRoom>(), "The room closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.told.clear();
    open_online(true, game_dir_json(valid_dump()));
    host("Ana");
    // Done after the room view is drawn and without a refresh, so the press below meets a room
    // that ended behind the page's back.
    room_ends_by_itself();
    EXPECT_TRUE(button(PLAY_HERE)) << "the page does not know yet";
    // Swapped in under a page drawn for the fake's room. The button stays the same, but the press
    // now asks MuteClosedRoom for its environment.
    if (c.room) launcher->online_tab.online = c.room;
    press(button(PLAY_HERE));
    ASSERT_EQ(seen.told.size(), 1u);
    EXPECT_EQ(seen.told[0], std::make_pair(c.told, BoxLevel::error));
    EXPECT_FALSE(launcher->process);
    EXPECT_EQ(launcher->play_button->text().utf8_string(), tr("play"));
    // The environment therefore has to be asked for before the game's profile is prepared; the
    // other order would leave a folder behind for a game that never starts.
    EXPECT_FALSE(fs::exists(user_dir() / "online" / "game")) << "nothing written for a closed room";
    close_window();
  }
}

TEST_F(OnlineTab, TheWindowMayCloseWhileARoomOpens) {
  open_online();
  rooms->close_gate();
  press(button(CREATE));
  ASSERT_TRUE(launcher->online_tab.online_busy);
  // The host call is still waiting at the gate, so its result can arrive only once the window is
  // gone.
  close_window();
  rooms->open_gate();
  // Time for the late result to come in. Handling it with the closed window's page would use
  // destroyed widgets or show a box.
  pump(std::chrono::milliseconds(500));
  // The nickname after "host:" is empty because nothing was typed before the press.
  EXPECT_THAT(calls(), ElementsAre("open:" + path_text(user_dir() / "online"), "host:"));
  EXPECT_TRUE(seen.told.empty()) << "the result of a closed window is dropped";
}

TEST_F(OnlineTab, TheEntryViewInBothLanguagesFitsThePage) {
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    LANG.set(language);
    open_online();
    EXPECT_TRUE(button(web_tr("online_host_button")));
    EXPECT_TRUE(button(web_tr("online_join_button")));
    EXPECT_TRUE(text_showing(launcher->page, web_tr("online_net_help")));
    // Every button and entry lies within the page's margins: no row is cut at its right edge.
    const int right = launcher->page->GetClientSize().x - launcher->px(24);
    std::vector<wxWindow*> placed;
    for (FlatLabel* label : widgets<FlatLabel>(launcher->page)) placed.push_back(label);
    for (wxTextCtrl* entry : widgets<wxTextCtrl>(launcher->page)) placed.push_back(entry);
    ASSERT_EQ(placed.size(), 7u);
    const int left = launcher->page->GetScreenPosition().x;
    for (wxWindow* widget : placed)
      EXPECT_LE(widget->GetScreenRect().GetRight() - left, right) << widget->GetLabel().utf8_string();
    shot(std::string("online-entry-") + language);
    // The entries are flat in the page's colours: a LINE border round FIELD, ACCENT while typing.
    wxTextCtrl* nickname = launcher->online_tab.online_page.nickname;
    const wxRect r = nickname->GetParent()->GetParent()->GetScreenRect();
    test::Picture idle = shot(std::string("online-entry-idle-") + language);
    EXPECT_EQ(idle.at(r.x, r.y + r.height / 2), rgb(colour::LINE));
    EXPECT_EQ(idle.at(r.x + 2, r.y + 2), rgb(colour::FIELD));
    nickname->SetFocus();
    test::Picture typing = shot(std::string("online-entry-focus-") + language);
    EXPECT_EQ(typing.at(r.x, r.y + r.height / 2), rgb(colour::ACCENT));
    close_window();
  }
  EXPECT_NE(web_tr("online_host_button"), "Create room") << "Spanish texts were shown";
}

TEST_F(OnlineTab, DrawingThePageAgainKeepsItsScrollPosition) {
  open_online();
  // The minimum is lowered first so that it cannot hold the window above the small height set
  // next.
  launcher->window->SetMinSize(wxSize(400, 300));
  launcher->window->SetSize(wxSize(980, 500));
  pump(std::chrono::milliseconds(300));
  // A page that fits its canvas cannot scroll, and the test would then prove nothing.
  ASSERT_GT(launcher->page->GetBestSize().y, launcher->canvas->GetClientSize().y);
  // Scroll and GetViewStart both count in scroll units, so the 120 set here can be compared
  // directly with `y` after the redrawing.
  launcher->canvas->Scroll(0, 120);
  press(button("Refresh"));
  int x = 0, y = 0;
  launcher->canvas->GetViewStart(&x, &y);
  EXPECT_EQ(y, 120);
}

}  // namespace
}  // namespace trvs::classic::test_window
