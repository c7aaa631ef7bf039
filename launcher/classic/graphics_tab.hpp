#pragma once
// The graphics tab: the picture options; and the pieces of a page that other tabs use too (an
// option's combo box, the separator line).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "classic/tab.hpp"
#include "core/settings.hpp"

class wxSizer;
class wxStaticText;
class wxWindow;

namespace trvs::classic {

class FlatLabel;

class Launcher;

class GraphicsTab : public Tab {
 public:
  using Tab::Tab;
  void draw(wxWindow* parent, wxSizer* sizer) override;
  void set_window_size(const std::string& value);
};

// A combo box of an option as the registry declares it: its caption, values, labels and (with
// `help`) its help text beside it. It starts at what the window shows for the stored value (a
// replaced value is only shown, never written until the player chooses); a choice goes to
// `chosen`.
void option_choice(Launcher& l, wxWindow* parent, wxSizer* sizer, const char* key,
                   std::function<void(const std::string&)> chosen, bool help = true);

// A full-width separator line of the pages: one pixel of LINE with `gap` pixels above and below.
void page_separator(wxWindow* parent, wxSizer* sizer, int gap);

}  // namespace trvs::classic
