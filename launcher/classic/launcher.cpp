// The classic window's frame: construction, the regions, tab switching with a scrollable page,
// the language switch, the banner, the window icon and the play button's looks.
#include "classic/launcher.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <thread>
#include <utility>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#ifdef __WXGTK__
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#endif

#include "classic/kit.hpp"
#include "classic/rules.hpp"
#include "core/catalogue.hpp"
#include "core/folders.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "core/images.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "wx/placement.hpp"
#include "wx/question.hpp"
#include "wx/text.hpp"


namespace trvs::classic {

namespace {

// Builds the launcher's one window and keeps its widgets in step with the settings. build()
// destroys everything under root_ and makes it again, show_tab() replaces only the page inside
// body, and layout_page() refits that page when the canvas changes size. The widget pointers are
// shared state: build(), forget_page() and close() null them before the widgets go, and many
// methods test them before use. Background work returns through poster(), whose guard drops it
// once the window is closed.
constexpr const char* TITLE = "Tarvos Rift";

// The display's DPI as the desktop sets it, or 0 when it cannot be read.
double screen_dpi() {
#ifdef __WXGTK__
  if (GdkScreen* screen = gdk_screen_get_default()) return gdk_screen_get_resolution(screen);
  return 0;
#else
  return wxScreenDC().GetPPI().y;
#endif
}

Rgb rgb_of(std::string_view hex) {
  const wxColour c = wx_colour(hex);
  return {c.Red(), c.Green(), c.Blue()};
}

wxImage wx_image(const RgbImage& image) {
  // The false leaves the buffer uncleared, since the copy below fills it. That holds only when
  // pixels has exactly width * height * 3 bytes in RGB order: 12288 for a 64 x 64 icon. More would
  // run past the image's buffer.
  wxImage out(image.width, image.height, false);
  std::copy(image.pixels.begin(), image.pixels.end(), out.GetData());
  return out;
}

}  // namespace

Services default_services() {
  // Functions not assigned here stay empty, and the code that uses them must cope with that:
  // tell() and ask(), for instance, show a message box of their own.
  Services s;
  s.open_folder = [](const std::filesystem::path& folder, const platform::OpenFailed& failed) {
    trvs::open_folder(folder, failed);
  };
  s.open_url = [](const std::string& url, const platform::OpenFailed& failed) { platform::open_in_shell(url, failed); };
  s.check_release = [](const std::string& version) { return update::check(version); };
  s.run_update_script = [](const std::filesystem::path& script) { update::run_script(script); };
  s.exit_for_update = [] { update::exit_for_update(); };
  s.frozen = FROZEN;
  s.donate_url = LINKS().donate;
  s.discord_url = LINKS().discord;
  return s;
}

// ---- construction ----

Launcher::Launcher(wxFrame* frame, Services given)
    : window(frame), services(std::move(given)), held(LAUNCHER_DEFAULTS(), GRAPHICS_DEFAULTS()) {
  // Settings handed in are moved into held, not bound to a new object, so the references settings
  // and graphics, which point at held's members, stay valid. The reset is needed because a
  // moved-from optional still counts as holding a value.
  if (services.settings) {
    held = std::move(*services.settings);
    services.settings.reset();
  } else {
    try {
      // A failed read does not stop the start: the reason goes to standard error and construction
      // goes on with held, which began with the defaults.
      held.reload();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    }
  }

  // Must come before the first px() call: the window's placement below and the sizes in build()
  // are multiplied by it.
  scale = scale_for_dpi(screen_dpi());
  window->SetTitle(TITLE);
  window->SetBackgroundColour(wx_colour(colour::BG));
  // Inside the screen's work area (a 1280 x 720 screen too): the page scrolls where it must.
  wx::place_window(window, px(980), px(840), px(900), px(780), services.work_area);

  style();
  build();

  // The event is not skipped, so the toolkit's own close handling does not run; close() destroys
  // the frame itself after clearing the pointers to its widgets.
  window->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close(); });
  // Ctrl+Tab or Ctrl+Page Down: the next tab; with Shift, or Ctrl+Page Up: the one before. Not
  // while a key capture waits: the key is the capture's.
  window->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    // The modifiers are compared whole, so Ctrl+Alt+Tab gives step 0 and is left alone.
    // Ctrl+Shift+Page Down also gives 0, as the page keys count only without Shift.
    const bool ctrl = e.GetModifiers() == wxMOD_CONTROL || e.GetModifiers() == (wxMOD_CONTROL | wxMOD_SHIFT);
    const int step = !ctrl                                          ? 0
                     : key == WXK_PAGEDOWN && !e.ShiftDown()        ? 1
                     : key == WXK_PAGEUP && !e.ShiftDown()          ? -1
                     : key == WXK_TAB                               ? (e.ShiftDown() ? -1 : 1)
                                                                    : 0;
    if (step == 0 || controls_tab.capturing) {
      // Skip() lets the key travel on to the focused control. A key that switches tabs is not
      // skipped, so no control sees it.
      e.Skip();
      return;
    }
    next_tab(step);
  });

  // A settings map without this entry counts as switched on. The argument true asks for the quiet
  // check.
  if (truthy(settings.value("check_updates", Settings(true)))) check_updates(true);

  std::vector<std::string> warnings;
  if (auto notice = take_settings_notice()) warnings.push_back(*notice);
  if (update::failed_update(startup().UPDATE_DIR)) warnings.push_back(tr("update_previous_failed"));
  if (!warnings.empty()) {
    warn_timer_ = std::make_unique<wxTimer>();
    // The texts are copied into the handler because the local vector is gone when the timer fires.
    // A box runs its own event loop, so the window may be closed while one is open; closed() is
    // therefore asked before each text.
    warn_timer_->Bind(wxEVT_TIMER, [this, warnings](wxTimerEvent&) {
      for (const auto& text : warnings)
        if (!closed()) tell(text, BoxLevel::warning);
    });
    // One shot, half a second later, so that the boxes open from the event loop and not while the
    // constructor is still running.
    warn_timer_->StartOnce(500);
  }
}

Launcher::~Launcher() {
  {
    // Repeats what close() does, for a launcher that ends without its window having been closed:
    // work still queued by poster() then finds alive false and never touches this object.
    std::lock_guard lock(guard_->mutex);
    guard_->alive = false;
  }
  if (warn_timer_) warn_timer_->Stop();
}

void Launcher::style() {
  // wxGTK draws combo boxes, check boxes and sliders with the desktop's theme; what it lets a
  // program set is the window's colours and font, set on each control as it is made.
  window->SetFont(ui_font(10));
  window->SetForegroundColour(wx_colour(colour::TEXT));
}

void Launcher::close() {
  if (!window) return;
  {
    std::lock_guard lock(guard_->mutex);
    guard_->alive = false;
  }
  if (warn_timer_) warn_timer_->Stop();
  forget_page();
  log_viewer = nullptr;  // a child of the window: it goes with it
  banner = tabbar = body = update_bar = nullptr;
  play_button = nullptr;
  status = nullptr;
  tab_labels.clear();
  wxFrame* gone = window;
  window = nullptr;
  gone->Destroy();
}

// ---- threads ----

Launcher::Post Launcher::poster() const {
  // Captures only the shared guard and not this, so a copy may outlive the launcher. The guard is
  // asked twice: when the work is handed over, on the caller's thread, and again when it is about
  // to run, since the window may close in between.
  return [guard = guard_](std::function<void()> work) {
    std::lock_guard lock(guard->mutex);
    if (!guard->alive || !wxTheApp) return;
    wxTheApp->CallAfter([guard, work = std::move(work)] {
      {
        // The lock is held for the test alone. Holding it during work() would deadlock as soon as
        // that work posted again or closed the window, because both lock this same non-recursive
        // mutex.
        std::lock_guard lock(guard->mutex);
        if (!guard->alive) return;
      }
      // On the window's thread, which is also where the window ends: it still exists here.
      work();
    });
  };
}

void Launcher::post(std::function<void()> work) { poster()(std::move(work)); }

void Launcher::background(std::function<void()> work) {
  // Whatever a task raises ends the task, never the launcher: the window stays usable.
  std::thread([work = std::move(work)] {
    // An exception that left the thread's function would end the whole process through
    // std::terminate, so the second handler also takes what is not derived from std::exception.
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Tarvos Rift: a background task failed\n");
    }
  }).detach();
}

// Tests for null only. Whoever keeps a widget pointer must therefore null it when the widget is
// destroyed; a stale pointer would pass as one on screen.
bool Launcher::on_screen(wxWindow* widget) const { return window && widget; }

// ---- boxes ----

void Launcher::tell(const std::string& text, BoxLevel level) {
  if (services.tell) return services.tell(text, level);
  const long icon = level == BoxLevel::error ? wxICON_ERROR : level == BoxLevel::warning ? wxICON_WARNING
                                                                                          : wxICON_INFORMATION;
  wxMessageDialog box(window, wx::text(text), TITLE, wxOK | icon);
  wx::launcher_buttons(box);
  box.ShowModal();
}

bool Launcher::ask(const std::string& text) {
  if (services.ask) return services.ask(text);
  wxMessageDialog box(window, wx::text(text), TITLE, wxYES_NO | wxICON_QUESTION);
  wx::launcher_buttons(box);
  return box.ShowModal() == wxID_YES;
}

LogsAnswer Launcher::ask_logs(const std::string& text) {
  if (services.ask_logs) return services.ask_logs(text);
  // Yes opens the folder, as the question says; the viewer shows the logs without a file
  // manager; Escape answers no.
  wxMessageDialog box(window, wx::text(text), TITLE, wxYES_NO | wxCANCEL | wxICON_QUESTION);
  box.SetYesNoCancelLabels(wx::text(web_tr("yes")), wx::text(web_tr("view_logs")), wx::text(web_tr("no")));
  const int answer = box.ShowModal();
  return answer == wxID_YES ? LogsAnswer::folder : answer == wxID_NO ? LogsAnswer::viewer : LogsAnswer::none;
}

bool Launcher::copy_text(const std::string& text) {
  if (services.copy_text) return services.copy_text(text);
  if (!wxTheClipboard->Open()) return false;
  const bool copied = wxTheClipboard->SetData(new wxTextDataObject(wx::text(text)));
  wxTheClipboard->Close();
  return copied;
}

void Launcher::set_status(const std::string& text, std::string_view colour) {
  if (!status) return;
  status->SetLabel(wx::text(text));
  status->SetForegroundColour(wx_colour(colour));
  // The new text has another width, so the footer is laid out again; otherwise the label would
  // keep the room its old text needed.
  if (status->GetParent()) status->GetParent()->Layout();
}

void Launcher::save_settings() {
  try {
    held.save();
  } catch (const std::exception& e) {
    tell(tr("settings_not_saved", {{"error", e}}), BoxLevel::error);
  }
}

void Launcher::reload_settings() {
  try {
    held.reload();
  } catch (const std::exception& e) {
    tell(e.what(), BoxLevel::error);
  }
}

namespace {

// Starts the opener; when it cannot start, or says later that it failed, the window tells the
// player with the path or address (the system's reason goes to the error output).
void open_or_tell(Launcher& l, const char* key, const std::string& target,
                  const std::function<void(const platform::OpenFailed&)>& start) {
  auto tell = [&l, key, target] {
    const std::string text = tr(key, {{"path", target}});
    if (l.services.tell) return l.services.tell(text, BoxLevel::error);
    wxMessageDialog box(l.window, wx::text(text), TITLE, wxYES_NO | wxICON_ERROR);
    box.SetYesNoLabels(wx::text(web_tr("online_copy")), wx::text(web_tr("ok")));
    if (box.ShowModal() == wxID_YES && !l.copy_text(target)) wxBell();
  };
  try {
    start([post = l.poster(), tell] { post(tell); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    tell();
  }
}

}  // namespace

void Launcher::open(const std::filesystem::path& folder) {
  if (!services.open_folder) return;
  open_or_tell(*this, "open_failed", path_text(folder),
               [&](const platform::OpenFailed& failed) { services.open_folder(folder, failed); });
}

void Launcher::visit(const std::string& url) {
  if (url.empty() || !services.open_url) return;
  open_or_tell(*this, "link_failed", url, [&](const platform::OpenFailed& failed) { services.open_url(url, failed); });
}

// ---- building ----

void Launcher::forget_page() {
  // Must run before the page's widgets are destroyed: wrapped_ holds bare label pointers, and a
  // later rewrap() would write to labels that no longer exist. Every tab is told, not just the
  // shown one.
  canvas = nullptr;
  page = nullptr;
  wrapped_.clear();
  for (Tab* each : std::initializer_list<Tab*>{&game_tab, &graphics_tab, &controls_tab, &cheats_tab, &online_tab,
                                               &advanced_tab})
    each->forget();
}

Tab& Launcher::tab(const std::string& key) {
  if (key == "graphics") return graphics_tab;
  if (key == "controls") return controls_tab;
  if (key == "cheats") return cheats_tab;
  if (key == "online") return online_tab;
  if (key == "advanced") return advanced_tab;
  // The game tab is also the answer for a key that matches none of the above.
  return game_tab;
}

void Launcher::build() {
  if (!window) return;
  // Frozen until the end, so the player does not see the old content vanish and the new one appear
  // piece by piece.
  window->Freeze();
  forget_page();
  banner = tabbar = body = update_bar = nullptr;
  play_button = nullptr;
  status = nullptr;
  tab_labels.clear();
  // Destroying root_ takes the banner, tab bar, page and footer with it, which is why the pointers
  // to them are cleared first.
  if (root_) root_->Destroy();

  // The titles are fetched afresh on each build, so they follow a language change, while the keys
  // stay fixed: tab_labels, tab() and current_tab go by them. The order here is the order of the
  // row and of next_tab().
  tabs = {{"game", tr("tab_game")},         {"graphics", tr("tab_graphics")},
          {"controls", tr("tab_controls")}, {"cheats", tr("tab_cheats")},
          {"online", web_tr("tab_online") + " (beta)"}, {"advanced", tr("tab_advanced")}};

  root_ = new wxPanel(window, wxID_ANY);
  root_->SetBackgroundColour(wx_colour(colour::BG));
  auto* column = new wxBoxSizer(wxVERTICAL);

  banner = new wxPanel(root_, wxID_ANY, wxDefaultPosition, wxSize(-1, px(170)), wxBORDER_NONE);
  banner->SetBackgroundStyle(wxBG_STYLE_PAINT);
  banner->SetMinSize(wxSize(-1, px(170)));
  // Paint events may still reach a banner that is on its way out (after close, during a
  // rebuild): each paints the panel it came from.
  banner->Bind(wxEVT_PAINT, [this, panel = banner](wxPaintEvent&) { on_banner_paint(panel); });
  banner->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    draw_banner();
    e.Skip();
  });
  column->Add(banner, 0, wxEXPAND);

  build_tabbar(column);

  // The page panel: PANEL inside a one-pixel LINE border; only it shrinks with the window.
  auto* border = new wxPanel(root_, wxID_ANY);
  border->SetBackgroundColour(wx_colour(colour::LINE));
  body = new wxPanel(border, wxID_ANY);
  body->SetBackgroundColour(wx_colour(colour::PANEL));
  body->SetSizer(new wxBoxSizer(wxVERTICAL));
  auto* inside = new wxBoxSizer(wxVERTICAL);
  inside->Add(body, 1, wxEXPAND | wxALL, 1);
  border->SetSizer(inside);
  column->Add(border, 1, wxEXPAND | wxLEFT | wxRIGHT, px(28));
  column->AddSpacer(px(12));

  // An empty sizer that holds the update bar's place between page and footer. It belongs to the
  // column, so each build makes a new one.
  update_slot_ = new wxBoxSizer(wxVERTICAL);
  column->Add(update_slot_, 0, wxEXPAND);

  build_footer(column);
  root_->SetSizer(column);

  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(root_, 1, wxEXPAND);
  // SetSizer() deletes the sizer of the previous build, so rebuilding does not pile them up.
  window->SetSizer(whole);

  // update_info outlives the widgets, so a bar that was showing before a rebuild comes back.
  if (update_info) show_update_bar();

  std::string tab;
  // current_tab survives a rebuild, so switching the language keeps the player on the same page.
  // The environment variable counts only at the first build.
  if (current_tab) {
    tab = *current_tab;
  } else {
    tab = first_tab(platform::get_env("TRVS_LAUNCHER_TAB"));
  }
  show_tab(tab);
  game_tab.refresh_game();
  update_play_state();
  window->Layout();
  window->Thaw();
}

void Launcher::build_tabbar(wxSizer* column) {
  tabbar = new wxPanel(root_, wxID_ANY);
  tabbar->SetBackgroundColour(wx_colour(colour::BG));
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  for (const auto& [key, title] : tabs) {
    auto* label = new FlatLabel(tabbar, wx::text(upper_text(title)), ui_font(10, true), px(14), px(9));
    label->set_fill(wx_colour(colour::BG));
    label->set_text_colour(wx_colour(colour::MUTED));
    label->SetCursor(wxCursor(wxCURSOR_HAND));
    // The key is copied into the command: the loop's own key refers into tabs, which the next
    // build() assigns anew.
    label->set_press([this, key = key] { show_tab(key); });
    tab_labels[key] = label;
    line->Add(label, 0, wxALIGN_BOTTOM);
  }
  line->AddStretchSpacer(1);
  wxStaticText* caption = styled_text(tabbar, tr("language") + ":", colour::MUTED, 9);
  line->Add(caption, 0, wxALIGN_CENTER_VERTICAL);
  const std::string current = LANG.get();
  for (const char* code : {"es", "en"}) {
    // Wrapped in std::string so that the characters are compared and not two pointers.
    const std::string shown = code == std::string("es") ? "ES" : "EN";
    auto* label = new FlatLabel(tabbar, shown, ui_font(9, true), px(6), 0);
    label->set_fill(wx_colour(colour::BG));
    label->set_text_colour(wx_colour(current == code ? colour::ACCENT : colour::MUTED));
    label->SetCursor(wxCursor(wxCURSOR_HAND));
    label->set_press([this, code = std::string(code)] { set_language(code); });
    line->Add(label, 0, wxALIGN_CENTER_VERTICAL);
  }
  tabbar->SetSizer(line);
  column->Add(tabbar, 0, wxEXPAND | wxLEFT | wxRIGHT, px(28));
}

void Launcher::build_footer(wxSizer* column) {
  auto* footer = new wxPanel(root_, wxID_ANY);
  footer->SetBackgroundColour(wx_colour(colour::BG));
  auto* line = new wxBoxSizer(wxHORIZONTAL);

  wxStaticText* maker = styled_text(footer, "Orlen", colour::MARK, 9, true);
  line->Add(maker, 0, wxALIGN_CENTER_VERTICAL);
  wxStaticText* hint =
      styled_text(footer, "  v" + std::string(VERSION) + "  \xC2\xB7  " + tr("footer_hint"), colour::MUTED, 9);
  line->Add(hint, 0, wxALIGN_CENTER_VERTICAL);

  auto link = [&](const std::string& text, std::string_view fill, std::string_view hover, const std::string& url) {
    auto* label = new FlatLabel(footer, wx::text(text), ui_font(9, true), px(10), px(3));
    label->set_fill(wx_colour(fill));
    label->set_text_colour(*wxWHITE);
    label->SetCursor(wxCursor(wxCURSOR_HAND));
    // fill and hover are string views copied into the handler, so the text behind them must live
    // as long as the label.
    label->on_hover = [label, fill, hover](bool inside) { label->set_fill(wx_colour(inside ? hover : fill)); };
    label->set_press([this, url] { visit(url); });
    return label;
  };
  line->AddSpacer(px(14));
  line->Add(link("\xE2\x99\xA5  " + tr("donate"), colour::DONATE_BG, colour::DONATE_HOVER, services.donate_url), 0,
            wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(px(8));
  line->Add(link(tr("discord_join"), colour::DISCORD_BG, colour::DISCORD_HOVER, services.discord_url), 0,
            wxALIGN_CENTER_VERTICAL);

  line->AddStretchSpacer(1);
  line->AddSpacer(px(14));
  status = new wxStaticText(footer, wxID_ANY, "");
  status->SetFont(ui_font(9));
  status->SetForegroundColour(wx_colour(colour::MUTED));
  line->Add(status, 0, wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(px(14));

  play_button = new FlatLabel(footer, wx::text(tr("play")), ui_font(13, true), px(46), px(10));
  play_button->set_fill(wx_colour(colour::ACCENT));
  play_button->set_text_colour(wx_colour(colour::BG));
  play_button->SetCursor(wxCursor(wxCURSOR_HAND));
  play_button->set_press([this] { play(); });
  play_button->on_hover = [this](bool inside) { play_hover(inside); };
  line->Add(play_button, 0, wxALIGN_CENTER_VERTICAL);

  footer->SetSizer(line);
  column->Add(footer, 0, wxEXPAND | wxLEFT | wxRIGHT, px(28));
  column->AddSpacer(px(18));
}

// ---- tabs and the scrollable page ----

void Launcher::show_tab(const std::string& key) {
  if (!window || !body) return;
  current_tab = key;
  // The chosen label takes the page's own fill, so it looks joined to the page below; the others
  // sink into the window's background.
  for (auto& [k, label] : tab_labels) {
    const bool on = k == key;
    label->set_fill(wx_colour(on ? colour::PANEL : colour::BG));
    label->set_text_colour(wx_colour(on ? colour::TEXT : colour::MUTED));
  }
  build_page(key);
}

void Launcher::next_tab(int step) {
  if (tabs.empty()) return;
  // With no current tab the comparison matches no entry, and counting then starts from the first
  // tab.
  const auto at = std::find_if(tabs.begin(), tabs.end(), [this](const auto& tab) { return tab.first == current_tab; });
  const int size = static_cast<int>(tabs.size());
  const int from = at == tabs.end() ? 0 : static_cast<int>(at - tabs.begin());
  // The remainder of a negative number is negative in C++, hence the added size. With six tabs,
  // one step back from 0 gives -1 % 6 = -1, then 5, the last tab; one step on from 5 gives 0.
  const std::string key = tabs[static_cast<std::size_t>(((from + step) % size + size) % size)].first;
  show_tab(key);
  // The focus goes with it, so the next Tab walks the new page.
  if (auto label = tab_labels.find(key); label != tab_labels.end()) label->second->SetFocus();
}

void Launcher::build_page(const std::string& key) {
  body->Freeze();
  forget_page();
  body->DestroyChildren();
  body->GetSizer()->Clear(false);

  canvas = new wxScrolledWindow(body, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxVSCROLL | wxBORDER_NONE | wxTAB_TRAVERSAL);
  canvas->SetBackgroundColour(wx_colour(colour::PANEL));
  // Whole pixels, a vertical bar only while the page does not fit, never a horizontal one.
  canvas->SetScrollRate(0, 1);
  canvas->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  canvas->DisableKeyboardScrolling();
#ifdef __WXGTK__
  // GTK's overlay bar shows only while the pointer moves over the page: a page cut at its foot
  // would give no sign that more follows. The bar stays in view, as on other systems.
  if (GTK_IS_SCROLLED_WINDOW(canvas->GetHandle()))
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(canvas->GetHandle()), FALSE);
#endif
  body->GetSizer()->Add(canvas, 1, wxEXPAND);

  auto* holder = new wxBoxSizer(wxVERTICAL);
  page = new wxPanel(canvas, wxID_ANY);
  page->SetBackgroundColour(wx_colour(colour::PANEL));
  page->SetForegroundColour(wx_colour(colour::TEXT));
  auto* inner = new wxBoxSizer(wxVERTICAL);
  auto* margins = new wxBoxSizer(wxVERTICAL);
  margins->Add(inner, 1, wxEXPAND | wxLEFT | wxRIGHT, px(24));
  auto* framed = new wxBoxSizer(wxVERTICAL);
  framed->AddSpacer(px(18));
  framed->Add(margins, 1, wxEXPAND);
  framed->AddSpacer(px(18));
  page->SetSizer(framed);
  holder->Add(page, 0, wxEXPAND);
  canvas->SetSizer(holder);

  tab(key).draw(page, inner);

  bind_wheel(canvas);
  body->Layout();
  layout_page();
  canvas->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    layout_page();
  });
  body->Thaw();
}

void Launcher::layout_page() {
  if (!canvas || !page) return;
  // The holder is as wide as the canvas; the scrollable height is what the page needs.
  canvas->FitInside();
  canvas->Layout();
  // Two passes, since each depends on the other: the wrap width needs the labels' laid-out
  // positions, and the page's height needs the wrapped text. The second pass is spared when no
  // label changed.
  if (rewrap()) {
    canvas->FitInside();
    canvas->Layout();
  }
  const int needed = page->GetBestSize().y;
  // A page that now fits goes back to the top; otherwise it could stay shifted with no scroll bar
  // to bring it back.
  if (needed <= canvas->GetClientSize().y) canvas->Scroll(0, 0);
}

void Launcher::wrap_text(wxStaticText* label, const std::string& text, int wanted) {
  // The width 0 matches no real width, so fit() below sets the new text even when the wrap width
  // is the same as before. A label already listed has its entry replaced, not doubled.
  const Wrapped fresh{label, wx::text(text), wanted, 0};
  auto it = std::find_if(wrapped_.begin(), wrapped_.end(), [label](const Wrapped& w) { return w.label == label; });
  if (it == wrapped_.end())
    it = wrapped_.insert(wrapped_.end(), fresh);
  else
    *it = fresh;
  fit(*it);
}

// A wrapped label at the width it asks for, or up to the page's inner edge (the canvas' width
// less the page margin) when that is nearer. True when it changed.
bool Launcher::fit(Wrapped& w) {
  int width = px(w.wanted);
  if (canvas && page) {
    // Where the label starts inside the page.
    int x = 0;
    for (wxWindow* at = w.label; at && at != page; at = at->GetParent()) x += at->GetPosition().x;
    // At scale 1 with a label at x 24 that wants 820: a canvas 900 wide leaves 900 - 24 - 24 =
    // 852, so 820 stands; one 700 wide leaves 652, which wins. The floor of 200 keeps a very
    // narrow canvas from giving a tiny or negative width.
    width = std::min(width, std::max(px(200), canvas->GetClientSize().x - px(24) - x));
  }
  if (width == w.width) return false;
  // The whole text is put back first, because Wrap() writes line breaks into the label and the old
  // ones would remain at the new width.
  w.label->SetLabel(w.text);
  w.label->Wrap(width);
  w.width = width;
  return true;
}

bool Launcher::rewrap() {
  bool changed = false;
  // fit(w) stands on the left so that it runs for every label; the other way round, the first
  // change would skip the rest.
  for (Wrapped& w : wrapped_) changed = fit(w) || changed;
  return changed;
}

void Launcher::bind_wheel(wxWindow* widget) {
  widget->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
    if (e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return;
    // The event is not skipped, so it ends here and the control under the pointer does not handle
    // the wheel as well.
    wheel(e.GetWheelRotation());
  });
  for (wxWindow* child : widget->GetChildren()) bind_wheel(child);
}

void Launcher::wheel(int delta) {
  if (!canvas || !page) return;
  const int visible = canvas->GetClientSize().y;
  if (page->GetBestSize().y <= visible) return;
  // A tenth of the visible height for each wheel step, at least one pixel: 60 pixels in a view 600
  // high. The scroll rate is 1, so view positions and pixels are the same unit.
  const int step = std::max(1, visible / 10);
  int x = 0, y = 0;
  canvas->GetViewStart(&x, &y);
  canvas->Scroll(0, std::max(0, y + wheel_steps(delta) * step));
}

// ---- language ----

void Launcher::set_language(const std::string& code) {
  if (code == LANG.get()) return;
  // The language must be set before build(), since widgets get their translated text only when
  // they are made.
  LANG.set(code);
  settings["language"] = code;
  save_settings();
  build();
}

// ---- banner ----

const std::optional<RgbImage>& Launcher::load_art() {
  const std::string game_dir = setting_text(settings, "game_dir");
  if (game_dir.empty() || !banner) return no_art_;
  const wxSize size = banner->GetClientSize();
  // The result is a reference into the cache, so it is not to be kept across new_game_folder(),
  // which replaces the cache.
  return banner_cache_.get(text_path(game_dir), size.x, size.y, rgb_of(colour::BG));
}

void Launcher::draw_banner() {
  if (banner) banner->Refresh(false);
}

void Launcher::on_banner_paint(wxWindow* panel) {
  // The buffered DC relies on the wxBG_STYLE_PAINT that build() gives the banner.
  wxAutoBufferedPaintDC dc(panel);
  const wxSize size = panel->GetClientSize();
  const int W = size.x, H = size.y;
  dc.SetBackground(wxBrush(wx_colour(colour::BG)));
  dc.Clear();
  // A panel that is no longer the current banner gets the gradient, because load_art() measures
  // the current one.
  const auto& art = panel == banner ? load_art() : no_art_;
  if (art) {
    // The bitmap is converted only when the picture's address or size differs from last time, so
    // ordinary repaints just draw it.
    if (banner_source_ != &*art || !banner_bitmap_ || banner_bitmap_->GetWidth() != art->width ||
        banner_bitmap_->GetHeight() != art->height) {
      banner_bitmap_ = std::make_unique<wxBitmap>(wx_image(*art));
      banner_source_ = &*art;
    }
    dc.DrawBitmap(*banner_bitmap_, 0, 0);
  } else {
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Bands two pixels high, each in one colour: 85 of them for a height of 170. With an odd
    // height the last band runs one pixel past the edge and is clipped.
    for (int i = 0; i < H; i += 2) {
      const Rgb c = banner_gradient(i, H);
      dc.SetBrush(wxBrush(wxColour(c.r, c.g, c.b)));
      dc.DrawRectangle(0, i, W, 2);
    }
  }
  const int x = px(30);
  auto centred = [&](const wxString& text, int at_x, int at_y) {
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(text, &w, &h);
    // at_y is the middle of the line, not its top: text 40 high asked for at 52 starts at 32.
    dc.DrawText(text, at_x, at_y - h / 2);
  };
  dc.SetTextForeground(wx_colour(colour::TEXT));
  dc.SetFont(ui_font(36, true, "Segoe UI Black"));
  centred("TARVOS", x, px(52));
  dc.SetFont(ui_font(19, false, "Segoe UI Light"));
  centred("R I F T", x + px(3), px(96));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wx_colour(colour::ACCENT)));
  // The height is the difference of two scaled positions, so the bar ends exactly at px(123) at
  // any scale.
  dc.DrawRectangle(x, px(120), px(64), px(123) - px(120));
  dc.SetTextForeground(wx_colour(colour::ACCENT));
  dc.SetFont(ui_font(10, true));
  centred("PC", x, px(140));
  dc.SetPen(wxPen(wx_colour(colour::LINE)));
  dc.DrawLine(0, H - 1, W, H - 1);
}

void Launcher::new_game_folder() {
  // A new folder brings its own picture and icon, even when it is the same folder again.
  banner_cache_ = BannerCache();
  // Dropped by hand because the paint code compares only address and size: another folder's
  // picture with both unchanged would pass for the old one.
  banner_bitmap_.reset();
  banner_source_ = nullptr;
  set_window_icon();
  draw_banner();
}

// ---- icon ----

void Launcher::set_window_icon() {
  if (!window) return;
  const std::string game_dir = setting_text(settings, "game_dir");
  if (game_dir.empty()) return;
  try {
    auto bytes = read_file(text_path(game_dir) / "sce_sys" / "icon0.png");
    // No icon file, like a picture that cannot be decoded, leaves the window's present icon in
    // place.
    if (!bytes) return;
    auto picture = decode_png(*bytes);
    if (!picture) return;
    icon_ = lanczos_resize(*picture, 64, 64);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(wx_image(*icon_)));
    window->SetIcon(icon);
  } catch (const std::exception&) {
    // The icon stays as it was.
  }
}

// ---- the play button ----

void Launcher::update_play_state() {
  if (!play_button) return;
  const PlayLook look = play_look(process != nullptr, game_ok);
  // The text depends on the state, and with it the button's width, so the footer is laid out again
  // at the end.
  play_button->set_text(wx::text(tr(look.text)));
  play_button->set_fill(wx_colour(look.fill));
  play_button->set_text_colour(wx_colour(look.text_colour));
  play_button->SetCursor(wxCursor(look.hand && !updating ? wxCURSOR_HAND : wxCURSOR_ARROW));
  // Where the pointer is now: a rebuilt button, or one that a game's window covered, saw no
  // pointer leave.
  const bool pointer_inside = play_button->IsShownOnScreen() &&
                              play_button->GetScreenRect().Contains(wxGetMousePosition());
  // Must follow the plain fill set above, which it replaces while the pointer rests on a button
  // that can be pressed.
  if (look.hand && pointer_inside) play_button->set_fill(wx_colour(play_hover_fill(false, true, true)));
  if (play_button->GetParent()) play_button->GetParent()->Layout();
}

void Launcher::play_hover(bool inside) {
  if (!play_button) return;
  // The fill is worked out from the present state at each enter and leave, so a game that started
  // or ended in between is taken into account.
  play_button->set_fill(wx_colour(play_hover_fill(process != nullptr, game_ok, inside)));
}

}  // namespace trvs::classic
