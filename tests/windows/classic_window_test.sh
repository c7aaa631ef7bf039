#!/usr/bin/env bash
# The Windows launcher under Wine, on a private X display. Wine has no Edge WebView2 runtime, so
# the web view cannot start and the classic window opens instead, in the language stored in
# launcher.json. For each language and tab (TRVS_LAUNCHER_TAB) the window must appear with its
# title, draw more than a blank frame, and the launcher must say nothing about a failure; a
# screenshot of each is written as classic-<language>-<tab>.png into <shot folder>.
#
#   classic_window_test.sh <Windows port folder> <shot folder> <tools/wine-run>
set -euo pipefail
port=$1
shots=$2
wine_run=$3
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$port" "$work/port"
mkdir -p "$work/port/user"
# A Wine prefix of this test's own: its wineserver, and with it the desktop that windows are drawn
# on, starts on this test's X display. In the unit tests' prefix it may already run for a test
# without a display, and no window could open there.
export TRVS_WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/trvs-windows/wine-display"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# One start of the launcher on its own X display: waits for the window, lets it draw, takes the
# screenshot and ends the launcher.
shot() {
  local lang=$1 tab=$2 png="$shots/classic-$1-$2.png" err="$work/err-$1-$2.txt"
  rm -f "$png"
  TRVS_LAUNCHER_TAB=$tab xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    "$1" "$2" 2>"$3" &
    launcher=$!
    for _ in $(seq 1 120); do
      xwininfo -root -tree 2>/dev/null | grep -q "\"Tarvos Rift\"" && break
      kill -0 $launcher 2>/dev/null || break
      sleep 0.5
    done
    # Drawn when two screenshots a second apart are the same and show more than an empty frame
    # (Wine under load maps and draws slowly).
    last=
    for _ in $(seq 1 40); do
      sleep 1
      import -window root "$4" 2>/dev/null || continue
      now=$(convert "$4" -format "%# %k" info: 2>/dev/null)
      [ -n "$now" ] && [ "$now" = "$last" ] && [ "${now#* }" -ge 200 ] && break
      last=$now
    done
    kill $launcher 2>/dev/null || true
    wait $launcher 2>/dev/null || true
    # The next start draws on another display: nothing of this one stays.
    WINEPREFIX=$TRVS_WINEPREFIX wineserver -k 2>/dev/null || true
  ' _ "$wine_run" "$work/port/Tarvos Rift.exe" "$err" "$png"
  if [ ! -s "$png" ]; then
    fail "$lang/$tab: no window (standard error: $(tr '\n' ' ' <"$err"))"
    return
  fi
  # A drawn launcher has the banner, text and buttons: many colours. A frame that stayed empty
  # has a handful.
  local colours
  colours=$(convert "$png" -format %k info:)
  if [ "$colours" -lt 200 ]; then
    fail "$lang/$tab: the window looks empty ($colours colours; standard error: $(tr '\n' ' ' <"$err"))"
    return
  fi
  if grep -q "window failed" "$err"; then
    fail "$lang/$tab: the launcher reported: $(tr '\n' ' ' <"$err")"
    return
  fi
  echo "ok: $lang/$tab ($colours colours) -> $png"
}

# Made (on a machine's first run) before the first window is waited for.
xvfb-run -a "$wine_run" cmd /c exit 0 >/dev/null 2>&1 || true
WINEPREFIX=$TRVS_WINEPREFIX wineserver -k 2>/dev/null || true

for lang in es en; do
  printf '{"language": "%s"}\n' "$lang" >"$work/port/user/launcher.json"
  for tab in game graphics controls cheats online advanced; do
    shot "$lang" "$tab"
  done
done
exit $((failures > 0))
