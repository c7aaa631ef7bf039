// The graphics tab: the picture options and the FSR 4 files row.
#include "classic/graphics_tab.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "classic/kit.hpp"
#include "classic/launcher.hpp"
#include "core/catalogue.hpp"
#include "core/options.hpp"
#include "wx/text.hpp"

namespace trvs::classic {

// Builds two parallel lists from the option's choices: the entry at an index shows labels[index]
// and hands values[index] to `chosen`. Nothing is stored here; that is left to the callback.
void option_choice(Launcher& l, wxWindow* parent, wxSizer* sizer, const char* key,
                   std::function<void(const std::string&)> chosen, bool help) {
  const Option& o = option(key);
  // A value that is not a text (a whole number) is offered as its digits.
  auto text_of = [](const Settings& value) { return value.is_string() ? value.get<std::string>() : value.dump(); };
  std::vector<std::string> values, labels;
  const OptionTexts texts = {[](const std::string& k) { return tr(k); }, [](const std::string& k) { return tr_list(k); }};
  for (const Labelled& c : option_choices(o, texts)) {
    // A string is read with get because dump would put quotation marks round it; a number such as
    // 60 becomes "60".
    values.push_back(text_of(c.value));
    labels.push_back(c.label);
  }
  // The option itself says which of the two stores holds its value. The callback given by the
  // caller must write to the same store, or the box would not show the choice when the page is
  // drawn again.
  const Settings& stored = o.file == OptionFile::graphics ? l.graphics : l.settings;
  const auto it = stored.find(o.key);
  // A missing value goes in as an empty Settings, and shown_value decides which entry stands for
  // it.
  l.choice(parent, sizer, tr(o.label), values, labels, text_of(shown_value(o, it != stored.end() ? *it : Settings())),
           std::move(chosen), help && !o.help.empty() ? tr(o.help) : "");
}

// `gap` is used as it comes, so a caller scales it first, as draw does with l.px(14).
void page_separator(wxWindow* parent, wxSizer* sizer, int gap) {
  auto* line = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, 1));
  line->SetBackgroundColour(wx_colour(colour::LINE));
  line->SetMinSize(wxSize(-1, 1));
  sizer->AddSpacer(gap);
  sizer->Add(line, 0, wxEXPAND);
  sizer->AddSpacer(gap);
}

// Two small factories make the callbacks: `graphic` writes to the graphics store through
// set_graphic, `launcher_setting` to the launcher's settings. Both save at once.
void GraphicsTab::draw(wxWindow* parent, wxSizer* sizer) {
  auto graphic = [this](const char* key) {
    // The key is copied into a string that the callback owns, since the callback outlives this
    // call.
    return [this, key = std::string(key)](const std::string& value) { l.set_graphic(key, value); };
  };
  auto launcher_setting = [this](const char* key) {
    return [this, key = std::string(key)](const std::string& value) {
      l.settings[key] = value;
      l.save_settings();
    };
  };
  option_choice(l, parent, sizer, "display_mode", graphic("display_mode"));
  option_choice(l, parent, sizer, "window_size", [this](const std::string& value) { set_window_size(value); });
  option_choice(l, parent, sizer, "render_resolution", graphic("render_resolution"));
  option_choice(l, parent, sizer, "ultrawide", launcher_setting("ultrawide"));
  option_choice(l, parent, sizer, "fps_limit", graphic("fps_limit"));
  option_choice(l, parent, sizer, "frame_gen", launcher_setting("frame_gen"));
  option_choice(l, parent, sizer, "upscale_quality", launcher_setting("upscale_quality"));
  option_choice(l, parent, sizer, "anisotropy", graphic("anisotropy"));
  option_choice(l, parent, sizer, "mip_lod_bias", graphic("mip_lod_bias"));
  option_choice(l, parent, sizer, "lod_distance", graphic("lod_distance"));

  sizer->AddSpacer(l.px(8));
  // The check boxes work on the graphics store only, with "1" for on and "0" for off.
  l.check(parent, sizer, tr("vsync"), "vsync", tr("vsync_help"));
  l.check(parent, sizer, tr("fsr1"), "fsr1", tr("fsr1_help"));
  l.check(parent, sizer, tr("sharpen"), "rcas");
  l.check(parent, sizer, tr("show_fps"), "show_fps");

  l.heading(parent, sizer, tr("effects"), 14, 2);
  // Each inner list is one line of check boxes, here three and then two. A key serves both as the
  // name of the caption's text and as the name of the stored value.
  for (const auto& keys : {std::vector<const char*>{"motion_blur", "depth_of_field", "camera_shake"},
                           std::vector<const char*>{"bloom", "film_grain"}}) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    for (const char* key : keys) l.inline_check(parent, line, tr(key), key);
    sizer->AddSpacer(l.px(2));
    sizer->Add(line, 0, wxEXPAND);
    sizer->AddSpacer(l.px(2));
  }
  l.note(parent, sizer, tr("effects_help"));
  page_separator(parent, sizer, l.px(14));
  l.note(parent, sizer, tr("graphics_note"));
}

// The value is the text of the chosen entry and is stored in the launcher's settings, not with the
// graphics values.
void GraphicsTab::set_window_size(const std::string& value) {
  l.settings["window_size"] = value;
  l.save_settings();
}

}  // namespace trvs::classic
