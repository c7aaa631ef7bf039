// The advanced and cheats tabs.
#include <array>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include "classic/graphics_tab.hpp"
#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/environment.hpp"

namespace trvs::classic {

namespace {

// Six spaces put a note under the control it explains.
std::string indented(const char* key) { return "      " + tr(key); }

// A check box for a launcher flag: ticked when set or when nothing is stored (as the game start
// reads it); each toggle stores the flag and saves the launcher settings.
wxCheckBox* launcher_check(Launcher& l, wxWindow* parent, const char* key,
                           const std::function<void()>& save) {
  wxCheckBox* box = themed_check_box(parent, tr(key), truthy(l.settings.value(key, Settings(true))));
  box->Bind(wxEVT_CHECKBOX, [&l, box, key = std::string(key), save](wxCommandEvent&) {
    l.settings[key] = box->GetValue();
    save();
  });
  return box;
}

}  // namespace

void Launcher::advanced_tab(wxWindow* parent, wxSizer* sizer) {
  const auto save = [this] { save_settings(); };
  // A launcher check box alone on its line, `above` and `below` pixels around it.
  const auto own_line = [&](const char* key, int above, int below) {
    sizer->AddSpacer(px(above));
    sizer->Add(launcher_check(*this, parent, key, save), 0, wxALIGN_LEFT);
    sizer->AddSpacer(px(below));
  };

  note(parent, sizer, tr("advanced_help"), colour::WARN);
  sizer->AddSpacer(px(8));
  check(parent, sizer, tr("async_shaders"), "async_shaders");
  note(parent, sizer, indented("async_help"));
  own_line("smart_pending", 4, 4);
  note(parent, sizer, indented("smart_pending_help"));
  own_line("precompile", 4, 4);
  note(parent, sizer, indented("precompile_help"));
  perf_section(parent, sizer);
  sizer->AddSpacer(px(8));

  // Its help stands under it, for the FSR 4 row that follows.
  option_choice(*this, parent, sizer, "res_method", [this](const std::string& value) {
    settings["res_method"] = value;
    save_settings();
  }, false);
  note(parent, sizer, indented("res_method_help"));
  fsr4_row(parent, sizer);

  check(parent, sizer, tr("stale_readback"), "stale_readback");
  note(parent, sizer, indented("stale_help"));
  check(parent, sizer, tr("deferred_readback"), "deferred_readback");
  note(parent, sizer, indented("deferred_help"));

  sizer->AddSpacer(px(8));
  option_choice(*this, parent, sizer, "frames_queued",
                [this](const std::string& value) { set_graphic("frames_queued", value); });

  page_separator(parent, sizer, px(14));
  heading(parent, sizer, tr("updates"));
  auto* updates = new wxBoxSizer(wxHORIZONTAL);
  updates->Add(launcher_check(*this, parent, "check_updates", save), 0, wxALIGN_CENTER_VERTICAL);
  updates->AddSpacer(px(16));
  updates->Add(button(parent, tr("check_updates_now"), [this] { check_updates(false); }), 0,
               wxALIGN_CENTER_VERTICAL);
  updates->AddSpacer(px(16));
  sizer->AddSpacer(px(4));
  sizer->Add(updates, 0, wxEXPAND);
  sizer->AddSpacer(px(4));

  own_line("discord_rpc", 8, 0);
  note(parent, sizer, indented("discord_rpc_help"));

  page_separator(parent, sizer, px(14));
  sizer->Add(button(parent, tr("reset_all"), [this] { reset_all(); }), 0, wxALIGN_LEFT);
}

void Launcher::perf_section(wxWindow* parent, wxSizer* sizer) {
  // The three long captions do not fit one line of the page in every language: the line wraps
  // instead of cutting the last one off.
  auto* line = new wxWrapSizer(wxHORIZONTAL);
  wxStaticText* caption = styled_text(parent, tr("perf_heading") + ":", colour::ACCENT, 9, true);
  line->Add(caption, 0, wxALIGN_CENTER_VERTICAL);
  for (const char* key : {"draw_pipe", "nowait_writes", "fast_locks"}) {
    line->Add(launcher_check(*this, parent, key, [this] { save_settings(); }), 0,
              wxALIGN_CENTER_VERTICAL | wxLEFT, px(12));
  }
  sizer->AddSpacer(px(6));
  sizer->Add(line, 0, wxEXPAND);
  note(parent, sizer, indented("perf_help"));
}

void Launcher::cheats_tab(wxWindow* parent, wxSizer* sizer) {
  heading(parent, sizer, tr("cheats"));
  for (const std::string key : {"cheat_god", "cheat_ammo", "cheat_no_reload", "cheat_sprint", "cheat_echo"})
    check(parent, sizer, tr(key), key, tr(key + "_help"));
  note(parent, sizer, tr("cheats_help"));

  heading(parent, sizer, tr("debug"), 18, 6);
  check(parent, sizer, tr("cheat_chapters"), "cheat_chapters", tr("cheat_chapters_help"));
  wxBoxSizer* camera = row(parent, sizer, tr("free_camera"));
  wxStaticText* keys = styled_text(parent, "F9 / F10", colour::ACCENT, 10, true);
  camera->Add(keys, 0, wxALIGN_CENTER_VERTICAL);
  note(parent, sizer, tr("free_camera_help"));
}

void Launcher::reset_all() {
  if (!ask(tr("reset_all_confirm"))) return;
  reload_settings();  // every option ends at its default in the files as they are now
  graphics = GRAPHICS_DEFAULTS();
  held.rewrite_graphics();
  // The folders, the languages, the update check, the upscaling quality, the prompt style, the
  // menu combination and the nickname keep their values.
  default_options(settings);
  save_settings();
  show_tab("advanced");
}

}  // namespace trvs::classic
