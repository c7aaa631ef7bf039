#!/usr/bin/env bash
# The Windows launcher's script roles under Wine. No Windows Python can be had here, so the
# port folder has no python311.dll: --script and --run must end with code 2 and one line naming
# the missing file, without a window and without a crash.
#
#   roles_test.sh <Windows port folder> <tools/wine-run>
set -euo pipefail
port=$1
wine_run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$port" "$work/port"
rm -f "$work/port/python311.dll"
echo 'print("never")' >"$work/script.py"

failures=0
for role in --script --run; do
  code=0
  "$wine_run" "$work/port/Tarvos Rift.exe" "$role" "$(winepath -w "$work/script.py" 2>/dev/null)" \
    >"$work/out.txt" 2>"$work/err.txt" || code=$?
  lines=$(grep -c . "$work/err.txt" || true)
  echo "$role: code $code, standard error: $(cat "$work/err.txt")"
  if [ "$code" != 2 ]; then echo "FAIL: $role ended with code $code, not 2"; failures=$((failures + 1)); fi
  if [ "$lines" != 1 ] || ! grep -q "python311.dll" "$work/err.txt"; then
    echo "FAIL: $role did not say in one line that python311.dll is missing"
    failures=$((failures + 1))
  fi
  if [ -s "$work/out.txt" ]; then echo "FAIL: $role printed on standard output"; failures=$((failures + 1)); fi
done
exit $((failures > 0))
