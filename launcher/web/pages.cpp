#include "web/pages.hpp"

#include <string_view>
#include <system_error>
#include <utility>

#include "core/controls.hpp"
#include "core/environment.hpp"
#include "core/settings.hpp"

namespace trvs::web {

using Json = nlohmann::ordered_json;

bool reshade_found(const std::filesystem::path& bin_folder) {
  for (const char* name : RESHADE_FILES) {
    std::error_code error;  // an unreadable or missing folder counts as no ReShade
    if (std::filesystem::exists(bin_folder / name, error)) return true;
  }
  return false;
}

namespace {

// The bindable buttons in the groups and order of both binding sections.
struct ButtonGroup {
  const char* title;
  std::vector<std::string_view> buttons;
};
const std::vector<ButtonGroup>& BUTTON_GROUPS() {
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

// Bindings the controller serves by itself: the triggers and the left stick. The page shows
// this text instead of a controller choice.
Json fixed_pad(std::string_view button) {
  if (button == "l2") return "LT / L2";
  if (button == "r2") return "RT / R2";
  if (button.starts_with("move_")) return "L stick";
  return nullptr;
}

// Option values with their labels, in order.
using Options = std::vector<std::pair<Json, std::string>>;

Json show_if(const char* key, const char* how, std::vector<std::string> values) {
  return {{"show_if", {{"key", key}, {how, std::move(values)}}}};
}

// Looks the labels up through the page text lookup and gives the items their common fields, so
// the pages below read like the list of their controls.
class Describer {
 public:
  explicit Describer(const TextLookup& t) : t_(t) {}

  // A single text; a lookup that answers with something else (a broken catalogue) shows the key.
  std::string text(const std::string& key) const {
    Json value = t_(key);
    return value.is_string() ? value.get<std::string>() : key;
  }

  // The texts of a list entry; nothing when the catalogue has no list under that key.
  std::vector<std::string> list(const std::string& key) const {
    Json value = t_(key);
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const auto& entry : value) out.push_back(entry.is_string() ? entry.get<std::string>() : entry.dump());
    return out;
  }

  // Values paired with the labels of text keys.
  Options keyed(std::vector<std::pair<Json, const char*>> rows) const {
    Options out;
    for (auto& [value, label] : rows) out.emplace_back(std::move(value), text(label));
    return out;
  }

  // Values labelled in order by the texts of a list entry. A value the list has no text for
  // shows itself rather than vanishing from the choice.
  Options listed(std::vector<Json> values, const char* list_key) const {
    auto labels = list(list_key);
    Options out;
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::string label = i < labels.size() ? labels[i]
                          : values[i].is_string() ? values[i].get<std::string>()
                                                  : values[i].dump();
      out.emplace_back(std::move(values[i]), std::move(label));
    }
    return out;
  }

  Json select(const char* key, const char* label, const char* help, const Options& options,
              const Json& extras = Json::object()) const {
    Json item = common("select", key, label, help);
    Json pairs = Json::array();
    for (const auto& [value, text] : options) pairs.push_back(Json::array({value, text}));
    item["options"] = std::move(pairs);
    return with(std::move(item), extras);
  }

  Json toggle(const char* key, const char* label, const char* help = nullptr,
              const Json& extras = Json::object()) const {
    return with(common("toggle", key, label, help), extras);
  }

  // min, max, step and default keep their JSON kind: whole numbers stay integers.
  Json slider(const char* key, const char* label, const char* help, Json min, Json max, Json step,
              const char* unit, Json fallback, const Json& extras = Json::object()) const {
    Json item = common("slider", key, label, help);
    item["min"] = std::move(min);
    item["max"] = std::move(max);
    item["step"] = std::move(step);
    item["unit"] = unit;
    item["default"] = std::move(fallback);
    return with(std::move(item), extras);
  }

  Json help_item(const char* help) const { return {{"type", "help"}, {"help", text(help)}}; }

  Json button(const char* id, const char* label, std::string help, const char* button,
              const Json& extras = Json::object()) const {
    Json item = {{"type", "button"}, {"id", id}, {"label", text(label)}, {"help", std::move(help)},
                 {"button", text(button)}};
    return with(std::move(item), extras);
  }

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
        const Button* b = find_button(name);
        buttons.push_back({{"name", name},
                           {"label", b ? b->label : std::string_view()},
                           {"key", b ? b->key : std::string_view()},
                           {"pad", b ? b->pad : std::string_view()},
                           {"fixed_pad", fixed_pad(name)}});
      }
      out.push_back({{"title", text(group.title)}, {"buttons", std::move(buttons)}});
    }
    return out;
  }

 private:
  Json common(const char* type, const char* key, const char* label, const char* help) const {
    return {{"type", type}, {"key", key}, {"label", text(label)}, {"help", help ? text(help) : ""}};
  }

  static Json with(Json item, const Json& extras) {
    for (const auto& [field, value] : extras.items()) item[field] = value;
    return item;
  }

  const TextLookup& t_;
};

Json graphics_page(const Describer& d) {
  Options window_sizes;
  for (auto size : WINDOW_SIZES) window_sizes.emplace_back(size, size_label(size));

  Options ultrawide = d.keyed({{"off", "ultrawide_off"}});
  for (auto size : ULTRAWIDE) {
    if (size == "off") continue;
    ultrawide.emplace_back(size, ultrawide_label(size));
  }

  const std::string experimental = " (" + d.text("fps_experimental") + ")";
  Options fps = {{"30", "30 FPS"}, {"60", "60 FPS"}, {"144", "144 FPS" + experimental},
                 {"240", "240 FPS" + experimental}, {"0", d.text("fps_unlimited")}};

  const std::string sharper = " (" + d.text("mip_sharper") + ")";
  const std::string softer = " (" + d.text("mip_softer") + ")";
  Options mip = {{"-2.0", "-2" + sharper}, {"-1.0", "-1" + sharper}, {"-0.5", "-0.5" + sharper},
                 {"0", d.text("mip_game")},  {"0.5", "+0.5" + softer}, {"1.0", "+1" + softer},
                 {"2.0", "+2" + softer}};

  Json display = Json::array({
      d.select("display_mode", "display_mode", nullptr,
               d.keyed({{"windowed", "mode_windowed"},
                        {"borderless", "mode_borderless"},
                        {"fullscreen", "mode_fullscreen"}})),
      d.select("window_size", "window_size", "window_size_help", window_sizes,
               show_if("display_mode", "in", {"windowed"})),
      d.select("render_resolution", "render_res", "render_res_help",
               {{"720p", "720p (1280 × 720)"},
                {"native", d.text("res_native")},
                {"1440p", "1440p (2560 × 1440)"},
                {"1800p", "1800p (3200 × 1800)"},
                {"4K", "4K (3840 × 2160)"}}),
      d.select("ultrawide", "ultrawide", "ultrawide_help", ultrawide),
      d.select("fps_limit", "fps_limit", "fps_limit_help", fps),
      d.toggle("vsync", "vsync", "vsync_help"),
      d.toggle("show_fps", "show_fps"),
      d.slider("fov", "fov", "fov_help", FOV_MIN, FOV_MAX, 5, "%", 100),
  });

  Json fsr4_row = {{"type", "fsr4"}, {"label", d.text("fsr4_files")}, {"help", d.text("fsr4_help")}};
  fsr4_row.update(show_if("res_method", "in", {"fsr4"}));
  Json upscaling = Json::array({
      d.select("res_method", "res_method", "res_method_help",
               d.keyed({{"upscale", "res_method_upscale"},
                        {"fsr4", "res_method_fsr4"},
                        {"dlss", "res_method_dlss"},
                        {"patch", "res_method_patch"}})),
      std::move(fsr4_row),
      d.select("upscale_quality", "upscale_quality", "upscale_quality_help",
               d.keyed({{"native", "uq_native"},
                        {"quality", "uq_quality"},
                        {"balanced", "uq_balanced"},
                        {"performance", "uq_performance"},
                        {"ultra", "uq_ultra"}}),
               show_if("res_method", "not", {"patch"})),
      d.select("frame_gen", "frame_gen", "frame_gen_help",
               d.keyed({{"off", "frame_gen_off"}, {"fsr3", "frame_gen_fsr3"}, {"dlss", "frame_gen_dlss"}}),
               show_if("res_method", "not", {"patch"})),
      d.toggle("fsr1", "fsr1", "fsr1_help"),
      d.toggle("rcas", "sharpen"),
  });

  Json image = Json::array({
      d.select("anisotropy", "anisotropy", nullptr,
               {{"0", d.text("aniso_game")}, {"2", "2x"}, {"4", "4x"}, {"8", "8x"}, {"16", "16x"}}),
      d.select("mip_lod_bias", "mip_bias", "mip_bias_help", mip),
      d.select("lod_distance", "lod_distance", "lod_distance_help",
               d.listed({"50", "75", "100", "150", "200", "300"}, "lod_labels")),
  });

  Json effects = Json::array();
  for (const char* key : {"motion_blur", "depth_of_field", "bloom", "film_grain", "camera_shake"})
    effects.push_back(d.toggle(key, key));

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
      d.toggle("mouse_look", "mouse_look"),
      d.slider("mouse_sens", "mouse_sens", nullptr, 0.2, 4.0, 0.1, "", 1.0, {{"decimals", 1}}),
      d.slider("mouse_turn_boost", "mouse_turn", nullptr, 1, 12, 1, "", 6, {{"prefix", "x"}}),
      d.toggle("mouse_invert", "mouse_invert"),
  });
  Json prompts = Json::array(
      {d.select("prompt_style", "prompt_style", "prompt_style_help", d.listed({0, 1, 2, 3}, "prompt_styles"))});
  Json kbm = {{"id", "kbm"},
              {"title", d.text("sub_kbm")},
              {"sections",
               Json::array({std::move(keys),
                            d.section("sec_mouse", std::move(mouse), {{"help", d.text("mouse_look_help")}}),
                            d.section("sec_prompts", std::move(prompts))})}};

  Json pad_options = Json::array();
  for (const auto& p : PAD_BUTTONS) pad_options.push_back(Json::array({p.value, p.label}));
  Json pads = {{"type", "pads"},
               {"help", d.text("controller_help")},
               {"groups", d.groups()},
               {"options", std::move(pad_options)}};
  Json extra = Json::array({
      d.slider("vibration", "vibration", nullptr, 0, 100, 5, "%", 100),
      d.slider("pad_dead_zone", "dead_zone", nullptr, 0, 30, 1, "%", 0),
      d.slider("pad_speaker", "pad_speaker", nullptr, 0, 100, 5, "%", 100),
      d.help_item("pad_extra_help"),
      d.toggle("quick_menu", "quick_menu"),
      d.toggle("quick_menu_hint", "quick_menu_hint"),
      d.select("menu_combo", "menu_combo", nullptr, d.listed({0, 1, 2, 3}, "menu_combos")),
      d.help_item("quick_menu_help"),
  });
  Json pad = {{"id", "pad"},
              {"title", d.text("sub_pad")},
              {"sections", Json::array({std::move(pads), d.section("sec_pad_extra", std::move(extra))})}};

  return {{"id", "controls"},
          {"icon", "gamepad"},
          {"title", d.text("tab_controls")},
          {"actions", Json::array({Json{{"id", "reset_controls"}, {"label", d.text("reset_defaults")}}})},
          {"tabs", Json::array({std::move(kbm), std::move(pad)})}};
}

Json cheats_page(const Describer& d) {
  Json player = Json::array();
  for (std::string key : {"cheat_god", "cheat_ammo", "cheat_no_reload", "cheat_sprint", "cheat_echo"}) {
    std::string help = key + "_help";
    player.push_back(d.toggle(key.c_str(), key.c_str(), help.c_str()));
  }
  Json debug = Json::array({
      d.toggle("cheat_chapters", "cheat_chapters", "cheat_chapters_help"),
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
  Options languages = d.keyed({{"auto", "game_language_auto"}});
  for (const auto& language : game_languages)
    languages.emplace_back(language.folder, std::string(language.name));
  Json game = Json::array({d.select("game_language", "game_language", "game_language_help", languages)});

  Json shaders = Json::array({
      d.toggle("precompile", "precompile", "precompile_help"),
      d.toggle("async_shaders", "async_shaders", "async_help"),
      d.toggle("smart_pending", "smart_pending", "smart_pending_help"),
  });

  Json perf = Json::array({
      d.toggle("draw_pipe", "draw_pipe"),
      d.toggle("nowait_writes", "nowait_writes"),
      d.toggle("fast_locks", "fast_locks"),
      d.toggle("stale_readback", "stale_readback", "stale_help"),
      d.toggle("deferred_readback", "deferred_readback", "deferred_help"),
      d.select("frames_queued", "frames_queued", nullptr,
               d.keyed({{"1", "queued_1"}, {"2", "queued_2"}, {"0", "queued_0"}})),
  });

  // Whether the port's bin folder holds ReShade, told beside the button that opens it.
  std::string reshade_help =
      d.text("reshade_help") + " " + d.text(reshade ? "reshade_found" : "reshade_missing");
  Json launcher = Json::array({
      d.toggle("check_updates", "check_updates", nullptr,
               {{"action", {{"id", "check_updates_now"}, {"label", d.text("check_updates_now")}}}}),
      d.toggle("discord_rpc", "discord_rpc", "discord_rpc_help"),
      d.button("open_bin", "reshade", reshade_help, "open_bin", {{"icon", "folder"}}),
      d.button("create_shortcut", "shortcut", d.text("shortcut_help"), "shortcut_create", {{"icon", "home"}}),
  });

  Json maintenance = Json::array({
      Json{{"type", "cache"}, {"label", d.text("cache_label")}, {"button", d.text("clear_cache")}},
      d.button("reset_all", "all_options", d.text("all_options_help"), "reset_all", {{"danger", true}}),
  });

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
