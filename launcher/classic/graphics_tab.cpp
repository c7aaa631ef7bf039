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
#include "core/environment.hpp"
#include "core/identity.hpp"
#include "update/fsr4.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

namespace {

std::vector<std::string> tr_each(std::initializer_list<const char*> keys) {
  std::vector<std::string> out;
  for (const char* key : keys) out.push_back(tr(key));
  return out;
}

std::string graphic(const Settings& graphics, const char* key) {
  const auto it = graphics.find(key);
  return it != graphics.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::string> option_texts(std::span<const std::string_view> values) { return {values.begin(), values.end()}; }

std::string stored_choice(const Settings& settings, const char* key, std::span<const std::string_view> values,
                          std::string_view fallback) {
  const auto it = settings.find(key);
  if (it != settings.end() && it->is_string() &&
      std::find(values.begin(), values.end(), it->get_ref<const std::string&>()) != values.end())
    return it->get<std::string>();
  return std::string(fallback);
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
  auto graphic_choice = [&](const char* caption, const char* key, std::vector<std::string> values,
                            std::vector<std::string> labels, const char* help = nullptr) {
    choice(parent, sizer, tr(caption), values, labels, graphic(graphics, key),
           [this, key = std::string(key)](const std::string& value) { set_graphic(key, value); },
           help ? tr(help) : "");
  };
  auto launcher_choice = [&](const char* key, std::vector<std::string> values, std::vector<std::string> labels,
                             const std::string& current, const char* help) {
    choice(parent, sizer, tr(key), values, labels, current,
           [this, key = std::string(key)](const std::string& value) {
             settings[key] = value;
             save_settings();
           },
           tr(help));
  };

  graphic_choice("display_mode", "display_mode", option_texts(DISPLAY_MODES),
                 tr_each({"mode_windowed", "mode_borderless", "mode_fullscreen"}));

  std::vector<std::string> sizes;
  for (auto size : WINDOW_SIZES) sizes.push_back(size_label(size));
  choice(parent, sizer, tr("window_size"), option_texts(WINDOW_SIZES), sizes,
         stored_choice(settings, "window_size", WINDOW_SIZES, "1920x1080"),
         [this](const std::string& value) { set_window_size(value); }, tr("window_size_help"));

  graphic_choice("render_res", "render_resolution", option_texts(RENDER_RESOLUTIONS),
                 {"720p (1280 \xC3\x97 720)", tr("res_native"), "1440p (2560 \xC3\x97 1440)",
                  "1800p (3200 \xC3\x97 1800)", "4K (3840 \xC3\x97 2160)"},
                 "render_res_help");

  std::vector<std::string> ultrawide = {tr("ultrawide_off")};
  for (auto size : ULTRAWIDE)
    if (size != "off") ultrawide.push_back(ultrawide_label(size));
  launcher_choice("ultrawide", option_texts(ULTRAWIDE), ultrawide, stored_choice(settings, "ultrawide", ULTRAWIDE, "off"),
                  "ultrawide_help");

  const std::string experimental = " (" + tr("fps_experimental") + ")";
  graphic_choice("fps_limit", "fps_limit", option_texts(FPS_LIMITS),
                 {"30 FPS", "60 FPS", "144 FPS" + experimental, "240 FPS" + experimental, tr("fps_unlimited")},
                 "fps_limit_help");

  launcher_choice("frame_gen", option_texts(FRAME_GENS), tr_each({"frame_gen_off", "frame_gen_fsr3", "frame_gen_dlss"}),
                  stored_choice(settings, "frame_gen", FRAME_GENS, "off"), "frame_gen_help");
  launcher_choice("upscale_quality", option_texts(UPSCALE_QUALITIES),
                  tr_each({"uq_native", "uq_quality", "uq_balanced", "uq_performance", "uq_ultra"}),
                  stored_choice(settings, "upscale_quality", UPSCALE_QUALITIES, "native"), "upscale_quality_help");

  graphic_choice("anisotropy", "anisotropy", option_texts(ANISOTROPY), {tr("aniso_game"), "2x", "4x", "8x", "16x"});

  const std::string sharper = " (" + tr("mip_sharper") + ")";
  const std::string softer = " (" + tr("mip_softer") + ")";
  graphic_choice("mip_bias", "mip_lod_bias", option_texts(MIP_BIASES),
                 {"-2" + sharper, "-1" + sharper, "-0.5" + sharper, tr("mip_game"), "+0.5" + softer, "+1" + softer,
                  "+2" + softer},
                 "mip_bias_help");

  // A catalogue without the list shows the values themselves rather than an empty box.
  std::vector<std::string> distances = tr_list("lod_labels");
  const std::vector<std::string> distance_values = option_texts(LOD_DISTANCES);
  for (std::size_t i = distances.size(); i < distance_values.size(); ++i) distances.push_back(distance_values[i]);
  distances.resize(distance_values.size());
  graphic_choice("lod_distance", "lod_distance", distance_values, distances, "lod_distance_help");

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
