#include "support/startup_options.hpp"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace trvs::graphics_options {

namespace {

constexpr std::string_view FPS_NAME_START = "Frame Rate Patch - ";
constexpr std::string_view RESOLUTION_NAME_START = "Resolution Patch - ";
constexpr std::array<std::string_view, 3> ENGINE_FPS_TEXTS{"60", "120", "240"};

std::string fps_name(const Rate& rate) { return std::string(FPS_NAME_START) + rate.text() + " FPS"; }

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// prepare writes a state of a few hundred bytes; a bigger file is damage.
constexpr std::size_t STATE_LIMIT = 1 << 20;

// A missing, unreadable or invalid state file, one that does not hold an object or nests deeper
// than stored JSON may, or one that is no regular file or too big, is an empty state: the file
// is written only by prepare, so anything else is damage, not data.
nlohmann::ordered_json read_state(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_prefix(path, STATE_LIMIT + 1);
  } catch (const IoError&) {
    return nlohmann::ordered_json::object();
  }
  if (bytes.size() > STATE_LIMIT) return nlohmann::ordered_json::object();
  auto state = parse_json(bytes);
  if (!state || !state->is_object()) return nlohmann::ordered_json::object();
  return std::move(*state);
}

// The recorded options as texts; a value stored as a number or flag counts by its JSON text
// ("120"), which startup_options then checks like any other text.
IniMap json_values(const nlohmann::ordered_json& object) {
  IniMap values;
  for (const auto& [key, value] : object.items()) {
    values[key] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  return values;
}

nlohmann::ordered_json options_json(const Options& options) {
  auto object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : options) object[key] = value;
  return object;
}

}  // namespace

Options startup_options(const IniMap& values) {
  Options options;
  for (const auto& [key, fallback] : DEFAULTS) {
    auto it = values.find(std::string(key));
    options[std::string(key)] = it != values.end() ? it->second : std::string(fallback);
  }
  auto& resolution = options["render_resolution"];
  if (!one_of(RESOLUTIONS, resolution)) resolution = "native";
  auto& fps = options["engine_fps"];
  if (!one_of(ENGINE_FPS_TEXTS, fps)) fps = "120";
  for (const char* key : {"deferred_readback", "stale_readback", "async_shaders"}) {
    auto& value = options[key];
    value = value == "0" ? "0" : "1";
  }
  return options;
}

std::string state_text(const nlohmann::ordered_json& state) {
  // Every non-ASCII character is escaped, so the only line breaks are the ones indenting adds.
  const auto text = state.dump(2, ' ', true);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += LINE_END;
    } else {
      out += c;
    }
  }
  return out;
}

Prepared prepare(const std::filesystem::path& settings_file, const std::filesystem::path& state_file) {
  auto settings_lock = lock_file(settings_file);
  auto state_lock = lock_file(state_file);
  const auto values = read_ini(settings_file);
  auto state = read_state(state_file);
  Prepared result{startup_options(values), false};

  auto flag = values.find(std::string(RESTART_UNCONFIRMED));
  if (flag != values.end() && flag->second == "1") {
    auto attempt = state.find("attempt");
    auto last_good = state.find("last_good");
    const bool attempt_running = attempt != state.end() && attempt->is_boolean() && attempt->get<bool>();
    if (attempt_running && last_good != state.end() && last_good->is_object() && !last_good->empty()) {
      // The restarted launch never showed frames: go back to what last worked, and make the
      // settings file say so too, so the in-game menu shows the options really in use.
      result.options = startup_options(json_values(*last_good));
      IniMap updates = result.options;
      updates[std::string(RESTART_UNCONFIRMED)] = "0";
      write_keys(settings_file, updates);
      state["attempt"] = false;
      result.reverted = true;
    } else {
      state["attempt"] = true;
    }
  } else {
    state = nlohmann::ordered_json::object();
    state["last_good"] = options_json(result.options);
    state["attempt"] = false;
  }
  replace_file(state_file, state_text(state));
  return result;
}

std::vector<std::string> patch_names(const std::vector<std::string>& names, const IniMap& options,
                                     bool texture_fix_available) {
  const auto chosen = startup_options(options);
  const auto& resolution = chosen.at("render_resolution");
  const auto& fps = chosen.at("engine_fps");
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (!starts_with(name, RESOLUTION_PREFIX) && !starts_with(name, FPS_PREFIX)) out.push_back(name);
  }
  if (resolution != "native") {
    // The texture fix is made for the native resolution and breaks the others.
    std::erase(out, std::string(TEXTURE_FIX));
    out.push_back(std::string(RESOLUTION_NAME_START) + resolution);
  } else if (texture_fix_available && std::find(out.begin(), out.end(), TEXTURE_FIX) == out.end()) {
    out.insert(out.begin(), std::string(TEXTURE_FIX));
  }
  if (fps != "60") out.push_back(std::string(FPS_NAME_START) + fps + " FPS");
  return out;
}

std::strong_ordering operator<=>(const Rate& a, const Rate& b) {
  if (a.negative != b.negative) return b.negative <=> a.negative;
  auto magnitude = a.digits.size() != b.digits.size() ? a.digits.size() <=> b.digits.size() : a.digits <=> b.digits;
  return a.negative ? 0 <=> magnitude : magnitude;
}

std::optional<Rate> patch_rate(std::string_view name) {
  auto dash = name.find(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  auto rest = name.substr(dash + 3);
  constexpr std::string_view blanks = " \t\n\r\f\v";
  auto first = rest.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  rest = rest.substr(first);
  auto word = rest.substr(0, rest.find_first_of(blanks));
  Rate rate;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    rate.negative = word.front() == '-';
    word.remove_prefix(1);
  }
  std::string digits;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    const bool between_digits = c == '_' && i > 0 && i + 1 < word.size() && word[i - 1] != '_';
    if (between_digits) continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  if (digits.empty()) return std::nullopt;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  rate.digits = std::move(digits);
  if (rate.digits == "0") rate.negative = false;
  return rate;
}

void print_line(const std::string& line) { std::cout << line << '\n' << std::flush; }

std::vector<std::string> restrict_to_available(const std::vector<std::string>& names,
                                               const std::vector<std::string>& available,
                                               const ReportLine& report) {
  auto offered = [&](const std::string& name) {
    return std::find(available.begin(), available.end(), name) != available.end();
  };
  std::vector<std::string> kept;
  for (const auto& name : names) {
    if (offered(name)) kept.push_back(name);
  }
  std::vector<std::string> replacements;
  for (const auto& name : names) {
    if (offered(name)) continue;
    report("Patches: " + name + " is not available for this game build: skipped");
    if (!starts_with(name, FPS_NAME_START)) continue;
    // A name whose rate cannot be read has no nearest lower rate: it is only skipped.
    auto wanted = patch_rate(name);
    if (!wanted) continue;
    std::optional<Rate> best;
    for (const auto& candidate : available) {
      if (!starts_with(candidate, FPS_NAME_START)) continue;
      auto rate = patch_rate(candidate);
      if (rate && *rate <= *wanted && (!best || *rate > *best)) best = rate;
    }
    if (!best) continue;
    auto replacement = fps_name(*best);
    report("Patches: using " + replacement + " instead");
    replacements.push_back(std::move(replacement));
  }
  kept.insert(kept.end(), replacements.begin(), replacements.end());
  return kept;
}

Rate applied_engine_fps(const std::vector<std::string>& names) {
  std::optional<Rate> best;
  for (const auto& name : names) {
    if (!starts_with(name, FPS_NAME_START)) continue;
    auto rate = patch_rate(name);
    if (rate && (!best || *rate > *best)) best = rate;
  }
  return best.value_or(Rate{false, "60"});
}

IniMap environment(const IniMap& options) {
  const auto chosen = startup_options(options);
  return IniMap{
      {"VESK_DEFERRED_READBACK", chosen.at("deferred_readback")},
      {"VESK_STALE_READBACK", chosen.at("stale_readback")},
      {"VESK_ASYNC_SHADERS", chosen.at("async_shaders")},
  };
}

}  // namespace trvs::graphics_options
