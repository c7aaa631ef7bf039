// The launcher's roles as seen from outside: exit codes, argument vectors, search paths, and
// what a start without a window role does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/port.hpp"

namespace trvs::test {
namespace {

using ::testing::HasSubstr;

// One port serves all the cases, since script() overwrites the same test_script.py each time.
TEST(ScriptRole, ExitCodes) {
  struct Case {
    const char* name;
    const char* source;
    int code;
    const char* err;
  };
  // The codes follow Python's own rules for SystemExit: no value or None gives 0, an integer gives
  // itself, and anything else is printed on standard error and gives 1. An uncaught error also
  // gives 1.
  const Case cases[] = {
      {"normal end", "x = 1\n", 0, ""},
      {"exit with no value", "import sys\nsys.exit()\n", 0, ""},
      {"exit with None", "raise SystemExit(None)\n", 0, ""},
      {"exit with 0", "import sys\nsys.exit(0)\n", 0, ""},
      {"exit with 3", "import sys\nsys.exit(3)\n", 3, ""},
      {"exit with 75", "raise SystemExit(75)\n", 75, ""},
      {"exit with a text", "import sys\nsys.exit('prepare failed: no eboot.bin')\n", 1,
       "prepare failed: no eboot.bin\n"},
      {"exit with a list", "raise SystemExit([1])\n", 1, "[1]\n"},
      {"uncaught error", "def f():\n    raise ValueError('bad dump')\nf()\n", 1,
       "ValueError: bad dump\n"},
      {"syntax error", "def (:\n", 1, "SyntaxError"},
      {"exit from a thread-spawning script", "import threading\nt = threading.Thread(target=lambda: None)\nt.start()\nraise SystemExit(4)\n", 4, ""},
  };
  Port port;
  for (const auto& c : cases) {
    auto r = port.script(c.source);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    // An empty text needs the exact comparison, because HasSubstr("") would accept any output.
    if (*c.err) {
      EXPECT_THAT(r.err, HasSubstr(c.err)) << c.name;
    } else {
      EXPECT_EQ(r.err, "") << c.name;
    }
  }
}

TEST(ScriptRole, UncaughtErrorPrintsTheTraceback) {
  Port port;
  auto r = port.script("def inner():\n    return 1 / 0\ninner()\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Traceback (most recent call last):"));
  EXPECT_THAT(r.err, HasSubstr("test_script.py\", line 2, in inner"));
  EXPECT_THAT(r.err, HasSubstr("ZeroDivisionError: division by zero"));
}

// helper.py exists both beside the script and in the port's scripts folder, so the last line
// printed shows which of the two search paths comes first. The script's name is relative to the
// working directory, which is set to the port folder.
TEST(ScriptRole, RelativePathArgumentsAndSearchPath) {
  Port port;
  write_bytes(port / "tools" / "show.py",
              "import sys, os\n"
              "print(sys.argv)\n"
              "print(sys.path[0])\n"
              "print(sys.path[1])\n"
              "print(__name__, __file__)\n"
              "import helper\n"
              "print(helper.WHERE)\n");
  write_bytes(port / "tools" / "helper.py", "WHERE = 'beside the script'\n");
  write_bytes(port / "scripts" / "helper.py", "WHERE = 'port scripts'\n");
  auto r = port.run({"--script", "tools/show.py", "one", "two words"}, {}, port.dir());
  ASSERT_EQ(r.code, 0) << r.err;
  // The search path is expected with links resolved. argv[0] stays as it was typed, while __file__
  // is the full path under the port folder as port.dir() spells it.
  const auto folder = std::filesystem::canonical(port / "tools").string();
  const auto scripts = (std::filesystem::canonical(port.dir()) / "scripts").string();
  EXPECT_EQ(r.out, "['tools/show.py', 'one', 'two words']\n" + folder + "\n" + scripts + "\n__main__ " +
                       (port.dir() / "tools" / "show.py").string() + "\nbeside the script\n");
}

// The script is named through the link, yet the first search path must be the real folder.
TEST(ScriptRole, ScriptFolderIsFoundThroughLinks) {
  Port port;
  write_bytes(port / "real" / "show.py", "import sys\nprint(sys.path[0])\n");
  std::filesystem::create_directory_symlink(port / "real", port / "link");
  auto r = port.run({"--script", (port / "link" / "show.py").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::filesystem::canonical(port / "real").string() + "\n");
}

TEST(ScriptRole, MissingOrNoScriptEndsWithAnError) {
  Port port;
  auto none = port.run({"--script"});
  EXPECT_NE(none.code, 0);
  EXPECT_THAT(none.err, HasSubstr("--script"));
  auto missing = port.run({"--script", "no_such.py"});
  EXPECT_NE(missing.code, 0);
  EXPECT_THAT(missing.err, HasSubstr("no_such.py"));
}

// The working directory is an unrelated folder, so run.py and scripts must be found from the
// launcher's own place. The script takes its exit code from argv[2], here 75, which shows that the
// arguments arrive in order and the code comes back unchanged.
TEST(RunRole, RunsRunPyWithItsArguments) {
  Port port;
  write_bytes(port / "run.py",
              "import sys\n"
              "print(sys.argv)\n"
              "print(sys.path[0])\n"
              "raise SystemExit(int(sys.argv[2]))\n");
  const auto other = TempDir();
  auto r = port.run({"--run", "first", "75"}, {}, other.path());
  EXPECT_EQ(r.code, 75) << r.err;
  const auto dir = std::filesystem::canonical(port.dir());
  EXPECT_EQ(r.out, "['" + (dir / "run.py").string() + "', 'first', '75']\n" + (dir / "scripts").string() + "\n");
}

// os._exit ends the process without flushing Python's buffers, so the text arrives only if each
// line was written out at its line end.
TEST(RunRole, OutputIsUtf8AndLineBuffered) {
  Port port;
  // The first line must be in the log before the script ends, whatever the locale says.
  write_bytes(port / "run.py",
              "import sys, os\n"
              "print('Año · 100 % → ¿listo?')\n"
              "print(sys.stdout.encoding, sys.stdout.line_buffering, sys.stderr.line_buffering)\n"
              "os._exit(5)\n");
  // All three variables ask for something other than UTF-8, and the role has to override them.
  auto r = port.run({"--run"}, {{"LANG", "C"}, {"LC_ALL", "C"}, {"PYTHONIOENCODING", "latin-1"}});
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_EQ(r.out, "Año · 100 % → ¿listo?\nutf-8 True True\n");
}

// A name from the disk that is not UTF-8 (surrogate escapes in Python) still reaches the log,
// escaped: printed lines, exit texts and tracebacks alike, in both script roles.
TEST(ScriptRoles, UndecodableCharactersReachTheLogEscaped) {
  struct Case {
    const char* name;
    const char* source;
    int code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"printed lines", "import sys\nprint('caf\\udce9')\nprint('err \\udcff', file=sys.stderr)\nprint('next')\n", 0,
       "caf\\udce9\nnext\n", "err \\udcff\n"},
      {"exit text", "import sys\nsys.exit('cannot read /games/caf\\udce9/eboot.bin')\n", 1, "",
       "cannot read /games/caf\\udce9/eboot.bin\n"},
      {"traceback", "import os\nos.listdir('/nonexistent/caf\\udce9')\n", 1, "",
       "FileNotFoundError: [Errno 2] No such file or directory: '/nonexistent/caf\\udce9'\n"},
      {"error message", "raise ValueError('bad \\udcff name')\n", 1, "", "ValueError: bad \\udcff name\n"},
  };
  Port port;
  for (const auto& c : cases) {
    // Each source runs first as a script file and then as run.py, with the same results expected.
    for (bool run : {false, true}) {
      Finished r;
      if (run) {
        write_bytes(port / "run.py", c.source);
        r = port.run({"--run"});
      } else {
        r = port.script(c.source);
      }
      EXPECT_EQ(r.code, c.code) << c.name << (run ? " --run\n" : " --script\n") << r.err;
      EXPECT_EQ(r.out, c.out) << c.name;
      EXPECT_THAT(r.err, HasSubstr(c.err)) << c.name << (run ? " --run" : " --script");
    }
  }
}

// The script is read as the interpreter reads a file: its coding declaration counts, and source
// it cannot compile ends with the interpreter's own error and code 1.
TEST(ScriptRole, CompilesTheScriptAsTheInterpreterDoes) {
  // The source is a std::string because a C string would end at the NUL byte of one case.
  struct Case {
    const char* name;
    std::string source;
    int code;
    const char* out;
    const char* err;
  };
  // The byte F1 is ñ in Latin-1 and must come out as the UTF-8 pair C3 B1; without a coding
  // declaration the same byte is a syntax error. The NUL case passes its length, 8 characters plus
  // the NUL and the line end, so 10.
  const Case cases[] = {
      {"Latin-1 declared", "# -*- coding: latin-1 -*-\nprint('a\xf1o')\n", 0, "a\xc3\xb1o\n", ""},
      {"UTF-8 by default", "print('a\xc3\xb1o')\n", 0, "a\xc3\xb1o\n", ""},
      {"not UTF-8 undeclared", "print('a\xf1o')\n", 1, "", "SyntaxError"},
      {"a NUL byte", std::string("print(1)\0\n", 10), 1, "", "cannot contain null bytes"},
      {"unclosed bracket", "x = (\n", 1, "", "SyntaxError: '(' was never closed"},
  };
  Port port;
  for (const auto& c : cases) {
    const Finished r = port.script(c.source);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.name;
  }
}

// PYTHONPATH offers another graphics_options that would end the script at once, and PYTHONHOME
// names a folder that doesn't exist. Printing a built-in method proves that the launcher's own
// module was imported, and the empty list that the extra folder never joined the search path.
TEST(RunRole, PythonEnvironmentOfTheMachineIsIgnored) {
  Port port;
  TempDir elsewhere;
  write_bytes(elsewhere / "graphics_options.py", "raise SystemExit('wrong module')\n");
  write_bytes(port / "run.py",
              "import sys, graphics_options\n"
              "print(graphics_options.read_ini)\n"
              "print([p for p in sys.path if 'trvs-test' in p and 'scripts' not in p])\n");
  auto r = port.run({"--run"}, {{"PYTHONPATH", elsewhere.path().string()}, {"PYTHONHOME", "/nowhere"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("<built-in method read_ini"));
  EXPECT_THAT(r.out, HasSubstr("[]"));
}

// The stored language is "en" but the script sees "es", so launcher.json wasn't read. The files
// must also stay byte for byte the same: a window start would have set upscaling_from_menu to 0,
// as WindowStart shows below.
TEST(ScriptRole, ReadsNoSettings) {
  Port port;
  write_bytes(port.user() / "settings.ini", "upscaling_from_menu=1\nupscaler=dlss\n");
  write_bytes(port.user() / "launcher.json", "{\"language\": \"en\"}");
  auto r = port.script("import trvs_launcher\nprint(trvs_launcher.LANG)\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "es\n") << "the language is not chosen in this role";
  EXPECT_EQ(read_bytes(port.user() / "settings.ini"), "upscaling_from_menu=1\nupscaler=dlss\n");
  EXPECT_EQ(read_bytes(port.user() / "launcher.json"), "{\"language\": \"en\"}");
}

// Arguments that match no role, among them --Play and PLAY in other capitals, count as a window
// start. run() removes both display variables, so each start ends with code 2 and exactly one line
// of error.
TEST(WindowStart, WithoutADisplayOneClearLine) {
  Port port;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--Play"}, {"PLAY"}, {"something", "else"}}) {
    auto r = port.run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("no display")) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(WindowStart, LoadsTheSettingsWithTheMenusHandover) {
  Port port;
  write_bytes(port.user() / "settings.ini", "upscaling_from_menu=1\nupscaler=dlss\n");
  auto r = port.run({});
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(read_bytes(port.user() / "settings.ini"), HasSubstr("upscaling_from_menu=0\n"));
  EXPECT_THAT(read_bytes(port.user() / "launcher.json"), HasSubstr("\"res_method\": \"dlss\""));
}

// run() clears TRVS_USER_DIR only when the caller leaves it out, so this value reaches the
// launcher. The settings file must follow it into the new folder.
TEST(UserFolder, FromTheEnvironment) {
  Port port;
  TempDir room;
  auto r = port.script("import trvs_launcher as t\nprint(t.USER_DIR)\nprint(t.SETTINGS_FILE)\n", {},
                       {{"TRVS_USER_DIR", room.path().string()}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, room.path().string() + "\n" + (room.path() / "settings.ini").string() + "\n");
}

}  // namespace
}  // namespace trvs::test

namespace trvs::test {
namespace {

// Runs the fixture run.py, which takes its exit code and error text from the environment and
// prints its arguments and the settings that VESK_CONFIG points to. The settings are written with
// fov first but expected with display_mode first, so the order in the file isn't the order
// printed.
TEST(RunRole, StandInRuntimeReportsWhatItWasGiven) {
  Port port;
  std::filesystem::copy_file(std::filesystem::path(TRVS_SOURCE_DIR) / "tests/fixtures/run.py", port / "run.py");
  write_bytes(port.user() / "settings.ini", "fov=120\ndisplay_mode=borderless\n");
  auto r = port.run({"--run", "--fullscreen"},
                    {{"TRVS_STANDIN_EXIT", "3"}, {"TRVS_STANDIN_ERROR", "Game fatal error: test"},
                     {"VESK_CONFIG", (port.user() / "settings.ini").string()}});
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.out, HasSubstr("stand-in runtime: --fullscreen\n"));
  EXPECT_THAT(r.out, HasSubstr("    display_mode=borderless\n    fov=120\n"));
  EXPECT_EQ(r.err, "Game fatal error: test\n");
}

}  // namespace
}  // namespace trvs::test
