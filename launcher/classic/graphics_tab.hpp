#pragma once
// What the graphics tab keeps between drawings: the FSR 4 files row on screen and its download.
#include <functional>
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

class Launcher;

// A combo box of an option as the registry declares it: its caption, values, labels and (with
// `help`) its help text beside it. It starts at what the window shows for the stored value (a
// replaced value is only shown, never written until the player chooses); a choice goes to
// `chosen`.
void option_choice(Launcher& l, wxWindow* parent, wxSizer* sizer, const char* key,
                   std::function<void(const std::string&)> chosen, bool help = true);

// A full-width separator line of the pages: one pixel of LINE with `gap` pixels above and below.
void page_separator(wxWindow* parent, wxSizer* sizer, int gap);

}  // namespace trvs::classic
