#pragma once
// One tab of the classic window: it draws its page from the settings each time the tab is shown
// and keeps only what must outlive a drawing (a download, a key capture, a room being opened).
// The frame (Launcher) owns one object per tab and gives them its control kit and state.
class wxSizer;
class wxWindow;

namespace trvs::classic {

class Launcher;

class Tab {
 public:
  explicit Tab(Launcher& launcher) : l(launcher) {}
  virtual ~Tab() = default;
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;

  // Draws the page into `sizer` on `parent`.
  virtual void draw(wxWindow* parent, wxSizer* sizer) = 0;
  // The page on screen is going away: its widgets are forgotten; work in progress goes on.
  virtual void forget() {}

 protected:
  Launcher& l;
};

}  // namespace trvs::classic
