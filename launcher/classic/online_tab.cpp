// The online tab: private multiplayer rooms through the port's room service. One PC hosts a room,
// the others join it with the host's connection file and the room code, and each plays the game
// in the room. Opening a room runs on a background task that the window's thread polls.
#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/game_folder.hpp"
#include "core/game_session.hpp"
#include "core/identity.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

OnlinePage::OnlinePage() = default;
OnlinePage::~OnlinePage() = default;

namespace {

constexpr int POLL_MS = 200;
constexpr const char* CONNECTION_NAME = "Host-connection.zip";
constexpr const char* CONNECTION_EXTENSION = ".zip";


std::string trimmed(const wxTextCtrl* entry) { return entry ? std::string(strip(entry->GetValue().utf8_string())) : ""; }

std::filesystem::path chosen_path(const wxFileDialog& dialog) {
  return wx::file_path(dialog.GetPath());
}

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
  return {network_text(Launcher::ot(net.text_key), net), shade};
}

// A text entry on FIELD, `chars` characters wide.
wxTextCtrl* entry(wxWindow* parent, const std::string& text, int chars) {
  auto* box = new wxTextCtrl(parent, wxID_ANY, wx::text(text));
  box->SetFont(ui_font(10));
  box->SetBackgroundColour(wx_colour(colour::FIELD));
  box->SetForegroundColour(wx_colour(colour::TEXT));
  box->SetMinSize(box->GetSizeFromTextSize(box->GetCharWidth() * chars));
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

// Only the code goes to the clipboard; a clipboard that cannot be had rings the bell instead of
// claiming a copy.
void copy_code(Launcher& l, const std::string& code) {
  bool copied = false;
  if (l.services.copy_text) {
    copied = l.services.copy_text(code);
  } else if (wxTheClipboard->Open()) {
    copied = wxTheClipboard->SetData(new wxTextDataObject(wx::text(code)));
    wxTheClipboard->Close();
  }
  if (copied)
    l.set_status(Launcher::ot("online_copied"), colour::OK);
  else
    wxBell();
}

// The room view: its code with the copy button, who this PC is, the host's connection file, and
// the room's play and close buttons.
void room_view(Launcher& l, wxWindow* parent, wxSizer* sizer, const Settings& room) {
  l.heading(parent, sizer, Launcher::ot("online_room"), 18, 6);
  const std::string code = room_field(room, "code");
  auto* code_line = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* code_text = styled_text(parent, code, colour::ACCENT, 20, true);
  code_line->Add(code_text, 0, wxALIGN_CENTER_VERTICAL);
  spaced(l, code_line, l.button(parent, Launcher::ot("online_copy"), [&l, code] { copy_code(l, code); }), 14);
  sizer->Add(code_line, 0);

  const bool hosting = truthy(room.value("host", Settings(false)));
  l.note(parent, sizer,
         fill(Launcher::ot(hosting ? "online_you_host" : "online_you_join"), {{"nickname", room_field(room, "nickname")}}));
  if (hosting) {
    l.note(parent, sizer, Launcher::ot("online_send"));
    lone_button(l, parent, sizer, Launcher::ot("online_save_connection"),
                [&l, archive = room_field(room, "archive")] { l.online_save_connection(archive); });
  }

  auto* play_line = new wxBoxSizer(wxHORIZONTAL);
  play_line->Add(l.button(parent, Launcher::ot("online_play"), [&l] { l.online_play(); }, true), 0,
                 wxALIGN_CENTER_VERTICAL);
  play_line->AddSpacer(l.px(12));
  play_line->Add(l.button(parent, Launcher::ot(hosting ? "online_close" : "online_leave"), [&l] { l.online_close(); }),
                 0, wxALIGN_CENTER_VERTICAL);
  sizer->AddSpacer(l.px(8));
  sizer->Add(play_line, 0);
  sizer->AddSpacer(l.px(8));
}

// The entry view: the nickname, creating a room, and joining one with the host's connection file
// and the room code. Each drawing starts from the stored nickname and an empty code.
void entry_view(Launcher& l, wxWindow* parent, wxSizer* sizer) {
  const std::string working = Launcher::ot("online_working");
  OnlinePage& page = l.online_page;
  wxBoxSizer* name_row = l.row(parent, sizer, Launcher::ot("online_nickname"));
  page.nickname = entry(parent, setting_text(l.settings, "online_nickname"), 20);
  name_row->Add(page.nickname, 0, wxALIGN_CENTER_VERTICAL);
  l.note(parent, sizer, Launcher::ot("online_nickname_help"));

  l.heading(parent, sizer, Launcher::ot("online_host"), 18, 6);
  l.note(parent, sizer, Launcher::ot("online_host_help"));
  lone_button(
      l, parent, sizer, l.online_busy ? working : Launcher::ot("online_host_button"),
      [&l] { l.online_start(trimmed(l.online_page.nickname), std::nullopt, ""); }, true);

  l.heading(parent, sizer, Launcher::ot("online_join"), 18, 6);
  l.note(parent, sizer, Launcher::ot("online_join_help"));
  wxBoxSizer* file_row = l.row(parent, sizer, Launcher::ot("online_connection"));
  const std::string file = l.online_connection.empty() ? "-" : path_text(l.online_connection);
  wxStaticText* file_text = styled_text(parent, file, colour::TEXT, 9, false, wxST_ELLIPSIZE_MIDDLE);
  // A long path is shortened in its middle rather than widening the page; the whole path is its
  // tip.
  file_text->SetMinSize(wxSize(std::min(file_text->GetBestSize().x, l.px(420)), -1));
  file_text->SetToolTip(wx::text(file));
  file_row->Add(file_text, 0, wxALIGN_CENTER_VERTICAL);
  spaced(l, file_row, l.button(parent, Launcher::ot("online_choose"), [&l] { l.online_choose_connection(); }), 12);

  wxBoxSizer* code_row = l.row(parent, sizer, Launcher::ot("online_code"));
  page.code = entry(parent, "", 14);
  code_row->Add(page.code, 0, wxALIGN_CENTER_VERTICAL);
  auto join = [&l] {
    l.online_start(trimmed(l.online_page.nickname), l.online_connection, trimmed(l.online_page.code));
  };
  spaced(l, code_row, l.button(parent, l.online_busy ? working : Launcher::ot("online_join_button"), join, true), 12);
}

}  // namespace

// ---- the page ----

void Launcher::online_tab(wxWindow* parent, wxSizer* sizer) {
  note(parent, sizer, ot("online_warning"), colour::WARN);
  if (!services.rooms) {
    note(parent, sizer, ot("online_missing"), colour::ERROR);
    return;
  }

  // A module that does not load is tried again here, at every drawing of the page.
  const std::string problem = services.rooms->problem();
  if (!problem.empty()) note(parent, sizer, problem, colour::ERROR);

  heading(parent, sizer, ot("online_network"), 14, 6);
  Settings network = Settings::object();
  if (problem.empty()) {
    try {
      network = services.rooms->network();
    } catch (const std::exception&) {
      // A network the service cannot tell is shown as none; the rest of the page still works.
    }
  }
  const NetworkLine net = network_line(network);
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* net_text = styled_text(parent, net.text, net.colour, 10, true);
  line->Add(net_text, 0, wxALIGN_CENTER_VERTICAL);
  spaced(*this, line, button(parent, ot("online_refresh"), [this] { online_redraw(); }), 12);
  line->Add(button(parent, ot("online_get_radmin"),
                   [this] {
                     if (services.open_url) services.open_url(LINKS().radmin);
                   }),
            0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(line, 0);
  note(parent, sizer, ot("online_net_help"));

  if (const auto room = shown_room(online.get()))
    room_view(*this, parent, sizer, *room);
  else
    entry_view(*this, parent, sizer);

  heading(parent, sizer, ot("online_steps"), 18, 6);
  note(parent, sizer, ot("online_steps_help"));

  heading(parent, sizer, ot("online_notes"), 18, 6);
  note(parent, sizer, ot("online_notes_help"));
  heading(parent, sizer, ot("online_saves"), 18, 6);
  note(parent, sizer, ot("online_saves_help"));
}

void Launcher::online_redraw() {
  if (closed() || current_tab != "online") return;
  int x = 0, y = 0;
  if (canvas) canvas->GetViewStart(&x, &y);
  show_tab("online");
  if (canvas && y > 0) canvas->Scroll(0, y);
}

// ---- the entry view's and the room view's buttons ----

void Launcher::online_choose_connection() {
  std::optional<std::filesystem::path> chosen;
  const std::string title = ot("online_connection");
  const Services::FileFilters filters = {{"Host-connection", "*.zip"}, {"*", "*.*"}};
  if (services.open_file) {
    chosen = services.open_file(title, filters);
  } else {
    wxString wildcard;
    for (const auto& [name, pattern] : filters) {
      // GTK reads "*.*" as names with a dot; the filter means every file.
      const std::string shown = !WINDOWS && pattern == "*.*" ? "*" : pattern;
      if (!wildcard.empty()) wildcard += "|";
      wildcard += wx::text(name) + "|" + wx::text(shown);
    }
    wxFileDialog dialog(window, wx::text(title), "", "", wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) chosen = chosen_path(dialog);
  }
  if (!chosen || closed()) return;
  online_connection = *chosen;
  online_redraw();
}

void Launcher::online_save_connection(const std::string& archive) {
  std::optional<std::filesystem::path> target;
  const std::string title = ot("online_save_connection");
  if (services.save_file) {
    target = services.save_file(title, CONNECTION_NAME, CONNECTION_EXTENSION);
  } else {
    const wxString wildcard = wx::text(std::string("*") + CONNECTION_EXTENSION + "|*" + CONNECTION_EXTENSION);
    wxFileDialog dialog(window, wx::text(title), "", CONNECTION_NAME, wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) target = chosen_path(dialog);
  }
  if (!target || closed()) return;
  // A name typed without an extension gets the connection file's.
  if (!target->has_extension()) *target += CONNECTION_EXTENSION;
  const std::filesystem::path source = text_path(archive);
  std::error_code same_error;
  try {
    // Saving it over itself would empty it first; it is already where the player wants it.
    if (!std::filesystem::equivalent(source, *target, same_error))
      std::filesystem::copy_file(source, *target, std::filesystem::copy_options::overwrite_existing);
  } catch (const std::filesystem::filesystem_error& e) {
    set_status(path_text(*target) + ": " + e.code().message(), colour::ERROR);
    return;
  }
  set_status(ot("online_saved"), colour::OK);
}

void Launcher::online_close() {
  if (online) {
    try {
      online->close();
    } catch (const std::exception& e) {
      tell(e.what(), BoxLevel::error);
    }
  }
  online_redraw();
}

// ---- opening a room ----

void Launcher::online_start(const std::string& nickname, const std::optional<std::filesystem::path>& connection,
                            const std::string& code) {
  if (online_busy || !services.rooms) return;
  if (connection && connection->empty()) {
    tell(ot("online_join_help"), BoxLevel::warning);
    return;
  }
  settings["online_nickname"] = nickname;
  save_settings();
  if (!online) {
    try {
      online = std::shared_ptr<Room>(services.rooms->open(startup().USER_DIR / "online"));
    } catch (const std::exception& e) {
      tell(e.what(), BoxLevel::error);
      return;
    }
  }
  online_busy = true;
  online_redraw();

  auto opening = std::make_shared<RoomOpening>();
  online_page.opening = opening;
  // The task holds the room, so a window that closes meanwhile takes nothing from under it; it
  // touches neither widgets nor settings.
  background([room = online, opening, nickname, connection, code] {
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

void Launcher::online_poll() {
  const std::shared_ptr<RoomOpening> opening = online_page.opening;
  if (opening && !closed()) {
    std::lock_guard lock(opening->mutex);
    if (!opening->done) return;
  }
  // Done, or the window has gone (its result is dropped).
  if (online_page.poll) online_page.poll->Stop();
  online_page.opening.reset();
  if (!opening || closed()) return;
  online_busy = false;
  std::optional<std::string> error;
  {
    std::lock_guard lock(opening->mutex);
    error = opening->error;
  }
  if (error) tell(*error, BoxLevel::error);
  online_redraw();
}

// ---- the room game ----

void Launcher::online_play() {
  if (process || updating) return;
  std::shared_ptr<GameSession> session;
  try {
    session = std::make_shared<GameSession>(held, online.get());
  } catch (const GameNotStarted& e) {
    if (e.why == GameNotStarted::Why::folders) return not_started(e);
    const std::string text = e.what();
    tell(text.empty() ? ot("online_closed") : text, BoxLevel::error);
    return;
  }
  // The room game is this launcher's own direct play: it restarts and reports crashes itself,
  // so its exit code means nothing here.
  game_started(std::move(session), [this](const std::optional<GameEnd>&) { online_game_ended(); });
}

void Launcher::online_game_ended() {
  process.reset();
  set_status("", colour::MUTED);
  update_play_state();
  online_redraw();
}

}  // namespace trvs::classic
