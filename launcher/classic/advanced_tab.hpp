#pragma once
// The advanced tab (with the FSR 4 files row and its download) and the cheats tab.
#include <string>
#include <string_view>
#include <utility>

#include "classic/tab.hpp"

class wxStaticText;

namespace trvs::classic {

class FlatLabel;

struct Fsr4Row {
  // The row's widgets on the page on screen (null when the row is not there).
  wxStaticText* status = nullptr;
  FlatLabel* download = nullptr;
  // The window's one download: whether it runs, and the files done and to do that it reported
  // last (a row built again while it runs shows them). Only the window's thread reads or
  // changes these.
  bool running = false;
  std::pair<int, int> progress{0, 0};
  // Forgets the widgets of a page that is going away; the download goes on.
  void forget() {
    status = nullptr;
    download = nullptr;
  }
};

class AdvancedTab : public Tab {
 public:
  using Tab::Tab;
  void draw(wxWindow* parent, wxSizer* sizer) override;
  void forget() override { fsr4.forget(); }
  // "Restore all": every option back to its default after the player's yes.
  void reset_all();

  Fsr4Row fsr4;

 private:
  void perf_section(wxWindow* parent, wxSizer* sizer);
  // The FSR 4 files row with its note.
  void fsr4_row(wxWindow* parent, wxSizer* sizer);
  // Starts the window's one download, unless it runs already.
  void start_fsr4_download();
  // The row's text: the folder's state, or a text in a colour.
  void show_fsr4_state();
  void show_fsr4_text(const std::string& text, std::string_view colour);
};

class CheatsTab : public Tab {
 public:
  using Tab::Tab;
  void draw(wxWindow* parent, wxSizer* sizer) override;
};

}  // namespace trvs::classic
