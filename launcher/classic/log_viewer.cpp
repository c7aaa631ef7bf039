#include "classic/log_viewer.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "support/files.hpp"
#include "wx/placement.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

namespace {

// One log: its name above its last lines, read-only, scrolled to the end (what tells most).
wxTextCtrl* log_box(Launcher& l, wxWindow* parent, wxSizer* sizer, const char* name, const std::string& title,
                    const std::string& lines) {
  sizer->AddSpacer(l.px(10));
  sizer->Add(styled_text(parent, title, colour::MUTED, 9, true), 0, wxALIGN_LEFT);
  sizer->AddSpacer(l.px(4));
  const bool empty = lines.empty();
  wxTextCtrl* box = nullptr;
  sizer->Add(framed_field(parent, l.px(6),
                          [&](wxWindow* field) {
                            box = new wxTextCtrl(field, wxID_ANY, wx::text(empty ? web_tr("logs_empty") : lines),
                                                 wxDefaultPosition, wxDefaultSize,
                                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxBORDER_NONE,
                                                 wxDefaultValidator, name);
                            box->SetBackgroundColour(wx_colour(colour::FIELD));
                            box->SetForegroundColour(wx_colour(empty ? colour::MUTED : colour::TEXT));
                            box->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
                            box->SetMinSize(wxSize(-1, l.px(80)));
                            return box;
                          }),
             1, wxEXPAND);
  box->ShowPosition(box->GetLastPosition());
  return box;
}

}  // namespace

wxDialog* open_log_viewer(Launcher& l, const RunView& view) {
  auto* dialog = new wxDialog(l.window, wxID_ANY, "Tarvos Rift", wxDefaultPosition, wxDefaultSize,
                              wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "log_viewer");
  dialog->SetBackgroundColour(wx_colour(colour::PANEL));
  auto* panel = new wxPanel(dialog, wxID_ANY);
  panel->SetBackgroundColour(wx_colour(colour::PANEL));
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  outer->Add(sizer, 1, wxEXPAND | wxALL, l.px(18));

  sizer->Add(styled_text(panel, web_tr("logs_title"), colour::TEXT, 12, true), 0, wxALIGN_LEFT);
  // The texts above the logs wrap at the viewer's width, whatever it is.
  std::vector<std::pair<wxStaticText*, wxString>> wrapped;
  auto line = [&](const std::string& text, std::string_view colour, int points, bool bold, const char* name) {
    wxStaticText* label = styled_text(panel, text, colour, points, bold);
    label->SetName(name);
    wrapped.emplace_back(label, wx::text(text));
    sizer->AddSpacer(l.px(6));
    sizer->Add(label, 0, wxALIGN_LEFT);
  };
  if (view.exit_code)
    line(fill(web_tr("logs_code"), {{"code", *view.exit_code}}), colour::TEXT, 10, false, "logs-code");
  if (!view.logs.hint.empty()) {
    line(web_tr("logs_hint"), colour::ERROR, 9, true, "logs-hint-label");
    line(view.logs.hint, colour::TEXT, 10, false, "logs-hint");
  }
  line(path_text(view.logs.folder), colour::MUTED, 9, false, "logs-folder");

  log_box(l, panel, sizer, "logs-errors", web_tr("logs_errors"), view.logs.errors);
  log_box(l, panel, sizer, "logs-game", web_tr("logs_game"), view.logs.game);

  // The buttons, from the right: Close; before it, the folder and the report with the line that
  // says the report was copied.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* said = styled_text(panel, "", colour::OK, 9);
  said->SetName("logs-said");
  buttons->Add(said, 1, wxALIGN_CENTER_VERTICAL);
  const std::string report = view.report;
  const std::filesystem::path folder = view.logs.folder;
  auto copy = [&l, said, panel, report] {
    const bool copied = l.copy_text(report);
    said->SetForegroundColour(wx_colour(copied ? colour::OK : colour::ERROR));
    said->SetLabel(wx::text(copied ? web_tr("report_copied") : web_tr("copy_failed")));
    panel->Layout();
  };
  FlatLabel* copy_button = l.button(panel, web_tr("copy_report"), copy);
  copy_button->SetName("copy_report");
  FlatLabel* folder_button = l.button(panel, web_tr("open_folder"), [&l, folder] { l.open(folder); });
  folder_button->SetName("open_folder");
  FlatLabel* close_button = l.button(panel, web_tr("close"), [dialog] { dialog->Close(); }, true);
  close_button->SetName("close");
  for (FlatLabel* each : {copy_button, folder_button, close_button}) {
    buttons->AddSpacer(l.px(8));
    buttons->Add(each, 0, wxALIGN_CENTER_VERTICAL);
  }
  sizer->AddSpacer(l.px(14));
  sizer->Add(buttons, 0, wxEXPAND);

  panel->SetSizer(outer);
  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(panel, 1, wxEXPAND);
  dialog->SetSizer(whole);

  auto rewrap = [wrapped, panel, sizer, &l] {
    const int width = std::max(l.px(200), panel->GetClientSize().GetWidth() - l.px(36));
    for (const auto& [label, text] : wrapped) {
      label->SetLabel(text);
      label->Wrap(width);
    }
    sizer->Layout();
  };
  panel->Bind(wxEVT_SIZE, [rewrap](wxSizeEvent& e) {
    rewrap();
    e.Skip();
  });
  dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      dialog->Close();
      return;
    }
    e.Skip();
  });
  dialog->Bind(wxEVT_CLOSE_WINDOW, [&l, dialog](wxCloseEvent&) {
    if (l.log_viewer == dialog) l.log_viewer = nullptr;
    dialog->Destroy();
  });

  wx::place_over(dialog, l.window, l.px(900), l.px(640), l.px(560), l.px(420), l.services.work_area);
  dialog->Show();
  rewrap();
  close_button->SetFocus();
  return dialog;
}

}  // namespace trvs::classic
