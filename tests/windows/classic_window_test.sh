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
    sleep 3
    import -window root "$4" 2>/dev/null || true
    kill $launcher 2>/dev/null || true
    wait $launcher 2>/dev/null || true
  ' _ "$wine_run" "$work/port/Tarvos Rift.exe" "$err" "$png"
  if [ ! -s "$png" ]; then
    fail "$lang/$tab: no window (standard error: $(tr '\n' ' ' <"$err"))"
    return
  fi
  # A drawn launcher has the banner, text and buttons: many colours. A frame that stayed empty
  # has a handful.
  local colours
  colours=$(convert "$png" -format %k info:)
  [ "$colours" -ge 200 ] || fail "$lang/$tab: the window looks empty ($colours colours)"
  if grep -q "window failed" "$err"; then
    fail "$lang/$tab: the launcher reported: $(tr '\n' ' ' <"$err")"
  fi
  echo "ok: $lang/$tab ($colours colours) -> $png"
}

for lang in es en; do
  printf '{"language": "%s"}\n' "$lang" >"$work/port/user/launcher.json"
  for tab in game graphics controls cheats online advanced; do
    shot "$lang" "$tab"
  done
done
exit $((failures > 0))
