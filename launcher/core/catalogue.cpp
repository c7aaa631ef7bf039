/*
 * Loads the embedded JSON texts into one table per language and looks texts up for the rest of the
 * launcher. by_language builds the tables once for each system, find_text applies the fall-back to
 * English, and tr, tr_list, tr_value and web_tr differ in what they do with the value found. The
 * current language is the shared state, held in LANG and read anew at each lookup, so a change
 * affects only texts fetched afterwards.
 */
#include "core/catalogue.hpp"

#include <cstdio>

#include "core/identity.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

extern const unsigned char trvs_texts_json[];
extern const std::size_t trvs_texts_json_size;
extern const unsigned char trvs_web_texts_json[];
extern const std::size_t trvs_web_texts_json_size;

namespace trvs {

Language LANG;

// Returns a copy made under the lock, because background work also reads the language, for example
// through player_error(), while another thread may set it.
std::string Language::get() const {
  std::lock_guard lock(mutex_);
  return code_;
}

void Language::set(std::string code) {
  std::lock_guard lock(mutex_);
  code_ = std::move(code);
}

TrValue::TrValue(double x) : text(float_text(x)) {}

namespace {

// The data files hold one member per key with its "en" and "es" values, and a "linux" member
// with both for a text that names the system; the tables are built per language. Texts made
// from the game identity get their values here.
Texts by_language(const unsigned char* data, std::size_t size, bool windows) {
  auto source = Texts::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string others;
  for (auto id : OTHER_TITLE_IDS) {  // already sorted
    if (!others.empty()) others += ", ";
    others += id;
  }
  Texts tables = {{"es", Texts::object()}, {"en", Texts::object()}};
  for (auto entry = source.begin(); entry != source.end(); ++entry) {
    // A "linux" member replaces the whole entry off Windows, so it must hold both languages
    // itself: at(lang) throws when one is absent.
    const Texts& own = !windows && entry.value().contains("linux") ? entry.value().at("linux") : entry.value();
    for (const char* lang : {"es", "en"}) {
      Texts value = own.at(lang);
      // Lists and nested maps are copied as they are; the @...@ marks are replaced only in plain
      // texts.
      if (value.is_string()) {
        auto text = value.get<std::string>();
        replace_all(text, "@GAME_VERSION@", GAME_VERSION);
        replace_all(text, "@TITLE_ID@", TITLE_ID);
        replace_all(text, "@OTHER_TITLE_IDS@", others);
        value = text;
      }
      tables[lang][entry.key()] = std::move(value);
    }
  }
  return tables;
}

// A language code without a table falls back to the English table, which must exist.
const Texts& table_of(const Texts& catalogue, const std::string& lang) {
  auto it = catalogue.find(lang);
  return it != catalogue.end() ? *it : catalogue.at("en");
}

bool present(const Texts& table, std::string_view key, const Texts** out) {
  auto it = table.find(key);
  if (it == table.end()) return false;
  // For JSON values empty() is true for null and for empty lists and maps but false for any
  // string, so an empty text needs its own test.
  if (it->is_null() || it->empty() || (it->is_string() && it->get_ref<const std::string&>().empty()))
    return false;
  *out = &*it;
  return true;
}

}  // namespace

const Texts& TEXTS_FOR(bool windows) {
  // Built on the first call, for both systems at once, and kept until the process ends, so the
  // references and pointers handed out stay valid. Index 0 is for other systems and 1 for Windows,
  // matching the bool.
  static const Texts texts[] = {by_language(trvs_texts_json, trvs_texts_json_size, false),
                                by_language(trvs_texts_json, trvs_texts_json_size, true)};
  return texts[windows];
}

const Texts& WEB_TEXTS_FOR(bool windows) {
  static const Texts texts[] = {by_language(trvs_web_texts_json, trvs_web_texts_json_size, false),
                                by_language(trvs_web_texts_json, trvs_web_texts_json_size, true)};
  return texts[windows];
}

const Texts& TEXTS() { return TEXTS_FOR(WINDOWS); }

const Texts& WEB_TEXTS() { return WEB_TEXTS_FOR(WINDOWS); }

const Texts* find_text(const Texts& catalogue, const std::string& lang, std::string_view key) {
  const Texts* found = nullptr;
  // The chosen language is tried first, then English. An empty translation counts as missing and
  // also falls through to English.
  if (present(table_of(catalogue, lang), key, &found) || present(catalogue.at("en"), key, &found))
    return found;
  return nullptr;
}

namespace {

const Texts* lookup(std::string_view key) { return find_text(TEXTS(), LANG.get(), key); }

}  // namespace

Texts tr_value(std::string_view key) {
  const Texts* found = lookup(key);
  return found ? *found : Texts(std::string(key));
}

// Goes through the text once, so braces inside an inserted value are not filled in turn. With only
// a = 1 given, "{a} of {b}" becomes "1 of {b}": an unknown name keeps its braces.
std::string fill(std::string_view text, const TrValues& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto open = text.find('{', i);
    if (open == std::string_view::npos) break;
    auto close = text.find('}', open + 1);
    // An opening brace without a closing one ends the search, and the rest of the text is appended
    // unchanged below.
    if (close == std::string_view::npos) break;
    auto name = text.substr(open + 1, close - open - 1);
    const TrValue* value = nullptr;
    // The loop does not stop at a match, so the last value wins when a name is given twice.
    for (const auto& [n, v] : values) {
      if (n == name) value = &v;
    }
    out.append(text.substr(i, open - i));
    if (value) {
      out += value->text;
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

std::string tr(std::string_view key, const TrValues& values) {
  const Texts* found = lookup(key);
  // A key that holds a list gives the key itself here, not the list.
  if (!found || !found->is_string()) return std::string(key);
  const auto& text = found->get_ref<const std::string&>();
  return values.empty() ? text : fill(text, values);
}

std::vector<std::string> tr_list(std::string_view key) {
  const Texts* found = lookup(key);
  if (!found || !found->is_array()) return {};
  return found->get<std::vector<std::string>>();
}

// A code from the settings is stored without checking that it has a table; lookups then fall back
// to English.
void choose_language(const nlohmann::ordered_json& settings) {
  auto it = settings.find("language");
  if (it != settings.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    LANG.set(it->get<std::string>());
  else
    LANG.set(windows_language());
}

// The exception's dynamic type decides the text, so callers must pass the caught reference and not
// a copy cut down to std::exception. The original message goes to the error output only when a
// catalogue text takes its place.
std::string player_error(const std::exception& e) {
  const char* key = nullptr;
  if (const auto* network = dynamic_cast<const NetworkError*>(&e))
    key = network->busy ? "error_busy" : "error_network";
  else if (dynamic_cast<const FormatError*>(&e) || dynamic_cast<const ArchiveError*>(&e) ||
           dynamic_cast<const nlohmann::json::exception*>(&e))
    key = "error_damaged";
  if (!key) return e.what();
  std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
  return tr(key);
}

std::string web_tr(std::string_view key) {
  if (const Texts* text = find_text(WEB_TEXTS(), LANG.get(), key); text && text->is_string())
    return text->get<std::string>();
  return std::string(key);
}

}  // namespace trvs
