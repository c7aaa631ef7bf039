// The Windows command line, built as text on every system: what the child's C runtime reads
// back from it, and how cmd.exe is given a script.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/command_line.hpp"

namespace {

// How a Windows child splits its command line (CommandLineToArgvW's documented rules, and the C
// runtime's since 2008: "" inside quotes is one quote).
std::vector<std::string> split_windows(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  std::string program;
  if (!line.empty() && line[0] == '"') {
    for (i = 1; i < line.size() && line[i] != '"'; ++i) program += line[i];
    if (i < line.size()) ++i;
  } else {
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) program += line[i];
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t n = 0;
        for (; i < line.size() && line[i] == '\\'; ++i) ++n;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) arg += line[i++];  // an escaped quote; an even run leaves the quote to act
        } else {
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsCommandLine, ReadsBackAsTheSameArguments) {
  const std::string exe = "C:\\Games\\Tarvos Rift\\Tarvos Rift.exe";
  struct Case {
    std::vector<std::string> argv;
    std::string line;  // empty: only the round trip is checked
  } cases[] = {
      {{exe, "--run"}, "\"" + exe + "\" --run"},
      {{exe, "two words", ""}, "\"" + exe + "\" \"two words\" \"\""},
      {{exe, "C:\\dir with space\\"}, "\"" + exe + "\" \"C:\\dir with space\\\\\""},
      {{exe, "a\\\"b", "c\\d"}, "\"" + exe + "\" \"a\\\\\\\"b\" c\\d"},
      {{exe, "\\\\server\\share\\", "end\\\\"}, "\"" + exe + "\" \\\\server\\share\\ end\\\\"},
      {{exe, "\"", "\"\"", "\\\"", "\"\\", " ", "\t", "a\nb", "x\vy"}, ""},
      {{exe, "ñandú 日本語 🎮", "%PATH%", "^&|<>", "'single'"}, ""},
      {{"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "-NoProfile",
        "-NonInteractive", "-Command",
        "$s.TargetPath='C:\\Games\\it''s \"here\"\\Tarvos Rift.exe';$s.Save();$l"},
       ""},
  };
  for (const auto& c : cases) {
    auto line = trvs::platform::windows_command_line(c.argv);
    SCOPED_TRACE(line);
    if (!c.line.empty()) {
      EXPECT_EQ(line, c.line);
    }
    EXPECT_EQ(split_windows(line), c.argv);
  }
}

// cmd.exe with /s takes off the first and the last quote of what follows /c and runs the rest as
// it is: the script's full path in quotes, whatever it holds.
TEST(WindowsCommandLine, CmdRunsAScriptByItsFullPath) {
  const std::string cmd = "C:\\Windows\\System32\\cmd.exe";
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Games\\Tarvos Rift\\user\\update\\apply_update.cmd",
       "\"C:\\Windows\\System32\\cmd.exe\" /d /s /c \"\"C:\\Games\\Tarvos Rift\\user\\update\\apply_update.cmd\"\""},
      {"\\\\server\\share\\Tom & Jerry (x86)\\apply_update.cmd",
       "\"C:\\Windows\\System32\\cmd.exe\" /d /s /c \"\"\\\\server\\share\\Tom & Jerry (x86)\\apply_update.cmd\"\""},
  };
  for (const auto& [script, line] : cases) {
    const std::string made = trvs::platform::cmd_script_command_line(cmd, script);
    EXPECT_EQ(made, line);
    // What cmd runs: the text after "/c " without its outer quotes, the path in quotes.
    const std::string after = made.substr(made.find("/c ") + 3);
    EXPECT_EQ(after.substr(1, after.size() - 2), "\"" + script + "\"");
  }
}

}  // namespace
