// The graphics tab: the picture options and the FSR 4 files row.
#include "classic/graphics_tab.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/options.hpp"
#include "core/identity.hpp"
#include "update/fsr4.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

void option_choice(Launcher& l, wxWindow* parent, wxSizer* sizer, const char* key,
                   std::function<void(const std::string&)> chosen, bool help) {
  const Option& o = option(key);
  // A value that is not a text (a whole number) is offered as its digits.
  auto text_of = [](const Settings& value) { return value.is_string() ? value.get<std::string>() : value.dump(); };
  std::vector<std::string> values, labels;
  const OptionTexts texts = {[](const std::string& k) { return tr(k); }, [](const std::string& k) { return tr_list(k); }};
  for (const Labelled& c : option_choices(o, texts)) {
    values.push_back(text_of(c.value));
    labels.push_back(c.label);
  }
  const Settings& stored = o.file == OptionFile::graphics ? l.graphics : l.settings;
  const auto it = stored.find(o.key);
  l.choice(parent, sizer, tr(o.label), values, labels, text_of(shown_value(o, it != stored.end() ? *it : Settings())),
           std::move(chosen), help && !o.help.empty() ? tr(o.help) : "");
}

void page_separator(wxWindow* parent, wxSizer* sizer, int gap) {
  auto* line = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, 1));
  line->SetBackgroundColour(wx_colour(colour::LINE));
  line->SetMinSize(wxSize(-1, 1));
  sizer->AddSpacer(gap);
  sizer->Add(line, 0, wxEXPAND);
  sizer->AddSpacer(gap);
}

void Launcher::graphics_tab(wxWindow* parent, wxSizer* sizer) {
  auto graphic = [this](const char* key) {
    return [this, key = std::string(key)](const std::string& value) { set_graphic(key, value); };
  };
  auto launcher_setting = [this](const char* key) {
    return [this, key = std::string(key)](const std::string& value) {
      settings[key] = value;
      save_settings();
    };
  };
  option_choice(*this, parent, sizer, "display_mode", graphic("display_mode"));
  option_choice(*this, parent, sizer, "window_size", [this](const std::string& value) { set_window_size(value); });
  option_choice(*this, parent, sizer, "render_resolution", graphic("render_resolution"));
  option_choice(*this, parent, sizer, "ultrawide", launcher_setting("ultrawide"));
  option_choice(*this, parent, sizer, "fps_limit", graphic("fps_limit"));
  option_choice(*this, parent, sizer, "frame_gen", launcher_setting("frame_gen"));
  option_choice(*this, parent, sizer, "upscale_quality", launcher_setting("upscale_quality"));
  option_choice(*this, parent, sizer, "anisotropy", graphic("anisotropy"));
  option_choice(*this, parent, sizer, "mip_lod_bias", graphic("mip_lod_bias"));
  option_choice(*this, parent, sizer, "lod_distance", graphic("lod_distance"));

  sizer->AddSpacer(px(8));
  check(parent, sizer, tr("vsync"), "vsync", tr("vsync_help"));
  check(parent, sizer, tr("fsr1"), "fsr1", tr("fsr1_help"));
  check(parent, sizer, tr("sharpen"), "rcas");
  check(parent, sizer, tr("show_fps"), "show_fps");

  heading(parent, sizer, tr("effects"), 14, 2);
  for (const auto& keys : {std::vector<const char*>{"motion_blur", "depth_of_field", "camera_shake"},
                           std::vector<const char*>{"bloom", "film_grain"}}) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    for (const char* key : keys) inline_check(parent, line, tr(key), key);
    sizer->AddSpacer(px(2));
    sizer->Add(line, 0, wxEXPAND);
    sizer->AddSpacer(px(2));
  }
  note(parent, sizer, tr("effects_help"));
  page_separator(parent, sizer, px(14));
  note(parent, sizer, tr("graphics_note"));
}

void Launcher::set_window_size(const std::string& value) {
  settings["window_size"] = value;
  save_settings();
}

namespace {

// The page after the row's text changed: laid out again, the scrollable height refitted.
void refit(Launcher& l) {
  l.fsr4.status->GetParent()->Layout();
  if (l.canvas) l.canvas->FitInside();
}

// The row's text and colour for a state of the folder: installed, or not with the button.
void show_fsr4_state(Launcher& l) {
  Fsr4Row& row = l.fsr4;
  if (!l.on_screen(row.status)) return;
  const bool ready = fsr4::missing(startup().FSR4_DIR).empty();
  row.status->SetLabel(wx::text(tr(ready ? "fsr4_ready" : "fsr4_missing")));
  row.status->SetForegroundColour(wx_colour(ready ? colour::ACCENT : colour::MUTED));
  if (ready && row.download) {
    row.download->Destroy();
    row.download = nullptr;
  }
  refit(l);
}

void show_fsr4_text(Launcher& l, const std::string& text, std::string_view colour) {
  if (!l.on_screen(l.fsr4.status)) return;
  l.fsr4.status->SetLabel(wx::text(text));
  l.fsr4.status->SetForegroundColour(wx_colour(colour));
  // An error's text may be long: it wraps rather than running off the page.
  l.fsr4.status->Wrap(l.px(520));
  refit(l);
}

std::string downloading(std::pair<int, int> progress) {
  return tr("fsr4_downloading", {{"done", progress.first}, {"total", progress.second}});
}

// Starts the window's one download, unless it runs already. The task hands each file's progress
// and its end to the window's thread; the row on screen then, if any, shows them.
void start_fsr4_download(Launcher& l) {
  Fsr4Row& row = l.fsr4;
  if (row.running) return;
  const std::filesystem::path folder = startup().FSR4_DIR;
  row.running = true;
  // Shown at once: the first file may take a while to arrive.
  row.progress = {0, static_cast<int>(fsr4::missing(folder).size())};
  show_fsr4_text(l, downloading(row.progress), colour::MUTED);
  auto ended = [&l](const std::optional<std::string>& error) {
    // Free again before anything is shown, so a new press is never swallowed.
    l.fsr4.running = false;
    if (error)
      show_fsr4_text(l, tr("fsr4_failed", {{"error", *error}}), colour::ERROR);
    else
      show_fsr4_state(l);
  };
  try {
    l.background([&l, post = l.poster(), folder, ended] {
      std::optional<std::string> error;
      try {
        fsr4::download(folder, [&l, post](int done, int total) {
          post([&l, done, total] {
            l.fsr4.progress = {done, total};
            show_fsr4_text(l, downloading(l.fsr4.progress), colour::MUTED);
          });
        });
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "unknown error";
      }
      post([ended, error] { ended(error); });
    });
  } catch (const std::exception& e) {
    ended(std::string(e.what()));
  }
}

}  // namespace

void Launcher::fsr4_row(wxWindow* parent, wxSizer* sizer) {
  wxBoxSizer* line = row(parent, sizer, tr("fsr4_files"));
  const bool ready = !fsr4.running && fsr4::missing(startup().FSR4_DIR).empty();
  if (!ready) {
    fsr4.download = button(parent, tr("fsr4_download"), [this] { start_fsr4_download(*this); });
    // The gap belongs to the button, so it goes with it.
    line->Add(fsr4.download, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, px(12));
  }
  fsr4.status = new wxStaticText(parent, wxID_ANY, "");
  fsr4.status->SetFont(ui_font(9));
  line->Add(fsr4.status, 0, wxALIGN_CENTER_VERTICAL);
  if (fsr4.running)
    show_fsr4_text(*this, downloading(fsr4.progress), colour::MUTED);
  else
    show_fsr4_state(*this);
  note(parent, sizer, "      " + tr("fsr4_help"));
}

}  // namespace trvs::classic
