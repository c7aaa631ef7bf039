#pragma once
// The toolkit's start shared by both windows and the direct-play question: wx started once per
// process, and the launcher's icon on a top-level window.
class wxTopLevelWindow;

namespace trvs::wx {

// Starts the wx library unless it runs already, and ends it again when it started it. Throws
// std::runtime_error when the toolkit cannot start (no display it can open).
class Toolkit {
 public:
  Toolkit();
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

 private:
  bool started_ = false;
};

// The launcher's own icon (launcher/trvs.ico of the port folder) on a window; a file that cannot
// be read leaves the window without it, silently.
void set_launcher_icon(wxTopLevelWindow* window);

}  // namespace trvs::wx
