#include "core/catalogue.hpp"

#include <functional>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/identity.hpp"
#include "support/errors.hpp"
#include "fixtures/language.hpp"

namespace trvs {
namespace {

class CatalogueTest : public test::LanguageTest {
 protected:
  CatalogueTest() : LanguageTest("") {}
};

// Every {name} in a text; a brace outside such a placeholder shows as "<stray>".
std::set<std::string> placeholders(const std::string& text) {
  static const std::regex placeholder(R"(\{([a-z_]+)\})");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
    names.insert((*it)[1]);
  // Once the well-formed placeholders are cut out, a brace that remains is a broken one: "{id} of
  // {Total}" gives id and <stray>, because names may hold only lowercase letters and underscores.
  // The angle brackets keep the marker from colliding with a real name.
  std::string rest = std::regex_replace(text, placeholder, "");
  if (rest.find_first_of("{}") != std::string::npos) names.insert("<stray>");
  return names;
}

// Descends through lists and objects to their strings and merges the results into one set, so a
// list of "a {id}" and "b {ver}" gives id and ver without telling which entry held which.
std::set<std::string> placeholders(const Texts& value) {
  std::set<std::string> names;
  if (value.is_string()) return placeholders(value.get<std::string>());
  for (const auto& item : value) {
    auto inner = placeholders(item);
    names.insert(inner.begin(), inner.end());
  }
  return names;
}

// Compares the two languages of one catalogue. key_count is pinned, so adding a text means
// changing the number at the call. The loop runs over the English keys only; with equal sizes,
// finding each of them in Spanish proves that the key sets match. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void expect_parallel(const Texts& catalogue, std::size_t key_count, const std::set<std::string>& allowed) {
  ASSERT_EQ(catalogue.size(), 2u);
  const Texts& es = catalogue.at("es");
  const Texts& en = catalogue.at("en");
  EXPECT_EQ(es.size(), key_count);
  EXPECT_EQ(en.size(), key_count);
  static const std::regex key_form("[a-z0-9]+(_[a-z0-9]+)*");
  for (auto it = en.begin(); it != en.end(); ++it) {
    const std::string& key = it.key();
    EXPECT_TRUE(std::regex_match(key, key_form)) << key;
    // Has to stop here on failure, because at() on the next line throws for a missing key.
    ASSERT_TRUE(es.contains(key)) << key << " has no Spanish text";
    const Texts& spanish = es.at(key);
    EXPECT_EQ(it->type(), spanish.type()) << key;
    // size() is 1 for a plain string, so the comparison says something only for lists and objects.
    if (it->is_array() || it->is_object()) {
      EXPECT_EQ(it->size(), spanish.size()) << key;
    }
    for (const auto& name : placeholders(*it)) EXPECT_TRUE(allowed.count(name)) << key << ": {" << name << "}";
    EXPECT_EQ(placeholders(*it), placeholders(spanish)) << key << ": both languages fill the same places";
  }
}

TEST_F(CatalogueTest, BothLanguagesHoldTheSameKeysAndPlaceholders) {
  // The window texts, the notice of a settings file that was moved aside and the message of an
  // error exit without a display.
  expect_parallel(TEXTS(), 220, {"id", "want", "ver", "ver_want", "folder", "title", "size", "version",
                                 "percent", "error", "code", "message", "done", "total", "path"});
  expect_parallel(WEB_TEXTS(), 103, {"ip", "nickname", "code"});
  EXPECT_EQ(WEB_TEXTS().at("en").at("buttons").size(), 25u);
  for (auto it = WEB_TEXTS().at("en").at("buttons").begin(); it != WEB_TEXTS().at("en").at("buttons").end(); ++it)
    EXPECT_TRUE(WEB_TEXTS().at("es").at("buttons").contains(it.key())) << it.key();
}

// Off Windows, no text names Windows or one of its paths; the Windows words stay as they are, and
// both sets hold the same keys with the same placeholders.
TEST_F(CatalogueTest, TextsNameTheSystemTheyRunOn) {
  EXPECT_EQ(TEXTS_FOR(true).at("en").at("footer_hint"), "Native Windows port \u00B7 uses your own dump");
  EXPECT_EQ(TEXTS_FOR(false).at("en").at("footer_hint"), "Native Linux port \u00B7 uses your own dump");
  EXPECT_EQ(TEXTS_FOR(true).at("en").at("hint_memory"),
            "Windows could not reserve the game memory. Enlarge the page file (or let Windows manage it) and close "
            "other heavy programs.");
  EXPECT_EQ(WEB_TEXTS_FOR(false).at("es").at("home_sub"), "Port nativo para Linux");
  // Addresses are compared, not contents: the form without an argument must hand out the very
  // table of the running system and not a copy of it.
  EXPECT_EQ(&TEXTS(), &TEXTS_FOR(WINDOWS));
  EXPECT_EQ(&WEB_TEXTS(), &WEB_TEXTS_FOR(WINDOWS));
  for (const auto& each : {&TEXTS_FOR, &WEB_TEXTS_FOR}) {
    for (const char* lang : {"en", "es"}) {
      const Texts& windows = each(true).at(lang);
      const Texts& other = each(false).at(lang);
      ASSERT_EQ(windows.size(), other.size());
      for (auto it = windows.begin(); it != windows.end(); ++it) {
        SCOPED_TRACE(std::string(lang) + " " + it.key());
        ASSERT_TRUE(other.contains(it.key()));
        EXPECT_EQ(placeholders(*it), placeholders(other.at(it.key())));
        // dump() writes the value as JSON, which covers lists and objects in one search and
        // doubles each backslash. That is why the path words look for two backslashes where the
        // text itself holds one.
        const std::string text = other.at(it.key()).dump();
        for (const char* word : {"Windows", "C:\\\\", ".exe", "bin\\\\"})
          EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << text;
      }
    }
  }
}

// An empty Spanish text would not show in use, since the lookup falls back to English. Only
// strings directly under a key are looked at; entries inside lists and objects are passed over.
TEST_F(CatalogueTest, NoTextIsEmpty) {
  for (const auto* catalogue : {&TEXTS(), &WEB_TEXTS()}) {
    for (const char* lang : {"es", "en"}) {
      for (const auto& value : catalogue->at(lang)) {
        if (value.is_string()) {
          EXPECT_FALSE(value.get<std::string>().empty());
        }
      }
    }
  }
}

TEST_F(CatalogueTest, LookupInTheCurrentLanguage) {
  LANG.set("en");
  EXPECT_EQ(tr("update_none", {{"version", "0.8.1"}}), "You have the latest version (0.8.1).");
  LANG.set("es");
  EXPECT_EQ(tr("update_none", {{"version", "0.8.1"}}), "Ya tenés la última versión (0.8.1).");
  EXPECT_EQ(tr("tab_graphics"), "Gráficos");
}

TEST_F(CatalogueTest, LanguageWithoutATableReadsAsEnglish) {
  LANG.set("fr");
  EXPECT_EQ(tr("play"), "PLAY");
  EXPECT_EQ(tr("cant_start", {{"error", "boom"}}), "The game could not start:\nboom");
  EXPECT_EQ(tr_list("menu_combos").back(), "None (Insert only)");
}

// Values are not filled into a key that stands in for a missing text, so the braces in
// no_such_{key} survive although a value for key is given.
TEST_F(CatalogueTest, UnknownKeyIsTheKeyItself) {
  EXPECT_EQ(tr("no_such_key"), "no_such_key");
  EXPECT_EQ(tr("no_such_{key}", {{"key", "x"}}), "no_such_{key}");
}

// Follows the order of find_text: the text of the asked language if it is there and not empty,
// then the English one, then a null pointer. An empty list counts as missing just like an empty
// string, so list in Spanish yields the English one, and fr, which has no table at all, goes
// straight to English.
TEST_F(CatalogueTest, MissingOrEmptyTextFallsBackToEnglish) {
  const Texts catalogue = {
      {"es", {{"both", "ambos"}, {"empty", ""}, {"list", Texts::array()}}},
      {"en", {{"both", "both"}, {"empty", "empty in Spanish"}, {"only_en", "English only"}, {"list", {"a"}}}},
  };
  struct Case {
    const char* lang;
    const char* key;
    Texts expected;
  };
  const Case cases[] = {
      {"es", "both", "ambos"},       {"es", "empty", "empty in Spanish"}, {"es", "only_en", "English only"},
      {"es", "list", {"a"}},         {"fr", "both", "both"},              {"en", "both", "both"},
      {"es", "nowhere", nullptr},
  };
  for (const auto& c : cases) {
    const Texts* found = find_text(catalogue, c.lang, c.key);
    if (c.expected.is_null()) {
      EXPECT_EQ(found, nullptr) << c.key;
    } else {
      ASSERT_NE(found, nullptr) << c.key;
      EXPECT_EQ(*found, c.expected) << c.lang << " " << c.key;
    }
  }
}

TEST_F(CatalogueTest, WithoutValuesPlaceholdersStay) {
  LANG.set("en");
  EXPECT_EQ(tr("ready"), "Ready: {title} · {id} · version {ver}");
  EXPECT_EQ(tr("ready", {{"title", "Tarvos Rift"}, {"id", "CUSA07312"}, {"ver", "01.81"}}),
            "Ready: Tarvos Rift · CUSA07312 · version 01.81");
}

TEST_F(CatalogueTest, ValuesAreNumbersInDecimalAndErrorsByTheirMessage) {
  LANG.set("en");
  EXPECT_EQ(tr("game_ended", {{"code", 3}}),
            "The game closed with an error (code 3).\n\nOpen the logs folder to see what happened?");
  EXPECT_EQ(tr("fsr4_downloading", {{"done", 2}, {"total", 11}}), "Downloading… 2/11");
  EXPECT_EQ(tr("update_downloading", {{"percent", 42.5}}), "Downloading update… 42.5 %");
  const std::runtime_error failed("connection refused");
  EXPECT_EQ(tr("update_check_failed", {{"error", failed}}), "Could not check for updates: connection refused");
}

// A failure of the network or of what was downloaded reaches the player as a text of the
// catalogue in the launcher's language, never as an address, a library's words or our English;
// the failure itself goes to the error output. Anything else keeps the system's message.
TEST_F(CatalogueTest, PlayerErrorsSpeakThePlayersLanguage) {
  struct Case {
    std::string name;
    std::function<void()> raise;
    const char* key;  // nullptr: the message as it is
  };
  const std::string address = "https://api.example.org/releases";
  const Case cases[] = {
      {"no answer", [&] { throw NetworkError("timed out: nothing received for 30 s (" + address + ")"); }, "error_network"},
      {"rate limit", [&] { throw NetworkError("the release feed's rate limit was reached (" + address + ")", true); },
       "error_busy"},
      {"bad feed", [] { throw FormatError("a release record must be an object"); }, "error_damaged"},
      {"bad zip", [] { throw ArchiveError("Not a zip archive"); }, "error_damaged"},
      {"library's parse error", [] { const auto parsed = nlohmann::json::parse("<html>"); }, "error_damaged"},
      {"disk full", [] { throw IoError("cannot write /tmp/x.part: No space left on device"); }, nullptr},
  };
  for (const char* lang : {"es", "en"}) {
    LANG.set(lang);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + ": " + c.name);
      try {
        c.raise();
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::exception& e) {
        // Captures only what player_error writes. googletest allows one stderr capture at a time,
        // so this one is ended before the continue below can start the next case.
        testing::internal::CaptureStderr();
        const std::string shown = player_error(e);
        const std::string logged = testing::internal::GetCapturedStderr();
        if (!c.key) {
          EXPECT_EQ(shown, e.what());
          continue;
        }
        EXPECT_EQ(shown, tr(c.key));
        // tr returns an unknown key as it is, so the comparison above would also pass with a key
        // missing from the catalogue; this one rules that out.
        EXPECT_NE(shown, c.key) << "a text of the catalogue";
        EXPECT_EQ(shown.find("http"), std::string::npos);
        EXPECT_NE(logged.find(e.what()), std::string::npos) << logged;
      }
    }
  }
}

TEST_F(CatalogueTest, ListTexts) {
  LANG.set("en");
  EXPECT_THAT(tr_list("lod_labels"), ::testing::ElementsAre("50% (faster)", "75%", "100% (as on PS4)", "150%",
                                                            "200%", "300% (less pop-in)"));
  EXPECT_EQ(tr_list("menu_combos").size(), 4u);
  EXPECT_EQ(tr_list("prompt_styles").size(), 4u);
  LANG.set("es");
  EXPECT_EQ(tr_list("prompt_styles")[0], "Automático (último dispositivo y tipo de mando)");
  EXPECT_TRUE(tr_value("lod_labels").is_array());
  EXPECT_TRUE(tr_list("play").empty());
}

// No values are passed, yet the version and the title ids stand in the result: for these two keys
// the lookup delivers a finished text, unlike ready above, whose placeholders stay until the
// caller supplies values.
TEST_F(CatalogueTest, FolderHelpIsComposedFromTheGameIdentity) {
  LANG.set("en");
  EXPECT_EQ(tr("game_folder_help"),
            "The folder of your PS4 dump (version 01.81; CUSA07312, the tested one, or CUSA07156, "
            "CUSA07289, CUSA07313, untested): the one holding eboot.bin.");
  EXPECT_EQ(tr("update_folder_help"),
            "Your base dump is not version 01.81: choose the folder of update 01.81 (CUSA07312-patch).");
  LANG.set("es");
  EXPECT_EQ(tr("game_folder_help"),
            "La carpeta de tu dump de PS4 (versión 01.81; CUSA07312, la probada, o CUSA07156, CUSA07289, "
            "CUSA07313, sin probar): la que contiene eboot.bin.");
  EXPECT_THAT(tr("update_folder_help"), ::testing::HasSubstr("01.81 (CUSA07312-patch)"));
}

TEST_F(CatalogueTest, LanguageSwitchShowsAtTheNextLookup) {
  LANG.set("en");
  EXPECT_EQ(tr("tab_cheats"), "Cheats");
  LANG.set("es");
  EXPECT_EQ(tr("tab_cheats"), "Trucos");
}

}  // namespace
}  // namespace trvs
