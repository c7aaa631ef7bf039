#pragma once
// The game tab: the game and update folders with the check's verdict, the field of view, the
// player's folders and the cache.
#include "classic/tab.hpp"

class wxPanel;
class wxStaticText;

namespace trvs::classic {

class FlatLabel;

class GameTab : public Tab {
 public:
  using Tab::Tab;
  void draw(wxWindow* parent, wxSizer* sizer) override;
  void forget() override;

  // Measures the cache in the background and shows its size when the page is on screen.
  void refresh_cache_size();
  // Checks the folders again: the verdict, the update folder's row and the play button.
  void refresh_game();
  void choose_game();
  void choose_update();
  void clear_cache();

  // The page's widgets (null when it is not on screen).
  FlatLabel* game_entry = nullptr;
  wxPanel* update_frame = nullptr;
  wxStaticText* game_status = nullptr;
  wxStaticText* cache_note = nullptr;

 private:
  void fov_section(wxWindow* parent, wxSizer* sizer);
};

}  // namespace trvs::classic
