#pragma once
// A private X display for window tests (Xvfb, its number chosen by the server, so tests can run
// side by side), the launcher started on it in the background, and what a player or a window
// manager does to a window: find it by title, look at it, close it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/process.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs::test {

// An RGB picture, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(int x, int y) const;  // 0xRRGGBB
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class Xvfb {
 public:
  explicit Xvfb(int width = 1280, int height = 1024);  // 24 bits
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& name() const { return name_; }  // ":N"

  // The top-level window titled `title` that is on screen, and where it is.
  std::optional<Rect> find_window(const std::string& title) const;
  // The smallest size the window asks the window manager for (WM_NORMAL_HINTS), if any.
  std::optional<std::pair<int, int>> min_size(const std::string& title) const;
  // Whether the window carries an icon (_NET_WM_ICON).
  bool has_icon(const std::string& title) const;
  // Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
  bool close_window(const std::string& title) const;
  // Gives the window the keyboard and presses the key named `keysym` ("Return", "Escape") on it,
  // as a player's keyboard would, with Shift held when `shift`.
  bool press_key(const std::string& title, const char* keysym, bool shift = false) const;
  // Clicks the left mouse button at (x, y) inside the window.
  bool click(const std::string& title, int x, int y) const;
  // Moves the pointer to (x, y) of the screen, pressing nothing.
  bool move_pointer(int x, int y) const;
  // Moves and sizes the window the way a window manager does (maximising it, say).
  bool place_window(const std::string& title, const Rect& where) const;
  // The whole screen through ImageMagick's `import -window root`, kept as `png`.
  Picture screenshot(const std::filesystem::path& png) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
  void* display_ = nullptr;  // Display*
};

// A program running in the background; killed when the object goes while it still runs.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::filesystem::path& cwd, const EnvChanges& env);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to `timeout` for the end; nothing when it still runs.
  std::optional<Finished> wait(std::chrono::milliseconds timeout);
  // What it wrote to standard error so far.
  std::string err() const;

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  std::optional<Finished> finished_;
};

// Waits up to `timeout`, looking every 100 ms, until `done` holds.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The environment variables of a running process as the kernel keeps them (those it started
// with, and what its children were given is in their own).
std::vector<std::string> process_environment(pid_t pid);
// The processes whose parent is `pid`.
std::vector<pid_t> children(pid_t pid);

}  // namespace trvs::test
