// The classic window's small rules: the folder a chosen game folder stands for, the entry a
// combo box shows, the first tab and the download's percentage.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classic/rules.hpp"
#include "core/game_folder.hpp"
#include "update/self_update.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs::classic {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_bytes;

// Each case builds its own temporary folder, so files of one cannot decide the next. The rule
// under test: the folder itself if it holds eboot.bin, else the first sub-folder in name order
// that has a fitting name and the file, else the folder unchanged.
TEST(GameFolderIn, TakesTheFolderOrItsFirstTitleIdSubFolderWithEboot) {
  struct Case {
    const char* name;
    std::vector<std::string> eboots;  // relative paths of eboot.bin files
    std::string expected;             // relative to the chosen folder; "" for the folder itself
  };
  const Case cases[] = {
      {"eboot in the folder wins over sub-folders", {"eboot.bin", "CUSA07312/eboot.bin"}, ""},
      {"the tested release one level down", {"CUSA07312/eboot.bin"}, "CUSA07312"},
      {"sorted order: Europe before the tested release", {"CUSA07312/eboot.bin", "CUSA07156/eboot.bin"}, "CUSA07156"},
      {"LATAM alone", {"CUSA07313/eboot.bin"}, "CUSA07313"},
      {"a sub-folder of another name does not count", {"BREW00001/eboot.bin"}, ""},
      {"a title-id folder without eboot does not count", {"CUSA07156/param.sfo", "CUSA07289/eboot.bin"}, "CUSA07289"},
      {"nothing anywhere keeps the folder", {}, ""},
  };
  for (const Case& c : cases) {
    TempDir chosen;
    // The content is a single letter, so only the presence and the path of a file can decide.
    for (const auto& file : c.eboots) write_bytes(chosen / file, "x");
    // Joining an empty name would add a trailing separator, and such a path does not compare equal
    // to the plain folder.
    const fs::path expected = c.expected.empty() ? chosen.path() : chosen / c.expected;
    EXPECT_EQ(game_folder_in(chosen.path()), expected) << c.name;
  }
}

TEST(ChoiceEntry, ShowsTheCurrentValueOrFallsBackToTheFirstEntry) {
  const std::vector<std::string> values = {"720p", "native", "4K"};
  EXPECT_EQ(choice_entry(values, "native").index, 1u);
  EXPECT_TRUE(choice_entry(values, "native").found);
  EXPECT_EQ(choice_entry(values, "4K").index, 2u);
  // Not among the values (also a near miss in letter case): the first entry, marked not found so
  // the caller writes nothing.
  for (const char* missing : {"1080p", "4k", ""}) {
    // Index 0 is also what a match on "720p" gives, so the caller has to look at `found` to tell a
    // fallback from a real choice.
    EXPECT_EQ(choice_entry(values, missing).index, 0u) << missing;
    EXPECT_FALSE(choice_entry(values, missing).found) << missing;
  }
  // An empty list has no entry for an index to name, so only `found` is checked.
  EXPECT_FALSE(choice_entry({}, "x").found);
}

TEST(FirstTab, TheNamedTabOrTheGameTab) {
  EXPECT_EQ(first_tab(std::nullopt), "game");
  for (const char* tab : {"game", "graphics", "controls", "cheats", "online", "advanced"}) EXPECT_EQ(first_tab(tab), tab);
  // Names match exactly: a capital letter or a trailing space is enough to fall back to the game
  // tab.
  for (const char* unknown : {"", "Graphics", "home", "online "}) EXPECT_EQ(first_tab(std::string(unknown)), "game") << unknown;
}

TEST(UpperText, CapitalsForTheCatalogueLettersWhateverTheLocale) {
  // The row with ÷ and ÿ guards the edges of the accented range: taking 0x20 off every character
  // there would turn ÷ into × and ÿ into ß.
  const std::pair<const char*, const char*> cases[] = {
      {"Gráficos", "GRÁFICOS"},
      {"Configuración avanzada", "CONFIGURACIÓN AVANZADA"},
      {"pingüino, niño, garçon", "PINGÜINO, NIÑO, GARÇON"},
      {"Field of view (FOV)", "FIELD OF VIEW (FOV)"},
      {"÷ ÿ ✓ 100%", "÷ ÿ ✓ 100%"},
      {"", ""},
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(upper_text(text), upper) << text;
}

TEST(DownloadPercent, TruncatesAndIsZeroWithoutATotal) {
  EXPECT_EQ(update::download_percent(0, 0), 0u);
  EXPECT_EQ(update::download_percent(12345, 0), 0u) << "a release without a known size shows 0 % until the end";
  EXPECT_EQ(update::download_percent(0, 1000), 0u);
  // 99.9 is cut to 99, so 100 appears only when every byte has arrived.
  EXPECT_EQ(update::download_percent(999, 1000), 99u);
  EXPECT_EQ(update::download_percent(1000, 1000), 100u);
  EXPECT_EQ(update::download_percent(1, 3), 33u);
  // Large archives do not overflow.
  const std::uint64_t big = 8ull << 40;
  // `big` is 2^43 bytes. Half of it times 100 is about 4.4e14, which needs more than 32 bits but
  // fits in 64.
  EXPECT_EQ(update::download_percent(big / 2, big), 50u);
}

TEST(ComparedVersion, TheTestersVersionWhenSetAndNotEmpty) {
  {
    // The variable is set only for this block, so it cannot reach the cases below.
    test::ScopedEnv env({{"TRVS_UPDATE_AS_VERSION", std::optional<std::string>("0.0.1")}});
    EXPECT_EQ(update::compared_version(), "0.0.1");
  }
  // An empty value counts as unset: both give the program's own version, and the literal below has
  // to change along with it.
  for (auto value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    test::ScopedEnv env({{std::string("TRVS_UPDATE_AS_VERSION"), value}});
    EXPECT_EQ(update::compared_version(), "0.8.1");
  }
}

}  // namespace
}  // namespace trvs::classic
