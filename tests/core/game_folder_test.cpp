/*
 * Checks how a game folder, with or without an update folder, is judged: whether it can be played,
 * which message the player reads and whether an update is involved. make_dump builds small dumps
 * in a temporary directory with param.sfo contents chosen per case, and expect_check compares all
 * the fields of the verdict. Further tests cover the steps beneath it: finding the real root of an
 * update folder, tidying the title, and listing and choosing the game's languages. Tests that
 * compare whole messages use the language fixture, because those texts are translated.
 */
#include "core/game_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalogue.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/language.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"

namespace trvs {
namespace {

using test::DumpSpec;
using test::game_sfo;
using test::make_dump;
using test::make_sfo;
using test::TempDir;

// gtest builds a new fixture object for each test, so every test starts with an empty `temp` and
// may reuse names such as "base".
class GameFolderTest : public test::LanguageTest {
 protected:
  // check_game takes paths as text while make_dump takes fs::path, hence dir("x") for the one and
  // temp / "x" for the other.
  std::string dir(const std::string& name) const { return path_text(temp / name); }
  TempDir temp;
};

// needs_update does not follow from ok: it is true when a required update is missing or wrong, and
// also when the game is ready thanks to one.
struct Expect {
  bool ok;
  std::string message;
  bool needs_update;
};

// A failure is reported at a line in this helper, so `name` is what tells the cases apart. EXPECT
// lets the remaining fields be compared after a mismatch.
void expect_check(const std::string& game, const std::string& update, const Expect& e, const std::string& name) {
  GameCheck r = check_game(game, update);
  EXPECT_EQ(r.ok, e.ok) << name;
  EXPECT_EQ(r.message, e.message) << name;
  EXPECT_EQ(r.needs_update, e.needs_update) << name;
}

// Each dump lacks one thing, so the message shows which check stopped it: no folder, then
// eboot.bin, then a readable param.sfo, then the title id.
TEST_F(GameFolderTest, FoldersThatCannotPlay) {
  make_dump(temp / "no_eboot", {.sfo = game_sfo(), .eboot = false});
  make_dump(temp / "no_sfo", {});
  // What make_dump writes here does not last: the next line overwrites param.sfo with nothing, so
  // the case is a file that exists but has no bytes.
  make_dump(temp / "empty_sfo", {.sfo = std::string(1, '\0')});
  test::write_bytes(temp / "empty_sfo" / "sce_sys" / "param.sfo", "");
  make_dump(temp / "no_entries", {.sfo = make_sfo({})});
  make_dump(temp / "broken_sfo", {.sfo = "PSF? not a parameter file"});
  make_dump(temp / "no_title_id", {.sfo = make_sfo({{"APP_VER", "01.81"}})});
  make_dump(temp / "other_game", {.sfo = game_sfo("CUSA00001")});

  expect_check("", "", {false, "No game folder chosen yet.", false}, "no folder");
  expect_check(dir("missing"), "", {false, "There is no eboot.bin in that folder.", false}, "missing folder");
  expect_check(dir("no_eboot"), "", {false, "There is no eboot.bin in that folder.", false}, "no eboot");
  // Absent, zero bytes, no entries and not a parameter file at all: the player gets the same
  // advice for the four of them, and none may throw.
  for (const char* name : {"no_sfo", "empty_sfo", "no_entries", "broken_sfo"})
    expect_check(dir(name), "", {false, "sce_sys/param.sfo is missing: the dump is incomplete.", false}, name);
  // The file can be read but has no TITLE_ID, so it counts as another game and the id is shown as
  // `?`.
  expect_check(dir("no_title_id"), "",
               {false, "That folder holds another game (?). This port is for Tarvos Rift (CUSA07312).", false},
               "no title id");
  expect_check(dir("other_game"), "",
               {false, "That folder holds another game (CUSA00001). This port is for Tarvos Rift (CUSA07312).", false},
               "other game");
}

// This param.sfo was not written by make_sfo, so the reader is not tested only against the tests'
// own writer. Just the start of the id is compared.
TEST_F(GameFolderTest, RealHomebrewIsAnotherGame) {
  GameCheck r = check_game(path_text(test::homebrew("hello_world")), "");
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.message, ::testing::StartsWith("That folder holds another game (BREW"));
}

// An untested release is still ready: the warning is appended to the message and ok stays true.
// Japanese has a text of its own.
TEST_F(GameFolderTest, ReadyDumpsOfEachRelease) {
  make_dump(temp / "us", {.sfo = game_sfo("CUSA07312", "01.81", "TARVOS RIFT™")});
  make_dump(temp / "jp", {.sfo = game_sfo("CUSA07289")});
  make_dump(temp / "eu", {.sfo = game_sfo("CUSA07156")});
  make_dump(temp / "no_title", {.sfo = make_sfo({{"TITLE_ID", "CUSA07313"}, {"APP_VER", "01.81"}})});
  // dir("anything") does not exist. A dump that is already 01.81 needs no update, so the folder
  // must not even cause a complaint.
  expect_check(dir("us"), dir("anything"), {true, "Ready: Tarvos Rift · CUSA07312 · version 01.81", false},
               "tested release, update folder ignored");
  expect_check(dir("jp"), "",
               {true,
                "Ready: Tarvos Rift · CUSA07289 · version 01.81 Release CUSA07289 (Japanese): untested (the port was "
                "built and tested on CUSA07312); Japanese texts may look wrong or be missing.",
                false},
               "japanese release");
  expect_check(dir("eu"), "",
               {true,
                "Ready: Tarvos Rift · CUSA07156 · version 01.81 Release CUSA07156: untested (the port was built and "
                "tested on CUSA07312), it may work; tell us how it goes on GitHub.",
                false},
               "european release");
  // Without a TITLE entry the name falls back to "Tarvos Rift", as clean_title does for an empty
  // text.
  EXPECT_THAT(check_game(dir("no_title"), "").message, ::testing::StartsWith("Ready: Tarvos Rift · CUSA07313 · "));
}

// The base is 01.00, so the verdict rests on the update folder: its root is found first, then its
// id and version are compared, and eboot.bin is looked for last.
TEST_F(GameFolderTest, OlderDumpsAndTheirUpdateFolder) {
  make_dump(temp / "base", {.sfo = game_sfo("CUSA07312", "01.00")});
  make_dump(temp / "update", {.sfo = game_sfo("CUSA07312", "01.81")});
  make_dump(temp / "nested" / "CUSA07312-patch", {.sfo = game_sfo("CUSA07312", "01.81")});
  make_dump(temp / "two" / "a", {.sfo = game_sfo("CUSA07312", "01.81")});
  make_dump(temp / "two" / "b", {.sfo = game_sfo("CUSA07312", "01.81")});
  make_dump(temp / "other_release", {.sfo = game_sfo("CUSA07156", "01.81")});
  make_dump(temp / "blanks", {.sfo = game_sfo(" CUSA07312 ", " 01.81 ")});
  make_dump(temp / "old_update", {.sfo = game_sfo("CUSA07312", "01.50")});
  make_dump(temp / "foreign_update", {.sfo = game_sfo("CUSA00001", "01.81")});
  make_dump(temp / "no_eboot", {.sfo = game_sfo("CUSA07312", "01.81"), .eboot = false});

  const std::string base = dir("base");
  // The version shown is the update's 01.81, not the base's 01.00.
  const Expect ready_update{true, "Ready: Tarvos Rift · CUSA07312 · version 01.81 (with update)", true};
  expect_check(base, "", {false, "Version 01.00: update 01.81 is missing.", true}, "no update folder");
  expect_check(base, dir("update"), ready_update, "update folder");
  expect_check(base, dir("nested"), ready_update, "one folder level more");
  // The update may belong to another accepted release. The expected message still says CUSA07312,
  // so the id shown is the base game's.
  expect_check(base, dir("other_release"), ready_update, "update of another accepted release");
  expect_check(base, dir("blanks"), ready_update, "blanks around the update's values");
  // With two candidates inside, neither is picked. The outer folder is judged instead, and having
  // no param.sfo it yields `?` for both id and version, just like a missing folder.
  expect_check(base, dir("two"),
               {false, "The update folder is not CUSA07312 version 01.81 (it is ? ?).", true}, "two inner folders");
  expect_check(base, dir("missing"),
               {false, "The update folder is not CUSA07312 version 01.81 (it is ? ?).", true}, "missing update");
  expect_check(base, dir("old_update"),
               {false, "The update folder is not CUSA07312 version 01.81 (it is CUSA07312 01.50).", true}, "old update");
  expect_check(base, dir("foreign_update"),
               {false, "The update folder is not CUSA07312 version 01.81 (it is CUSA00001 01.81).", true},
               "update of another game");
  // Id and version already match here, so the message says the update is right and asks only for a
  // full extraction.
  expect_check(base, dir("no_eboot"),
               {false,
                "The update is the right one, but eboot.bin is missing in " + dir("no_eboot") +
                    ". Extract the whole update PKG again.",
                true},
               "update without eboot");
  // "1.81" and "01.81" are the same number but different texts, so this dump is still told to
  // update.
  make_dump(temp / "base_any", {.sfo = game_sfo("CUSA07312", "1.81")});
  expect_check(dir("base_any"), "", {false, "Version 1.81: update 01.81 is missing.", true}, "versions compare as text");
}

// The same 01.00 dump as in the English case; only the active language differs, so the message has
// to be looked up when check_game runs.
TEST_F(GameFolderTest, MessagesFollowTheLanguage) {
  LANG.set("es");
  make_dump(temp / "base", {.sfo = game_sfo("CUSA07312", "01.00")});
  EXPECT_EQ(check_game(dir("base"), "").message, "Versión 01.00: falta la actualización 01.81.");
}

// An inner folder counts only if it holds a dump: `other_folder` does not make `nested` ambiguous.
// With two dumps or a missing path the answer is the given folder, unchanged and without an error.
TEST(UpdateFolderRoot, TheFolderOrItsOnlyInnerDump) {
  TempDir temp;
  make_dump(temp / "direct", {.sfo = game_sfo()});
  make_dump(temp / "nested" / "inner", {.sfo = game_sfo()});
  std::filesystem::create_directories(temp / "nested" / "other_folder");
  make_dump(temp / "two" / "a", {.sfo = game_sfo()});
  make_dump(temp / "two" / "b", {.sfo = game_sfo()});
  EXPECT_EQ(update_folder_root(path_text(temp / "direct")), temp / "direct");
  EXPECT_EQ(update_folder_root(path_text(temp / "nested")), temp / "nested" / "inner");
  EXPECT_EQ(update_folder_root(path_text(temp / "two")), temp / "two");
  EXPECT_EQ(update_folder_root(path_text(temp / "missing")), temp / "missing");
}

TEST(CleanTitle, AsShownToThePlayer) {
  // Blanks are collapsed and trimmed, but tabs, line ends, no-break and zero-width spaces are
  // removed without leaving a gap. "Tarvos\tRift\n" therefore becomes one word, and its R, now
  // inside that word, turns lowercase: "Tarvosrift". If nothing is left, as with "™ ®", the
  // default title is used.
  const std::pair<std::string, std::string> cases[] = {
      {"TARVOS RIFT™", "Tarvos Rift"},
      {"Tarvos Rift®", "Tarvos Rift"},
      {"  tarvos   rift  ", "Tarvos Rift"},
      {"TARVOS RIFT III", "Tarvos Rift Iii"},
      {"", "Tarvos Rift"},
      {"™ ® \xef\xbf\xbd", "Tarvos Rift"},
      {"Tarvos\tRift\n", "Tarvosrift"},
      {"Tarvos\xc2\xa0Rift", "Tarvosrift"},
      {"Tarvos\xe2\x80\x8bRift", "Tarvosrift"},
      {"ÉLITE ÑANDÚ ÿ", "Élite Ñandú Ÿ"},
      {"ТАРВОС РИФТ", "Тарвос Рифт"},
      {"ΤΑΡΒΟΣ ΣΟΣ", "Ταρβος Σος"},
      {"タルボス リフト", "タルボス リフト"},
      {"rift's edge", "Rift's Edge"},
      {"bad\xff byte", "Bad Byte"},
  };
  // Case follows Unicode, not ASCII: a Greek sigma at the end of a word becomes ς, ÿ becomes Ÿ,
  // and scripts without case pass through. The letter after an apostrophe does not start a new
  // word.
  for (const auto& [title, expected] : cases) EXPECT_EQ(clean_title(title), expected) << title;
}

// The result joins both dumps without duplicates, in the order of the language table and not of
// the disk.
TEST(GameLanguages, FoldersOfTheDumpAndItsUpdateInTableOrder) {
  TempDir temp;
  // Upper and lower case do not matter, so ENGLISH is found as "english", while "klingon" is not
  // in the table and is ignored.
  make_dump(temp / "game", {.sfo = game_sfo(), .languages = {"French", "ENGLISH", "klingon"}});
  test::write_bytes(temp / "game" / "localcachepink" / "lumps" / "german", "a file, not a folder");
  make_dump(temp / "update" / "inner", {.sfo = game_sfo(), .languages = {"spanish", "english"}});
  auto names = [](const std::vector<GameLanguage>& languages) {
    std::vector<std::string_view> out;
    for (const auto& l : languages) out.push_back(l.folder);
    return out;
  };
  using V = std::vector<std::string_view>;
  EXPECT_EQ(names(game_languages(path_text(temp / "game"), "")), (V{"english", "french"}));
  // The update's languages lie one level deeper, in `inner`, so its root is resolved first.
  // English is in both dumps and is listed once.
  EXPECT_EQ(names(game_languages(path_text(temp / "game"), path_text(temp / "update"))),
            (V{"english", "french", "spanish"}));
  EXPECT_EQ(names(game_languages(path_text(temp / "missing"), "")), V{});
  EXPECT_EQ(names(game_languages("", "")), V{});
}

// A language is used only if the dump has it. The saved choice comes first, then the system's
// language, then English (1).
TEST(GameLanguageId, ChoiceThenSystemThenEnglish) {
  TempDir temp;
  make_dump(temp / "us", {.languages = {"french", "english"}});
  make_dump(temp / "fr_jp", {.languages = {"japanese", "french"}});
  make_dump(temp / "bare", {});
  struct Case {
    const char* dump;
    const char* choice;  // nullptr: no setting
    unsigned system;     // Windows language id, 0: none
    int expected;
  };
  // "german" on a French system gives 2: the dump has no German, so the system decides. "fr_jp"
  // with no system language has no English to fall back on and gives French, 2. "bare" has no
  // languages, so even the choice "french" ends at 1. Japanese is 0, so 0 is a real answer here
  // and not "none".
  const Case cases[] = {
      {"us", "auto", 0, 1},      {"us", "auto", 0x0C0A, 1},  // Spanish system, the dump has no Spanish
      {"us", "auto", 0x040C, 2},                             // French system
      {"us", "french", 0, 2},    {"us", "german", 0x040C, 2}, {"us", nullptr, 0, 1},
      {"fr_jp", "auto", 0, 2},   {"fr_jp", "auto", 0x0411, 0}, {"bare", "french", 0x040C, 1},
      {"missing", "auto", 0, 1},
  };
  for (const auto& c : cases) {
    // Fresh defaults on each round, so a key erased for one row is back for the next.
    Settings s = LAUNCHER_DEFAULTS();
    s["game_dir"] = path_text(temp / c.dump);
    // Settings without the key must behave like "auto", so it is erased for those rows instead of
    // being left at its default.
    if (c.choice) s["game_language"] = c.choice;
    else s.erase("game_language");
    EXPECT_EQ(game_language_id(s, c.system), c.expected) << c.dump << " " << (c.choice ? c.choice : "-") << " " << c.system;
  }
  Settings s = LAUNCHER_DEFAULTS();
  s["game_dir"] = path_text(temp / "us");
  EXPECT_EQ(game_language_id(s), 1) << "no system language off Windows";
}

}  // namespace
}  // namespace trvs
