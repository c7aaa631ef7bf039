#include "core/game_folder.hpp"

#include <algorithm>
#include <set>

#include "core/catalogue.hpp"
#include "core/identity.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "support/sfo.hpp"
#include "support/text.hpp"

namespace trvs {

namespace {

using prepare::SfoMap;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A parameter as text, or `fallback` when the map lacks it.
std::string param(const SfoMap& params, const char* key, const char* fallback) {
  auto it = params.find(key);
  return it == params.end() ? fallback : prepare::sfo_text(it->second);
}

SfoMap params_of(const fs::path& folder) {
  return prepare::read_sfo(folder / "sce_sys" / "param.sfo").value_or(SfoMap{});
}

// Characters a title keeps: what Python would call printable, the plain space included.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;  // controls, NBSP, soft hyphen
  if (c >= 0x600 && c <= 0x605) return false;
  if (c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x8E2 || c == 0x1680 || c == 0x180E) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;  // spaces and zero-width marks
  if (c >= 0x2028 && c <= 0x202F) return false;  // line and paragraph separators, bidi marks
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c == 0x3000 || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF) return false;
  if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates and private use
  if (c >= 0xE0000) return false;                // tags, variation selectors supplement, private use
  return true;
}

// Simple case mapping for the scripts game titles use: Latin, Greek, Cyrillic, full-width Latin.
char32_t to_upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131) return U'I';
    if (c == 0x17F) return U'S';
    if (c == 0x130 || c == 0x138 || c == 0x149) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

char32_t to_lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c == 0x130 ? U'i' : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// Names of the language folders under localcachepink/lumps, in lower case.
void add_language_folders(const fs::path& folder, std::set<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(folder / "localcachepink" / "lumps", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) names.insert(ascii_lower(path_text(it->path().filename())));
  }
}

}  // namespace

std::string setting_text(const Settings& settings, const char* key, const std::string& fallback) {
  auto it = settings.find(key);
  if (it == settings.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

fs::path update_folder_root(const std::string& update_dir) {
  const fs::path folder = text_path(update_dir);
  if (is_file(folder / "sce_sys" / "param.sfo")) return folder;
  std::vector<fs::path> inner;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec) && is_file(it->path() / "sce_sys" / "param.sfo")) inner.push_back(it->path());
  }
  return !ec && inner.size() == 1 ? inner.front() : folder;
}

std::string clean_title(std::string_view title) {
  std::u32string kept;
  for (char32_t c : decode_utf8(title)) {
    if (c == 0x2122 || c == 0xAE || c == 0xFFFD || !printable(c)) continue;
    kept += c;
  }
  std::u32string result;
  std::size_t i = 0;
  while (i < kept.size()) {
    while (i < kept.size() && kept[i] == U' ') ++i;
    if (i == kept.size()) break;
    if (!result.empty()) result += U' ';
    result += to_upper(kept[i++]);
    while (i < kept.size() && kept[i] != U' ') {
      char32_t c = to_lower(kept[i++]);
      const bool word_end = i == kept.size() || kept[i] == U' ';
      result += (c == 0x3C3 && word_end) ? char32_t(0x3C2) : c;  // final sigma
    }
  }
  return result.empty() ? "Tarvos Rift" : encode_utf8(result);
}

GameCheck check_game(const std::string& game_dir, const std::string& update_dir) {
  if (game_dir.empty()) return {false, tr("no_folder"), false};
  const fs::path game = text_path(game_dir);
  if (!is_file(game / "eboot.bin")) return {false, tr("no_eboot"), false};
  const SfoMap params = params_of(game);
  if (params.empty()) return {false, tr("no_sfo"), false};

  const std::string id = param(params, "TITLE_ID", "?");
  if (!one_of(TITLE_IDS, id)) return {false, tr("wrong_game", {{"id", id}, {"want", TITLE_ID}}), false};

  auto title_it = params.find("TITLE");
  const std::string title = title_it == params.end() ? "Tarvos Rift" : clean_title(prepare::sfo_text(title_it->second));
  const std::string version = param(params, "APP_VER", "?");
  std::string note;
  if (id != TITLE_ID) note = " " + tr(id == "CUSA07289" ? "other_region_jp" : "other_region", {{"id", id}});

  if (version == GAME_VERSION)
    return {true, tr("ready", {{"title", title}, {"id", id}, {"ver", version}}) + note, false};
  if (update_dir.empty()) return {false, tr("need_update", {{"ver", version}, {"want", GAME_VERSION}}), true};

  const fs::path root = update_folder_root(update_dir);
  const SfoMap update = params_of(root);
  const std::string update_id(strip(param(update, "TITLE_ID", "?")));
  const std::string update_version(strip(param(update, "APP_VER", "?")));
  if (!one_of(TITLE_IDS, update_id) || update_version != GAME_VERSION)
    return {false,
            tr("bad_update", {{"want", id}, {"ver_want", GAME_VERSION}, {"id", update_id}, {"ver", update_version}}),
            true};
  if (!is_file(root / "eboot.bin")) return {false, tr("update_no_eboot", {{"folder", path_text(root)}}), true};
  return {true, tr("ready_update", {{"title", title}, {"id", id}, {"ver", update_version}}) + note, true};
}

std::filesystem::path game_folder_in(const std::filesystem::path& chosen) {
  std::error_code error;
  if (std::filesystem::exists(chosen / "eboot.bin", error)) return chosen;
  std::vector<std::string_view> ids(TITLE_IDS.begin(), TITLE_IDS.end());
  std::sort(ids.begin(), ids.end());
  for (auto id : ids) {
    const std::filesystem::path inner = chosen / text_path(id);
    if (std::filesystem::exists(inner / "eboot.bin", error)) return inner;
  }
  return chosen;
}

std::string_view verdict_level(const GameCheck& check, const std::string& game_dir) {
  if (!check.ok) return check.needs_update || game_dir.empty() ? "warn" : "error";
  // A release other than the one the port was tested on plays, with a warning.
  if (auto params = prepare::read_sfo(text_path(game_dir) / "sce_sys" / "param.sfo")) {
    auto it = params->find("TITLE_ID");
    if (it == params->end() || prepare::sfo_text(it->second) != TITLE_ID) return "warn";
  }
  return "ok";
}

std::vector<GameLanguage> game_languages(const std::string& game_dir, const std::string& update_dir) {
  std::set<std::string> names;
  if (!game_dir.empty()) add_language_folders(text_path(game_dir), names);
  if (!update_dir.empty()) add_language_folders(update_folder_root(update_dir), names);
  std::vector<GameLanguage> found;
  for (const auto& language : GAME_LANGUAGES) {
    if (names.count(std::string(language.folder))) found.push_back(language);
  }
  return found;
}

int game_language_id(const Settings& settings) {
  return game_language_id(settings, platform::user_ui_language().value_or(0));
}

int game_language_id(const Settings& settings, unsigned system_language) {
  const auto available = game_languages(setting_text(settings, "game_dir"), setting_text(settings, "update_dir"));
  if (available.empty()) return 1;
  const std::string chosen = setting_text(settings, "game_language", "auto");
  for (const auto& language : available) {
    if (language.folder == chosen) return language.ps4;
  }
  const unsigned system = system_language & 0x3FF;
  for (const auto& language : available) {
    if (language.windows_id == system) return language.ps4;
  }
  for (const auto& language : available) {
    if (language.folder == "english") return language.ps4;
  }
  return available.front().ps4;
}

}  // namespace trvs
