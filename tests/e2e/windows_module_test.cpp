// The window toolkit lives in the windows module beside the executable: the roles without a
// window never load it, and a launcher whose module is missing or damaged says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/port.hpp"
#include "fixtures/dump.hpp"
#include "fixtures/sfo_writer.hpp"

namespace trvs::test {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

const fs::path MODULE_FILE = "libtrvs_windows.so";

// The lines of `listing` (ldd output or a /proc/<pid>/maps) that name one of `libraries`.
std::string lines_naming(const std::string& listing, std::initializer_list<const char*> libraries) {
  std::istringstream lines(listing);
  std::string line, found;
  for (const char* name : libraries) {
    lines.clear();
    lines.seekg(0);
    while (std::getline(lines, line))
      if (line.find(name) != std::string::npos) found += line + "\n";
  }
  return found;
}

// The window toolkit's libraries named in `listing`.
std::string toolkit_libraries(const std::string& listing) {
  return lines_naming(listing, {"libwx_", "libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk"});
}

// The libraries that the launcher opens at their first use (the web client, checksums, archives,
// pictures) named in `listing`.
std::string first_use_libraries(const std::string& listing) {
  return lines_naming(listing, {"libcurl", "libcrypto", "libzip", "libpng", "libturbojpeg"});
}

TEST(WindowsModule, OnlyTheModuleLinksTheToolkit) {
  Port port;
  const Finished exe = run_program({"/usr/bin/ldd", port.exe().string()}, port.dir());
  ASSERT_EQ(exe.code, 0) << exe.err;
  EXPECT_EQ(toolkit_libraries(exe.out), "");
  const Finished module = run_program({"/usr/bin/ldd", (port / MODULE_FILE.string()).string()}, port.dir());
  ASSERT_EQ(module.code, 0) << module.err;
  EXPECT_THAT(toolkit_libraries(module.out), HasSubstr("libwx_")) << "the module is where the toolkit went";
}

// What the roles without a window have mapped: --script and --run read their own maps; under
// --play the runtime's start script reads its parent's, the launcher that plays. Neither the
// toolkit nor a library opened at its first use is there.
TEST(WindowsModule, TheRolesWithoutAWindowLoadNoToolkit) {
  Port port;
  TempDir game;
  make_dump(game.path(), {.sfo = game_sfo()});
  const std::string maps_of_self_and_parent =
      "import os, sys\n"
      "out = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith('-') else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'user', 'maps.txt')\n"
      "os.makedirs(os.path.dirname(out), exist_ok=True)\n"
      "with open(out, 'w') as f:\n"
      "    f.write(open('/proc/self/maps').read())\n"
      "    f.write('--- parent: ' + open(f'/proc/{os.getppid()}/cmdline').read().replace(chr(0), ' ') + '\\n')\n"
      "    f.write(open(f'/proc/{os.getppid()}/maps').read())\n";
  write_bytes(port / "run.py", maps_of_self_and_parent);
  write_bytes(port.user() / "launcher.json",
              "{\"game_dir\": \"" + game.path().string() + "\", \"language\": \"en\"}");
  // A display is there: nothing but the need for a window may open the module.
  const EnvChanges display{{"DISPLAY", ":97"}};

  const fs::path script_maps = port / "script-maps.txt";
  Finished r = port.script(maps_of_self_and_parent, {script_maps.string()}, display);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(toolkit_libraries(read_bytes(script_maps)), "") << "--script";
  EXPECT_EQ(first_use_libraries(read_bytes(script_maps)), "") << "--script";

  r = port.run({"--run"}, display);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(toolkit_libraries(read_bytes(port.user() / "maps.txt")), "") << "--run";
  EXPECT_EQ(first_use_libraries(read_bytes(port.user() / "maps.txt")), "") << "--run";

  fs::remove(port.user() / "maps.txt");
  r = port.run({"--play"}, display);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string maps = read_bytes(port.user() / "maps.txt");
  EXPECT_THAT(maps, HasSubstr("--- parent: " + port.exe().string() + " --play"));
  EXPECT_THAT(maps, HasSubstr("libpython3")) << "the parent's maps were read";
  EXPECT_EQ(toolkit_libraries(maps), "") << "--play and the runtime it started";
  EXPECT_EQ(first_use_libraries(maps), "") << "--play and the runtime it started";
}

TEST(WindowsModule, AMissingOrDamagedModuleSaysWhichAndWhyAndEndsWithTwo) {
  struct Case {
    const char* name;
    const char* reason;
    void (*spoil)(const fs::path& module);
  };
  const Case cases[] = {
      {"missing", "is missing", [](const fs::path& m) { fs::remove(m); }},
      {"damaged", "cannot be loaded", [](const fs::path& m) { write_bytes(m, "not a library"); }},
      {"another library", "is not the launcher's",
       [](const fs::path& m) {
         fs::remove(m);
         fs::copy_file(fs::canonical("/lib/x86_64-linux-gnu/libz.so.1"), m);
       }},
  };
  for (const auto& c : cases) {
    Port port;
    const fs::path module = port / MODULE_FILE.string();
    c.spoil(module);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--play"}}) {
      // --play with no game folder chosen opens the window, which needs the module.
      const Finished r = port.run(args, {{"DISPLAY", ":97"}});
      EXPECT_EQ(r.code, 2) << c.name;
      EXPECT_THAT(r.err, HasSubstr("the window module " + module.string() + " " + c.reason)) << c.name;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    }
    // The script roles do not need it.
    const Finished script = port.script("print('scripts run')\n", {}, {{"DISPLAY", ":97"}});
    EXPECT_EQ(script.code, 0) << c.name << ": " << script.err;
    EXPECT_EQ(script.out, "scripts run\n") << c.name;
  }
}

// A display that is named but cannot be opened: the module loads, neither window can start, and
// the launcher says so and ends with an error code rather than as if a window had been shown.
TEST(WindowsModule, ADisplayThatCannotBeOpenedEndsWithAnError) {
  Port port;
  write_bytes(port.user() / "launcher.json", "{\"language\": \"en\", \"check_updates\": false}");
  for (const EnvChanges& env : {EnvChanges{{"DISPLAY", ":97"}}, EnvChanges{{"DISPLAY", ":97"}, {"TRVS_LAUNCHER_UI", "tk"}}}) {
    const Finished r = port.run({}, env);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the classic window failed: the window toolkit could not start"));
  }
}

}  // namespace
}  // namespace trvs::test
