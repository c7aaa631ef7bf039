/*
 * Judges whether the chosen folders hold a playable dump and picks the language number the game
 * starts with. check_game reads param.sfo of the game folder and, when that dump has another
 * version, of the folder update_folder_root finds; its result feeds the session start and
 * verdict_level. Languages come from the folder names of both dumps, which game_language_id
 * matches against the player's choice, then the system's language. Nothing is remembered between
 * calls: the disk is read anew, so an answer holds only for the moment it was given.
 */
#include "core/game_folder.hpp"

#include <algorithm>
#include <set>

#include "core/catalogue.hpp"
#include "core/identity.hpp"
#include "core/unicode_data.hpp"
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "support/sfo.hpp"
#include "support/text.hpp"

namespace trvs {

namespace {

using prepare::SfoMap;

// The error_code overload makes a missing or unreachable path count as "not a file" instead of
// throwing.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A parameter as text, or `fallback` when the map lacks it.
std::string param(const SfoMap& params, const char* key, const char* fallback) {
  auto it = params.find(key);
  return it == params.end() ? fallback : prepare::sfo_text(it->second);
}

// An unreadable param.sfo becomes an empty map, so callers handle it like one without entries:
// param then gives its fallback.
SfoMap params_of(const fs::path& folder) {
  return prepare::read_sfo(folder / "sce_sys" / "param.sfo").value_or(SfoMap{});
}

// Changes only the bytes A to Z ('E' 69 becomes 'e' 101), so the bytes of multi-byte UTF-8
// characters pass through intact.
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// Names of the language folders under localcachepink/lumps, in lower case.
void add_language_folders(const fs::path& folder, std::set<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(folder / "localcachepink" / "lumps", ec), end;
  // A missing folder sets ec at construction and the loop never runs; an error midway ends it but
  // keeps the names found so far.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) names.insert(ascii_lower(path_text(it->path().filename())));
  }
}

}  // namespace

std::string setting_text(const Settings& settings, const char* key, const std::string& fallback) {
  auto it = settings.find(key);
  // The type is tested before the conversion, so a number or null stored under the key also gives
  // the fallback.
  if (it == settings.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

fs::path update_folder_root(const std::string& update_dir) {
  const fs::path folder = text_path(update_dir);
  // A param.sfo directly in the folder wins, whatever its subfolders hold.
  if (is_file(folder / "sce_sys" / "param.sfo")) return folder;
  std::vector<fs::path> inner;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec) && is_file(it->path() / "sce_sys" / "param.sfo")) inner.push_back(it->path());
  }
  // With two candidates, or a listing cut short by an error, the choice would be a guess, so the
  // given folder is returned and the caller's own checks decide.
  return !ec && inner.size() == 1 ? inner.front() : folder;
}

namespace {

// Whether the capital sigma at `i` of a word ends a word in the sense of the final sigma rule: a
// cased letter before it and none after it, looking through case-ignorable characters.
bool final_sigma(std::u32string_view word, std::size_t i) {
  // For "ΟΔΟΣ" with i = 3, the letter before is cased and j reaches the end of the word, so the
  // sigma is final.
  std::size_t j = i;
  while (j > 0 && unicode::case_ignorable(word[j - 1])) --j;
  if (j == 0 || !unicode::cased(word[j - 1])) return false;
  j = i + 1;
  while (j < word.size() && unicode::case_ignorable(word[j])) ++j;
  return j == word.size() || !unicode::cased(word[j]);
}

}  // namespace

// Characters are dropped before the words are split, so a sign standing alone between spaces
// leaves no empty word: "TARVOS ™ RIFT" gives "Tarvos Rift". Runs of spaces shrink to one, and
// those at either end vanish.
std::string clean_title(std::string_view title) {
  std::u32string kept;
  for (char32_t c : decode_utf8(title)) {
    if (c == 0x2122 || c == 0xAE || c == 0xFFFD || !unicode::printable(c)) continue;
    kept += c;
  }
  // Each word with its first letter in title case and the rest in lower case.
  std::u32string result;
  std::size_t i = 0;
  while (i < kept.size()) {
    while (i < kept.size() && kept[i] == U' ') ++i;
    if (i == kept.size()) break;
    std::size_t end = i;
    while (end < kept.size() && kept[end] != U' ') ++end;
    const std::u32string_view word = std::u32string_view(kept).substr(i, end - i);
    if (!result.empty()) result += U' ';
    unicode::append_title(word[0], result);
    for (std::size_t k = 1; k < word.size(); ++k) {
      // Capital sigma is the one letter whose lower case depends on its neighbours, so it needs
      // the whole word and not just the character.
      if (word[k] == 0x3A3)
        result += final_sigma(word, k) ? U'\u03C2' : U'\u03C3';
      else
        unicode::append_lower(word[k], result);
    }
    i = end;
  }
  return result.empty() ? "Tarvos Rift" : encode_utf8(result);
}

// The tests run from the most basic to the most specific, and the first failure supplies the
// message. The third result field turns true once the base version differs from GAME_VERSION, on
// success too, because GameSession hands it on to launch_game.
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
  // Starts with a space because it is appended to either success message; failures never carry it.
  if (id != TITLE_ID) note = " " + tr(id == "CUSA07289" ? "other_region_jp" : "other_region", {{"id", id}});

  // A base dump of the right version passes here, without the update folder being looked at.
  if (version == GAME_VERSION)
    return {true, tr("ready", {{"title", title}, {"id", id}, {"ver", version}}) + note, false};
  if (update_dir.empty()) return {false, tr("need_update", {{"ver", version}, {"want", GAME_VERSION}}), true};

  const fs::path root = update_folder_root(update_dir);
  const SfoMap update = params_of(root);
  const std::string update_id(strip(param(update, "TITLE_ID", "?")));
  const std::string update_version(strip(param(update, "APP_VER", "?")));
  // The update may carry any accepted title id, not necessarily the base dump's. An update folder
  // without param.sfo yields "?" for both values and also ends here.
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
  // Sorting makes the pick independent of the order of TITLE_IDS when several subfolders would do.
  std::sort(ids.begin(), ids.end());
  for (auto id : ids) {
    const std::filesystem::path inner = chosen / text_path(id);
    if (std::filesystem::exists(inner / "eboot.bin", error)) return inner;
  }
  return chosen;
}

std::string_view verdict_level(const GameCheck& check, const std::string& game_dir) {
  // An empty game folder is tested separately because check_game reports it with needs_update
  // false.
  if (!check.ok) return check.needs_update || game_dir.empty() ? "warn" : "error";
  // A release other than the one the port was tested on plays, with a warning.
  if (auto params = prepare::read_sfo(text_path(game_dir) / "sce_sys" / "param.sfo")) {
    auto it = params->find("TITLE_ID");
    if (it == params->end() || prepare::sfo_text(it->second) != TITLE_ID) return "warn";
  }
  return "ok";
}

std::vector<GameLanguage> game_languages(const std::string& game_dir, const std::string& update_dir) {
  // A set, so a language present in both the game and the update is listed once.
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
  // No language folder found: 1 is the number English has in GAME_LANGUAGES.
  if (available.empty()) return 1;
  // "auto" equals no folder name, so it falls through to the system's language, as does a chosen
  // language the dump lacks.
  const std::string chosen = setting_text(settings, "game_language", "auto");
  for (const auto& language : available) {
    if (language.folder == chosen) return language.ps4;
  }
  // The low ten bits of a Windows language id are the primary language, without the region: 0x0407
  // (German, Germany) gives 7, which selects PS4 number 4. An id of 0 matches no table entry.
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
