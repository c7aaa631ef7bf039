#pragma once
// The message catalogue: every text the launcher shows, in Spanish and English, and the
// process's current language.
#include <concepts>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace trvs {

using Texts = nlohmann::ordered_json;

// Language code to table of key to text (or, for three keys, a list of texts): "es" and "en".
const Texts& TEXTS();
// The web window's own texts, in the same shape; `buttons` is a nested map.
const Texts& WEB_TEXTS();
// Both as a build for Windows (true) or for another system holds them: TEXTS() and WEB_TEXTS()
// are those of this build. A text that names the system (the port's platform, a folder such as
// C:\Games, the page file) has words of its own off Windows.
const Texts& TEXTS_FOR(bool windows);
const Texts& WEB_TEXTS_FOR(bool windows);

// The catalogue language of the whole process. It starts as "es"; a code without a table
// reads as English.
class Language {
 public:
  std::string get() const;
  void set(std::string code);

 private:
  mutable std::mutex mutex_;
  std::string code_ = "es";
};
extern Language LANG;

// Sets LANG from the launcher settings: the player's `language`, else the system's language.
void choose_language(const nlohmann::ordered_json& settings);

// A value for a named placeholder: texts as they are, numbers in decimal, an error by its
// message.
struct TrValue {
  std::string text;
  TrValue(std::string s) : text(std::move(s)) {}
  TrValue(const char* s) : text(s) {}
  TrValue(std::string_view s) : text(s) {}
  TrValue(std::integral auto n) : text(std::to_string(n)) {}
  TrValue(double x);
  TrValue(const std::exception& e) : text(e.what()) {}
};
using TrValues = std::vector<std::pair<std::string, TrValue>>;

// The text of `key` in the current language (English when the language has no table or the
// text is missing or empty; the key itself when English lacks it too). With values, every
// {name} whose name is given is filled; without, the text comes back untouched. The three list
// texts come from tr_list.
std::string tr(std::string_view key, const TrValues& values = {});
// A text of the web window's own table (WEB_TEXTS) in the launcher's language, which the
// classic window and the question boxes share; the key when the table has none.
std::string web_tr(std::string_view key);
// The list texts (`lod_labels`, `menu_combos`, `prompt_styles`); empty for a key that has none.
std::vector<std::string> tr_list(std::string_view key);
// The raw catalogue value after the language fall-backs: a text, a list, or the key as a text.
Texts tr_value(std::string_view key);

// The value of `key` in a catalogue of the shape of TEXTS after the language fall-backs, or
// nothing when no table holds it.
const Texts* find_text(const Texts& catalogue, const std::string& lang, std::string_view key);

// What a failure tells the player, for the {error} of a catalogue text: for the network and
// for what was downloaded (a damaged archive, feed or file), a text of the catalogue in the
// launcher's language, while the failure itself, with its address, goes to the error output;
// for anything else, the system's message.
std::string player_error(const std::exception& e);

// Replaces every {name} of `text` whose name is among `values`.
std::string fill(std::string_view text, const TrValues& values);

}  // namespace trvs
