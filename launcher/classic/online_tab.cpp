// The online tab: private multiplayer rooms through the port's room service. One PC hosts a room,
// the others join it with the host's connection file and the room code, and each plays the game
// in the room. Opening a room runs on a background task that the window's thread polls.
#include "classic/online_tab.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/game_folder.hpp"
#include "core/game_session.hpp"
#include "core/identity.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "wx/file_dialogs.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

OnlinePage::OnlinePage() = default;
OnlinePage::~OnlinePage() = default;

namespace {

constexpr int POLL_MS = 200;


std::string trimmed(const wxTextCtrl* entry) { return entry ? std::string(strip(entry->GetValue().utf8_string())) : ""; }

// The virtual network line: the text for the kind the service reports, with its address, and
// its colour (connected, home network only or another kind, none at all).
struct NetworkLine {
  std::string text;
  std::string_view colour;
};

NetworkLine network_line(const Settings& network) {
  const NetworkInfo net = network_info(network);
  const std::string_view shade = net.kind == "radmin" || net.kind == "tailscale" ? colour::OK
                                 : net.kind.empty()                              ? colour::ERROR
                                                                                 : colour::WARN;
  return {network_text(web_tr(net.text_key), net), shade};
}

// A text entry on FIELD, `chars` characters wide.
// A one-line entry `chars` characters wide at the end of `line`, flat in the page's colours: a
// one-pixel border in LINE (ACCENT while it has the focus) round the FIELD it is typed in.
wxTextCtrl* entry(Launcher& l, wxWindow* parent, wxBoxSizer* line, const std::string& text, int chars) {
  wxTextCtrl* box = nullptr;
  wxPanel* frame = framed_field(
      parent, l.px(4),
      [&](wxWindow* field) {
        box = new wxTextCtrl(field, wxID_ANY, wx::text(text), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
        box->SetFont(ui_font(10));
        box->SetBackgroundColour(wx_colour(colour::FIELD));
        box->SetForegroundColour(wx_colour(colour::TEXT));
        box->SetMinSize(box->GetSizeFromTextSize(box->GetCharWidth() * chars));
        return box;
      },
      true);
#ifdef __WXGTK__
  // GTK draws a focus outline of its own inside a frameless entry; the frame here is the ring.
  static GtkCssProvider* const no_outline = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "entry { outline: none; box-shadow: none; }", -1, nullptr);
    return css;
  }();
  if (GtkWidget* widget = box->GetHandle())
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(no_outline),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
#endif
  line->Add(frame, 0, wxALIGN_CENTER_VERTICAL);
  return box;
}

// A button alone on its line at the left, with px(6) above and below.
void lone_button(Launcher& l, wxWindow* parent, wxSizer* sizer, const std::string& text, std::function<void()> command,
                 bool primary = false) {
  sizer->AddSpacer(l.px(6));
  sizer->Add(l.button(parent, text, std::move(command), primary), 0, wxALIGN_LEFT);
  sizer->AddSpacer(l.px(6));
}

// A button within a line, `gap` at both sides.
void spaced(Launcher& l, wxBoxSizer* line, FlatLabel* shown, int gap) {
  line->AddSpacer(l.px(gap));
  line->Add(shown, 0, wxALIGN_CENTER_VERTICAL);
  line->AddSpacer(l.px(gap));
}




}  // namespace

// ---- the page ----

// Only the code goes to the clipboard; a clipboard that cannot be had rings the bell instead of
// claiming a copy.
void OnlineTab::copy_code(const std::string& code) {
  if (l.copy_text(code))
    l.set_status(web_tr("online_copied"), colour::OK);
  else
    wxBell();
}

// The room view: its code with the copy button, who this PC is, the host's connection file, and
// the room's play and close buttons.
void OnlineTab::room_view(wxWindow* parent, wxSizer* sizer, const Settings& room) {
  l.heading(parent, sizer, web_tr("online_room"), 18, 6);
  const std::string code = room_field(room, "code");
  auto* code_line = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* code_text = styled_text(parent, code, colour::ACCENT, 20, true);
  code_line->Add(code_text, 0, wxALIGN_CENTER_VERTICAL);
  spaced(l, code_line, l.button(parent, web_tr("online_copy"), [this, code] { copy_code(code); }), 14);
  sizer->Add(code_line, 0);

  const bool hosting = truthy(room.value("host", Settings(false)));
  l.note(parent, sizer,
         fill(web_tr(hosting ? "online_you_host" : "online_you_join"), {{"nickname", room_field(room, "nickname")}}));
  if (hosting) {
    l.note(parent, sizer, web_tr("online_send"));
    lone_button(l, parent, sizer, web_tr("online_save_connection"),
                [this, archive = room_field(room, "archive")] { online_save_connection(archive); });
  }

  auto* play_line = new wxBoxSizer(wxHORIZONTAL);
  play_line->Add(l.button(parent, web_tr("online_play"), [this] { online_play(); }, true), 0,
                 wxALIGN_CENTER_VERTICAL);
  play_line->AddSpacer(l.px(12));
  play_line->Add(l.button(parent, web_tr(hosting ? "online_close" : "online_leave"), [this] { online_close(); }),
                 0, wxALIGN_CENTER_VERTICAL);
  sizer->AddSpacer(l.px(8));
  sizer->Add(play_line, 0);
  sizer->AddSpacer(l.px(8));
}

// The entry view: the nickname, creating a room, and joining one with the host's connection file
// and the room code. Each drawing starts from the stored nickname and an empty code.
void OnlineTab::entry_view(wxWindow* parent, wxSizer* sizer) {
  const std::string working = web_tr("online_working");
  wxBoxSizer* name_row = l.row(parent, sizer, web_tr("online_nickname"));
  online_page.nickname = entry(l, parent, name_row, setting_text(l.settings, "online_nickname"), 20);
  l.note(parent, sizer, web_tr("online_nickname_help"));

  l.heading(parent, sizer, web_tr("online_host"), 18, 6);
  l.note(parent, sizer, web_tr("online_host_help"));
  lone_button(
      l, parent, sizer, online_busy ? working : web_tr("online_host_button"),
      [this] { online_start(trimmed(online_page.nickname), std::nullopt, ""); }, true);

  l.heading(parent, sizer, web_tr("online_join"), 18, 6);
  l.note(parent, sizer, web_tr("online_join_help"));
  wxBoxSizer* file_row = l.row(parent, sizer, web_tr("online_connection"));
  const std::string file = online_connection.empty() ? "-" : path_text(online_connection);
  wxStaticText* file_text = styled_text(parent, file, colour::TEXT, 9, false, wxST_ELLIPSIZE_MIDDLE);
  // A long path is shortened in its middle rather than widening the page; the whole path is its
  // tip.
  file_text->SetMinSize(wxSize(std::min(file_text->GetBestSize().x, l.px(420)), -1));
  file_text->SetToolTip(wx::text(file));
  file_row->Add(file_text, 0, wxALIGN_CENTER_VERTICAL);
  spaced(l, file_row, l.button(parent, web_tr("online_choose"), [this] { online_choose_connection(); }), 12);

  wxBoxSizer* code_row = l.row(parent, sizer, web_tr("online_code"));
  online_page.code = entry(l, parent, code_row, "", 14);
  auto join = [this] {
    online_start(trimmed(online_page.nickname), online_connection, trimmed(online_page.code));
  };
  spaced(l, code_row, l.button(parent, online_busy ? working : web_tr("online_join_button"), join, true), 12);
}


void OnlineTab::draw(wxWindow* parent, wxSizer* sizer) {
  l.note(parent, sizer, web_tr("online_warning"), colour::WARN);
  if (!l.services.rooms) {
    l.note(parent, sizer, web_tr("online_missing"), colour::ERROR);
    return;
  }

  // A module that does not load is tried again here, at every drawing of the page.
  const std::string problem = l.services.rooms->problem();
  if (!problem.empty()) l.note(parent, sizer, problem, colour::ERROR);

  l.heading(parent, sizer, web_tr("online_network"), 14, 6);
  Settings network = Settings::object();
  if (problem.empty()) {
    try {
      network = l.services.rooms->network();
    } catch (const std::exception&) {
      // A network the service cannot tell is shown as none; the rest of the page still works.
    }
  }
  const NetworkLine net = network_line(network);
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* net_text = styled_text(parent, net.text, net.colour, 10, true);
  line->Add(net_text, 0, wxALIGN_CENTER_VERTICAL);
  spaced(l, line, l.button(parent, web_tr("online_refresh"), [this] { online_redraw(); }), 12);
  line->Add(l.button(parent, web_tr("online_get_radmin"),
                   [this] { l.visit(LINKS().radmin); }),
            0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(line, 0);
  l.note(parent, sizer, web_tr("online_net_help"));

  if (const auto room = shown_room(online.get()))
    room_view(parent, sizer, *room);
  else
    entry_view(parent, sizer);

  l.heading(parent, sizer, web_tr("online_steps"), 18, 6);
  l.note(parent, sizer, web_tr("online_steps_help"));

  l.heading(parent, sizer, web_tr("online_notes"), 18, 6);
  l.note(parent, sizer, web_tr("online_notes_help"));
  l.heading(parent, sizer, web_tr("online_saves"), 18, 6);
  l.note(parent, sizer, web_tr("online_saves_help"));
}

void OnlineTab::online_redraw() {
  if (l.closed() || l.current_tab != "online") return;
  int x = 0, y = 0;
  if (l.canvas) l.canvas->GetViewStart(&x, &y);
  l.show_tab("online");
  if (l.canvas && y > 0) l.canvas->Scroll(0, y);
}

// ---- the entry view's and the room view's buttons ----

void OnlineTab::online_choose_connection() {
  std::optional<std::filesystem::path> chosen;
  const std::string title = web_tr("online_connection");
  if (l.services.open_file)
    chosen = l.services.open_file(title, connection_kinds());
  else
    chosen = wx::open_file(l.window, title, connection_kinds());
  if (!chosen || l.closed()) return;
  online_connection = *chosen;
  online_redraw();
}

void OnlineTab::online_save_connection(const std::string& archive) {
  std::optional<std::filesystem::path> target;
  const std::string title = web_tr("online_save_connection");
  if (l.services.save_file)
    target = l.services.save_file(title, CONNECTION_NAME);
  else
    target = wx::save_file(l.window, title, CONNECTION_NAME);
  if (!target || l.closed()) return;
  try {
    copy_file_over(text_path(archive), connection_target(*target));
  } catch (const IoError& e) {
    l.set_status(e.what(), colour::ERROR);
    return;
  }
  l.set_status(web_tr("online_saved"), colour::OK);
}

void OnlineTab::online_close() {
  if (online) {
    try {
      online->close();
    } catch (const std::exception& e) {
      l.tell(e.what(), BoxLevel::error);
    }
  }
  online_redraw();
}

// ---- opening a room ----

void OnlineTab::online_start(const std::string& nickname, const std::optional<std::filesystem::path>& connection,
                            const std::string& code) {
  if (online_busy || !l.services.rooms) return;
  if (connection && connection->empty()) {
    l.tell(web_tr("online_join_help"), BoxLevel::warning);
    return;
  }
  l.settings["online_nickname"] = nickname;
  l.save_settings();
  if (!online) {
    try {
      online = std::shared_ptr<Room>(l.services.rooms->open(startup().USER_DIR / "online"));
    } catch (const std::exception& e) {
      l.tell(e.what(), BoxLevel::error);
      return;
    }
  }
  online_busy = true;
  online_redraw();

  auto opening = std::make_shared<RoomOpening>();
  online_page.opening = opening;
  // The task holds the room, so a window that closes meanwhile takes nothing from under it; it
  // touches neither widgets nor settings.
  l.background([room = online, opening, nickname, connection, code] {
    std::optional<std::string> error;
    try {
      if (connection)
        room->join(*connection, code, nickname);
      else
        room->host(nickname);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard lock(opening->mutex);
    opening->error = std::move(error);
    opening->done = true;
  });

  if (!online_page.poll) {
    online_page.poll = std::make_unique<wxTimer>();
    online_page.poll->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { online_poll(); });
  }
  online_page.poll->Start(POLL_MS);
  online_poll();
}

void OnlineTab::online_poll() {
  const std::shared_ptr<RoomOpening> opening = online_page.opening;
  if (opening && !l.closed()) {
    std::lock_guard lock(opening->mutex);
    if (!opening->done) return;
  }
  // Done, or the window has gone (its result is dropped).
  if (online_page.poll) online_page.poll->Stop();
  online_page.opening.reset();
  if (!opening || l.closed()) return;
  online_busy = false;
  std::optional<std::string> error;
  {
    std::lock_guard lock(opening->mutex);
    error = opening->error;
  }
  if (error) l.tell(*error, BoxLevel::error);
  online_redraw();
}

// ---- the room game ----

void OnlineTab::online_play() {
  if (l.process || l.updating) return;
  std::shared_ptr<GameSession> session;
  try {
    session = std::make_shared<GameSession>(l.held, online.get());
  } catch (const GameNotStarted& e) {
    if (e.why == GameNotStarted::Why::folders) return l.not_started(e);
    const std::string text = e.what();
    l.tell(text.empty() ? web_tr("online_closed") : text, BoxLevel::error);
    return;
  }
  // The room game is this launcher's own direct play: it restarts and reports crashes itself,
  // so its exit code means nothing here.
  l.game_started(std::move(session), [this](const std::optional<GameEnd>&) { online_game_ended(); });
}

void OnlineTab::online_game_ended() {
  l.process.reset();
  l.set_status("", colour::MUTED);
  l.update_play_state();
  online_redraw();
}

}  // namespace trvs::classic
