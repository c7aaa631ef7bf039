// The game tab: the game and update folders with the check's verdict, the field of view, the
// player's folders and the cache.
#include "classic/game_tab.hpp"

#include <cstdint>
#include <exception>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "classic/rules.hpp"
#include "classic/slider.hpp"
#include "core/catalogue.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "support/files.hpp"
#include "wx/file_dialogs.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

namespace {

// The folder a field shows: the folder, or a dash when none is chosen.
wxString folder_shown(const std::string& folder) { return folder.empty() ? wxString::FromUTF8("\xE2\x80\x94") : wx::text(folder); }

}  // namespace

// A read-only folder field with the browse button beside it.
static FlatLabel* folder_line(Launcher& l, wxWindow* parent, wxSizer* sizer, const std::string& folder,
                              std::function<void()> browse) {
  // The label is given proportion 1, so it takes the width that the browse button leaves over and
  // the button stays at the right edge.
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  auto* field = new FlatLabel(parent, folder_shown(folder), ui_font(10), l.px(10), l.px(7));
  field->set_fill(wx_colour(colour::FIELD));
  field->set_text_colour(wx_colour(colour::TEXT));
  field->set_left(true);
  // This replaces the minimum that the label's constructor took from its text, so a long path does
  // not demand its whole width from the page. The -1 leaves the height to the label's best size.
  field->SetMinSize(wxSize(l.px(100), -1));
  line->Add(field, 1, wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(l.px(8));
  line->Add(l.button(parent, tr("browse"), std::move(browse)), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(line, 0, wxEXPAND);
  return field;
}

void GameTab::draw(wxWindow* parent, wxSizer* sizer) {
  l.heading(parent, sizer, tr("game_folder"));
  game_entry = folder_line(l, parent, sizer, setting_text(l.settings, "game_dir"), [this] { choose_game(); });
  l.note(parent, sizer, tr("game_folder_help"));

  update_frame = new wxPanel(parent, wxID_ANY);
  update_frame->SetBackgroundColour(wx_colour(colour::PANEL));
  update_frame->SetSizer(new wxBoxSizer(wxVERTICAL));
  sizer->Add(update_frame, 0, wxEXPAND);

  game_status = new wxStaticText(parent, wxID_ANY, "");
  game_status->SetFont(ui_font(10, true));
  sizer->AddSpacer(l.px(10));
  sizer->Add(game_status, 0, wxALIGN_LEFT);

  fov_section(parent, sizer);

  l.heading(parent, sizer, tr("tools"), 22, 8);
  auto* tools = new wxBoxSizer(wxHORIZONTAL);
  const Startup& folders = startup();
  auto add = [&](const std::string& text, std::function<void()> command) {
    tools->Add(l.button(parent, text, std::move(command)), 0);
    tools->AddSpacer(l.px(8));
  };
  add(tr("open_saves"), [this, folder = folders.PS4_DIR / "savedata"] { l.open(folder); });
  add(tr("open_shots"), [this, folder = folders.PS4_DIR / "screenshots"] { l.open(folder); });
  add(tr("open_logs"), [this, folder = folders.LOGS_DIR] { l.open(folder); });
  add(web_tr("view_logs"), [this] { l.show_logs(); });
  add(tr("clear_cache"), [this] { clear_cache(); });
  sizer->Add(tools, 0);

  cache_note = l.note(parent, sizer, "");
  refresh_cache_size();
  refresh_game();
}

// Only the pointers are dropped here; nothing is destroyed. A refresh that comes later finds no
// widget on screen and leaves the page alone.
void GameTab::forget() {
  game_entry = nullptr;
  update_frame = nullptr;
  game_status = nullptr;
  cache_note = nullptr;
}

void GameTab::fov_section(wxWindow* parent, wxSizer* sizer) {
  l.heading(parent, sizer, tr("fov"), 22, 8);
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  const int start = fov_percent(l.settings.value("fov", Settings()));
  const Range& range = option("fov").range;
  auto* slider = new Slider(parent, start, static_cast<int>(range.min), static_cast<int>(range.max), l.px(260), l.px(14));
  // The arrow keys move by the 5 % step; a move of 1 would be taken back to the same step.
  slider->SetLineSize(static_cast<int>(range.step));
  wxStaticText* value = value_label(parent, 5);
  value->SetLabel(wxString::Format("%d%%", start));
  // Takes a value to its 5 % step, shows it and stores it when it is new.
  auto take = [this, slider, value](int raw) {
    const int fov = fov_percent(Settings(raw));
    slider->SetValue(fov);
    value->SetLabel(wxString::Format("%d%%", fov));
    if (l.settings.contains("fov") && l.settings["fov"] == Settings(fov)) return;
    l.settings["fov"] = fov;
    l.save_settings();
  };
  slider->Bind(wxEVT_SLIDER, [slider, take](wxCommandEvent&) { take(slider->GetValue()); });
  line->Add(slider, 0, wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(l.px(10));
  line->Add(value, 0, wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(l.px(10));
  line->Add(l.button(parent, "100%", [take] { take(100); }), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(line, 0);
  l.note(parent, sizer, tr("fov_help"));
}

// The measuring is done in the background function, and widgets are touched only in the posted
// one. cache_note is read when the result arrives, not when the measuring starts, so a page drawn
// in between gets the size and a page that has gone is skipped.
void GameTab::refresh_cache_size() {
  l.background([this, post = l.poster()] {
    const std::string size = measured_cache();
    post([this, size] {
      if (!l.on_screen(cache_note)) return;
      l.wrap_text(cache_note, tr("cache_size", {{"size", size}}));
      l.layout_page();
    });
  });
}

// The check runs whether or not the page is on screen: game_ok and the play button follow the
// folders in both cases, and only the middle part needs the widgets. It reads both folders from
// the settings, so a caller must store a new folder first.
void GameTab::refresh_game() {
  const std::string game_dir = setting_text(l.settings, "game_dir");
  const std::string update_dir = setting_text(l.settings, "update_dir");
  const GameCheck check = check_game(game_dir, update_dir);
  l.game_ok = check.ok;
  if (l.on_screen(game_status)) {
    if (game_entry) game_entry->set_text(folder_shown(game_dir));
    // The mark depends on check.ok alone, while the colour below also takes the game folder into
    // account.
    const std::string mark = check.ok ? "\xE2\x9C\x93  " : "\xE2\x9C\x95  ";
    l.wrap_text(game_status, mark + check.message);
    game_status->SetForegroundColour(wx_colour(verdict_colour(verdict_level(check, game_dir))));

    // Destroying the windows takes them out of the sizer, but spacers and the nested row sizer
    // stay behind. Clear removes those, with false because no window is left to delete. The browse
    // button that led here may be among the children; its command runs from the application's
    // queue, not from inside the button's event.
    update_frame->DestroyChildren();
    wxSizer* area = update_frame->GetSizer();
    area->Clear(false);
    if (check.needs_update) {
      l.heading(update_frame, area, tr("update_folder"), 16, 6);
      folder_line(l, update_frame, area, update_dir, [this] { choose_update(); });
      l.note(update_frame, area, tr("update_folder_help"));
    }
    update_frame->Layout();
    if (l.page) l.page->Layout();
    // The row's widgets are new windows each time, so the wheel is bound again after every
    // rebuild.
    l.bind_wheel(update_frame);
    l.layout_page();
  }
  l.update_play_state();
}

// A chooser set in the launcher's services takes the place of the toolkit's dialog. An empty
// result means that no folder was chosen.
static std::optional<std::filesystem::path> folder_dialog(Launcher& l, const std::string& title,
                                                           const std::string& start) {
  if (l.services.choose_folder) return l.services.choose_folder(title, text_path(start));
  return wx::choose_folder(l.window, title, text_path(start));
}

void GameTab::choose_game() {
  const auto chosen = folder_dialog(l, tr("choose_game"), setting_text(l.settings, "game_dir"));
  // The launcher can be closed while the dialog is open, so this is tested before the settings or
  // any widget are touched.
  if (!chosen || l.closed()) return;
  // What is stored is the folder game_folder_in returns for the choice, which need not be the
  // chosen folder itself. It must be in the settings before refresh_game reads it back.
  l.settings["game_dir"] = path_text(game_folder_in(*chosen));
  l.save_settings();
  l.new_game_folder();
  refresh_game();
}

// Unlike the game folder, the update folder is stored just as it was chosen, and new_game_folder
// is not called.
void GameTab::choose_update() {
  const auto chosen = folder_dialog(l, tr("choose_update"), setting_text(l.settings, "update_dir"));
  if (!chosen || l.closed()) return;
  l.settings["update_dir"] = path_text(*chosen);
  l.save_settings();
  refresh_game();
}

void GameTab::clear_cache() {
  // A running process is passed in as a flag. The answer is either a refusal, which is only shown,
  // or a question the player must accept before anything is deleted.
  const CacheQuestion question = cache_question(static_cast<bool>(l.process));
  if (question.refused()) {
    l.tell(tr(question.key), BoxLevel::info);
    return;
  }
  if (!l.ask(tr(question.key, {{"size", question.size}}))) return;
  // The qualifier is needed: inside this method the plain name means the method itself, which
  // would call itself without end.
  trvs::clear_cache();
  refresh_cache_size();
  l.set_status(tr("cleared"), colour::OK);
}

}  // namespace trvs::classic
