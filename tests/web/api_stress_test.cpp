// Many page calls at once: `set` from eight threads, launcher keys and graphics keys mixed, some
// keys written by every thread. Every change is written through to launcher.json or settings.ini,
// so when the calls are over the two files must hold exactly what the host object holds; every
// version of a file that the player could open meanwhile must be whole and no older than one
// before it; and no temporary file may be left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/controls.hpp"
#include "core/identity.hpp"
#include "core/settings.hpp"
#include "fixtures/language.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/files.hpp"
#include "support/ini.hpp"
#include "web/api.hpp"
#include "web/fake_host.hpp"

namespace trvs {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using web::Api;
using web::Json;

// Every test of this program works in a user folder of its own, never a player's: startup()
// reads TRVS_USER_DIR once, at its first use (another file of the program may have named the
// folder first; the fixture checks that the one in use is a temporary one).
struct TestUserFolder {
  test::TempDir dir;
  TestUserFolder() { ::setenv("TRVS_USER_DIR", (dir / "user").c_str(), 1); }
};
const TestUserFolder test_user_folder;

constexpr int THREADS = 8;
constexpr int CALLS_PER_THREAD = 125;  // 1000 calls in all

// A key and values of the kind the page sends for it, each valid, so that nothing is corrected
// on the way to the files or back.
struct KeyValues {
  std::string key;
  std::vector<Json> values;
};

// Written by every thread: launcher keys (mirrored into settings.ini or not) and graphics keys.
const std::vector<KeyValues> SHARED_KEYS = {
    {"mouse_sens", {0.5, 1.0, 1.35, 2.7, 4.0}},
    {"fov", {80, 95, 123, 200}},
    {"window_size", {"1280x720", "2560x1440", "1920x1080"}},
    {"mouse_look", {true, false}},
    {"quick_menu", {true, false}},
    {"upscale_quality", {"quality", "balanced", "native"}},
    {"menu_combo", {0, 1, 2, 3}},
    {"vsync", {true, false}},
    {"fps_limit", {"30", "60", "144", "0"}},
    {"display_mode", {"windowed", "borderless", "fullscreen"}},
    {"vibration", {0, 35, 70, 100}},
    {"lod_distance", {"75", "150", "300"}},
};

// Each thread also owns one launcher key and one graphics key that no other thread writes, and
// runs through their values in turn, so each write differs from the one before: from the moment
// a call returns until the thread writes the key again, the files must hold that value.
struct OwnedKeys {
  KeyValues launcher;
  KeyValues graphics;
};
const OwnedKeys OWNED_KEYS[THREADS] = {
    {{"pad_speaker", {10, 55, 90}}, {"show_fps", {true, false}}},
    {{"pad_dead_zone", {3, 12, 25}}, {"bloom", {false, true}}},
    {{"mouse_turn_boost", {2, 7, 11}}, {"film_grain", {false, true}}},
    {{"prompt_style", {1, 2, 3}}, {"camera_shake", {false, true}}},
    {{"mouse_invert", {true, false}}, {"motion_blur", {false, true}}},
    {{"frame_gen", {"fsr3", "dlss", "off"}}, {"depth_of_field", {false, true}}},
    {{"res_method", {"fsr4", "dlss", "patch"}}, {"rcas", {true, false}}},
    {{"quick_menu_hint", {false, true}}, {"anisotropy", {"4", "8", "16"}}},
};

// And a controller binding of its own (set_pad stores any value), set to 1, 2, 3 and so on.
// Saves of the launcher settings are whole and in the order of the changes, so every later
// version of launcher.json holds an equal or higher count: a save of an older copy of the
// settings that lands after a newer one shows as a count going back.
std::string counter_button(int thread) { return std::string(BUTTONS[static_cast<std::size_t>(thread)].name); }

// launcher.json's count of a thread (its binding in pad_map); 0 when there is none yet.
long count_in(const Json& file, int thread) {
  if (!file.is_object() || !file.contains("pad_map") || !file.at("pad_map").is_object()) return 0;
  const Json& pads = file.at("pad_map");
  const auto it = pads.find(counter_button(thread));
  if (it == pads.end()) return 0;
  return it->is_number_integer() ? it->get<long>() : -1;
}

bool is_graphics_key(const std::string& key) { return GRAPHICS_DEFAULTS().contains(key); }
bool is_shared_setting(const std::string& key) { return shared_text(key, Json(0)).has_value(); }

// What one thread did: the value each call returned ("the value as stored"), the last one per
// key, the calls that failed, and its own keys found changed on disk.
struct ThreadLog {
  std::map<std::string, Json> last;
  long count = 0;  // the thread's count, last set
  std::vector<std::string> failures;
  std::vector<std::string> lost;
};

// launcher.json's value of a key now; null when the file or the key is absent.
Json launcher_on_disk(const std::string& key) {
  const Json file = Json::parse(read_file(startup().LAUNCHER_FILE).value_or(""), nullptr, false);
  return file.is_object() && file.contains(key) ? file.at(key) : Json();
}

// settings.ini's text of a key now; "<absent>" when the file or the key is absent.
std::string ini_on_disk(const std::string& key) {
  const auto ini = graphics_options::read_ini(startup().SETTINGS_FILE);
  auto it = ini.find(key);
  return it == ini.end() ? "<absent>" : it->second;
}

// Where the files no longer hold what a key was last set to (empty when they do).
std::string not_on_disk(const std::string& key, const Json& value) {
  if (is_graphics_key(key)) {
    const std::string text = ini_on_disk(key);
    return text == value.get<std::string>() ? "" : "settings.ini holds " + text;
  }
  if (const Json file = launcher_on_disk(key); file != value) return "launcher.json holds " + file.dump();
  if (is_shared_setting(key)) {
    if (const std::string text = ini_on_disk(key); text != shared_text(key, value).value())
      return "settings.ini holds " + text;
  }
  return "";
}

// Why settings.ini's text is not one the writer makes (empty when it is): its header first, then
// only key=value lines of known keys, each key once, every line ended. An interleaved or torn
// write shows up as a broken line, a line twice, or a missing end.
std::string ini_problem(const std::string& text) {
  if (text.empty() || text.back() != '\n') return "the file does not end with a line end";
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  if (line != SETTINGS_HEADER) return "first line is not the header: " + line;
  std::set<std::string> seen;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return "not a key line: " + line;
    const std::string key = line.substr(0, eq);
    if (!is_graphics_key(key) && !is_shared_setting(key)) return "unknown key: " + line;
    if (!seen.insert(key).second) return "key twice: " + key;
    if (line.find('=', eq + 1) != std::string::npos) return "two values on one line: " + line;
  }
  return "";
}

// Why launcher.json's text is not one the writer makes (empty when it is): it must parse as an
// object and be byte for byte what the writer makes of that object, so a second document glued
// on, a lost brace or a half line all show.
std::string launcher_problem(const std::string& text) {
  const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return "not JSON";
  if (!parsed.is_object()) return "not an object";
  if (launcher_json_text(parsed) != text) return "not the writer's text of what it holds";
  return "";
}

// The keys whose values differ between two values maps, with both values.
std::string differences(const Json& a, const Json& b) {
  std::string out;
  for (auto it = a.begin(); it != a.end(); ++it) {
    const Json other = b.contains(it.key()) ? b.at(it.key()) : Json("<absent>");
    if (*it != other) out += "\n  " + it.key() + ": " + it->dump() + " / " + other.dump();
  }
  for (auto it = b.begin(); it != b.end(); ++it)
    if (!a.contains(it.key())) out += "\n  " + it.key() + ": <absent> / " + it->dump();
  return out;
}

class ApiStress : public test::LanguageTest {
 protected:
  void SetUp() override {
    LanguageTest::SetUp();
    // The test empties the user folder: it must be a temporary one.
    ASSERT_THAT(path_text(startup().USER_DIR), StartsWith(path_text(fs::temp_directory_path() / "trvs-")));
    fs::create_directories(startup().USER_DIR);
    for (const auto& entry : fs::directory_iterator(startup().USER_DIR)) fs::remove_all(entry.path());
  }
  void TearDown() override {
    for (auto& api : made_) {
      api->wait_idle();
      api->attach(nullptr);
    }
    LanguageTest::TearDown();
  }
  std::shared_ptr<Api> make_api() {
    auto api = Api::make(recorded_.services(nullptr));
    api->attach(&host_);
    made_.push_back(api);
    return api;
  }

  test::FakeHost host_;
  test::RecordedServices recorded_;

 private:
  std::vector<std::shared_ptr<Api>> made_;
};

TEST_F(ApiStress, ConcurrentSetsLeaveTheFilesEqualToTheMapsWholeAndWithoutTemporaries) {
  auto api = make_api();
  const fs::path user = startup().USER_DIR;

  // A reader that looks at the files as the player (or the game) could while the calls run:
  // every version it sees must be whole, since each file is replaced in one step, and no count
  // may go back.
  std::atomic<bool> writing{true};
  std::atomic<int> snapshots{0};
  std::string bad_version;  // the first bad version seen, only written by the reader
  std::thread reader([&] {
    std::vector<long> counts(THREADS, 0);
    while (writing.load() && bad_version.empty()) {
      const auto began = std::chrono::steady_clock::now();
      if (auto text = read_file(startup().LAUNCHER_FILE)) {
        if (auto problem = launcher_problem(*text); !problem.empty()) {
          bad_version = "launcher.json: " + problem + "\n" + *text;
        } else {
          const Json file = Json::parse(*text);
          for (int t = 0; t < THREADS; ++t) {
            const long count = count_in(file, t);
            long& seen = counts[static_cast<std::size_t>(t)];
            if (count < seen) {
              bad_version = "launcher.json: the count of " + counter_button(t) + " went back from " +
                            std::to_string(seen) + " to " + std::to_string(count);
            }
            seen = count;
          }
        }
      }
      if (auto text = read_file(startup().SETTINGS_FILE)) {
        if (auto problem = ini_problem(*text); !problem.empty())
          bad_version = "settings.ini: " + problem + "\n" + *text;
      }
      ++snapshots;
      // Often, but with most of the processor left to the calls (a sanitizer build reads slowly).
      using Duration = std::chrono::steady_clock::duration;
      const Duration spent = std::chrono::steady_clock::now() - began;
      std::this_thread::sleep_for(std::max(3 * spent, Duration(std::chrono::microseconds(300))));
    }
  });

  std::vector<ThreadLog> logs(THREADS);
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) + 1);  // the same calls on every run
      ThreadLog& log = logs[static_cast<std::size_t>(t)];
      start.arrive_and_wait();
      for (int i = 0; i < CALLS_PER_THREAD; ++i) {
        // Two calls in five go to keys every thread writes, the others to this thread's own.
        std::string key;
        Json value;
        const auto round = static_cast<std::size_t>(i / 5);
        if (i % 5 == 0 || i % 5 == 1) {
          const KeyValues& kv = i % 5 == 0 ? OWNED_KEYS[t].launcher : OWNED_KEYS[t].graphics;
          key = kv.key;
          value = kv.values[round % kv.values.size()];
        } else if (i % 5 == 2) {
          const Json file = Json::parse(read_file(startup().LAUNCHER_FILE).value_or(""), nullptr, false);
          if (const long count = count_in(file, t); count != log.count)
            log.lost.push_back("count " + std::to_string(log.count) + ", then launcher.json holds " + std::to_string(count));
          try {
            api->call("set_pad", Json::array({counter_button(t), round + 1}));
            log.count = static_cast<long>(round + 1);
          } catch (const std::exception& e) {
            log.failures.push_back("set_pad: " + std::string(e.what()));
          }
          continue;
        } else {
          const KeyValues& kv = SHARED_KEYS[random() % SHARED_KEYS.size()];
          key = kv.key;
          value = kv.values[random() % kv.values.size()];
        }
        // Nobody else writes this thread's keys: the files still hold what it set last.
        if (auto last = log.last.find(key); i % 5 < 3 && last != log.last.end()) {
          if (auto where = not_on_disk(key, last->second); !where.empty())
            log.lost.push_back(key + " was set to " + last->second.dump() + ", then " + where);
        }
        try {
          log.last[key] = api->call("set", Json::array({key, value}));
        } catch (const std::exception& e) {
          log.failures.push_back(key + ": " + e.what());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  writing = false;
  reader.join();

  for (int t = 0; t < THREADS; ++t) {
    EXPECT_THAT(logs[static_cast<std::size_t>(t)].failures, ::testing::IsEmpty()) << "thread " << t;
    EXPECT_THAT(logs[static_cast<std::size_t>(t)].lost, ::testing::IsEmpty()) << "thread " << t;
  }
  EXPECT_EQ(bad_version, "") << "a file was seen half written, interleaved, or older than before";
  EXPECT_GT(snapshots.load(), 0);

  // The host object's maps, as the page reads them.
  const Json memory = api->call("get_state", Json::array())["values"];

  // 1. Nothing written was lost from the maps. An owned key ends with its thread's last value;
  // a key that every thread writes ends with the last value of one of the threads (whichever
  // wrote last), never an older one.
  std::map<std::string, Json> owned;
  for (int t = 0; t < THREADS; ++t) {
    for (const auto& key : {OWNED_KEYS[t].launcher.key, OWNED_KEYS[t].graphics.key})
      owned[key] = logs[static_cast<std::size_t>(t)].last.at(key);
  }
  for (const auto& [key, value] : owned) {
    if (memory.contains(key)) {
      EXPECT_EQ(memory.at(key), value) << key;
    }
  }
  for (const auto& kv : SHARED_KEYS) {
    std::vector<Json> lasts;
    for (const auto& log : logs)
      if (auto it = log.last.find(kv.key); it != log.last.end()) lasts.push_back(it->second);
    ASSERT_FALSE(lasts.empty()) << kv.key << " was never written";
    EXPECT_THAT(lasts, ::testing::Contains(memory.at(kv.key))) << kv.key;
  }

  // 2. The files on disk hold exactly the maps, read raw and key by key. Each file is compared
  // with the maps directly, not only through a loader: load_launcher lets settings.ini win for
  // the mirrored keys, which would hide a launcher.json left behind by a lost save, and the
  // graphics loader corrects values, which would hide a stray one. A lost update (a save that
  // landed before an older one, or a read-modify-write of settings.ini that started from a
  // stale file) leaves some key at an older value; a torn or interleaved write leaves text that
  // the checks below refuse.
  const std::string launcher_text = read_file(startup().LAUNCHER_FILE).value_or("");
  ASSERT_EQ(launcher_problem(launcher_text), "") << launcher_text;
  const std::string ini_text = read_file(startup().SETTINGS_FILE).value_or("");
  ASSERT_EQ(ini_problem(ini_text), "") << ini_text;
  const Json launcher_file = Json::parse(launcher_text);
  const graphics_options::IniMap ini = graphics_options::read_ini(startup().SETTINGS_FILE);
  for (int t = 0; t < THREADS; ++t)
    EXPECT_EQ(count_in(launcher_file, t), logs[static_cast<std::size_t>(t)].count) << counter_button(t);

  std::set<std::string> written;  // every key some call wrote
  for (const auto& log : logs)
    for (const auto& [key, value] : log.last) written.insert(key);
  for (const auto& key : written) {
    const Json value = memory.contains(key) ? memory.at(key) : owned.at(key);
    if (is_graphics_key(key)) {
      ASSERT_TRUE(ini.count(key)) << key;
      EXPECT_EQ(ini.at(key), value.get<std::string>()) << key;
      EXPECT_FALSE(launcher_file.contains(key)) << key << " is a graphics key";
    } else {
      ASSERT_TRUE(launcher_file.contains(key)) << key;
      EXPECT_EQ(launcher_file.at(key), value) << key;
      if (is_shared_setting(key)) {
        ASSERT_TRUE(ini.count(key)) << key;
        EXPECT_EQ(ini.at(key), shared_text(key, value).value()) << key << " mirrored into settings.ini";
      }
    }
  }
  // settings.ini holds the mirrored launcher keys and the graphics keys written, nothing else.
  std::set<std::string> ini_keys, expected_ini_keys;
  for (const auto& [key, value] : ini) ini_keys.insert(key);
  for (std::string_view shared : SHARED_SETTINGS) expected_ini_keys.insert(std::string(shared));
  for (const auto& key : written)
    if (is_graphics_key(key)) expected_ini_keys.insert(key);
  EXPECT_EQ(ini_keys, expected_ini_keys);

  // 3. What the loaders make of the files is what the maps hold: a fresh host object (the next
  // start of the window) shows the same values, and the launcher settings loaded alone give
  // back the file's own text.
  EXPECT_EQ(differences(make_api()->call("get_state", Json::array())["values"], memory), "")
      << "values after a fresh load / values in memory";
  EXPECT_EQ(launcher_json_text(load_launcher()), launcher_text);
  const Settings graphics = load_graphics();
  for (auto it = graphics.begin(); it != graphics.end(); ++it)
    EXPECT_EQ(*it, memory.at(it.key())) << it.key();

  // 4. Only the two files are left: every temporary file was renamed into place or removed.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(user)) left.insert(path_text(entry.path().filename()));
  EXPECT_EQ(left, (std::set<std::string>{"launcher.json", "settings.ini"}));
}

}  // namespace
}  // namespace trvs
