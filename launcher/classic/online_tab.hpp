#pragma once
// What the online tab keeps between drawings: the two entries of the entry view on screen, and the
// opening of a room that runs in the background while the window's thread polls it.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

}  // namespace trvs::classic
