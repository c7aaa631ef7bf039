#pragma once
// What the graphics tab keeps between drawings: the FSR 4 files row on screen and its download.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.hpp"

class wxSizer;
class wxStaticText;
class wxWindow;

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

// The texts of an option table.
std::vector<std::string> option_texts(std::span<const std::string_view> values);

// The stored launcher text of `key` when it is one of `values`, else `fallback`: what a combo box
// shows (the fall-back is only shown, never written until the player chooses).
std::string stored_choice(const Settings& settings, const char* key, std::span<const std::string_view> values,
                          std::string_view fallback);

// A full-width separator line of the pages: one pixel of LINE with `gap` pixels above and below.
void page_separator(wxWindow* parent, wxSizer* sizer, int gap);

}  // namespace trvs::classic
