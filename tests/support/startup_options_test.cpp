/*
 * Pins down how the graphics choices in a settings file become the options, patch names and
 * environment variables of a start. Raw settings are normalised to five keys with accepted values.
 * prepare() then picks between the wanted options and the last good ones, guided by a restart flag
 * in the settings file and an attempt mark in a JSON state file. Both files carry the decision
 * from one start to the next, so some tests call run() twice on the same folder. The later tests
 * turn options into patch names, cut those to what is offered and read the frame rate back from
 * them.
 */
#include "support/startup_options.hpp"


#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/system.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::graphics_options {
namespace {

using test::lines;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using Items = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// Copies the map in iteration order, so comparing the result checks the order of the keys as well
// as their values.
Items items(const IniMap& m) { return {m.begin(), m.end()}; }

// Builds the expected list in the fixed key order. The switches default to "1", so a test names
// only those it expects to be off.
Items options(std::string resolution, std::string fps, std::string deferred = "1", std::string stale = "1",
              std::string async = "1") {
  return {{"render_resolution", resolution},
          {"engine_fps", fps},
          {"deferred_readback", deferred},
          {"stale_readback", stale},
          {"async_shaders", async}};
}

// Goes through ordered_json because its objects keep insertion order and compare in that order. A
// state with the right values in another order would therefore not be equal.
nlohmann::ordered_json json_of(const Items& values) {
  auto object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : values) object[key] = value;
  return object;
}

// A value outside the accepted set falls back to its default instead of failing. Switches work the
// other way round: only the exact text "0" turns one off, so "no" and even an empty value give
// "1".
TEST(StartupOptions, NormalisesEveryKeyInDefaultsOrder) {
  struct Case {
    const char* name;
    IniMap given;
    Items expected;
  };
  const Case cases[] = {
      {"empty map gives the defaults", {}, options("native", "120")},
      {"valid values kept, order fixed, other keys dropped",
       {{"async_shaders", "0"}, {"fov", "90"}, {"engine_fps", "240"}, {"render_resolution", "480p"}},
       options("480p", "240", "1", "1", "0")},
      {"unknown rate", {{"engine_fps", "90"}}, options("native", "120")},
      {"rate is compared as text", {{"engine_fps", "060"}}, options("native", "120")},
      {"unknown resolution", {{"render_resolution", "1080p"}}, options("native", "120")},
      {"resolution is case sensitive", {{"render_resolution", "4k"}}, options("native", "120")},
      {"switch other than 0 is on", {{"async_shaders", "no"}, {"stale_readback", ""}, {"deferred_readback", "0"}},
       options("native", "120", "0", "1", "1")},
  };
  for (const auto& c : cases) EXPECT_EQ(items(startup_options(c.given)), c.expected) << c.name;
}

// Gives each test its own folder with paths for both files. Neither file exists until a test
// writes it or prepare() creates it. dir must stay declared before the two paths, because their
// initialisers use it.
class Prepare : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path settings = dir / "settings.ini";
  std::filesystem::path state = dir / "state.json";

  // Reads the two paths at the time of the call, so a test may point settings elsewhere first.
  // Each call stands for one start of the game.
  Prepared run() { return prepare(settings, state); }
  // Parsing throws on malformed JSON, so a damaged state file fails the test instead of comparing
  // as empty.
  nlohmann::ordered_json saved_state() { return nlohmann::ordered_json::parse(read_bytes(state)); }
};

// Asks for 4K at 240 with the restart still unconfirmed; the 1440p side of the change is in the
// state that each test writes. The note and the vsync line are not options and show whether a
// rewrite keeps foreign lines. The switches are left out, so they resolve to "1".
constexpr const char* UNCONFIRMED_1440_TO_4K =
    "# notes\n"
    "render_resolution=4K\n"
    "engine_fps=240\n"
    "vsync=0\n"
    "restart_unconfirmed=1\n";

// With the flag at 0 the current options count as good, even though the old state still has an
// attempt marked.
TEST_F(Prepare, ConfirmedStartRecordsTheOptionsAsLastGood) {
  write_bytes(settings, "render_resolution=1440p\nengine_fps=60\nasync_shaders=0\nrestart_unconfirmed=0\n");
  // Each member here differs from the expected result or is absent from it, so merging into the
  // old state instead of replacing it would show.
  write_bytes(state, R"({"last_good": {"render_resolution": "720p"}, "attempt": true, "other": 1})");
  auto result = run();
  EXPECT_EQ(items(result.options), options("1440p", "60", "1", "1", "0"));
  EXPECT_FALSE(result.reverted);
  // The whole state is replaced; the settings file is not touched.
  EXPECT_EQ(read_bytes(state), lines("{\n"
                                     "  \"last_good\": {\n"
                                     "    \"render_resolution\": \"1440p\",\n"
                                     "    \"engine_fps\": \"60\",\n"
                                     "    \"deferred_readback\": \"1\",\n"
                                     "    \"stale_readback\": \"1\",\n"
                                     "    \"async_shaders\": \"0\"\n"
                                     "  },\n"
                                     "  \"attempt\": false\n"
                                     "}"));
  EXPECT_EQ(read_bytes(settings), "render_resolution=1440p\nengine_fps=60\nasync_shaders=0\nrestart_unconfirmed=0\n");
}

// Falling back needs three things at once: the flag at 1, attempt exactly true and a last_good
// object that is not empty. The tests below remove these one at a time.
TEST_F(Prepare, UnconfirmedRestartAfterAFailedAttemptRestoresLastGood) {
  write_bytes(settings, UNCONFIRMED_1440_TO_4K);
  // The rate is a JSON number and two switches are missing. The restored options still hold the
  // text "60" and the default "1" for both switches.
  write_bytes(state, R"({"last_good": {"render_resolution": "1440p", "engine_fps": 60, "async_shaders": "0"},)"
                     R"( "attempt": true, "note": "caf\u00e9"})");
  auto result = run();
  EXPECT_TRUE(result.reverted);
  EXPECT_EQ(items(result.options), options("1440p", "60", "1", "1", "0"));
  // Every option goes back into the settings file, other lines stay, the restart is settled.
  EXPECT_EQ(read_bytes(settings), lines("# notes\n"
                                        "render_resolution=1440p\n"
                                        "engine_fps=60\n"
                                        "vsync=0\n"
                                        "restart_unconfirmed=0\n"
                                        "deferred_readback=1\n"
                                        "stale_readback=1\n"
                                        "async_shaders=0\n"));
  // last_good and other members are kept as they were; non-ASCII stays escaped.
  EXPECT_EQ(read_bytes(state), lines("{\n"
                                     "  \"last_good\": {\n"
                                     "    \"render_resolution\": \"1440p\",\n"
                                     "    \"engine_fps\": 60,\n"
                                     "    \"async_shaders\": \"0\"\n"
                                     "  },\n"
                                     "  \"attempt\": false,\n"
                                     "  \"note\": \"caf\\u00e9\"\n"
                                     "}"));
  // The next start finds the restart settled and records the restored options.
  auto next = run();
  EXPECT_FALSE(next.reverted);
  // With the flag now 0 this start takes the confirmed path and writes a fresh state. The note is
  // gone, the rate has become text and all five options are listed.
  EXPECT_EQ(saved_state(), (nlohmann::ordered_json{{"last_good", json_of(options("1440p", "60", "1", "1", "0"))}, {"attempt", false}}));
}

// The mark is written before the game has proved itself. If it never confirms, the next start
// finds both the flag and the mark and knows that the new options were already tried.
TEST_F(Prepare, FirstUnconfirmedStartMarksAnAttemptAndUsesTheNewOptions) {
  write_bytes(settings, UNCONFIRMED_1440_TO_4K);
  write_bytes(state, R"({"last_good": {"render_resolution": "1440p"}, "attempt": false})");
  auto result = run();
  EXPECT_FALSE(result.reverted);
  EXPECT_EQ(items(result.options), options("4K", "240"));
  // The flag has to stay at 1 here, or the second start would record the untested 4K options as
  // good.
  EXPECT_EQ(read_bytes(settings), UNCONFIRMED_1440_TO_4K);
  // last_good is carried over as it was, without filling in the missing keys.
  EXPECT_EQ(saved_state(), (nlohmann::ordered_json{{"last_good", {{"render_resolution", "1440p"}}}, {"attempt", true}}));
  // The game never confirmed: the second start falls back.
  auto second = run();
  EXPECT_TRUE(second.reverted);
  // last_good holds only a resolution, so the rate becomes the default 120 and not the 240 still
  // in the settings file.
  EXPECT_EQ(items(second.options), options("1440p", "120"));
  EXPECT_EQ(read_ini(settings).at("restart_unconfirmed"), "0");
}

// When one of the conditions for falling back is missing, the start goes on with the new options
// and marks an attempt, whatever the state file held.
TEST_F(Prepare, NothingToRestoreKeepsTheUnconfirmedOptions) {
  struct Case {
    const char* name;
    const char* state;  // nullptr: no state file
    const char* expected;
  };
  // Text that cannot be parsed to an object is dropped, leaving a state with only the mark. An
  // object that parses keeps its members, even an unusable last_good, and only attempt is set. In
  // the last case attempt is the number 1, which does not count as true.
  const Case cases[] = {
      {"no state file", nullptr, "{\n  \"attempt\": true\n}"},
      {"invalid JSON", "{\"attempt\": tru", "{\n  \"attempt\": true\n}"},
      {"JSON that is not an object", "[1, 2]", "{\n  \"attempt\": true\n}"},
      {"not UTF-8", "{\"last_good\": {\"render_resolution\": \"\xff\"}, \"attempt\": true}", "{\n  \"attempt\": true\n}"},
      {"empty last_good", "{\"last_good\": {}, \"attempt\": true}", "{\n  \"last_good\": {},\n  \"attempt\": true\n}"},
      {"last_good not an object", "{\"last_good\": \"1440p\", \"attempt\": true}",
       "{\n  \"last_good\": \"1440p\",\n  \"attempt\": true\n}"},
      {"attempt not exactly true", "{\"last_good\": {\"engine_fps\": \"60\"}, \"attempt\": 1}",
       "{\n  \"last_good\": {\n    \"engine_fps\": \"60\"\n  },\n  \"attempt\": true\n}"},
  };
  for (const auto& c : cases) {
    // Both files are set up again in each round, because the previous call has already written to
    // the state file.
    write_bytes(settings, UNCONFIRMED_1440_TO_4K);
    if (c.state) {
      write_bytes(state, c.state);
    } else {
      // Removing a file that is not there returns false without throwing, which is what happens in
      // the first case.
      std::filesystem::remove(state);
    }
    auto result = run();
    EXPECT_FALSE(result.reverted) << c.name;
    EXPECT_EQ(items(result.options), options("4K", "240")) << c.name;
    EXPECT_EQ(read_bytes(state), lines(c.expected)) << c.name;
    EXPECT_EQ(read_bytes(settings), UNCONFIRMED_1440_TO_4K) << c.name;
  }
}

// The flag is compared as a whole text: "11" begins with a 1 but is still treated as confirmed.
TEST_F(Prepare, OnlyExactlyOneMeansUnconfirmed) {
  for (const char* flag : {"0", "", "yes", "11"}) {
    write_bytes(settings, std::string("engine_fps=60\nrestart_unconfirmed=") + flag + "\n");
    // This state is ready for a fallback, so the flag alone decides. Taking it as unconfirmed
    // would bring back 240 and set reverted.
    write_bytes(state, R"({"last_good": {"engine_fps": "240"}, "attempt": true})");
    auto result = run();
    EXPECT_FALSE(result.reverted) << flag;
    // The 240 of the old last_good is replaced by the 60 just read, with the other options at
    // their defaults.
    EXPECT_EQ(saved_state(), (nlohmann::ordered_json{{"last_good", json_of(options("native", "60"))}, {"attempt", false}}))
        << flag;
  }
}

// No settings file means no flag, so the defaults are taken as confirmed and recorded as last
// good.
TEST_F(Prepare, MissingSettingsFileGivesTheDefaultsAndIsNotCreated) {
  auto result = run();
  EXPECT_EQ(items(result.options), options("native", "120"));
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_EQ(saved_state(), (nlohmann::ordered_json{{"last_good", json_of(options("native", "120"))}, {"attempt", false}}));
}

TEST_F(Prepare, StateThatCannotBeWrittenIsAnIoError) {
  write_bytes(settings, "engine_fps=60\n");
  // The parent folder does not exist and prepare() is expected not to create it. This fails for
  // any user, so no permission check is needed here.
  EXPECT_THROW(prepare(settings, dir / "missing" / "state.json"), IoError);
}

// Fixes the order of a fallback: the settings file must be written before the attempt mark is
// cleared. In the other order a failed settings write would leave the flag at 1 with no mark, and
// the next start would try the failing 4K options again.
TEST_F(Prepare, SettingsThatCannotBeWrittenIsAnIoErrorAndTheAttemptStaysMarked) {
  if (test::permissions_ignored()) GTEST_SKIP() << "root writes into read-only folders";
  const auto locked = dir / "locked";
  std::filesystem::create_directories(locked);
  // Only the settings file moves to the subfolder. The state file stays in the main folder, so the
  // error can come from the settings write alone.
  settings = locked / "settings.ini";
  write_bytes(settings, UNCONFIRMED_1440_TO_4K);
  const std::string before = R"({"last_good": {"engine_fps": "60"}, "attempt": true})";
  write_bytes(state, before);
  {
    // The inner scope destroys this object right after the call, before the state is read and
    // before the temporary folder is cleaned up.
    test::WriteBlock block(settings);
    EXPECT_THROW(run(), IoError);
  }
  // Nothing was reported as done: the next start tries the fallback again.
  EXPECT_EQ(read_bytes(state), before);
}

// Keys stay in insertion order, "z" before "a", and no line end follows the last brace. A
// character above U+FFFF is written as a surrogate pair: U+1F3AE less 0x10000 is 0xF3AE, whose
// upper and lower ten bits give d83c and dfae.
TEST(StateText, EscapesNonAsciiAndEndsAtTheBrace) {
  nlohmann::ordered_json state = {{"z", "\xc3\xa9\xf0\x9f\x8e\xae"}, {"a", nlohmann::ordered_json::object()},
                                  {"list", {1, 2}}};
  EXPECT_EQ(state_text(state), lines("{\n  \"z\": \"\\u00e9\\ud83c\\udfae\",\n  \"a\": {},\n  \"list\": [\n    1,\n"
                                     "    2\n  ]\n}"));
}

// Names that begin like a resolution or frame rate patch are dropped first, then the ones for the
// options are added at the end. Native resolution and 60 FPS add no patch of their own. The
// texture fix belongs to native resolution: it goes to the front if available, and each copy is
// removed for the other resolutions tested.
TEST(PatchNames, CarriesTheResolutionAndRateOfTheOptions) {
  const Names texture_and_720 = {"Bug Fix - Texture Corruption Fix", "Resolution Patch - 720p"};
  struct Case {
    const char* name;
    Names given;
    IniMap options;
    bool texture_fix;
    Names expected;
  };
  const Case cases[] = {
      {"1440p at 60", texture_and_720, {{"render_resolution", "1440p"}, {"engine_fps", "60"}}, true,
       {"Resolution Patch - 1440p"}},
      {"native at 120", texture_and_720, {{"render_resolution", "native"}, {"engine_fps", "120"}}, true,
       {"Bug Fix - Texture Corruption Fix", "Frame Rate Patch - 120 FPS"}},
      {"texture fix put first, other names kept in order",
       {"Mod A", "Frame Rate Patch - 240 FPS", "Resolution Patches extra", "Mod B"},
       {{"engine_fps", "60"}}, true, {"Bug Fix - Texture Corruption Fix", "Mod A", "Mod B"}},
      {"texture fix not available", {"Mod A"}, {{"engine_fps", "240"}}, false, {"Mod A", "Frame Rate Patch - 240 FPS"}},
      {"texture fix kept where it is when unavailable too", {"Mod A", "Bug Fix - Texture Corruption Fix"},
       {{"engine_fps", "60"}}, false, {"Mod A", "Bug Fix - Texture Corruption Fix"}},
      {"every texture fix removed for another resolution",
       {"Bug Fix - Texture Corruption Fix", "Mod A", "Bug Fix - Texture Corruption Fix"},
       {{"render_resolution", "4K"}, {"engine_fps", "240"}}, true,
       {"Mod A", "Resolution Patch - 4K", "Frame Rate Patch - 240 FPS"}},
      {"options are normalised first", {}, {{"render_resolution", "8K"}, {"engine_fps", "90"}}, false,
       {"Frame Rate Patch - 120 FPS"}},
  };
  for (const auto& c : cases) {
    const Names copy = c.given;
    EXPECT_EQ(patch_names(c.given, c.options, c.texture_fix), c.expected) << c.name;
    EXPECT_EQ(c.given, copy) << c.name;
  }
}

// A missing frame rate patch is replaced by the highest offered rate below the wanted one: 240
// against 60 and 120 gives 120, while 30 finds nothing lower. Other missing names are just
// skipped.
TEST(RestrictToAvailable, KeepsOfferedNamesAndFallsBackToTheNearestLowerRate) {
  struct Case {
    const char* name;
    Names names;
    Names available;
    Names expected;
    Names report;
  };
  const Names fps_60_120 = {"Mod A", "Frame Rate Patch - 60 FPS", "Frame Rate Patch - 120 FPS"};
  // The replacement goes after the kept names, but its report line directly follows the skip line
  // of the patch it replaces, so the two orders differ. An offered name without a readable number,
  // such as "many FPS", is no candidate.
  const Case cases[] = {
      {"240 against 60 and 120", {"Frame Rate Patch - 240 FPS"}, fps_60_120, {"Frame Rate Patch - 120 FPS"},
       {"Patches: Frame Rate Patch - 240 FPS is not available for this game build: skipped",
        "Patches: using Frame Rate Patch - 120 FPS instead"}},
      {"no frame rate patches offered", {"Frame Rate Patch - 240 FPS"}, {"Mod A"}, {},
       {"Patches: Frame Rate Patch - 240 FPS is not available for this game build: skipped"}},
      {"only higher rates offered", {"Frame Rate Patch - 30 FPS"}, fps_60_120, {},
       {"Patches: Frame Rate Patch - 30 FPS is not available for this game build: skipped"}},
      {"replacement after every kept name",
       {"Frame Rate Patch - 240 FPS", "Mod A", "Resolution Patch - 4K", "Mod B"}, fps_60_120,
       {"Mod A", "Frame Rate Patch - 120 FPS"},
       {"Patches: Frame Rate Patch - 240 FPS is not available for this game build: skipped",
        "Patches: using Frame Rate Patch - 120 FPS instead",
        "Patches: Resolution Patch - 4K is not available for this game build: skipped",
        "Patches: Mod B is not available for this game build: skipped"}},
      {"rate read from the first word after the first dash", {"Frame Rate Patch - 200 FPS (fast)"},
       {"Frame Rate Patch - 60 FPS", "Frame Rate Patch - 144 FPS - beta", "Frame Rate Patch - many FPS"},
       {"Frame Rate Patch - 144 FPS"},
       {"Patches: Frame Rate Patch - 200 FPS (fast) is not available for this game build: skipped",
        "Patches: using Frame Rate Patch - 144 FPS instead"}},
      {"unreadable wanted rate is only skipped", {"Frame Rate Patch - fast"}, fps_60_120, {},
       {"Patches: Frame Rate Patch - fast is not available for this game build: skipped"}},
      {"everything offered", {"Mod A", "Frame Rate Patch - 60 FPS"}, fps_60_120,
       {"Mod A", "Frame Rate Patch - 60 FPS"}, {}},
  };
  for (const auto& c : cases) {
    Names report;
    // The callback receives lines without a line end; the default output tested below adds one to
    // each.
    EXPECT_EQ(restrict_to_available(c.names, c.available, [&](const std::string& line) { report.push_back(line); }),
              c.expected)
        << c.name;
    EXPECT_EQ(report, c.report) << c.name;
  }
}

TEST(RestrictToAvailable, PrintsOnStandardOutputByDefault) {
  ::testing::internal::CaptureStdout();
  auto kept = restrict_to_available({"Frame Rate Patch - 240 FPS"}, {"Frame Rate Patch - 60 FPS"});
  // Fetching the text also ends the capture, so this has to come before further checks, whose
  // failure messages would otherwise be swallowed.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Patches: Frame Rate Patch - 240 FPS is not available for this game build: skipped\n"
            "Patches: using Frame Rate Patch - 60 FPS instead\n");
  EXPECT_EQ(kept, Names{"Frame Rate Patch - 60 FPS"});
}

// The 60 is used only when no name holds a readable rate; a lone 30 stays 30. The long rates do
// not fit in 64 bits, and comparing them as text would put 99999999999999999999 above
// 100000000000000000000. Signs, leading zeros and single underscores are read: +000120 is 120 and
// 1_000 is 1000, so 1000 wins.
TEST(AppliedEngineFps, HighestFrameRatePatchOr60) {
  // Rates are integers of any size, compared as numbers.
  const std::pair<Names, std::string> cases[] = {
      {{}, "60"},
      {{"Mod A", "Resolution Patch - 4K"}, "60"},
      {{"Frame Rate Patch - 120 FPS"}, "120"},
      {{"Frame Rate Patch - 240 FPS", "Frame Rate Patch - 120 FPS"}, "240"},
      {{"Frame Rate Patch - 30 FPS"}, "30"},
      {{"Frame Rate Patch - fast", "Frame Rate Patch - 120 FPS"}, "120"},
      {{"Frame Rate Patch - 100000000000000000000 FPS", "Frame Rate Patch - 240 FPS"}, "100000000000000000000"},
      {{"Frame Rate Patch - 99999999999999999999 FPS", "Frame Rate Patch - 100000000000000000000 FPS"},
       "100000000000000000000"},
      {{"Frame Rate Patch - -100000000000000000000 FPS", "Frame Rate Patch - -99999999999999999999 FPS"},
       "-99999999999999999999"},
      {{"Frame Rate Patch - +000120 FPS", "Frame Rate Patch - 1_000 FPS", "Frame Rate Patch - 2__0 FPS"}, "1000"},
      {{"Frame Rate Patch - -0 FPS"}, "0"},
  };
  for (const auto& [names, rate] : cases)
    EXPECT_EQ(applied_engine_fps(names).text(), rate) << ::testing::PrintToString(names);
}

// Raw options follow the same rules as normalised ones: "off" still means on and a missing switch
// gives "1". The resolution produces no variable.
TEST(Environment, SwitchesOfTheOptions) {
  EXPECT_EQ(items(environment({{"deferred_readback", "0"}, {"async_shaders", "off"}, {"render_resolution", "4K"}})),
            (Items{{"VESK_DEFERRED_READBACK", "0"}, {"VESK_STALE_READBACK", "1"}, {"VESK_ASYNC_SHADERS", "1"}}));
  EXPECT_EQ(items(environment(startup_options({{"stale_readback", "0"}, {"async_shaders", "0"}}))),
            (Items{{"VESK_DEFERRED_READBACK", "1"}, {"VESK_STALE_READBACK", "0"}, {"VESK_ASYNC_SHADERS", "0"}}));
}

}  // namespace
}  // namespace trvs::graphics_options
