#pragma once
// What the classic window's tests share: a private X display and the toolkit for the program, a
// user folder emptied before each test, the window built with the test standing in for its
// boxes, dialogs and the release feed, ways to drive its controls as a player would, and a
// look at the two settings files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "classic/check_box.hpp"
#include "classic/choice_box.hpp"
#include "classic/slider.hpp"
#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/settings.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/xvfb.hpp"

namespace trvs::classic::test_window {

namespace fs = std::filesystem;

// This program as the launcher whose entry opens the classic window after an earlier toolkit
// ("--classic-window"); the runtime and room game parts are the shared stand-in's.
int classic_after_toolkit();

// The user folder of the whole program (TRVS_USER_DIR), emptied before each test.
const fs::path& user_dir();
// The private display.
test::Xvfb& display();

// Lets the window work (events, calls from background threads, idle-time deletion) for `time`.
void pump(std::chrono::milliseconds time);
template <class F>
bool pump_until(F done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

std::uint32_t rgb(std::string_view hex);
std::uint32_t rgb(const wxColour& c);

// A PNG of a colour ramp, for the game's artwork.
void write_png(const fs::path& file, int width, int height);

// ---- driving controls as the player does: each sends the event the toolkit sends ----

// Every widget of type W under `parent`, depth first in creation order.
template <class W>
std::vector<W*> widgets(wxWindow* parent) {
  std::vector<W*> found;
  if (!parent) return found;
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* w = dynamic_cast<W*>(child)) found.push_back(w);
    for (W* inner : widgets<W>(child)) found.push_back(inner);
  }
  return found;
}
// A label's text with wrapped lines joined again by spaces.
std::string shown(const wxStaticText* label);
// The static text under `parent` that shows `text` (wrapping ignored), or null.
wxStaticText* text_showing(wxWindow* parent, const std::string& text);
// The flat label (button, cell, field) under `parent` that reads `text`, or null.
FlatLabel* label_reading(wxWindow* parent, const std::string& text);
// The check box or combo box whose caption (the check box's label, the row's caption before a
// combo box) is `caption`, or null.
CheckBox* check_box(wxWindow* parent, const std::string& caption);
ChoiceBox* combo_box(wxWindow* parent, const std::string& caption);
// Chooses entry `index`, ticks or unticks, drags to `value`.
void choose(ChoiceBox* box, int index);
void tick(CheckBox* box, bool on);
void drag(Slider* slider, int value);
// The label's command, as a left-button press runs it (queued, then run).
void press(FlatLabel* label);

// ---- the two settings files ----

struct Stored {
  Settings launcher;                          // launcher.json (empty when missing)
  std::map<std::string, std::string> ini;     // settings.ini (empty when missing)
};
Stored stored();
// The keys whose stored value differs (added, removed or changed) between two looks, each as
// "launcher.json:key" or "settings.ini:key".
std::vector<std::string> changed(const Stored& before, const Stored& after);

// What the window asked, said and opened.
struct Seen {
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, BoxLevel>> told;
  std::vector<fs::path> opened;
  std::vector<std::string> urls;
  bool answer = false;
  LogsAnswer logs_answer = LogsAnswer::none;  // the answer to the question after an error exit
  std::optional<fs::path> folder_choice;
  std::optional<update::Release> release;
  bool offline = false;  // the release feed cannot be reached
  bool opener_fails = false;  // the file manager and browser report that they could not open it
  // The online tab's file dialogs and clipboard: what each dialog answers, how each was asked
  // ("open:<title>:<name>=<pattern>;..." or "save:<title>:<name>:<extension>"), what was copied.
  std::optional<fs::path> file_choice;
  std::optional<fs::path> save_choice;
  std::vector<std::string> dialogs;
  std::vector<std::string> clipboard;
};

class ClassicWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // launcher.json with English, update checks on, and `more` (starting with ", ").
  void settings(const std::string& more = "");
  std::string game_dir_json(const fs::path& folder);
  // The window on the private display, its services standing in; `adjust` may change them
  // (the room service, say) before the window is made.
  void open_window(const std::function<void(Services&)>& adjust = {});
  void close_window();

  // The screen now, kept as classic-<state>.png beside this program.
  test::Picture shot(const std::string& state);
  // The colour a screenshot shows a few pixels inside a widget.
  static std::uint32_t colour_in(const test::Picture& picture, wxWindow* widget);

  std::vector<fs::path> run_folders() const;
  bool game_over();

  Seen seen;
  std::unique_ptr<Launcher> launcher;
  test::TempDir games;
};

}  // namespace trvs::classic::test_window

// ---- the option pages (graphics, advanced, cheats): each control writes its own key ----

namespace trvs::classic::test_window {

// One control of a page and what changing it must leave in the files: a combo box entry
// (`entry` 0 and up) or a check box ticked or unticked (`entry` -1), and each key that then
// differs ("settings.ini:key" with its text, "launcher.json:key" with its JSON value).
struct ControlCase {
  std::string caption;
  int entry = -1;
  bool on = false;
  std::vector<std::pair<std::string, Settings>> writes;
};
// Saves both files whole once (so that only the cases' own writes differ afterwards), then
// drives each case on the page on screen and checks that exactly its keys changed, to its values.
void expect_each_writes_its_keys(Launcher& launcher, const std::vector<ControlCase>& cases);

class OptionPage : public ClassicWindow {
 protected:
  // The page of `tab` in English and in Spanish on a taller window, each kept as
  // classic-<tab>-<lang>.png and, scrolled to its end, classic-<tab>-<lang>-end.png. `prepare`
  // runs before each window opens, `look` on each page before its shots.
  void shoot_page(const std::string& tab, const std::function<void()>& prepare, const std::function<void()>& look);
};

}  // namespace trvs::classic::test_window
