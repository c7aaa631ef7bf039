#pragma once
// The online tab: private multiplayer rooms through the port's room service. One PC hosts a room,
// the others join it with the host's connection file and the room code, and each plays the game
// in the room. It keeps between drawings the room, the chosen connection file, and the opening of
// a room that runs in the background while the window's thread polls it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "classic/tab.hpp"
#include "core/room.hpp"
#include "core/settings.hpp"

class wxTextCtrl;
class wxTimer;

namespace trvs::classic {

// The end of one host or join, written by its background task and read by the window's thread.
struct RoomOpening {
  std::mutex mutex;
  bool done = false;
  std::optional<std::string> error;  // the service's message when it failed
};

struct OnlinePage {
  // The entry view's nickname and room code entries (null when the entry view is not on screen).
  wxTextCtrl* nickname = nullptr;
  wxTextCtrl* code = nullptr;
  // The room being opened (null when none) and the 200 ms poll that waits for it; they outlive
  // the page, since the player may change tabs while a room opens.
  std::shared_ptr<RoomOpening> opening;
  std::unique_ptr<wxTimer> poll;

  OnlinePage();
  ~OnlinePage();
  OnlinePage(const OnlinePage&) = delete;
  OnlinePage& operator=(const OnlinePage&) = delete;

  void forget() {
    nickname = nullptr;
    code = nullptr;
  }
};

class OnlineTab : public Tab {
 public:
  using Tab::Tab;
  void draw(wxWindow* parent, wxSizer* sizer) override;
  void forget() override { online_page.forget(); }

  // Opens a room in the background: no connection hosts, a connection (possibly empty) joins.
  void online_start(const std::string& nickname, const std::optional<std::filesystem::path>& connection,
                    const std::string& code);
  void online_play();
  void online_game_ended();
  // Whether the room being opened has ended; its end on the window's thread.
  void online_poll();
  // The buttons "Choose…" (the host's connection file), "Save connection file…" (a copy of the
  // room's `archive`) and "Close the room" / "Leave the room".
  void online_choose_connection();
  void online_save_connection(const std::string& archive);
  void online_close();
  // Draws the online page again when it is the one shown, at the same scroll position.
  void online_redraw();

  // The room object, made at the first host or join and kept for the window's life (shared with
  // the task that opens a room).
  std::shared_ptr<Room> online;
  bool online_busy = false;
  std::filesystem::path online_connection;
  OnlinePage online_page;

 private:
  void room_view(wxWindow* parent, wxSizer* sizer, const Settings& room);
  void entry_view(wxWindow* parent, wxSizer* sizer);
  void copy_code(const std::string& code);
};

}  // namespace trvs::classic
