#pragma once
// The Windows command line for an argument vector, built as text so that every system can test
// it. The child splits it again with CommandLineToArgvW or its C runtime; both give back exactly
// the vector, whatever blanks, quotes and backslashes it holds. Works on UTF-8 as it is: the
// characters that matter are ASCII, and UTF-8 never uses ASCII bytes inside other characters.
#include <string>
#include <string_view>
#include <vector>

namespace trvs::platform {

// One argument after the program name: as it is when it holds nothing special, else quoted,
// with backslashes doubled only where they come right before a quote (or the closing quote).
inline std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
      out.push_back('"');
    } else {
      out.append(backslashes, '\\');
      out.push_back(arg[i]);
    }
  }
  out.push_back('"');
  return out;
}

// The program name is read by other rules (up to the next quote, backslashes as they are); a
// Windows path holds no quote, so quoting it whole is always right. The caller refuses a program
// path with a quote in it.
inline std::string windows_command_line(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  std::string line = "\"" + argv[0] + "\"";
  for (std::size_t i = 1; i < argv.size(); ++i) line += " " + quote_windows_argument(argv[i]);
  return line;
}

// The command line on which cmd.exe (at `cmd`) runs the script file `script`, given by its full
// path: with /s, cmd takes off the outer pair of quotes and nothing else, so a path with blanks,
// "(" or "&" stays one name; /d keeps the AutoRun commands of the registry out.
inline std::string cmd_script_command_line(std::string_view cmd, std::string_view script) {
  return "\"" + std::string(cmd) + "\" /d /s /c \"\"" + std::string(script) + "\"\"";
}

}  // namespace trvs::platform
