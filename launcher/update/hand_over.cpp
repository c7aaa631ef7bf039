// The hand-over scripts of the self-update: the Windows command script and its POSIX shell
// stand-in, as text, so both are tested on every system.
#include <string>
#include <string_view>
#include <vector>

#include "update/self_update.hpp"

namespace trvs::update {

namespace {

// A path on a .cmd line. Inside double quotes only "%" is still special; outside them the
// characters that would start another command or a redirection are escaped too, so a folder such
// as "Tom & Jerry" stays a name.
std::string cmd_text(std::string_view path, bool quoted = true) {
  std::string out;
  for (char c : path) {
    if (c == '%') out += '%';
    else if (!quoted && std::string_view("^&|<>()").find(c) != std::string_view::npos) out += '^';
    out += c;
  }
  return out;
}

// robocopy reads a backslash before the closing quote as an escaped quote ("E:\").
std::string robocopy_arg(std::string_view path) {
  std::string text = cmd_text(path);
  if (text.ends_with('\\')) text += '.';
  return text;
}

std::string windows_join(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '\\' && out.back() != '/' && !(out.size() == 2 && out[1] == ':'))
    out += '\\';
  return out + std::string(name);
}

std::string posix_join(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  return out + std::string(name);
}

// One word for sh, whatever the text holds.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string install_script_text(std::string_view source, std::string_view port_dir, long pid,
                                std::string_view exe_name, std::string_view work,
                                const std::vector<Cleanup>& cleanup) {
  const std::string id = std::to_string(pid);
  const std::string sys(SYSTEM32);
  const std::string log = windows_join(work, LOG_NAME);
  const std::string failed = cmd_text(windows_join(work, FAILED_NAME));
  const std::string launcher = cmd_text(windows_join(port_dir, exe_name));
  std::vector<std::string> lines = {
      "@echo off",
      "chcp 65001 >nul",
      "setlocal",
      ":wait",
      "\"" + sys + "\\tasklist.exe\" /NH /FI \"PID eq " + id + "\" 2>nul | \"" + sys +
          "\\findstr.exe\" /C:\" " + id + " \" >nul && (\"" + sys +
          "\\ping.exe\" -n 2 127.0.0.1 >nul & goto wait)",
      "del \"" + failed + "\" 2>nul",
      "\"" + sys + "\\robocopy.exe\" \"" + robocopy_arg(source) + "\" \"" + robocopy_arg(port_dir) +
          "\" /E /XD user /R:20 /W:1 /NP /NFL /NDL > \"" + cmd_text(log) + "\"",
      "if %ERRORLEVEL% GEQ 8 echo Update failed, see " + cmd_text(log, false) + " > \"" + failed + "\"",
      "cd /d \"" + cmd_text(port_dir) + "\"",
      "start \"\" \"" + launcher + "\"",
  };
  for (const auto& c : cleanup)
    lines.push_back((c.folder ? "rmdir /s /q \"" : "del \"") + cmd_text(c.path) + "\" 2>nul");
  lines.push_back("endlocal");
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The part of the shell script after its settings. With "--copy" it copies one batch of entries
// that find hands it; otherwise it waits, copies, restarts the launcher and cleans up.
constexpr std::string_view SHELL_SCRIPT_BODY = R"SH(
if [ "${1-}" = --copy ]; then
  # Entries relative to the release folder (the working folder): a folder is made when missing,
  # a file replaced with its modes; one that cannot be replaced is tried again a few times.
  shift
  status=0
  for item do
    if [ -d "$item" ] && [ ! -L "$item" ]; then
      [ -d "$port_dir/$item" ] || mkdir -- "$port_dir/$item" || status=1
    else
      tries=1
      until cp -P -p -T --remove-destination -- "$item" "$port_dir/$item"; do
        if [ "$tries" -ge 5 ]; then status=1; break; fi
        tries=$((tries + 1))
        sleep 1
      done
    fi
  done
  exit "$status"
fi

# The launcher has ended once its process is gone or only its exit status is left (a zombie
# holds no files). /proc also shows a process of another user, which kill -0 does not.
running() {
  if [ -d /proc/self ]; then
    [ -d "/proc/$pid" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null
  else
    kill -0 "$pid" 2>/dev/null
  fi
}
while running; do sleep 1; done

rm -f -- "$failed"
if ! (cd -- "$source" && find . -name user -type d -prune -o ! -name . \
      -exec /bin/sh "$script" --copy {} +) >"$log" 2>&1; then
  printf 'Update failed, see %s\n' "$log" >"$failed"
fi
cd -- "$port_dir" 2>/dev/null
"$launcher" </dev/null >/dev/null 2>&1 &
)SH";

std::string shell_script_text(std::string_view source, std::string_view port_dir, long pid,
                              std::string_view exe_name, std::string_view work,
                              const std::vector<Cleanup>& cleanup) {
  std::string text =
      "#!/bin/sh\n"
      "# Update hand-over, written by the launcher: waits until the launcher has ended, copies the\n"
      "# new release over the port folder leaving every folder named user alone, starts the\n"
      "# launcher again and deletes the download. A failed copy leaves a marker for the next start.\n"
      "pid=" + std::to_string(pid) + "\nsource=" + sh_quote(source) + "\nport_dir=" + sh_quote(port_dir) +
      "\nlog=" + sh_quote(posix_join(work, LOG_NAME)) + "\nfailed=" + sh_quote(posix_join(work, FAILED_NAME)) +
      "\nlauncher=" + sh_quote(posix_join(port_dir, exe_name)) +
      "\nscript=" + sh_quote(posix_join(work, "apply_update.sh")) + "\n" + std::string(SHELL_SCRIPT_BODY);
  for (const auto& c : cleanup) text += (c.folder ? "rm -rf -- " : "rm -f -- ") + sh_quote(c.path) + "\n";
  return text;
}

}  // namespace trvs::update
