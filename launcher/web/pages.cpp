/*
 * Builds the JSON tree that the page script draws its controls from: a builder function for each
 * of the four settings pages, and short entries for home and online. The builders share one
 * Describer, which joins an option of the registry with texts from the lookup into a finished
 * item; items are gathered into sections and sections into pages. An item made from an option
 * carries its key, which ties the control to the setting, while the player's current values are
 * not part of the tree. Labels are resolved while building, so a change of language needs a new
 * tree.
 */
#include "web/pages.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/controls.hpp"
#include "core/environment.hpp"
#include "core/options.hpp"
#include "core/settings.hpp"
#include "support/text.hpp"

namespace trvs::web {

using Json = nlohmann::ordered_json;

bool reshade_found(const std::filesystem::path& bin_folder) {
  for (const char* name : RESHADE_FILES) {
    std::error_code error;  // an unreadable or missing folder counts as no ReShade
    // This overload reports a failure through the error code and returns false instead of
    // throwing, so the loop goes on to the next name. One hit is enough: a folder with only
    // dxgi.dll counts as found.
    if (std::filesystem::exists(bin_folder / name, error)) return true;
  }
  return false;
}

namespace {

// The bindable buttons in the groups and order of both binding sections.
struct ButtonGroup {
  // A key for the text lookup, not the text itself; groups() resolves it on each call, so one
  // table serves whichever language is current.
  const char* title;
  // Views of string literals, which last as long as the program. A name put together at run time
  // would leave a dangling view here.
  std::vector<std::string_view> buttons;
};
const std::vector<ButtonGroup>& BUTTON_GROUPS() {
  // Built on the first call and shared from then on; the language guarantees a single
  // initialisation even when threads arrive together, so the returned reference stays valid.
  static const std::vector<ButtonGroup> groups = {
      {"grp_face", {"cross", "circle", "square", "triangle"}},
      {"grp_shoulders", {"l1", "r1", "l2", "r2", "l3", "r3"}},
      {"grp_menu", {"options", "touchpad_left", "touchpad_right"}},
      {"grp_dpad", {"up", "down", "left", "right"}},
      {"grp_move", {"move_forward", "move_back", "move_left", "move_right"}},
      {"grp_swipe", {"swipe_up", "swipe_down", "swipe_left", "swipe_right"}},
  };
  return groups;
}

// Gives an object with the single field show_if, ready to be passed as extras or merged into an
// item. For example, display_mode, "in" and windowed give {"show_if": {"key": "display_mode",
// "in": ["windowed"]}}; the pages below use "in" and "not" as the second argument.
Json show_if(const char* key, const char* how, std::vector<std::string> values) {
  return {{"show_if", {{"key", key}, {how, std::move(values)}}}};
}

// Looks the labels up through the page text lookup and gives the items their common fields, so
// the pages below read like the list of their controls.
class Describer {
 public:
  // Keeps a reference, not a copy: the lookup must outlive the Describer.
  explicit Describer(const TextLookup& t) : t_(t) {}

  // A single text; a lookup that answers with something else (a broken catalogue) shows the key.
  std::string text(const std::string& key) const {
    // The type is checked first because get<std::string>() throws on any other JSON kind; one bad
    // entry then costs a label, not the whole page.
    Json value = t_(key);
    return value.is_string() ? value.get<std::string>() : key;
  }

  // The texts of a list entry; nothing when the catalogue has no list under that key.
  std::vector<std::string> list(const std::string& key) const {
    Json value = t_(key);
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    // An entry that is not a string is kept as its JSON text, so the later entries keep their
    // positions in the list.
    for (const auto& entry : value) out.push_back(entry.is_string() ? entry.get<std::string>() : entry.dump());
    return out;
  }

  // The option of a key as the registry declares it, with its values labelled in this language.
  std::vector<Labelled> choices(const Option& o) const {
    // Both lookups go through text() and list(), so their fallbacks for a broken catalogue hold
    // for the labels of values too.
    return option_choices(o, {[this](const std::string& key) { return text(key); },
                              [this](const std::string& key) { return list(key); }});
  }

  // A choice among the option's values (`values` narrows them, in their order).
  Json select(const char* key, const Json& extras = Json::object(),
              const std::function<bool(const Labelled&)>& offered = {}) const {
    const Option& o = option(key);
    Json item = common("select", o);
    Json pairs = Json::array();
    // Without a filter each choice is offered. The filter sees value and label, and drops pairs
    // without changing the order of the rest.
    for (const auto& c : choices(o))
      if (!offered || offered(c)) pairs.push_back(Json::array({c.value, c.label}));
    item["options"] = std::move(pairs);
    // Extras go in last, so a field given there replaces one of the same name set above.
    return with(std::move(item), extras);
  }

  Json toggle(const char* key, const Json& extras = Json::object()) const {
    return with(common("toggle", option(key)), extras);
  }

  // min, max, step and default keep their JSON kind: whole numbers stay integers.
  Json slider(const char* key) const {
    const Option& o = option(key);
    // An option of type whole is cast to an integer, so a minimum of 60 goes out as 60 and not
    // 60.0; a fraction in its range would be cut off.
    auto number = [&](double x) { return o.type == OptionType::whole ? Json(static_cast<long long>(x)) : Json(x); };
    Json item = common("slider", o);
    item["min"] = number(o.range.min);
    item["max"] = number(o.range.max);
    item["step"] = number(o.range.step);
    item["unit"] = o.unit;
    // The fallback is stored as text and its parsed value is used unchecked, so an option shown as
    // a slider must have a fallback that reads as a number.
    item["default"] = number(*parse_decimal(o.fallback));
    // Zero decimals and an empty prefix are left out, so the page has to treat a missing field as
    // none.
    if (o.decimals) item["decimals"] = o.decimals;
    if (!o.prefix.empty()) item["prefix"] = o.prefix;
    return item;
  }

  // A text between controls: it has no option key, so it changes no setting.
  Json help_item(const char* help) const { return {{"type", "help"}, {"help", text(help)}}; }

  // `label` and `button` are lookup keys, but `help` is finished text, so that a caller can join
  // several texts, as the ReShade button does. A key passed as help would be shown as it stands.
  Json button(const char* id, const char* label, std::string help, const char* button,
              const Json& extras = Json::object()) const {
    Json item = {{"type", "button"}, {"id", id}, {"label", text(label)}, {"help", std::move(help)},
                 {"button", text(button)}};
    return with(std::move(item), extras);
  }

  // `title` is a lookup key, while texts within extras must already be resolved. The items are set
  // after the extras, so extras cannot replace them.
  Json section(const char* title, Json items, const Json& extras = Json::object()) const {
    Json out = {{"title", text(title)}};
    for (const auto& [field, value] : extras.items()) out[field] = value;
    out["items"] = std::move(items);
    return out;
  }

  // The bindable buttons by group, the same list in the keyboard and the controller section.
  Json groups() const {
    Json out = Json::array();
    for (const auto& group : BUTTON_GROUPS()) {
      Json buttons = Json::array();
      for (auto name : group.buttons) {
        // A name the registry does not know stays in the list, with empty label, key and pad, so
        // the null check must come before each use.
        const Button* b = find_button(name);
        buttons.push_back({{"name", name},
                           {"label", b ? b->label : std::string_view()},
                           {"key", b ? b->key : std::string_view()},
                           {"pad", b ? b->pad : std::string_view()},
                           {"fixed_pad", fixed_pad(name) ? Json(std::string(*fixed_pad(name))) : Json()}});
      }
      out.push_back({{"title", text(group.title)}, {"buttons", std::move(buttons)}});
    }
    return out;
  }

 private:
  // The fields shared by selects, toggles and sliders. An option without help gets an empty text
  // and no lookup, because text() would answer an unknown key with the key itself.
  Json common(const char* type, const Option& o) const {
    return {{"type", type},
            {"key", o.key},
            {"label", text(std::string(o.label))},
            {"help", o.help.empty() ? "" : text(std::string(o.help))}};
  }

  // The item is taken by value and changed in place, so callers can move theirs in; ordered_json
  // puts new fields at the end.
  static Json with(Json item, const Json& extras) {
    for (const auto& [field, value] : extras.items()) item[field] = value;
    return item;
  }

  const TextLookup& t_;
};

Json graphics_page(const Describer& d) {
  Json display = Json::array({
      d.select("display_mode"),
      d.select("window_size", show_if("display_mode", "in", {"windowed"})),
      d.select("render_resolution"),
      d.select("ultrawide"),
      d.select("fps_limit"),
      d.toggle("vsync"),
      d.toggle("show_fps"),
      d.slider("fov"),
  });

  Json fsr4_row = {{"type", "fsr4"}, {"label", d.text("fsr4_files")}, {"help", d.text("fsr4_help")}};
  // This row belongs to no option and so bypasses the Describer's extras; the condition is merged
  // in by hand and shows the row only while res_method is fsr4.
  fsr4_row.update(show_if("res_method", "in", {"fsr4"}));
  Json upscaling = Json::array({
      d.select("res_method"),
      std::move(fsr4_row),
      d.select("upscale_quality", show_if("res_method", "not", {"patch"})),
      d.select("frame_gen", show_if("res_method", "not", {"patch"})),
      d.toggle("fsr1"),
      d.toggle("rcas"),
  });

  Json image = Json::array({d.select("anisotropy"), d.select("mip_lod_bias"), d.select("lod_distance")});

  Json effects = Json::array();
  for (const char* key : {"motion_blur", "depth_of_field", "bloom", "film_grain", "camera_shake"})
    effects.push_back(d.toggle(key));

  return {{"id", "graphics"},
          {"icon", "monitor"},
          {"title", d.text("tab_graphics")},
          {"note", d.text("graphics_note")},
          {"sections",
           Json::array({d.section("sec_display", std::move(display)),
                        d.section("sec_upscaling", std::move(upscaling),
                                  {{"subtitle", d.text("sec_upscaling_sub")}}),
                        d.section("sec_image", std::move(image)),
                        d.section("sec_effects", std::move(effects),
                                  {{"help", d.text("effects_help")}, {"grid", true}})})}};
}

Json controls_page(const Describer& d) {
  Json keys = {{"type", "keys"}, {"help", d.text("controls_help")}, {"groups", d.groups()}};
  Json mouse = Json::array({
      d.toggle("mouse_look"),
      d.slider("mouse_sens"),
      d.slider("mouse_turn_boost"),
      d.toggle("mouse_invert"),
  });
  Json prompts = Json::array({d.select("prompt_style")});
  Json kbm = {{"id", "kbm"},
              {"title", d.text("sub_kbm")},
              {"sections",
               Json::array({std::move(keys),
                            d.section("sec_mouse", std::move(mouse), {{"help", d.text("mouse_look_help")}}),
                            d.section("sec_prompts", std::move(prompts))})}};

  Json pad_options = Json::array();
  // Value and label are taken as they are from PAD_BUTTONS, without the text lookup, so these
  // labels are the same in each language.
  for (const auto& p : PAD_BUTTONS) pad_options.push_back(Json::array({p.value, p.label}));
  Json pads = {{"type", "pads"},
               {"help", d.text("controller_help")},
               {"groups", d.groups()},
               {"options", std::move(pad_options)}};
  Json extra = Json::array({
      d.slider("vibration"),
      d.slider("pad_dead_zone"),
      d.slider("pad_speaker"),
      d.help_item("pad_extra_help"),
      d.toggle("quick_menu"),
      d.toggle("quick_menu_hint"),
      d.select("menu_combo"),
      d.help_item("quick_menu_help"),
  });
  Json pad = {{"id", "pad"},
              {"title", d.text("sub_pad")},
              {"sections", Json::array({std::move(pads), d.section("sec_pad_extra", std::move(extra))})}};

  // This page has tabs where the other settings pages have sections; each tab holds its own
  // sections.
  return {{"id", "controls"},
          {"icon", "gamepad"},
          {"title", d.text("tab_controls")},
          {"actions", Json::array({Json{{"id", "reset_controls"}, {"label", d.text("reset_defaults")}}})},
          {"tabs", Json::array({std::move(kbm), std::move(pad)})}};
}

Json cheats_page(const Describer& d) {
  Json player = Json::array();
  for (const char* key : {"cheat_god", "cheat_ammo", "cheat_no_reload", "cheat_sprint", "cheat_echo"})
    player.push_back(d.toggle(key));
  Json debug = Json::array({
      d.toggle("cheat_chapters"),
      Json{{"type", "keys_info"},
           {"label", d.text("free_camera")},
           {"help", d.text("free_camera_help")},
           {"keys", Json::array({"F9", "F10"})}},
  });
  return {{"id", "cheats"},
          {"icon", "bolt"},
          {"title", d.text("tab_cheats")},
          {"note", d.text("cheats_help")},
          {"sections",
           Json::array({d.section("sec_player", std::move(player)), d.section("debug", std::move(debug))})}};
}

Json advanced_page(const Describer& d, const std::vector<GameLanguage>& game_languages, bool reshade) {
  // The dump's own languages, each under its own name so a player can find theirs in any
  // launcher language.
  auto in_dump = [&](const Labelled& choice) {
    // The value auto is kept whatever the dump holds, so the list still has that choice when no
    // language was found. Otherwise the value must equal a folder name exactly.
    return choice.value == "auto" || std::any_of(game_languages.begin(), game_languages.end(), [&](const GameLanguage& l) {
             return choice.value == l.folder;
           });
  };
  // The empty object stands for no extras; it is needed to reach the filter, the third parameter.
  Json game = Json::array({d.select("game_language", Json::object(), in_dump)});

  Json shaders = Json::array({d.toggle("precompile"), d.toggle("async_shaders"), d.toggle("smart_pending")});

  Json perf = Json::array({
      d.toggle("draw_pipe"),
      d.toggle("nowait_writes"),
      d.toggle("fast_locks"),
      d.toggle("stale_readback"),
      d.toggle("deferred_readback"),
      d.select("frames_queued"),
  });

  // Whether the port's bin folder holds ReShade, told beside the button that opens it.
  std::string reshade_help =
      d.text("reshade_help") + " " + d.text(reshade ? "reshade_found" : "reshade_missing");
  Json launcher = Json::array({
      d.toggle("check_updates", {{"action", {{"id", "check_updates_now"}, {"label", d.text("check_updates_now")}}}}),
      d.toggle("discord_rpc"),
      d.button("open_bin", "reshade", reshade_help, "open_bin", {{"icon", "folder"}}),
      d.button("create_shortcut", "shortcut", d.text("shortcut_help"), "shortcut_create", {{"icon", "home"}}),
  });

  Json maintenance = Json::array({
      Json{{"type", "cache"}, {"label", d.text("cache_label")}, {"button", d.text("clear_cache")}},
      d.button("reset_all", "all_options", d.text("all_options_help"), "reset_all", {{"danger", true}}),
  });

  // Uses the field warning for its text, where graphics and cheats use note.
  return {{"id", "advanced"},
          {"icon", "sliders"},
          {"title", d.text("tab_advanced")},
          {"warning", d.text("advanced_help")},
          {"sections",
           Json::array({d.section("sec_game", std::move(game)), d.section("sec_shaders", std::move(shaders)),
                        d.section("sec_perf", std::move(perf), {{"help", d.text("perf_help")}}),
                        d.section("sec_launcher", std::move(launcher)),
                        d.section("sec_maint", std::move(maintenance))})}};
}

}  // namespace

Json page_description(const TextLookup& t, const std::vector<GameLanguage>& game_languages, bool reshade) {
  // Lives only for this call, which is why holding the lookup by reference is enough; the returned
  // tree owns its strings.
  Describer d(t);
  // Home and Multiplayer are laid out by the page script itself from the rest of the state.
  return Json::array({
      Json{{"id", "home"}, {"icon", "home"}, {"title", d.text("nav_home")}, {"type", "home"}},
      graphics_page(d),
      controls_page(d),
      cheats_page(d),
      Json{{"id", "online"},
           {"icon", "users"},
           {"title", d.text("tab_online")},
           {"type", "online"},
           {"badge", d.text("online_beta")}},
      advanced_page(d, game_languages, reshade),
  });
}

}  // namespace trvs::web
