// The advanced and cheats tabs.
#include "classic/advanced_tab.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <utility>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include "classic/graphics_tab.hpp"
#include "classic/check_box.hpp"
#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/environment.hpp"
#include "core/identity.hpp"
#include "update/fsr4.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

namespace {

// Six spaces put a note under the control it explains.
std::string indented(const char* key) { return "      " + tr(key); }

// A check box for a launcher flag: ticked when set or when nothing is stored (as the game start
// reads it); each toggle stores the flag and saves the launcher settings.
CheckBox* launcher_check(Launcher& l, wxWindow* parent, const char* key,
                           const std::function<void()>& save) {
  CheckBox* box = themed_check_box(parent, tr(key), truthy(l.settings.value(key, Settings(true))));
  box->Bind(wxEVT_CHECKBOX, [&l, box, key = std::string(key), save](wxCommandEvent&) {
    l.settings[key] = box->GetValue();
    save();
  });
  return box;
}

}  // namespace

void AdvancedTab::draw(wxWindow* parent, wxSizer* sizer) {
  const auto save = [this] { l.save_settings(); };
  // A launcher check box alone on its line, `above` and `below` pixels around it.
  const auto own_line = [&](const char* key, int above, int below) {
    sizer->AddSpacer(l.px(above));
    sizer->Add(launcher_check(l, parent, key, save), 0, wxALIGN_LEFT);
    sizer->AddSpacer(l.px(below));
  };

  l.note(parent, sizer, tr("advanced_help"), colour::WARN);
  sizer->AddSpacer(l.px(8));
  l.check(parent, sizer, tr("async_shaders"), "async_shaders");
  l.note(parent, sizer, indented("async_help"));
  own_line("smart_pending", 4, 4);
  l.note(parent, sizer, indented("smart_pending_help"));
  own_line("precompile", 4, 4);
  l.note(parent, sizer, indented("precompile_help"));
  perf_section(parent, sizer);
  sizer->AddSpacer(l.px(8));

  // Its help stands under it, for the FSR 4 row that follows.
  option_choice(l, parent, sizer, "res_method", [this](const std::string& value) {
    l.settings["res_method"] = value;
    l.save_settings();
  }, false);
  l.note(parent, sizer, indented("res_method_help"));
  fsr4_row(parent, sizer);

  l.check(parent, sizer, tr("stale_readback"), "stale_readback");
  l.note(parent, sizer, indented("stale_help"));
  l.check(parent, sizer, tr("deferred_readback"), "deferred_readback");
  l.note(parent, sizer, indented("deferred_help"));

  sizer->AddSpacer(l.px(8));
  option_choice(l, parent, sizer, "frames_queued",
                [this](const std::string& value) { l.set_graphic("frames_queued", value); });

  page_separator(parent, sizer, l.px(14));
  l.heading(parent, sizer, tr("updates"));
  auto* updates = new wxBoxSizer(wxHORIZONTAL);
  updates->Add(launcher_check(l, parent, "check_updates", save), 0, wxALIGN_CENTER_VERTICAL);
  updates->AddSpacer(l.px(16));
  updates->Add(l.button(parent, tr("check_updates_now"), [this] { l.check_updates(false); }), 0,
               wxALIGN_CENTER_VERTICAL);
  updates->AddSpacer(l.px(16));
  sizer->AddSpacer(l.px(4));
  sizer->Add(updates, 0, wxEXPAND);
  sizer->AddSpacer(l.px(4));

  own_line("discord_rpc", 8, 0);
  l.note(parent, sizer, indented("discord_rpc_help"));

  page_separator(parent, sizer, l.px(14));
  sizer->Add(l.button(parent, tr("reset_all"), [this] { reset_all(); }), 0, wxALIGN_LEFT);
}

void AdvancedTab::perf_section(wxWindow* parent, wxSizer* sizer) {
  // The three long captions do not fit one line of the page in every language: they wrap
  // instead of cutting the last one off, a wrapped one under the first.
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  auto* checks = new wxWrapSizer(wxHORIZONTAL);
  wxStaticText* caption = styled_text(parent, tr("perf_heading") + ":", colour::ACCENT, 9, true);
  int row_height = 0;
  for (const char* key : {"draw_pipe", "nowait_writes", "fast_locks"}) {
    wxWindow* check = launcher_check(l, parent, key, [this] { l.save_settings(); });
    row_height = std::max(row_height, check->GetBestSize().y);
    checks->Add(check, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, l.px(12));
  }
  // The caption stands level with the first line of check boxes.
  line->Add(caption, 0, wxALIGN_TOP | wxTOP, std::max(0, (row_height - caption->GetBestSize().y) / 2));
  line->AddSpacer(l.px(12));
  line->Add(checks, 1, wxEXPAND);
  sizer->AddSpacer(l.px(6));
  sizer->Add(line, 0, wxEXPAND);
  l.note(parent, sizer, indented("perf_help"));
}

void CheatsTab::draw(wxWindow* parent, wxSizer* sizer) {
  l.heading(parent, sizer, tr("cheats"));
  for (const std::string key : {"cheat_god", "cheat_ammo", "cheat_no_reload", "cheat_sprint", "cheat_echo"})
    l.check(parent, sizer, tr(key), key, tr(key + "_help"));
  l.note(parent, sizer, tr("cheats_help"));

  l.heading(parent, sizer, tr("debug"), 18, 6);
  l.check(parent, sizer, tr("cheat_chapters"), "cheat_chapters", tr("cheat_chapters_help"));
  wxBoxSizer* camera = l.row(parent, sizer, tr("free_camera"));
  wxStaticText* keys = styled_text(parent, "F9 / F10", colour::ACCENT, 10, true);
  camera->Add(keys, 0, wxALIGN_CENTER_VERTICAL);
  l.note(parent, sizer, tr("free_camera_help"));
}

void AdvancedTab::reset_all() {
  if (!l.ask(tr("reset_all_confirm"))) return;
  l.reload_settings();  // every option ends at its default in the files as they are now
  l.graphics = GRAPHICS_DEFAULTS();
  l.held.rewrite_graphics();
  // The folders, the languages, the update check, the upscaling quality, the prompt style, the
  // menu combination and the nickname keep their values.
  default_options(l.settings);
  l.save_settings();
  l.show_tab("advanced");
}

// ---- the FSR 4 files row ----

namespace {

std::string downloading(std::pair<int, int> progress) {
  return tr("fsr4_downloading", {{"done", progress.first}, {"total", progress.second}});
}

// The page after the row's text changed: laid out again, the scrollable height refitted.
void refit(Launcher& l, wxStaticText* status) {
  status->GetParent()->Layout();
  if (l.canvas) l.canvas->FitInside();
}

}  // namespace

// The row's text and colour for a state of the folder: installed, or not with the button.
void AdvancedTab::show_fsr4_state() {
  if (!l.on_screen(fsr4.status)) return;
  const bool ready = fsr4::missing(startup().FSR4_DIR).empty();
  l.wrap_text(fsr4.status,
              ready ? tr("fsr4_ready") : fsr4::offered() ? tr("fsr4_missing") : web_tr("fsr4_not_offered"), 520);
  fsr4.status->SetForegroundColour(wx_colour(ready ? colour::ACCENT : colour::MUTED));
  if (ready && fsr4.download) {
    fsr4.download->Destroy();
    fsr4.download = nullptr;
  }
  refit(l, fsr4.status);
}

void AdvancedTab::show_fsr4_text(const std::string& text, std::string_view colour) {
  if (!l.on_screen(fsr4.status)) return;
  // An error's text may be long: it wraps rather than running off the page.
  l.wrap_text(fsr4.status, text, 520);
  fsr4.status->SetForegroundColour(wx_colour(colour));
  refit(l, fsr4.status);
}

// The task hands each file's progress and its end to the window's thread; the row on screen
// then, if any, shows them.
void AdvancedTab::start_fsr4_download() {
  if (fsr4.running) return;
  const std::filesystem::path folder = startup().FSR4_DIR;
  fsr4.running = true;
  // Shown at once: the first file may take a while to arrive.
  fsr4.progress = {0, static_cast<int>(fsr4::missing(folder).size())};
  show_fsr4_text(downloading(fsr4.progress), colour::MUTED);
  auto ended = [this](const std::optional<std::string>& error) {
    // Free again before anything is shown, so a new press is never swallowed.
    fsr4.running = false;
    if (error)
      show_fsr4_text(tr("fsr4_failed", {{"error", *error}}), colour::ERROR);
    else
      show_fsr4_state();
  };
  try {
    l.background([this, post = l.poster(), folder, ended] {
      std::optional<std::string> error;
      try {
        fsr4::download(folder, [this, post](int done, int total) {
          post([this, done, total] {
            fsr4.progress = {done, total};
            show_fsr4_text(downloading(fsr4.progress), colour::MUTED);
          });
        });
      } catch (const std::exception& e) {
        error = player_error(e);
      } catch (...) {
        error = "unknown error";
      }
      post([ended, error] { ended(error); });
    });
  } catch (const std::exception& e) {
    ended(player_error(e));
  }
}

void AdvancedTab::fsr4_row(wxWindow* parent, wxSizer* sizer) {
  wxBoxSizer* line = l.row(parent, sizer, tr("fsr4_files"));
  const bool ready = !fsr4.running && fsr4::missing(startup().FSR4_DIR).empty();
  // A build without a download source offers no button.
  if (!ready && fsr4::offered()) {
    fsr4.download = l.button(parent, tr("fsr4_download"), [this] { start_fsr4_download(); });
    // The gap belongs to the button, so it goes with it.
    line->Add(fsr4.download, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, l.px(12));
  }
  fsr4.status = new wxStaticText(parent, wxID_ANY, "");
  fsr4.status->SetFont(ui_font(9));
  line->Add(fsr4.status, 0, wxALIGN_CENTER_VERTICAL);
  if (fsr4.running)
    show_fsr4_text(downloading(fsr4.progress), colour::MUTED);
  else
    show_fsr4_state();
  l.note(parent, sizer, "      " + tr("fsr4_help"));
}

}  // namespace trvs::classic
