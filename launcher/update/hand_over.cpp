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

// The part of the shell script after its settings. With "--stage", "--commit" or "--discard" it
// handles one batch of entries that find hands it; otherwise it waits, copies, restarts the
// launcher and cleans up.
//
// Every file is first copied to a temporary name beside its target ("staged"); only when the
// whole release is staged are the temporary files renamed over the old ones, so a full disk or
// an unreadable file leaves the old release whole. Until everything is in place the failure
// marker already stands, and the log and the marker's final text are written after the staged
// files are gone again, when the disk has room for them.
constexpr std::string_view SHELL_SCRIPT_BODY = R"SH(
case "${1-}" in --stage|--commit|--discard)
  # Entries relative to the release folder (the working folder).
  mode=$1
  shift
  status=0
  for item do
    target=$port_dir/$item
    staged=$port_dir/${item%/*}/.${item##*/}.update-new
    if [ -d "$item" ] && [ ! -L "$item" ]; then
      if [ "$mode" = --stage ] && [ ! -d "$target" ] && ! mkdir -- "$target"; then
        printf 'not copied: %s\n' "${item#./}"
        exit 1
      fi
      continue
    fi
    case $mode in
      --stage)
        if ! cp -P -p -- "$item" "$staged"; then
          rm -f -- "$staged"
          printf 'not copied: %s\n' "${item#./}"
          exit 1
        fi ;;
      --commit)
        # A file in use (or in the way) is tried again a few times.
        tries=1
        until mv -f -T -- "$staged" "$target"; do
          if [ "$tries" -ge 5 ]; then
            rm -f -- "$staged"
            printf 'not copied: %s\n' "${item#./}"
            status=1
            break
          fi
          tries=$((tries + 1))
          sleep 1
        done ;;
      --discard) rm -f -- "$staged" ;;
    esac
  done
  exit "$status"
esac

# Every entry of the release but those named user (the player's files, in any case and whatever
# they are: a folder, a file or a link), handed to this script in batches.
each() {
  (cd -- "$source" && find . -iname user -prune -o ! -name . -exec /bin/sh "$script" "$1" {} +) 2>&1
}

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

# The launcher wrote the marker's first line beside it, so that even a disk without room for
# one more byte gets a marker that says something.
header="Update failed, see $log"
rm -f -- "$failed"
mv -f -- "$failed.pending" "$failed" 2>/dev/null || printf '%s\n' "$header" >"$failed"

copied=
if output=$(each --stage); then
  sync
  output=$(each --commit) && copied=1 || each --discard >/dev/null
else
  each --discard >/dev/null
fi
problems=$(printf '%s\n' "$output" | grep '^not copied: ')
[ -n "$copied" ] || [ -n "$problems" ] || problems="the copy failed"
if [ ! -f "$launcher" ] || [ ! -x "$launcher" ]; then
  problems="$problems${problems:+
}the launcher cannot be started: $launcher"
fi
printf '%s\n' "$output" >"$log"
if [ -z "$problems" ]; then
  rm -f -- "$failed"
elif printf '%s\n' "$header" "$problems" >"$failed.new"; then
  mv -f -- "$failed.new" "$failed"
else
  rm -f -- "$failed.new"
fi

cd -- "$port_dir" 2>/dev/null
if [ -f "$launcher" ] && [ -x "$launcher" ]; then
  "$launcher" </dev/null >/dev/null 2>&1 &
fi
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
