// The web window's host object without a window: its state and texts, and the page calls for
// options, folders and maintenance, against a temporary user folder, a host that records events
// and answers dialogs, and services that record what would have been opened.
#include "web/api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "core/catalogue.hpp"
#include "core/controls.hpp"
#include "core/game_folder.hpp"
#include "core/identity.hpp"
#include "core/options.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/language.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"
#include "support/ini.hpp"
#include "update/fsr4.hpp"
#include "update/self_update.hpp"
#include "web/fake_host.hpp"

namespace trvs::test {
namespace {

namespace fs = std::filesystem;
using web::Api;
using web::CallError;
using web::Json;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The process's folders are fixed on their first use. The user folder of this test program is a
// fresh temporary folder, named before any test runs (never a player's folder, whatever the
// environment says) and removed when the program ends. Other files of the program may name one
// of their own the same way; the tests below use whichever startup() took.
struct TestUserFolder {
  // Read again by the destructor, so the folder removed at the end is the very one made here,
  // whatever TRVS_USER_DIR says by then.
  fs::path path;
  TestUserFolder() {
    std::random_device rd;
    // Two random draws keep test processes that run at once apart. The "trvs-" prefix matters:
    // ApiTest::SetUp() only empties a user folder whose path begins with the temporary folder plus
    // that prefix, so a folder named otherwise would fail each test before it starts.
    path = fs::temp_directory_path() / ("trvs-web-user-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
    ::setenv("TRVS_USER_DIR", path.c_str(), 1);
  }
  ~TestUserFolder() {
    // The error_code form does not throw. This destructor runs while the program is ending, where
    // an exception would terminate it.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
// Built while the program's globals are initialised, before main() and thus before a test body can
// call startup(). If several files of the program do this, their order is not fixed and a later
// setenv() overwrites an earlier one.
const TestUserFolder USER_FOLDER;

using test::ScopedEnv;

// A folder of the port folder (the test program's own folder, which every test process that ctest
// runs at once shares): tests that fill it take turns through a lock file and leave it as they
// found it.
class PortFolder {
 public:
  // The lock must come before the rename: without it one process could move away the folder
  // another one is filling. After the constructor path() does not exist, so a test starts from "no
  // such folder" and creates it itself if it needs one.
  explicit PortFolder(const std::string& name) : path_(startup().PORT_DIR / name) {
    // One lock file serves every folder name. flock() belongs to the opened descriptor, so a
    // second PortFolder alive in the same process would wait for the first forever: hold one at a
    // time.
    lock_ = ::open((startup().PORT_DIR / ".api_test.lock").c_str(), O_CREAT | O_RDWR, 0600);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    saved_ = path_;
    // += appends plain text where /= would add a path part: "bin" becomes "bin.kept-by-api-test"
    // beside it. As a sibling it stays on the same file system, which rename() needs.
    saved_ += ".kept-by-api-test";
    if (fs::exists(path_)) fs::rename(path_, saved_);
  }
  // The steps undo the constructor in reverse: remove what the test made, since rename() cannot
  // replace a filled folder, put the kept folder back, then let go of the lock. Errors go into ec
  // because a destructor must not throw.
  ~PortFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (fs::exists(saved_, ec)) fs::rename(saved_, path_, ec);
    // Closing the descriptor releases the flock. Done any earlier, the next process could start
    // while the kept folder is still under its other name.
    if (lock_ >= 0) ::close(lock_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_, saved_;
  int lock_ = -1;
};

// Flag, whole number, fraction or text: what a value is, however the JSON reader typed it.
std::string kind(const Json& value) {
  if (value.is_boolean()) return "flag";
  // True for signed and unsigned whole numbers alike. This function is needed because == on Json
  // compares numbers by value: 4 and 4.0 are equal there, but "whole" and "fraction" here.
  if (value.is_number_integer()) return "whole";
  if (value.is_number_float()) return "fraction";
  if (value.is_string()) return "text";
  return value.type_name();
}

// Reads the file again on each call, and Json::parse throws on text that is not JSON, so a damaged
// file fails the test instead of passing as an empty object.
Json json_file(const fs::path& path) { return Json::parse(read_bytes(path)); }

// Looks at the file on disk, not at what an Api remembers. "<absent>" keeps a missing line apart
// from a line whose value is empty.
std::string ini_value(const std::string& key) {
  auto ini = graphics_options::read_ini(startup().SETTINGS_FILE);
  auto it = ini.find(key);
  return it == ini.end() ? "<absent>" : it->second;
}

// A PNG of the given size, one colour.
std::string png_bytes(int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The cast comes first so that the whole product is computed as size_t. RGB takes 3 bytes a
  // pixel: 200 x 100 gives 60000 bytes, each 0x80, a mid grey.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3, 0x80);
  png_alloc_size_t size = 0;
  // Called twice: without a buffer libpng only reports how many bytes it needs, then the second
  // call writes them. The row stride of 0 lets libpng work it out from width and format.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // The second call leaves the number of bytes really written in size, so the text is cut to that.
  out.resize(size);
  return out;
}

// Width and height of the JPEG inside a "data:image/jpeg;base64," address; nothing otherwise.
std::optional<std::pair<int, int>> jpeg_size(const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  if (!url.starts_with(prefix)) return std::nullopt;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // Base64 decoding: bits collects 6 bits per character and count says how many are not yet
  // written out. For "TWFu", T (19) and W (22) give 1238 with count 12; count drops to 4 and 1238
  // >> 4 is 77, "M". F and u then give "a" and "n". Old high bits fall off the unsigned value and
  // do no harm.
  unsigned bits = 0;
  int count = 0;
  for (char c : url.substr(prefix.size())) {
    auto at = alphabet.find(c);
    // Skipping "=" leaves up to 4 unused bits in count at the end, which never reach 8 and are
    // dropped, as the encoding intends.
    if (at == std::string::npos) continue;  // padding
    bits = (bits << 6) | static_cast<unsigned>(at);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, sub = 0, space = 0;
  // Reads the header alone, no pixels, and returns 0 on success. The handle is destroyed before
  // the result is looked at, so both ways out free it.
  int failed = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<unsigned long>(bytes.size()), &width, &height, &sub, &space);
  tjDestroy(tj);
  if (failed) return std::nullopt;
  return std::make_pair(width, height);
}

// One Api over an empty user folder, its window a recording host, the world recorded services.
// The release feed is a server on this machine that knows of no release, so the quiet check of
// ready() never leaves the machine.
class ApiTest : public LanguageTest {
 protected:
  // The order counts: check the folder, empty it, put the release feed in place, and only then
  // make the Api, so that no Api exists while TRVS_RELEASES_API still points elsewhere.
  void SetUp() override {
    LanguageTest::SetUp();
    // Every test here empties the user folder: it must be a temporary one (this file's, or the
    // one another file of this program named first).
    const std::string temporary = path_text(fs::temp_directory_path() / "trvs-");
    // An ASSERT, not an EXPECT: it leaves SetUp() at once, so the loop below never deletes
    // anything in a folder that fails this check.
    ASSERT_THAT(path_text(startup().USER_DIR), StartsWith(temporary));
    fs::create_directories(startup().USER_DIR);
    // The folder is fixed for the whole process, so each test inherits what the one before left.
    // Many tests below check that launcher.json does not exist, which holds only from an empty
    // start.
    for (const auto& entry : fs::directory_iterator(startup().USER_DIR)) fs::remove_all(entry.path());
    feed_.serve("/releases", HttpReply{.body = "[]"});
    feed_env_.emplace(
        std::map<std::string, std::optional<std::string>>{{"TRVS_RELEASES_API", feed_.url("/releases")}});
    api = make_api();
  }
  // Background work of an Api may still send events, so it is waited for before the host is
  // detached. It has to happen here: members of a derived fixture, such as the server of ApiFsr4,
  // are destroyed right after this, before those of ApiTest.
  void TearDown() override {
    for (auto& made : made_) {
      made->wait_idle();
      made->attach(nullptr);
    }
    LanguageTest::TearDown();
  }

  // Every Api made here shares the one host, so the events of several windows end up in one list.
  // All are kept in made_, which is how TearDown() reaches those a test has replaced or held only
  // in a local variable.
  std::shared_ptr<Api> make_api(std::shared_ptr<RoomService> rooms = nullptr) {
    auto made = Api::make(recorded.services(std::move(rooms)));
    made->attach(&host);
    made_.push_back(made);
    return made;
  }
  fs::path user(const std::string& name) const { return startup().USER_DIR / name; }
  // Read from the file each time, so a check shows what was stored and not what the Api holds in
  // memory.
  Json launcher_json() const { return json_file(startup().LAUNCHER_FILE); }
  std::vector<std::string> opened() const { return *recorded.opened; }
  std::string stored_game_dir() const { return launcher_json()["game_dir"].get<std::string>(); }
  // Launcher settings that no option of the page changes (folders, language, ...), as an earlier
  // run left them in launcher.json; `api` becomes a host object that read them.
  void store(const Json& values) {
    // Merges into the file if there is one, so keys set earlier stay unless values names them. The
    // file is written behind the back of the current Api, hence the new one; a reference or copy
    // of the old `api` would still show the earlier settings.
    Json file = fs::exists(startup().LAUNCHER_FILE) ? launcher_json() : Json::object();
    for (auto it = values.begin(); it != values.end(); ++it) file[it.key()] = *it;
    write_bytes(startup().LAUNCHER_FILE, file.dump());
    api = make_api();
  }

  HttpServer feed_;
  // Declared after feed_ and therefore destroyed before it: the variable is put back while the
  // server it names still exists.
  std::optional<ScopedEnv> feed_env_;
  FakeHost host;
  RecordedServices recorded;
  std::shared_ptr<Api> api;
  TempDir temp;

 private:
  // Last member, so destroyed first: these references to the Api objects go before host and
  // recorded, which the objects were given.
  std::vector<std::shared_ptr<Api>> made_;
};

// ---- call dispatch ----

using ApiCall = ApiTest;

// Four kinds of refusal: names the page may not use, which include methods that tests call
// directly such as _emit; the wrong number of arguments; the wrong type; and arguments sent as an
// object where a list is needed. Each must throw before it has any effect, which the last two
// checks confirm.
TEST_F(ApiCall, RefusesWhatThePageMayNotCall) {
  const std::vector<std::pair<std::string, Json>> cases = {
      {"_emit", Json::array({"cache", Json::object()})},
      {"_t", Json::array({"play"})},
      {"_texts", Json::array()},
      {"nope", Json::array()},
      {"", Json::array()},
      {"get_state", Json::array({1})},
      {"set", Json::array({"vsync"})},
      {"set", Json::array({"vsync", true, 1})},
      {"set", Json::array({5, true})},
      {"set", Json{{"key", "vsync"}, {"value", true}}},
      {"open", Json::array({3})},
      {"open_url", Json::array()},
      {"check_updates", Json::array({"yes"})},
      {"check_updates", Json::array({true, true})},
      {"assign_key", Json::array({"cross"})},
      {"assign_key", Json::array({"cross", 5})},
      {"set_language", Json::array({nullptr})},
      {"online_join", Json::array({"ABCD"})},
  };
  for (const auto& [name, args] : cases)
    EXPECT_THROW(api->call(name, args), CallError) << name << " " << args.dump();
  EXPECT_FALSE(fs::exists(startup().LAUNCHER_FILE)) << "a refused call stores nothing";
  EXPECT_TRUE(host.events().empty());
}

TEST_F(ApiCall, RunsPageCallsWithTheirArguments) {
  // The answer is the stored form, not the value sent: the flag false comes back as the text "0",
  // because graphics options are kept as texts.
  EXPECT_EQ(api->call("set", Json::array({"vsync", false})), "0");
  EXPECT_EQ(api->call("get_state", Json::array())["values"]["vsync"], "0");
  EXPECT_EQ(api->call("get_state", nullptr)["lang"], "en") << "no arguments at all count as none";
  EXPECT_TRUE(api->call("cache_confirm_text", Json::array()).is_string());
  EXPECT_TRUE(api->call("open", Json::array({"logs"})).is_null());
  EXPECT_EQ(opened(), std::vector<std::string>{"folder:" + path_text(startup().LOGS_DIR)});
  // null is let through as a key and answered with ok false, while the number 5 in the test above
  // throws: null counts as "no key", another type as a wrong call.
  EXPECT_EQ(api->call("assign_key", Json::array({"cross", nullptr})), (Json{{"ok", false}}));
  EXPECT_EQ(api->call("assign_key", Json::array({"cross", "X"}))["ok"], true);
}

// ---- set ----

using SetOption = ApiTest;

TEST_F(SetOption, NormalisesStoresAndReturnsTheStoredValue) {
  struct Case {
    std::string key;
    Json sent;
    Json stored;
    std::string ini;  // the line's value in settings.ini ("" : the key is not written there)
  };
  // Rows to know: fov 123 goes to 125, and 77 to 80 although 75 is nearer. mouse_sens 0.25 is an
  // exact tie and gives 0.2, while 1.35 is held slightly above the tie and gives 1.4. pad_speaker
  // 55.9 is cut to 55, not rounded. An unknown launcher_theme, even a number, falls back to
  // "corvin" instead of being refused.
  const std::vector<Case> cases = {
      {"vsync", false, "0", "0"},
      {"vsync", true, "1", "1"},
      {"fps_limit", 144, "144", "144"},
      {"fps_limit", 60.0, "60", "60"},
      {"mip_lod_bias", -0.5, "-0.5", "-0.5"},
      {"display_mode", "borderless", "borderless", "borderless"},
      {"vibration", 40, "40", "40"},
      {"fov", 123, 125, "125"},
      {"fov", 260, 200, "200"},
      {"fov", 80, 80, "80"},
      {"fov", 77, 80, "80"},
      {"fov", "95", 95, "95"},
      {"mouse_sens", 5, 4.0, "4.0"},
      {"mouse_sens", 0.25, 0.2, "0.2"},
      {"mouse_sens", 1.35, 1.4, "1.4"},
      {"mouse_sens", "0.05", 0.2, "0.2"},
      {"mouse_turn_boost", 20, 12, "12"},
      {"mouse_turn_boost", 2.5, 2, "2"},
      {"pad_speaker", 55.9, 55, "55"},
      {"pad_speaker", " 70 ", 70, "70"},
      {"pad_dead_zone", 30.9, 30, "30"},
      {"pad_dead_zone", "0", 0, "0"},
      {"menu_combo", "2", 2, "2"},
      {"prompt_style", true, 1, "1"},
      {"launcher_theme", "mareth", "mareth", ""},
      {"launcher_theme", "neon", "corvin", ""},
      {"launcher_theme", 5, "corvin", ""},
      {"check_updates", false, false, ""},
      {"mouse_invert", true, true, "1"},
      {"window_size", "2560x1440", "2560x1440", ""},
      // The edges of values and ranges, and numbers for the values that are numbers.
      {"mip_lod_bias", 1, "1.0", "1.0"},
      {"mip_lod_bias", "-2.0", "-2.0", "-2.0"},
      {"lod_distance", 300, "300", "300"},
      {"fps_limit", 0, "0", "0"},
      {"vibration", 0, "0", "0"},
      {"vibration", "100", "100", "100"},
      {"vibration", 99.5, "99", "99"},
      {"menu_combo", 3, 3, "3"},
      {"prompt_style", 0, 0, "0"},
      {"mouse_sens", 0.2, 0.2, "0.2"},
      {"game_language", "german", "german", ""},
      {"ultrawide", "5120x1440", "5120x1440", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.sent.dump());
    EXPECT_EQ(api->set(c.key, c.sent), c.stored);
    // GRAPHICS_DEFAULTS() decides where an option lives. Its keys are kept in settings.ini and
    // must not show up in launcher.json; the others are kept in launcher.json, and some of them,
    // such as fov, are written to settings.ini as well.
    const bool graphics = GRAPHICS_DEFAULTS().contains(c.key);
    if (graphics) {
      EXPECT_EQ(api->_values()[c.key], c.stored);
      // The first rows are graphics options and may run before anything has created launcher.json.
      if (fs::exists(startup().LAUNCHER_FILE)) {
        EXPECT_FALSE(launcher_json().contains(c.key));
      }
    } else {
      // [] on this temporary object adds null for a missing key, so an option that was not stored
      // shows as a mismatch with the table, not as a crash.
      const Json stored = launcher_json()[c.key];
      EXPECT_EQ(stored, c.stored);
      // Needed beside the comparison above, which would accept a whole 4 where the fraction 4.0
      // belongs.
      EXPECT_EQ(kind(stored), kind(c.stored)) << "the stored kind: " << stored.dump();
    }
    EXPECT_EQ(ini_value(c.key), c.ini.empty() ? "<absent>" : c.ini);
  }
  // What was written is what a new window reads.
  auto again = make_api();
  // The last row of each key counts: vsync was last sent true, launcher_theme last sent 5, fov
  // last sent "95".
  EXPECT_EQ(again->_values()["vsync"], "1");
  EXPECT_EQ(again->_values()["launcher_theme"], "corvin");
  EXPECT_EQ(again->_values()["fov"], 95);
}

TEST_F(SetOption, RefusesUnknownKeysAndValuesOutsideTheOptionAndStoresNothing) {
  api->set("fov", 110);  // both files exist from here on
  api->set("vsync", false);
  const std::string launcher_before = read_bytes(startup().LAUNCHER_FILE);
  const std::string ini_before = read_bytes(startup().SETTINGS_FILE);
  const Json values_before = api->_values();
  // Unlike fov or mouse_sens, which are pulled into their range, these options refuse what lies
  // outside: pad_dead_zone takes 30.9 as 30 but not 31. Texts are read more strictly than numbers:
  // 55.9 is accepted for pad_speaker, "55.9" is not, and spaces may surround a number (" 70 ") but
  // not split it ("5 5"). A graphics toggle takes only a flag, not the "1" it is stored as.
  const std::vector<std::pair<std::string, Json>> cases = {
      // No option of the page: settings it keeps by other calls, and made-up keys.
      {"game_dir", "/games/rift"}, {"update_dir", ""}, {"language", "es"}, {"key_map", "x"},
      {"online_nickname", "Zed"}, {"launcher_gpu", false}, {"custom", 0.5}, {"", 1},
      {"vsync\nbloom", true}, {"VSYNC", true},
      // Not the kind the option holds.
      {"fov", "wide"},          {"fov", nullptr},           {"mouse_sens", "fast"},
      {"mouse_sens", ""},       {"mouse_turn_boost", ""},   {"pad_speaker", "55.9"},
      {"pad_speaker", "5 5"},   {"pad_dead_zone", "ten"},   {"prompt_style", "two"},
      {"menu_combo", nullptr},  {"menu_combo", 1e300},      {"pad_speaker", Json::array({1})},
      {"vsync", Json::object()}, {"vsync", nullptr},        {"vsync", 1},
      {"vsync", "1"},           {"check_updates", "yes"},   {"window_size", Json::array()},
      {"window_size", 1920},
      // Outside the range.
      {"pad_dead_zone", -3.7},  {"pad_dead_zone", 31},      {"pad_speaker", 101},
      {"vibration", 150},       {"vibration", -5},          {"menu_combo", 4},
      {"prompt_style", -1},
      // Not one of the values.
      {"window_size", "1366x768"}, {"fps_limit", 120},      {"fps_limit", "144 "},
      {"mip_lod_bias", 0.25},   {"display_mode", "Windowed"}, {"res_method", ""},
      {"game_language", "klingon"}, {"ultrawide", "2560x1080\n"}, {"anisotropy", true},
  };
  for (const auto& [key, value] : cases) {
    EXPECT_THROW(api->call("set", Json::array({key, value})), CallError) << key << " = " << value.dump();
  }
  // Compared as bytes, so even a rewrite that only changes the order or layout of a file would be
  // noticed.
  EXPECT_EQ(read_bytes(startup().LAUNCHER_FILE), launcher_before);
  EXPECT_EQ(read_bytes(startup().SETTINGS_FILE), ini_before);
  EXPECT_EQ(api->_values(), values_before);
}

// The player reads, in the launcher's language, that the settings were not saved, with the
// system's reason inside.
TEST_F(SetOption, ASettingThatCannotBeWrittenSaysSoInThePlayersLanguage) {
  LANG.set("es");
  // The user folder became a file: nothing can be written inside it.
  const fs::path user = startup().LAUNCHER_FILE.parent_path();
  std::error_code ec;
  // The folder has to go first, since a file cannot take the place of a folder that is still
  // there.
  remove_tree(user, ec);
  write_bytes(user, "a file where the user folder was");
  try {
    api->call("set", Json::array({"check_updates", false}));
    ADD_FAILURE() << "the call must fail";
  } catch (const CallError& e) {
    // The sentence with an empty reason serves as the expected beginning. This works as long as
    // the placeholder stands at the end of the text; a translation with words after it would fail
    // here.
    const std::string frame = tr("settings_not_saved", {{"error", ""}});
    EXPECT_THAT(e.what(), StartsWith(frame));
    EXPECT_GT(std::string(e.what()).size(), frame.size()) << "with the system's reason";
  }
  EXPECT_EQ(read_bytes(user), "a file where the user folder was");
  // SetUp() of the next test creates and lists this path as a folder, which a file left behind
  // would make fail.
  fs::remove(user);
}

TEST_F(SetOption, EveryKeyThePageSendsIsAnOption) {
  // The controls of the page description and the theme choice of the frame, with the value the
  // page sends for each: a toggle's new flag, else the value shown.
  std::vector<std::pair<std::string, std::string>> keys = {{"launcher_theme", "select"}};
  // A std::function because the lambda has to call itself, which it does through the captured
  // reference. It visits every field of every node, also below a node it has already collected, so
  // controls nested inside other controls are found.
  std::function<void(const Json&)> walk = [&](const Json& node) {
    if (node.is_object()) {
      if (node.contains("key") && node.contains("type") && node["key"].is_string()) keys.emplace_back(node["key"], node["type"]);
      for (const auto& [field, value] : node.items()) walk(value);
    } else if (node.is_array()) {
      for (const auto& value : node) walk(value);
    }
  };
  const Json state = api->get_state();
  walk(state["pages"]);
  // Guards the loop below: if the page description changed shape and the walk found nothing, the
  // test would otherwise pass without trying a single key.
  ASSERT_GT(keys.size(), 40u);
  for (const auto& [key, type] : keys) {
    SCOPED_TRACE(key);
    // A toggle cannot simply send back the value shown. Graphics toggles show as "0" or "1", and
    // set() refuses those texts for them, so true is sent as a click would do.
    EXPECT_NO_THROW(api->set(key, type == "toggle" ? Json(true) : state["values"][key]));
  }
}

// ---- keys and controller buttons ----

using ApiControls = ApiTest;

TEST_F(ApiControls, ReservedOrEmptyKeysAreRefusedAndNothingChanges) {
  std::vector<std::string> keys(RESERVED_KEYS.begin(), RESERVED_KEYS.end());
  // An empty key may not be asked for, although assign_key() itself stores one when a button loses
  // its key and gets none in return, as move_forward does in the next test.
  keys.push_back("");
  for (const auto& key : keys) EXPECT_EQ(api->assign_key("cross", key), (Json{{"ok", false}})) << key;
  EXPECT_FALSE(fs::exists(startup().LAUNCHER_FILE));
  EXPECT_EQ(api->get_state()["key_map"], Json::object());
}

TEST_F(ApiControls, AKeyServesOneButtonAndTheOldKeyMovesOn) {
  struct Step {
    const char* button;
    const char* key;
    Json changed;  // the entries of the stored map this step writes
  };
  // Taking a key is a swap: the button that had it receives the old key of the button that takes
  // it. In the first step cross gives up "Space" for "C", so circle gets "Space". In the last one
  // l1 takes "Mouse Right" from l2, which is left with "1".
  const std::vector<Step> steps = {
      // circle has "C" by default: it takes the old key of cross.
      {"cross", "C", {{"cross", "C"}, {"circle", "Space"}}},
      // The same key again changes nothing else.
      {"cross", "C", {{"cross", "C"}}},
      // A key nobody uses.
      {"square", "G", {{"square", "G"}}},
      // A button without a default key gives away the empty key: move_forward is unbound.
      {"swipe_up", "W", {{"move_forward", ""}, {"swipe_up", "W"}}},
      // Mouse and keypad names are keys like any other.
      {"r2", "Keypad 5", {{"r2", "Keypad 5"}}},
      {"l1", "Mouse Right", {{"l2", "1"}, {"l1", "Mouse Right"}}},
  };
  nlohmann::json expected = nlohmann::json::object();  // order aside: compared as plain maps
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.button) + " <- " + s.key);
    // update() overwrites or adds entries, so expected grows with the steps. The second step sends
    // what is already there, and circle must keep its "Space" from the first.
    expected.update(nlohmann::json(s.changed));
    Json result = api->assign_key(s.button, s.key);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(nlohmann::json(result["key_map"]), expected);
    EXPECT_EQ(nlohmann::json(launcher_json()["key_map"]), expected);
  }
}

// A button name the program does not know is an error of the caller and throws. A reserved key is
// something a player may well press, so that is answered with ok false instead.
TEST_F(ApiControls, AnUnknownButtonFailsTheCall) {
  EXPECT_THROW(api->call("assign_key", Json::array({"jump", "C"})), CallError);
  EXPECT_FALSE(fs::exists(startup().LAUNCHER_FILE));
}

TEST_F(ApiControls, SetPadStoresTheControllerButton) {
  EXPECT_TRUE(api->set_pad("cross", "east").is_null());
  // The empty text is stored as an entry of its own and not treated as a request to remove circle
  // from the map.
  api->set_pad("circle", "");
  EXPECT_EQ(launcher_json()["pad_map"], (Json{{"cross", "east"}, {"circle", ""}}));
  EXPECT_EQ(api->get_state()["pad_map"], (Json{{"cross", "east"}, {"circle", ""}}));
}

// Every option here is first moved away from its default, so that a reset which skips one shows.
// prompt_style and menu_combo are the two that have to survive with the values 2 and 1.
TEST_F(ApiControls, ResetControlsKeepsPromptStyleAndMenuCombo) {
  api->set("prompt_style", 2);
  api->set("menu_combo", 1);
  api->set("vibration", 40);
  api->set("mouse_sens", 3);
  api->set("mouse_invert", true);
  api->set("pad_speaker", 20);
  api->set("quick_menu", false);
  api->assign_key("cross", "C");
  api->set_pad("cross", "east");

  Json state = api->reset_controls();
  const Json& v = state["values"];
  EXPECT_EQ(v["prompt_style"], 2);
  EXPECT_EQ(v["menu_combo"], 1);
  // Text here, numbers and flags below: vibration is a graphics option and the others live in
  // launcher.json.
  EXPECT_EQ(v["vibration"], "100");
  EXPECT_EQ(v["mouse_sens"], 1.0);
  EXPECT_EQ(v["mouse_invert"], false);
  EXPECT_EQ(v["pad_speaker"], 100);
  EXPECT_EQ(v["quick_menu"], true);
  EXPECT_EQ(state["key_map"], Json::object());
  EXPECT_EQ(state["pad_map"], Json::object());

  // The reset has to reach settings.ini as well as the answer. The fraction keeps its decimal
  // there: "1.0", not "1".
  EXPECT_EQ(ini_value("vibration"), "100");
  EXPECT_EQ(ini_value("prompt_style"), "2");
  EXPECT_EQ(ini_value("mouse_sens"), "1.0");
  const Json file = launcher_json();
  EXPECT_EQ(file["key_map"], Json::object());
  // This test never set mouse_turn_boost, yet the file holds it: the reset writes defaults out and
  // does not just delete the changed keys.
  EXPECT_EQ(file["mouse_turn_boost"], 6);
  EXPECT_EQ(file["menu_combo"], 1);
}

// ---- reset_all and the language ----

using ApiReset = ApiTest;

// The values in kept have to come through the reset unchanged; those in changed have to return to
// the ones in defaults. Both groups are stored first, partly through store() and partly through
// set().
TEST_F(ApiReset, ResetAllPutsOptionsBackAndKeepsTheListedKeys) {
  const Json kept = {{"game_dir", "/games/rift"},      {"update_dir", "/games/update"},
                     {"language", "es"},               {"launcher_theme", "mareth"},
                     {"check_updates", false},         {"game_language", "french"},
                     {"upscale_quality", "quality"},   {"prompt_style", 3},
                     {"menu_combo", 2},                {"online_nickname", "Zed"},
                     {"launcher_gpu", false}};
  // The folders, the language, the nickname and the GPU choice are no options of the page.
  store({{"game_dir", "/games/rift"}, {"update_dir", "/games/update"}, {"language", "es"},
         {"online_nickname", "Zed"}, {"launcher_gpu", false}});
  // set() refuses keys that are no option of the page, so only those find_option() knows go this
  // way; the other five were put into the file by store() above. store() also replaced `api`, so
  // it has to come before these calls.
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (find_option(it.key())) api->set(it.key(), *it);
  const Json changed = {{"window_size", "1280x720"}, {"fov", 150},          {"res_method", "dlss"},
                        {"frame_gen", "fsr3"},       {"ultrawide", "3440x1440"}, {"mouse_invert", true},
                        {"mouse_sens", 2.5},         {"discord_rpc", false}, {"precompile", false},
                        {"pad_dead_zone", 12},       {"quick_menu_hint", false}};
  for (auto it = changed.begin(); it != changed.end(); ++it) api->set(it.key(), *it);
  for (const char* key : {"cheat_god", "vsync", "bloom"}) api->set(key, std::string(key) == "cheat_god");
  api->set("fps_limit", "144");
  api->assign_key("cross", "C");

  Json state = api->reset_all();
  const Json file = launcher_json();
  // Checked in the file, so a reset that keeps a value only in memory fails.
  for (auto it = kept.begin(); it != kept.end(); ++it) EXPECT_EQ(file[it.key()], *it) << it.key();
  const Json defaults = {{"window_size", "1920x1080"}, {"fov", 100},           {"res_method", "upscale"},
                         {"frame_gen", "off"},         {"ultrawide", "off"},   {"mouse_invert", false},
                         {"mouse_sens", 1.0},          {"discord_rpc", true},  {"precompile", true},
                         {"pad_dead_zone", 0},         {"quick_menu_hint", true},
                         {"key_map", Json::object()}};
  for (auto it = defaults.begin(); it != defaults.end(); ++it) EXPECT_EQ(file[it.key()], *it) << it.key();
  // Runs over every graphics default, not only the few changed above: the reset leaves each of
  // them written in settings.ini and shown in the state it returns.
  for (auto it = GRAPHICS_DEFAULTS().begin(); it != GRAPHICS_DEFAULTS().end(); ++it) {
    EXPECT_EQ(ini_value(it.key()), *it) << it.key();
    EXPECT_EQ(state["values"][it.key()], *it) << it.key();
  }
  EXPECT_EQ(state["values"]["launcher_theme"], "mareth");
  EXPECT_EQ(state["game"]["game_dir"], "/games/rift");
}

TEST_F(ApiReset, SetLanguageSwitchesToACatalogueLanguageOnly) {
  Json state = api->set_language("es");
  EXPECT_EQ(state["lang"], "es");
  EXPECT_EQ(LANG.get(), "es");
  EXPECT_EQ(state["texts"]["nav_home"], "Inicio");
  EXPECT_EQ(state["texts"]["play"], tr("play"));
  EXPECT_EQ(launcher_json()["language"], "es");

  // No exception for an unknown code: the call answers with the state as it was. LANG.set() is
  // less strict and does take "fr", with English texts as the result, as the texts tests below
  // show.
  state = api->set_language("fr");
  EXPECT_EQ(state["lang"], "es") << "an unknown code changes nothing";
  EXPECT_EQ(launcher_json()["language"], "es");
  state = api->call("set_language", Json::array({"en"}));
  EXPECT_EQ(state["texts"]["nav_home"], "Home");
  EXPECT_EQ(launcher_json()["language"], "en");
}

// ---- folders ----

using ApiFolders = ApiTest;

TEST_F(ApiFolders, ChooseGameStoresTheFolderOrItsTitleIdSubFolder) {
  const std::string sfo = game_sfo();
  struct Case {
    const char* what;
    std::vector<std::string> dumps;  // sub-folders (relative to the chosen folder) holding a dump; "." itself
    std::string stored;              // relative to the chosen folder
  };
  // The rule behind the rows: a dump in the chosen folder itself wins; otherwise the first
  // sub-folder by name that is called like a title id and holds a dump, so CUSA07156 comes before
  // CUSA07312 and CUSA07313 whatever order they were made in; otherwise the chosen folder is
  // stored as it is, even without a game in it.
  const std::vector<Case> cases = {
      {"the dump itself", {"."}, "."},
      {"one level down", {"CUSA07312"}, "CUSA07312"},
      {"first title id in sorted order", {"CUSA07313", "CUSA07156", "CUSA07312"}, "CUSA07156"},
      {"its own eboot.bin wins over sub-folders", {".", "CUSA07312"}, "."},
      {"a sub-folder named otherwise is not looked at", {"backup"}, "."},
      {"nothing at all", {}, "."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = temp / ("chosen" + std::to_string(n++));
    fs::create_directories(chosen);
    // "." is handled apart here and below because chosen / "." would give a path ending in "/.",
    // whose text differs from the stored one.
    for (const auto& sub : c.dumps) make_dump(sub == "." ? chosen : chosen / sub, {.sfo = sfo});
    host.answer(chosen);
    Json result = api->choose_game();
    const fs::path expected = c.stored == "." ? chosen : chosen / c.stored;
    EXPECT_EQ(stored_game_dir(), path_text(expected));
    EXPECT_EQ(result["game"]["game_dir"], path_text(expected));
    // Every dump here has the default game_sfo(), so the status is good exactly where an eboot.bin
    // lies. For "backup" and the empty folder it is false, although the folder was stored.
    EXPECT_EQ(result["game"]["ok"], fs::exists(expected / "eboot.bin"));
    EXPECT_TRUE(result.contains("art") && result.contains("icon"));
  }
}

TEST_F(ApiFolders, ACancelledDialogStoresNothingAndAnswersTheStatus) {
  // No answer was prepared, and the fake host then acts as if the dialog had been cancelled. The
  // call still returns its usual object, with empty pictures because no game folder is stored.
  Json result = api->choose_game();
  EXPECT_FALSE(fs::exists(startup().LAUNCHER_FILE));
  EXPECT_EQ(result, (Json{{"game", api->_game()}, {"art", ""}, {"icon", ""}}));

  const fs::path dump = make_dump(temp / "rift", {.sfo = game_sfo()});
  host.answer(dump);
  api->choose_game();
  host.answer(std::nullopt);
  // Cancelling with a folder already stored keeps it and reports its status, so the page gets a
  // full answer either way.
  result = api->choose_game();
  EXPECT_EQ(stored_game_dir(), path_text(dump));
  EXPECT_EQ(result["game"]["ok"], true);
  // The dialog opened where nothing was stored yet, then at the stored folder.
  const std::string asked = "folder:" + tr("choose_game") + ":";
  EXPECT_EQ(host.dialogs(), (std::vector<std::string>{asked, asked, asked + path_text(dump)}));
}

TEST_F(ApiFolders, ChooseUpdateStoresTheFolderAsChosen) {
  // Version 01.00 is a base dump that needs an update; the folder chosen below holds the 01.81
  // that goes with it, one level down.
  const fs::path base = make_dump(temp / "base", {.sfo = game_sfo("CUSA07312", "01.00")});
  store({{"game_dir", path_text(base)}});
  const fs::path outer = temp / "patch";
  make_dump(outer / "CUSA07312-patch", {.sfo = game_sfo("CUSA07312", "01.81")});
  host.answer(outer);
  Json result = api->choose_update();
  EXPECT_EQ(launcher_json()["update_dir"], path_text(outer)) << "the check looks one level down by itself";
  // The answer has the game status alone, without the "art" and "icon" that choose_game() adds.
  EXPECT_EQ(result, (Json{{"game", api->_game()}}));
  EXPECT_EQ(result["game"]["update_dir"], path_text(outer));

  host.answer(std::nullopt);
  api->choose_update();
  EXPECT_EQ(launcher_json()["update_dir"], path_text(outer));
  EXPECT_EQ(host.dialogs().back(), "folder:" + tr("choose_update") + ":" + path_text(outer));
}

TEST_F(ApiFolders, OpenMakesTheFolderAndShowsIt) {
  const Startup& s = startup();
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"saves", s.PS4_DIR / "savedata"},
      {"shots", s.PS4_DIR / "screenshots"},
      {"logs", s.LOGS_DIR},
      {"run_logs", s.LOGS_DIR},  // no game started from this window yet
  };
  for (const auto& [name, folder] : cases) {
    recorded.opened->clear();
    std::error_code ec;
    // Removed first, so that the folder found afterwards must have been made by open().
    fs::remove_all(folder, ec);
    EXPECT_TRUE(api->open(name).is_null());
    EXPECT_TRUE(fs::is_directory(folder)) << name;
    EXPECT_EQ(opened(), std::vector<std::string>{"folder:" + path_text(folder)}) << name;
  }
  recorded.opened->clear();
  // open() takes names from a fixed set, not paths. Unknown names are ignored without an error,
  // and nothing is opened or created for them.
  api->open("desktop");
  api->open("../..");
  EXPECT_TRUE(opened().empty());
}

// No file manager or browser could open it: the player is told, with the path or address to copy.
TEST_F(ApiFolders, WhatNothingCanOpenIsShownToCopy) {
  *recorded.opener_fails = true;
  LANG.set("es");
  api->open("logs");
  api->open_url("discord");
  std::vector<Json> messages;
  for (const auto& e : host.events())
    if (e.kind == "message") messages.push_back(e.data);
  // "copy" holds the bare path or address, apart from the sentence in "text", so the page can
  // offer it for copying without cutting it out of a translated text.
  const std::string logs = path_text(startup().LOGS_DIR);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], (Json{{"text", "No se pudo abrir esta carpeta. Su ruta:\n" + logs},
                               {"level", "error"}, {"copy", logs}}));
  EXPECT_EQ(messages[1], (Json{{"text", "No se pudo abrir esta dirección en un navegador:\n" + LINKS().discord},
                               {"level", "error"}, {"copy", LINKS().discord}}));
}

TEST_F(ApiFolders, OpenBinOnlyWhenThePortHasOne) {
  // Moves a real bin folder of the port out of the way, so the first call meets none. Unlike
  // open(), which makes the folder it shows, open_bin() leaves a missing one missing.
  PortFolder bin("bin");
  api->open_bin();
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(fs::exists(bin.path())) << "not created";
  fs::create_directories(bin.path());
  api->open_bin();
  EXPECT_EQ(opened(), std::vector<std::string>{"folder:" + path_text(bin.path())});
}

// Five calls, three openings: "notes" has no page before a release is found, and the full address
// is not one of the known names. Both are passed over in silence.
TEST_F(ApiFolders, OpenUrlOpensTheBuildsAddresses) {
  api->open_url("donate");
  api->open_url("discord");
  api->open_url("radmin");
  api->open_url("notes");  // no release found yet
  api->open_url("https://example.org");
  const std::vector<std::string> expected = {"url:" + LINKS().donate, "url:" + LINKS().discord,
                                             "url:" + LINKS().radmin};
  EXPECT_EQ(opened(), expected);
  // With an empty address the comparison above could hold for "url:" on both sides and prove
  // nothing.
  EXPECT_FALSE(LINKS().donate.empty());
}

TEST_F(ApiFolders, ReleaseNotesOpenOnlyAsAWebPage) {
  // The page comes from the feed; what is not a web address is never handed to the shell.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.org/releases/v9.9.9", "https://example.org/releases/v9.9.9"},
      {"file:///etc/passwd", std::string(update::RELEASES_PAGE)},
      {"/usr/bin/xterm", std::string(update::RELEASES_PAGE)},
  };
  int found = 0;
  for (const auto& [page, opens] : cases) {
    SCOPED_TRACE(page);
    // The archive is named after the tag and this build's system, and v9.9.9 is far above the
    // program's own 0.8.1, so the release counts as a new one for this build.
    const std::string zip = "TarvosRift-v9.9.9-" + std::string(update::ASSET_SYSTEM) + ".zip";
    const Json asset = {{"name", zip}, {"browser_download_url", feed_.url("/zip")}, {"size", 10}};
    const Json release = {{"tag_name", "v9.9.9"}, {"html_url", page}, {"assets", Json::array({asset})}};
    feed_.serve("/releases", HttpReply{.body = Json::array({release}).dump()});
    api->check_updates(true);
    // The host keeps the events of earlier rounds, so each round waits for one more: the first,
    // second and third "update". Waiting for just one would return at once in the second round,
    // before its release was read.
    ASSERT_TRUE(host.wait_for("update", ++found));
    recorded.opened->clear();
    api->call("open_url", Json::array({"notes"}));
    EXPECT_EQ(opened(), std::vector<std::string>{"url:" + opens});
  }
}

#ifndef _WIN32
TEST_F(ApiFolders, CreateShortcutAnswersWithTextOrError) {
  // HOME makes the desktop folder a part of the temporary folder. XDG_CONFIG_HOME points to a
  // folder that does not exist, so a desktop location in the user's own settings plays no part.
  ScopedEnv env({{"HOME", path_text(temp.path())}, {"XDG_CONFIG_HOME", path_text(temp / "config")}});
  EXPECT_EQ(api->create_shortcut(), (Json{{"text", "Shortcut created on the desktop."}}));
  EXPECT_TRUE(fs::exists(temp / "Desktop" / "Tarvos Rift (play).desktop"));

  // The Desktop folder from the first half has to go before a plain file can take its name.
  // Nothing can be created below a file, which forces the failure.
  fs::remove_all(temp / "Desktop");
  write_bytes(temp / "Desktop", "a file where the desktop folder should be");
  Json failed = api->create_shortcut();
  ASSERT_TRUE(failed.contains("error")) << failed.dump();
  EXPECT_THAT(failed["error"].get<std::string>(), StartsWith("The shortcut could not be created: "));
  EXPECT_THAT(failed["error"].get<std::string>(), HasSubstr("Desktop"));
}
#endif

// ---- the shader cache ----

using ApiCache = ApiTest;

TEST_F(ApiCache, CacheSizeSendsTheMeasuredText) {
  // The call returns null at once and the size follows as a "cache" event, which is why the test
  // waits for it.
  EXPECT_TRUE(api->cache_size().is_null());
  auto event = host.wait_for("cache");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->data, (Json{{"text", "Cache: 0 B. It is rebuilt while playing "
                                        "(the first start and new areas take longer)."},
                               {"size", "0 B"}}));

  // The two cache files make 1000 + 1048 = 2048 bytes, exactly 2 KB in units of 1024. If the save
  // file were counted too, its 5000 bytes would give another size.
  write_bytes(user("out/eboot.bin"), std::string(1000, 'x'));
  write_bytes(user("ps4/cache/deep/shader.bin"), std::string(1048, 'x'));
  write_bytes(user("ps4/savedata/1/CUSA07312/save.dat"), std::string(5000, 'x'));  // not cache
  LANG.set("es");
  api->cache_size();
  // Waits for the second "cache" event; the first one, with 0 B, is still in the host's list.
  event = host.wait_for("cache", 2);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->data["size"], "2 KB");
  EXPECT_EQ(event->data["text"],
            "Caché: 2 KB. Se vuelve a crear al jugar (el primer inicio y las zonas nuevas tardan más).");
}

TEST_F(ApiCache, ConfirmTextCarriesTheSize) {
  // 3 * 1024 * 1024 / 2 is 1572864 bytes, which is 1.5 MB, so the text must show a fraction.
  write_bytes(user("out/a"), std::string(3 * 1024 * 1024 / 2, 'x'));
  EXPECT_EQ(api->cache_confirm_text(),
            "The shader cache and the prepared game image (1.5 MB) will be deleted.\n"
            "Your saved games are kept. Continue?");
  EXPECT_TRUE(host.events().empty()) << "measured inside the call";
}

TEST_F(ApiCache, ClearCacheDeletesBothFoldersKeepsSavesAndMeasuresAgain) {
  write_bytes(user("out/eboot.bin"), "x");
  write_bytes(user("ps4/cache/shader.bin"), "x");
  write_bytes(user("ps4/savedata/1/save.dat"), "keep me");
  EXPECT_EQ(api->clear_cache(), (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(user("out")));
  EXPECT_FALSE(fs::exists(user("ps4/cache")));
  EXPECT_EQ(read_bytes(user("ps4/savedata/1/save.dat")), "keep me");
  // The new size does not come with the answer but as an event, so a page that shows the cache
  // size is kept up to date without asking.
  auto event = host.wait_for("cache");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->data["size"], "0 B");
}

// A game of this window runs: this program plays the runtime (api_play_test.cpp makes a start with
// "--run" the stand-in runtime), held until the test lets it end.
TEST_F(ApiCache, NothingIsDeletedWhileAGameRuns) {
  const fs::path gate = temp / "go";
  ScopedEnv hold({{"TRVS_STANDIN_HOLD", path_text(gate)}, {"TRVS_STANDIN_EXIT", "0"}});
  store({{"game_dir", path_text(make_dump(temp / "rift", {.sfo = game_sfo()}))}});
  write_bytes(user("out/eboot.bin"), "x");
  write_bytes(user("ps4/cache/shader.bin"), "x");
  ASSERT_EQ(api->play(), (Json{{"playing", true}}));
  EXPECT_EQ(api->get_state()["playing"], true);

  EXPECT_EQ(api->call("cache_confirm_text", Json::array()), (Json{{"error", "Close the game first."}}))
      << "refused before the player is asked";
  // Answered with an error text, not an exception, and the files are checked afterwards because
  // the refusal must come before the first deletion.
  EXPECT_EQ(api->call("clear_cache", Json::array()), (Json{{"error", "Close the game first."}}));
  EXPECT_TRUE(fs::exists(user("out/eboot.bin")));
  EXPECT_TRUE(fs::exists(user("ps4/cache/shader.bin")));
  // The run's own log folder, not the logs folder, once a game was started here.
  recorded.opened->clear();
  api->open("run_logs");
  ASSERT_EQ(opened().size(), 1u);
  // The slash at the end matters: without it the logs folder itself would match too.
  EXPECT_THAT(opened()[0], StartsWith("folder:" + path_text(startup().LOGS_DIR) + "/"));

  write_bytes(gate, "go");
  ASSERT_TRUE(host.wait_for("playing"));
  // The event alone is not enough: background work of the run may still be going on, and
  // clear_cache() is only tried once it has ended.
  api->wait_idle();
  EXPECT_EQ(api->clear_cache(), (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(user("out")));
  EXPECT_FALSE(fs::exists(user("ps4/cache")));
}

// ---- FSR 4 files ----

// The FSR 4 folder is the port folder's; the source is a server on this machine.
class ApiFsr4 : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // If the two differed, leave_missing() would fill one folder while the Api looks into another,
    // so nothing below would mean anything.
    ASSERT_EQ(startup().FSR4_DIR, folder_.path());
  }
  // Writes every file of the set but the last `left`, and serves those; the first with a delay.
  std::vector<std::string> leave_missing(std::size_t left, std::chrono::milliseconds delay) {
    const auto& names = fsr4::files();
    // i + left is used because names.size() - left would wrap around if left were the larger. The
    // second loop does subtract, so left may be at most the number of files.
    for (std::size_t i = 0; i + left < names.size(); ++i) write_bytes(folder_.path() / names[i], "x");
    std::vector<std::string> paths;
    for (std::size_t i = names.size() - left; i < names.size(); ++i) {
      // paths is empty only for the first file served, so only that one is delayed. The returned
      // paths are in the order of the set, which is also the order in which the requests are
      // expected.
      const auto wait = paths.empty() ? delay : std::chrono::milliseconds(0);
      server_.serve("/fsr4/" + names[i], HttpReply{.body = "bytes", .delay = wait});
      paths.push_back("/fsr4/" + names[i]);
    }
    return paths;
  }
  std::vector<Json> fsr4_events() const {
    std::vector<Json> out;
    for (const auto& e : host.events())
      if (e.kind == "fsr4") out.push_back(e.data);
    return out;
  }

  // Held for the whole test, so tests of other processes that use a port folder wait meanwhile.
  PortFolder folder_{"fsr4_shaders"};
  // Has to stay above base_, whose initialiser asks this server for its address; members are built
  // in the order they are declared.
  HttpServer server_;
  ScopedEnv base_{{{"TRVS_FSR4_BASE", server_.url("/fsr4/")}}};
};

TEST_F(ApiFsr4, NothingMissingSendsOnlyReady) {
  leave_missing(0, {});
  EXPECT_TRUE(api->get_state()["fsr4_ready"].get<bool>());
  EXPECT_TRUE(api->fsr4_download().is_null());
  // Waiting for all background work first makes the checks below complete: a stray "busy" event or
  // a late request would be seen.
  api->wait_idle();
  EXPECT_EQ(fsr4_events(), std::vector<Json>{Json({{"state", "ready"}, {"text", "Installed"}})});
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ApiFsr4, TwoQuickCallsStartOneDownload) {
  // The delay of 300 ms on the first file keeps the download running when the second call arrives.
  const auto paths = leave_missing(3, std::chrono::milliseconds(300));
  EXPECT_FALSE(api->get_state()["fsr4_ready"].get<bool>());
  EXPECT_TRUE(api->call("fsr4_download", Json::array()).is_null());
  EXPECT_TRUE(api->call("fsr4_download", Json::array()).is_null());
  api->wait_idle();
  // Each path once: a second download running beside the first would have asked for files twice.
  EXPECT_EQ(server_.requests(), paths);
  // The count follows the missing files, three here, not the whole set, and one event comes for
  // each. "ready" is sent once, at the end.
  const std::vector<Json> expected = {
      {{"state", "busy"}, {"text", "Downloading… 1/3"}},
      {{"state", "busy"}, {"text", "Downloading… 2/3"}},
      {{"state", "busy"}, {"text", "Downloading… 3/3"}},
      {{"state", "ready"}, {"text", "Installed"}},
  };
  EXPECT_EQ(fsr4_events(), expected);
  EXPECT_TRUE(api->get_state()["fsr4_ready"].get<bool>());
}

TEST_F(ApiFsr4, AFailureIsReportedKeepsWhatCameAndMayBeTriedAgain) {
  const auto& names = fsr4::files();
  leave_missing(2, {});
  // Has to follow leave_missing(), which has already served this file with a good answer; this one
  // replaces it.
  server_.serve("/fsr4/" + names.back(), HttpReply{.status = 404, .body = "gone"});
  api->fsr4_download();
  api->wait_idle();
  auto events = fsr4_events();
  // There is no "2/2": a file is counted once it has arrived, and the second never did.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Json{{"state", "busy"}, {"text", "Downloading… 1/2"}}));
  EXPECT_EQ(events[1]["state"], "error");
  // The player's words; the address that failed goes to the error output only.
  EXPECT_EQ(events[1]["text"], tr("fsr4_failed", {{"error", tr("error_network")}}));
  EXPECT_TRUE(fs::exists(folder_.path() / names[names.size() - 2])) << "what came before the failure stays";

  server_.serve("/fsr4/" + names.back(), HttpReply{.body = "bytes"});
  api->fsr4_download();
  api->wait_idle();
  events = fsr4_events();
  ASSERT_EQ(events.size(), 4u) << "the failed download left the way open";
  // Only the one file still missing is fetched and counted, so the one that arrived before the
  // failure is not downloaded again.
  EXPECT_EQ(events[2], (Json{{"state", "busy"}, {"text", "Downloading… 1/1"}}));
  EXPECT_EQ(events[3]["state"], "ready");
}

// A build without a download source: the state says so, and a download call tells the player in
// the catalogue's words, never the build setting's name.
TEST_F(ApiFsr4, WithoutASourceNothingIsOfferedAndThePlayerIsToldSo) {
  // Takes away, for this test, the address that base_ set. The build may still have a source of
  // its own, in which case the situation cannot be made and the test is skipped.
  ScopedEnv no_base(std::map<std::string, std::optional<std::string>>{{"TRVS_FSR4_BASE", std::nullopt}});
  if (fsr4::offered()) GTEST_SKIP() << "this build names a source of its own";
  leave_missing(2, {});
  for (const char* lang : {"en", "es"}) {
    SCOPED_TRACE(lang);
    LANG.set(lang);
    // Drops the events of the previous language, so the single expected event belongs to this
    // round.
    host.take_events();
    const Json state = api->get_state();
    EXPECT_FALSE(state["fsr4_offered"].get<bool>());
    EXPECT_EQ(state["texts"]["fsr4_not_offered"], api->_t("fsr4_not_offered"));
    // The call itself does not fail: the player learns of it through an "error" event.
    EXPECT_TRUE(api->fsr4_download().is_null());
    api->wait_idle();
    EXPECT_EQ(fsr4_events(), std::vector<Json>{Json({{"state", "error"}, {"text", api->_t("fsr4_not_offered")}})});
    EXPECT_TRUE(server_.requests().empty());
  }
  EXPECT_EQ(api->_t("fsr4_not_offered"), "Esta versión no ofrece los archivos de FSR 4.");
}

// ---- the state ----

using State = ApiTest;

TEST_F(State, HoldsEveryFieldInOrderWithItsKind) {
  using Check = bool (*)(const Json&);
  // Json keeps the order in which fields were added, so this list fixes the order as well as the
  // names. A new state field has to be entered here at its place.
  const std::vector<std::pair<std::string, Check>> fields = {
      {"lang", [](const Json& v) { return v == "en"; }},
      {"version", [](const Json& v) { return v == "0.8.1"; }},
      {"texts", [](const Json& v) { return v.is_object() && !v.empty(); }},
      {"pages", [](const Json& v) { return v.is_array() && v.size() == 6; }},
      {"values", [](const Json& v) { return v.is_object() && v.contains("vsync") && v.contains("fov"); }},
      {"game", [](const Json& v) { return v.is_object() && v.size() == 6; }},
      {"art", [](const Json& v) { return v == ""; }},
      {"icon", [](const Json& v) { return v == ""; }},
      {"key_map", [](const Json& v) { return v == Json::object(); }},
      {"pad_map", [](const Json& v) { return v == Json::object(); }},
      {"playing", [](const Json& v) { return v == false; }},
      {"fsr4_ready", [](const Json& v) { return v.is_boolean(); }},
      {"fsr4_offered", [](const Json& v) { return v.is_boolean(); }},
      {"update", [](const Json& v) { return v.is_null(); }},
      {"reserved", [](const Json& v) {
         return v == Json::array({"Delete", "Escape", "F11", "F12", "F9", "Insert"});
       }},
      {"online", [](const Json& v) {
         // make_api() gave no room service, so this field carries only the reason why there is no
         // multiplayer.
         return v == Json{{"missing", "The port's multiplayer folder is missing: download the port again."}};
       }},
  };
  const Json state = api->call("get_state", Json::array());
  std::vector<std::string> keys;
  for (auto it = state.begin(); it != state.end(); ++it) keys.push_back(it.key());
  std::vector<std::string> expected;
  for (const auto& [name, check] : fields) expected.push_back(name);
  EXPECT_EQ(keys, expected);
  for (const auto& [name, check] : fields)
    EXPECT_TRUE(check(state[name])) << name << ": " << state[name].dump();
  EXPECT_FALSE(fs::exists(startup().LAUNCHER_FILE)) << "get_state writes nothing";
}

TEST_F(State, GameStatusAndLevel) {
  struct Case {
    const char* what;
    std::string game;    // "" : none stored
    std::string update;  // "" : none stored
    bool ok;
    std::string level;
    bool needs_update;
  };
  make_dump(temp / "tested", {.sfo = game_sfo()});
  make_dump(temp / "europe", {.sfo = game_sfo("CUSA07156")});
  make_dump(temp / "base", {.sfo = game_sfo("CUSA07312", "01.00")});
  make_dump(temp / "patch", {.sfo = game_sfo("CUSA07312", "01.81")});
  make_dump(temp / "other", {.sfo = game_sfo("CUSA00001")});
  // ok and level are separate: another accepted release can be played but still warns, and having
  // no folder is a warning while a wrong or missing one is an error. needs_update describes the
  // base dump, so it stays true even when the update is there and all is well.
  const std::vector<Case> cases = {
      {"no folder", "", "", false, "warn", false},
      {"the tested release", "tested", "", true, "ok", false},
      {"another accepted release", "europe", "", true, "warn", false},
      {"a base dump without its update", "base", "", false, "warn", true},
      {"a base dump with its update", "base", "patch", true, "ok", true},
      {"another game", "other", "", false, "error", false},
      {"a missing folder", "missing", "", false, "error", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string game = c.game.empty() ? "" : path_text(temp / c.game);
    const std::string update = c.update.empty() ? "" : path_text(temp / c.update);
    store({{"game_dir", game}, {"update_dir", update}});
    // The message is taken from check_game() with the same two folders, so the test pins the link
    // between check and state and not the wording.
    const GameCheck check = check_game(game, update);
    EXPECT_EQ(api->get_state()["game"], (Json{{"ok", c.ok},
                                              {"message", check.message},
                                              {"level", c.level},
                                              {"needs_update", c.needs_update},
                                              {"game_dir", game},
                                              {"update_dir", update}}));
  }
}

TEST_F(State, ValuesCorrectWhatThePageCannotShowAndLeaveTheFileAlone) {
  // Written straight to the file because set() would refuse or correct most of these values; this
  // is how a file edited by hand could look.
  write_bytes(startup().LAUNCHER_FILE, Json{{"window_size", "1000x1000"},
                                             {"ultrawide", "1x1"},
                                             {"frame_gen", "xess"},
                                             {"res_method", "magic"},
                                             {"upscale_quality", "best"},
                                             {"launcher_theme", "neon"},
                                             {"game_language", "french"},
                                             {"fov", 123},
                                             {"mouse_turn_boost", 30},
                                             {"mouse_sens", 2.5},
                                             {"pad_speaker", 40},
                                             {"prompt_style", 2}}
                                            .dump());
  const std::string file_before = read_bytes(startup().LAUNCHER_FILE);
  const Json values = make_api()->get_state()["values"];
  // Unknown choices go to their defaults and numbers are pulled into range: fov 123 to 125,
  // mouse_turn_boost 30 to 12. "french" is a valid language, but no dump that has it is stored, so
  // "auto" is shown.
  const Json expected = {{"window_size", "1920x1080"},    {"ultrawide", "off"},      {"frame_gen", "off"},
                         {"res_method", "upscale"},       {"upscale_quality", "native"},
                         {"launcher_theme", "corvin"},    {"game_language", "auto"}, {"fov", 125},
                         {"mouse_turn_boost", 12},        {"mouse_sens", 2.5},       {"pad_speaker", 40},
                         {"prompt_style", 2}};
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    EXPECT_EQ(values[it.key()], *it) << it.key();
    EXPECT_EQ(kind(values[it.key()]), kind(*it)) << it.key();
  }
  // The corrections are made in the answer only. Reading the state must not write to the file.
  EXPECT_EQ(read_bytes(startup().LAUNCHER_FILE), file_before);

  // Every option of the page has a value: the graphics keys as texts, the launcher's in their kinds.
  for (auto it = GRAPHICS_DEFAULTS().begin(); it != GRAPHICS_DEFAULTS().end(); ++it)
    EXPECT_EQ(values[it.key()], *it) << it.key();
  for (const char* key : {"mouse_look", "mouse_invert", "smart_pending", "precompile", "draw_pipe",
                          "nowait_writes", "fast_locks", "discord_rpc", "quick_menu", "quick_menu_hint",
                          "check_updates"})
    EXPECT_TRUE(values[key].is_boolean()) << key;
  // These are stored in launcher.json too, but they are no options of the page and are kept out of
  // "values".
  for (const char* key : {"language", "game_dir", "update_dir", "online_nickname", "key_map"})
    EXPECT_FALSE(values.contains(key)) << key;
}

TEST_F(State, GameLanguageShowsWhenTheDumpHasIt) {
  const fs::path dump = make_dump(temp / "rift", {.sfo = game_sfo(), .languages = {"english", "french"}});
  store({{"game_dir", path_text(dump)}});
  api->set("game_language", "french");
  EXPECT_EQ(api->get_state()["values"]["game_language"], "french");
  // set() accepts german because it is a known language, without looking at the dump. The dump has
  // only english and french, so the state shows "auto" although the choice is stored.
  api->set("game_language", "german");
  EXPECT_EQ(api->get_state()["values"]["game_language"], "auto");
  EXPECT_EQ(launcher_json()["game_language"], "german")
      << "the stored choice stays until the player chooses again";
}

TEST_F(State, PicturesOfTheDumpAsJpegAddresses) {
  const fs::path dump = make_dump(temp / "rift", {.sfo = game_sfo()});
  write_bytes(dump / "sce_sys" / "pic0.png", png_bytes(200, 100));
  write_bytes(dump / "sce_sys" / "icon0.png", png_bytes(256, 256));
  store({{"game_dir", path_text(dump)}});
  Json state = api->get_state();
  EXPECT_EQ(jpeg_size(state["art"]), std::make_pair(200, 100)) << "narrower than 1600: kept";
  // The icon is made smaller, from 256 to 128 pixels a side, while the picture above keeps its
  // size.
  EXPECT_EQ(jpeg_size(state["icon"]), std::make_pair(128, 128));

  // A file that is no picture empties its own field only. The icon and the game status must not
  // suffer from it.
  write_bytes(dump / "sce_sys" / "pic0.png", "not a picture");
  state = api->get_state();
  EXPECT_EQ(state["art"], "");
  EXPECT_EQ(jpeg_size(state["icon"]), std::make_pair(128, 128));
  EXPECT_EQ(state["game"]["ok"], true) << "the rest of the state is complete";
}

TEST_F(State, PlayingAndOnlineWithARoomService) {
  // With a room service given, "online" describes the network and no longer holds the "missing"
  // text that the ordinary `api` of these tests reports.
  auto with_rooms = make_api(std::make_shared<FakeRooms>());
  Json state = with_rooms->get_state();
  EXPECT_EQ(state["playing"], false);
  EXPECT_FALSE(state["online"].contains("missing"));
  EXPECT_EQ(state["online"]["network"]["kind"], "radmin");
}

// ---- texts ----

using TextsLookup = ApiTest;

TEST_F(TextsLookup, StateTextsAreTheWebTextsAndTheCatalogueKeysUnfilled) {
  for (const char* lang : {"en", "es"}) {
    SCOPED_TRACE(lang);
    LANG.set(lang);
    const Json texts = api->get_state()["texts"];
    const trvs::Texts& web = WEB_TEXTS().at(lang);
    EXPECT_EQ(web.size(), 103u);
    for (auto it = web.begin(); it != web.end(); ++it) EXPECT_EQ(texts[it.key()], *it) << it.key();
    const std::vector<std::string> catalogue = {
        "play",          "playing",       "preparing",         "game_folder",    "game_folder_help",
        "update_folder", "update_folder_help", "browse",       "open_saves",     "open_shots",
        "open_logs",     "donate",        "discord_join",      "footer_hint",    "language",
        "update_now",    "update_notes",  "update_later",      "fsr4_ready",     "fsr4_missing",
        "fsr4_download", "press_key",     "clear_confirm",     "reset_all_confirm", "update_previous_failed",
        "cleared"};
    for (const auto& key : catalogue) EXPECT_EQ(texts[key], api->_t(key)) << key;
    EXPECT_EQ(texts.size(), 103u + catalogue.size());
    EXPECT_THAT(texts["clear_confirm"].get<std::string>(), HasSubstr("{size}"));
    EXPECT_EQ(texts["buttons"].size(), BUTTONS.size());
  }
  EXPECT_EQ(api->get_state()["texts"]["buttons"]["cross"], "Cruz · saltar / trepar");
}

TEST_F(TextsLookup, LookupReplacesTabReferencesInSingleTextsOnly) {
  struct Case {
    const char* lang;
    std::string key;
    Json values;
    std::string expected;  // "~" : a part of the text (HasSubstr)
    // Rows that leave this out expect the whole text. Long texts are checked by a part that holds
    // the tab name, which is the piece the lookup replaces.
    bool whole = true;
  };
  // "fr" has no table, so its rows expect English. {ip} stays in online_net_radmin although a
  // value is given, because that is a text of the web window. An unknown key comes back as itself,
  // so a gap shows on the page and does not fail the call.
  const std::vector<Case> cases = {
      {"en", "fix_folder", nullptr, "Choose a valid game folder first (Home)."},
      {"es", "fix_folder", nullptr, "Primero elegí una carpeta del juego válida (Inicio)."},
      {"fr", "fix_folder", nullptr, "Choose a valid game folder first (Home)."},
      {"en", "render_res_help", nullptr, "Higher = sharper, more GPU and VRAM. Applied at start."},
      {"es", "render_res_help", nullptr, "Más alta = más nítida, más GPU y VRAM. Se aplica al iniciar."},
      {"en", "upscale_quality_help", nullptr, "With FSR or DLSS (Upscaling → Method) or", false},
      {"es", "upscale_quality_help", nullptr, "Con FSR o DLSS (Escalado → Método) o", false},
      {"en", "ultrawide_help", nullptr, "It uses FSR / DLSS (Upscaling → Method) and", false},
      {"es", "ultrawide_help", nullptr, "Usa FSR / DLSS (Escalado → Método) y", false},
      // Catalogue texts are filled when values are given; the web window's own never are.
      {"en", "cache_size", Json{{"size", "5 KB"}}, "Cache: 5 KB. It is", false},
      {"en", "fsr4_downloading", Json{{"done", 2}, {"total", 9}}, "Downloading… 2/9"},
      {"en", "online_net_radmin", Json{{"ip", "26.1.2.3"}}, "Radmin VPN connected · {ip}"},
      {"es", "nav_home", nullptr, "Inicio"},
      {"fr", "nav_home", nullptr, "Home"},
      {"en", "no_such_key", nullptr, "no_such_key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.key);
    LANG.set(c.lang);
    const Json text = api->_t(c.key, c.values);
    ASSERT_TRUE(text.is_string());
    if (c.whole) {
      EXPECT_EQ(text, c.expected);
    } else {
      EXPECT_THAT(text.get<std::string>(), HasSubstr(c.expected));
    }
    // No row may still send the player to a tab called Advanced.
    EXPECT_THAT(text.get<std::string>(), ::testing::Not(HasSubstr("Advanced →")));
  }
  for (const char* lang : {"en", "es"}) {
    LANG.set(lang);
    for (const char* list : {"lod_labels", "prompt_styles", "menu_combos"}) {
      const Json value = api->_t(list);
      ASSERT_TRUE(value.is_array()) << list;
      // Lists come back as arrays, equal to what tr_list() gives: the replacement of tab names
      // leaves them alone.
      EXPECT_EQ(value.get<std::vector<std::string>>(), tr_list(list)) << list;
    }
  }
}

TEST_F(TextsLookup, ALanguageWithoutTablesShowsEnglish) {
  LANG.set("fr");
  const Json state = api->get_state();
  // The state names the language actually shown, "en", not the "fr" that was set.
  EXPECT_EQ(state["lang"], "en");
  EXPECT_EQ(state["texts"]["nav_home"], "Home");
  EXPECT_EQ(state["texts"]["play"], "PLAY");
}

// ---- ready ----

using ApiReady = ApiTest;

TEST_F(ApiReady, RaisesShownMeasuresAndClearsThePendingGpuFallBack) {
  write_bytes(startup().LAUNCHER_FILE,
              Json{{"launcher_gpu", false}, {"launcher_gpu_off_pending", true}, {"check_updates", false}}
                  .dump());
  // The Api made in SetUp() is older than the file written above, so a new one is needed to read
  // it.
  auto fresh = make_api();
  // A wait of zero only asks whether the window was reported as shown. It must be false before
  // ready() and true after it.
  EXPECT_FALSE(fresh->wait_shown(std::chrono::milliseconds(0)));
  EXPECT_TRUE(fresh->call("ready", Json::array()).is_null());
  EXPECT_TRUE(fresh->wait_shown(std::chrono::milliseconds(0)));
  const Json file = launcher_json();
  // Only the pending mark goes; the choice to run without the GPU stays.
  EXPECT_FALSE(file.contains("launcher_gpu_off_pending"));
  EXPECT_EQ(file["launcher_gpu"], false);
  ASSERT_TRUE(host.wait_for("cache"));
  // Ends all background work before the events are listed, so that a late one would still count
  // against the expectation.
  fresh->wait_idle();
  EXPECT_EQ(host.kinds(), std::vector<std::string>{"cache"}) << "no failed update, nothing else to say";
  EXPECT_TRUE(feed_.requests().empty()) << "update checks are off";
}

TEST_F(ApiReady, ChecksForUpdatesQuietlyUnlessTurnedOff) {
  const std::vector<std::pair<std::optional<Json>, bool>> cases = {
      {std::nullopt, true}, {Json(true), true}, {Json(false), false}};
  for (const auto& [setting, asks] : cases) {
    SCOPED_TRACE(setting ? setting->dump() : "absent");
    // Each round needs a folder without the settings of the one before, above all the round where
    // the setting is absent.
    for (const auto& entry : fs::directory_iterator(startup().USER_DIR)) fs::remove_all(entry.path());
    if (setting) write_bytes(startup().LAUNCHER_FILE, Json{{"check_updates", *setting}}.dump());
    // The server keeps the requests of earlier rounds, so only the growth is compared: from 0 to
    // 1, from 1 to 2, then no change.
    const std::size_t before = feed_.requests().size();
    auto fresh = make_api();
    fresh->ready();
    fresh->wait_idle();
    EXPECT_EQ(feed_.requests().size(), before + (asks ? 1 : 0));
    // Checks only the round without a setting: ready() must not create launcher.json just because
    // it ran.
    EXPECT_FALSE(fs::exists(startup().LAUNCHER_FILE) && !setting) << "nothing to save";
  }
  for (const auto& kind : host.kinds())
    EXPECT_EQ(kind, "cache") << "a quiet check that finds nothing says nothing";
}

TEST_F(ApiReady, WarnsAfterAFailedUpdate) {
  // The marker file alone causes the warning. Its content, "copy failed", does not appear in the
  // message the player sees.
  write_bytes(startup().UPDATE_DIR / std::string(update::FAILED_NAME), "copy failed");
  api->set("check_updates", false);
  api->ready();
  api->wait_idle();
  std::vector<Json> messages;
  // ready() sends the cache size too, so the list is narrowed to messages.
  for (const auto& e : host.events())
    if (e.kind == "message") messages.push_back(e.data);
  const Json warning = {
      {"text", "The last update could not be applied. Try again or download it from GitHub."},
      {"level", "warn"}};
  EXPECT_EQ(messages, std::vector<Json>{warning});
}

TEST_F(ApiReady, EventsGoNowhereWithoutAWindow) {
  api->attach(nullptr);
  api->_emit("cache", Json{{"text", "x"}, {"size", "0 B"}});
  api->cache_size();
  // The measuring has to end while no window is attached; otherwise its event could reach the host
  // after it is attached again.
  api->wait_idle();
  EXPECT_TRUE(host.events().empty());
  api->attach(&host);
  // Only this event arrives: what was sent without a window is dropped, not kept for later.
  api->_emit("status", Json{{"text", ""}});
  EXPECT_EQ(host.kinds(), std::vector<std::string>{"status"});
}

}  // namespace
}  // namespace trvs::test
