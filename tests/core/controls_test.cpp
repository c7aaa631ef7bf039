/*
 * Checks the tables of buttons, pad buttons and key names, and the functions that work on the
 * player's bindings. A binding is read from key_map or pad_map in the settings, with the defaults
 * of BUTTONS filling the gaps. sdl_key_name turns a keysym into the name stored there, assign_key
 * stores it and hands the old key to whoever held the new one, and map_spec reduces a map to the
 * text for the runtime. The assignment tests read their outcome back through current_key and
 * map_spec.
 */
#include "core/controls.hpp"

#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trvs {
namespace {

using ::testing::ElementsAreArray;

// Settings keeps entries in the order they were added, as the dump() comparisons below show, so
// the order written in these JSON texts matters.
Settings json(std::string_view text) { return Settings::parse(text); }

// --- Tables -------------------------------------------------------------------------------

TEST(ControlsTables, ExactRows) {
  EXPECT_EQ(BUTTONS.size(), 25u);
  EXPECT_EQ(PAD_BUTTONS.size(), 20u);
  EXPECT_EQ(TK_TO_SDL.size(), 60u);

  // Puts a whole table row into one comparison. An empty third or fourth cell means that the
  // button starts without a key or without a pad button: l2 has no pad button, swipe_right has
  // neither.
  auto row = [](const Button& b) {
    return std::vector<std::string_view>{b.name, b.label, b.key, b.pad};
  };
  using Row = std::vector<std::string_view>;
  EXPECT_EQ(row(BUTTONS[0]), (Row{"cross", "\u2715", "Space", "south"}));
  EXPECT_EQ(row(BUTTONS[1]), (Row{"circle", "\u25CB", "C", "east"}));
  EXPECT_EQ(row(BUTTONS[2]), (Row{"square", "\u25A1", "R", "west"}));
  EXPECT_EQ(row(BUTTONS[3]), (Row{"triangle", "\u25B3", "Q", "north"}));
  EXPECT_EQ(row(BUTTONS[6]), (Row{"l2", "L2", "Mouse Right", ""}));
  EXPECT_EQ(row(BUTTONS[8]), (Row{"l3", "L3", "Left Shift", "leftstick"}));
  EXPECT_EQ(row(BUTTONS[11]), (Row{"touchpad_left", "Touch \u2190", "Tab", ""}));
  EXPECT_EQ(row(BUTTONS[12]), (Row{"touchpad_right", "Touch \u2192", "Backspace", "back"}));
  EXPECT_EQ(row(BUTTONS[13]), (Row{"up", "\u2191", "Up", "dpup"}));
  EXPECT_EQ(row(BUTTONS[18]), (Row{"move_back", "Move \u2193", "S", ""}));
  EXPECT_EQ(row(BUTTONS[24]), (Row{"swipe_right", "Swipe \u2192", "", ""}));

  std::vector<std::string_view> names;
  for (const auto& b : BUTTONS) names.push_back(b.name);
  EXPECT_THAT(names, ElementsAreArray<std::string_view>(
                         {"cross", "circle", "square", "triangle", "l1", "r1", "l2", "r2", "l3",
                          "r3", "options", "touchpad_left", "touchpad_right", "up", "down", "left",
                          "right", "move_forward", "move_back", "move_left", "move_right",
                          "swipe_up", "swipe_down", "swipe_left", "swipe_right"}));

  EXPECT_EQ(PAD_BUTTONS[0].value, "");
  EXPECT_EQ(PAD_BUTTONS[0].label, "\u2014");
  EXPECT_EQ(PAD_BUTTONS[1].label, "A / \u2715");
  EXPECT_EQ(PAD_BUTTONS[4].label, "Y / \u25B3");
  EXPECT_EQ(PAD_BUTTONS[14].value, "dpright");
  EXPECT_EQ(PAD_BUTTONS[14].label, "D-pad \u2192");
  EXPECT_EQ(PAD_BUTTONS[19].value, "left_paddle2");
  EXPECT_EQ(PAD_BUTTONS[19].label, "Paddle L2");

  EXPECT_THAT(RESERVED_KEYS, ElementsAreArray<std::string_view>(
                                 {"F9", "F11", "F12", "Delete", "Escape", "Insert"}));
  EXPECT_THAT(TK_MOUSE, ElementsAreArray<std::string_view>(
                            {"Mouse Left", "Mouse Middle", "Mouse Right", "Mouse 4", "Mouse 5"}));
}

// Every default is a name of the vocabulary and no button starts on a reserved key; names
// and keysyms are unique.
TEST(ControlsTables, DefaultsAreInTheVocabulary) {
  std::set<std::string> keys(TK_MOUSE.begin(), TK_MOUSE.end());
  for (const auto& [tk, sdl] : TK_TO_SDL) keys.emplace(sdl);
  for (char c = 'A'; c <= 'Z'; ++c) keys.emplace(1, c);
  for (char c = '0'; c <= '9'; ++c) keys.emplace(1, c);
  std::set<std::string_view> pads;
  for (const auto& p : PAD_BUTTONS) pads.insert(p.value);
  EXPECT_EQ(pads.size(), PAD_BUTTONS.size());

  std::set<std::string_view> names, used_keys;
  for (const auto& b : BUTTONS) {
    SCOPED_TRACE(std::string(b.name));
    EXPECT_TRUE(names.insert(b.name).second);
    EXPECT_TRUE(pads.count(b.pad));
    // The address is compared, so find_button must point into BUTTONS itself, and b has to be a
    // reference for this to hold.
    EXPECT_EQ(find_button(b.name), &b);
    // Buttons without a default key leave here: a second one would look like a duplicate of the
    // empty name.
    if (b.key.empty()) continue;
    EXPECT_TRUE(keys.count(std::string(b.key)));
    EXPECT_FALSE(is_reserved_key(b.key));
    EXPECT_TRUE(used_keys.insert(b.key).second) << "two buttons start on " << b.key;
  }
  std::set<std::string_view> keysyms;
  for (const auto& [tk, sdl] : TK_TO_SDL) EXPECT_TRUE(keysyms.insert(tk).second) << tk;
  EXPECT_EQ(find_button("jump"), nullptr);
  EXPECT_EQ(find_button("Cross"), nullptr);
  EXPECT_EQ(find_button(""), nullptr);
}

// --- Key names ----------------------------------------------------------------------------

TEST(SdlKeyName, Keysyms) {
  // Escape and Insert get a name although they are reserved; refusing them is left to assign_key.
  // A single letter comes out in upper case, so F is the letter key, while F0, F01 and F13 give
  // nothing. Named keysyms are matched exactly: space is known, SPACE is not.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"a", "A"},           {"z", "Z"},          {"Q", "Q"},
      {"0", "0"},           {"7", "7"},          {"F1", "F1"},
      {"F10", "F10"},       {"F12", "F12"},      {"space", "Space"},
      {"Shift_R", "Right Shift"}, {"BackSpace", "Backspace"}, {"Caps_Lock", "CapsLock"},
      {"Prior", "PageUp"},  {"Next", "PageDown"}, {"grave", "`"},
      {"backslash", "\\"},  {"comma", ","},      {"equal", "="},
      {"apostrophe", "'"},  {"KP_Enter", "Keypad Enter"}, {"KP_Divide", "Keypad /"},
      {"KP_Decimal", "Keypad ."}, {"Escape", "Escape"}, {"Insert", "Insert"},
      // Outside the vocabulary.
      {"Print", std::nullopt},  {"F13", std::nullopt},  {"F0", std::nullopt},
      {"F01", std::nullopt},    {"F", "F"},    {"f1", std::nullopt},
      {"F1 ", std::nullopt},    {"ntilde", std::nullopt}, {"Super_L", std::nullopt},
      {"", std::nullopt},  {"!", std::nullopt},
      {"\xc3\xb1", std::nullopt}, {"SPACE", std::nullopt},
  };
  for (const auto& [keysym, expected] : cases)
    EXPECT_EQ(sdl_key_name(keysym), expected) << '"' << keysym << '"';
}

// The place in the array is the digit: KP_Insert is 0, KP_Begin is 5, KP_Prior is 9. Both forms
// must give one name, or a key bound with Num Lock on would be a different key with it off.
TEST(SdlKeyName, KeypadWithAndWithoutNumLockGiveTheSameName) {
  const std::array<std::string_view, 10> without = {"KP_Insert", "KP_End",   "KP_Down", "KP_Next",
                                                    "KP_Left",   "KP_Begin", "KP_Right", "KP_Home",
                                                    "KP_Up",     "KP_Prior"};
  for (int d = 0; d <= 9; ++d) {
    const std::string name = "Keypad " + std::to_string(d);
    EXPECT_EQ(sdl_key_name("KP_" + std::to_string(d)), name);
    EXPECT_EQ(sdl_key_name(without[d]), name) << without[d];
  }
  EXPECT_EQ(sdl_key_name("KP_Decimal"), "Keypad .");
  EXPECT_EQ(sdl_key_name("KP_Delete"), "Keypad .");
}

// --- Current keys -------------------------------------------------------------------------

TEST(CurrentKey, EntryElseDefault) {
  // An empty text is a choice of its own and leaves the button unbound, so l2 reads as "" and not
  // as its default Mouse Right. A number or null counts as no entry and gives the default. An
  // unknown name returns what is stored for it, J for jump, and "" when nothing is.
  Settings s = json(R"({"key_map": {"cross": "E", "circle": 5, "jump": "J", "l2": ""},
                        "pad_map": {"cross": "", "swipe_up": "south", "circle": null}})");
  EXPECT_EQ(current_key(s, "cross"), "E");
  EXPECT_EQ(current_key(s, "circle"), "C");
  EXPECT_EQ(current_key(s, "l2"), "");
  EXPECT_EQ(current_key(s, "square"), "R");
  EXPECT_EQ(current_key(s, "swipe_up"), "");
  EXPECT_EQ(current_key(s, "jump"), "J");
  EXPECT_EQ(current_key(s, "kick"), "");
  EXPECT_EQ(current_pad(s, "cross"), "");
  EXPECT_EQ(current_pad(s, "swipe_up"), "south");
  EXPECT_EQ(current_pad(s, "circle"), "east");
  EXPECT_EQ(current_pad(s, "l2"), "");

  for (const char* odd : {R"({})", R"({"key_map": ["E"], "pad_map": "south"})", R"([1])", "null"}) {
    Settings o = json(odd);
    EXPECT_EQ(current_key(o, "cross"), "Space") << odd;
    EXPECT_EQ(current_pad(o, "cross"), "south") << odd;
  }
}

// --- Assigning keys -----------------------------------------------------------------------

struct AssignCase {
  // Also becomes the name of the generated test, so it has to be unique and may hold only letters,
  // digits and underscores.
  const char* what;
  const char* key_map;  // JSON
  std::string_view button;
  std::string key;
  // The assigned button comes first, even if its key stays the same, then the buttons that gave up
  // the key.
  std::vector<std::string> changed;
  std::map<std::string, std::string> after;  // current keys that differ from before
};

void PrintTo(const AssignCase& c, std::ostream* os) {
  *os << c.what << ": " << c.button << " <- \"" << c.key << "\" over " << c.key_map;
}

class AssignKey : public ::testing::TestWithParam<AssignCase> {};

// Notes the current key of each button before the call and compares all of them after it: a button
// listed in after must have the key given there, the others their earlier one. language, pad_map
// and the entries of unknown buttons show that nothing else is touched.
TEST_P(AssignKey, SwapsAndStores) {
  const AssignCase& c = GetParam();
  Settings s = json(R"({"language": "es", "key_map": )" + std::string(c.key_map) +
                    R"(, "pad_map": {"cross": "north"}})");
  std::map<std::string, std::string> before;
  for (const auto& b : BUTTONS) before[std::string(b.name)] = current_key(s, b.name);
  const Settings untouched_entries = s["key_map"];

  KeyAssignment r = assign_key(s, c.button, c.key);

  EXPECT_TRUE(r.stored);
  EXPECT_EQ(r.changed, c.changed);
  for (const auto& b : BUTTONS) {
    const std::string name(b.name);
    auto it = c.after.find(name);
    EXPECT_EQ(current_key(s, b.name), it != c.after.end() ? it->second : before[name]) << name;
  }
  EXPECT_EQ(s["key_map"][std::string(c.button)], c.key);
  // If key_map was no object, there are no entries to keep; the assignment puts an object in its
  // place.
  if (untouched_entries.is_object())
    for (auto it = untouched_entries.begin(); it != untouched_entries.end(); ++it)
      if (!find_button(it.key())) {
        EXPECT_EQ(s["key_map"][it.key()], *it) << "unknown entry kept";
      }
  EXPECT_EQ(s["language"], "es");
  EXPECT_EQ(s["pad_map"], json(R"({"cross": "north"})"));
}

// The button takes the new key and each other holder gets the button's old one. With no entries,
// cross (Space) taking C leaves circle, whose default is C, with Space; if circle and square both
// hold E, both end up on Space. What counts is the current key: a circle stored as E no longer
// holds C, so nothing is swapped. Assigning the key a button already has moves nobody, even if
// another shares it. An unbound button passes its empty key on, so swipe_up loses W to
// move_forward and gets "".
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignKey,
    ::testing::Values(
        AssignCase{"take_another_default", "{}", "cross", "C", {"cross", "circle"},
                   {{"cross", "C"}, {"circle", "Space"}}},
        AssignCase{"free_key", "{}", "cross", "E", {"cross"}, {{"cross", "E"}}},
        AssignCase{"own_key", "{}", "cross", "Space", {"cross"}, {}},
        AssignCase{"own_key_shared_by_another", R"({"circle": "Space"})", "cross", "Space",
                   {"cross"}, {}},
        AssignCase{"mouse_default", "{}", "cross", "Mouse Left", {"cross", "r2"},
                   {{"cross", "Mouse Left"}, {"r2", "Space"}}},
        AssignCase{"wheel", "{}", "l1", "Wheel Up", {"l1"}, {{"l1", "Wheel Up"}}},
        AssignCase{"punctuation", "{}", "l1", "=", {"l1"}, {{"l1", "="}}},
        AssignCase{"button_without_default_gives_away_nothing", "{}", "swipe_up", "W",
                   {"swipe_up", "move_forward"}, {{"swipe_up", "W"}, {"move_forward", ""}}},
        AssignCase{"stored_entry_is_current", R"({"cross": "E"})", "circle", "E",
                   {"circle", "cross"}, {{"circle", "E"}, {"cross", "C"}}},
        AssignCase{"stored_entry_frees_its_default", R"({"circle": "E"})", "cross", "C",
                   {"cross"}, {{"cross", "C"}}},
        AssignCase{"every_holder_takes_the_old_key", R"({"circle": "E", "square": "E"})",
                   "cross", "E", {"cross", "circle", "square"},
                   {{"cross", "E"}, {"circle", "Space"}, {"square", "Space"}}},
        AssignCase{"non_text_entry_counts_as_default", R"({"circle": 5, "square": null})",
                   "cross", "C", {"cross", "circle"}, {{"cross", "C"}, {"circle", "Space"}}},
        AssignCase{"unknown_entries_are_not_buttons", R"({"jump": "C", "zz": 1})", "cross", "C",
                   {"cross", "circle"}, {{"cross", "C"}, {"circle", "Space"}}},
        AssignCase{"unbound_button_takes_a_key_back", R"({"swipe_up": "W", "move_forward": ""})",
                   "move_forward", "W", {"move_forward", "swipe_up"},
                   {{"move_forward", "W"}, {"swipe_up", ""}}},
        AssignCase{"key_map_not_a_map", R"(["C"])", "cross", "C", {"cross", "circle"},
                   {{"cross", "C"}, {"circle", "Space"}}}),
    [](const auto& info) { return std::string(info.param.what); });

// Assigning the default still writes an entry, but map_spec leaves it out because it equals the
// default.
TEST(AssignKeyEntries, OwnKeyAddsOnlyAnEntryEqualToTheDefault) {
  Settings s = json(R"({"key_map": {}})");
  EXPECT_TRUE(assign_key(s, "cross", std::string("Space")).stored);
  EXPECT_EQ(s["key_map"].dump(), R"({"cross":"Space"})");
  EXPECT_EQ(map_spec(s["key_map"], 0), "");
}

// At first circle holds C by default, so it gets Space, and its new entry is written before the
// one for cross. square equals its default and jump is no button, so neither reaches map_spec. The
// way back finds Space at circle and swaps again: the existing entries change in place, and the
// text for the runtime becomes empty.
TEST(AssignKeyEntries, SwapKeepsMapOrderAndReachesTheRuntime) {
  Settings s = json(R"({"key_map": {"jump": "C", "square": "R"}})");
  ASSERT_TRUE(assign_key(s, "cross", std::string("C")).stored);
  EXPECT_EQ(s["key_map"].dump(), R"({"jump":"C","square":"R","circle":"Space","cross":"C"})");
  EXPECT_EQ(map_spec(s["key_map"], 0), "circle=Space,cross=C");
  ASSERT_TRUE(assign_key(s, "cross", std::string("Space")).stored);
  EXPECT_EQ(s["key_map"].dump(), R"({"jump":"C","square":"R","circle":"C","cross":"Space"})");
  EXPECT_EQ(map_spec(s["key_map"], 0), "");
}

TEST(AssignKeyEntries, CreatesAMissingKeyMap) {
  Settings s = json(R"({"fov": 100})");
  ASSERT_TRUE(assign_key(s, "r3", std::string("G")).stored);
  EXPECT_EQ(s.dump(), R"({"fov":100,"key_map":{"r3":"G"}})");
}

// A refusal follows from a missing or empty key, a name that is no button, a keysym outside the
// vocabulary or a reserved key. The settings are compared as dumped text, so even an empty key_map
// added on the way would fail the test.
TEST(AssignKeyRefusals, NothingChanges) {
  struct Refusal {
    std::string_view button;
    std::optional<std::string> key;
  };
  std::vector<Refusal> cases = {
      {"cross", std::nullopt},       {"cross", std::string()},   {"jump", std::string("E")},
      {"", std::string("E")},        {"Cross", std::string("E")}, {"cross", sdl_key_name("Print")},
      {"cross", sdl_key_name("F13")},
  };
  for (auto reserved : RESERVED_KEYS) cases.push_back({"circle", std::string(reserved)});
  cases.push_back({"cross", sdl_key_name("Escape")});
  cases.push_back({"cross", sdl_key_name("Insert")});

  for (const char* start : {R"({"key_map": {"cross": "E", "jump": "x"}, "pad_map": {}})",
                            R"({"language": "en"})", R"({"key_map": "junk"})"}) {
    for (const auto& c : cases) {
      Settings s = json(start);
      KeyAssignment r = assign_key(s, c.button, c.key);
      EXPECT_FALSE(r.stored) << c.button << " " << c.key.value_or("<none>");
      EXPECT_TRUE(r.changed.empty());
      EXPECT_EQ(s.dump(), json(start).dump()) << c.button << " " << c.key.value_or("<none>");
    }
  }
  // A top level that is no object cannot hold a key_map. null is the delicate one, because writing
  // to it by name would turn it into an object.
  for (const char* odd : {"[]", "null", "\"x\""}) {
    Settings s = json(odd);
    EXPECT_FALSE(assign_key(s, "cross", std::string("E")).stored) << odd;
    EXPECT_EQ(s.dump(), odd);
  }
}

// --- Text form for the runtime ------------------------------------------------------------

TEST(MapSpec, TextForm) {
  struct Case {
    const char* mapping;
    // 0 compares with the default keys, 1 with the default pad buttons.
    int column;
    std::string expected;
  };
  // Entries equal to the default are dropped and the rest keep the order of the map. An empty text
  // is written when it removes a default (move_forward=) and dropped when there is none
  // (swipe_down). Values are neither escaped nor checked against the column: a comma and an equals
  // sign give cross=,,circle==, and south in column 0 is written because it differs from Space.
  const std::vector<Case> cases = {
      {R"({})", 0, ""},
      {R"({"cross": "E", "circle": "C"})", 0, "cross=E"},
      {R"({"circle": "E", "cross": "C"})", 0, "circle=E,cross=C"},
      {R"({"jump": "E", "cross": "E", "Cross": "F"})", 0, "cross=E"},
      {R"({"cross": ",", "circle": "="})", 0, "cross=,,circle=="},
      {R"({"cross": "Left Shift", "l2": "Mouse Right", "r2": "Wheel Up"})", 0,
       "cross=Left Shift,r2=Wheel Up"},
      {R"({"move_forward": "", "swipe_up": "W"})", 0, "move_forward=,swipe_up=W"},
      {R"({"swipe_down": ""})", 0, ""},
      {R"({"cross": 5, "circle": null, "square": "E", "triangle": ["Q"]})", 0, "square=E"},
      {R"({"swipe_up": "south"})", 1, "swipe_up=south"},
      {R"({"cross": ""})", 1, "cross="},
      {R"({"l2": "", "cross": "south", "circle": "misc1"})", 1, "circle=misc1"},
      {R"({"cross": "south"})", 0, "cross=south"},
      {R"({"cross": "Space"})", 1, "cross=Space"},
      {R"([])", 0, ""},
      {R"(null)", 1, ""},
      {R"("cross=E")", 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(map_spec(json(c.mapping), c.column), c.expected) << c.mapping << " column " << c.column;
}

// A wrong column is a mistake of the caller and throws, whereas a mapping of the wrong type only
// gives an empty text.
TEST(MapSpec, OtherColumnsAreAnError) {
  for (int column : {-1, 2})
    EXPECT_THROW(map_spec(json(R"({"cross": "E"})"), column), std::invalid_argument) << column;
}

}  // namespace
}  // namespace trvs
