#!/usr/bin/env bash
# The Windows port folder as a packager sees it: Tarvos Rift.exe is a 64-bit PE program for the
# GUI subsystem with its icon and manifest, and the executable and its modules need no DLL but
# the system's own, the executable itself and the two that come with a release (python311.dll
# for the interpreter's module, WebView2Loader.dll, which wx opens at run time).
#
#   executable_test.sh <Windows port folder>
set -euo pipefail
port=$1
objdump=x86_64-w64-mingw32-objdump
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The DLLs of Windows itself that the launcher may import (case-blind).
system_dlls="advapi32 bcrypt comctl32 comdlg32 crypt32 gdi32 kernel32 msvcrt ole32 oleacc oleaut32 rpcrt4
  secur32 shell32 shlwapi user32 uxtheme version winmm winspool.drv ws2_32 iphlpapi normaliz winhttp"

check_imports() {  # file, the DLLs it may import beside the system's
  local file=$1 allowed="$system_dlls $2" name
  for name in $($objdump -p "$port/$file" | sed -n 's/^\s*DLL Name: //p'); do
    local base
    base=$(echo "${name%.dll}" | tr 'A-Z' 'a-z')
    case " $(echo $allowed | tr 'A-Z' 'a-z') " in
      *" $base "*) ;;
      *) fail "$file imports $name" ;;
    esac
  done
}

exe="Tarvos Rift.exe"
for file in "$exe" trvs_windows.dll trvs_python.dll WebView2Loader.dll launcher/trvs.ico; do
  [ -f "$port/$file" ] || fail "the port folder has no $file"
done
headers=$($objdump -p "$port/$exe")
grep -q "^Magic.*(PE32+)" <<<"$headers" || fail "$exe is not PE32+"
grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || fail "$exe is not a GUI program"
$objdump -f "$port/$exe" | grep -q "architecture: i386:x86-64" || fail "$exe is not x86-64"
# The manifest's text, from the resource section's dump (its character column).
manifest=$($objdump -s -j .rsrc "$port/$exe" 2>/dev/null | sed 's/^ [0-9a-f]* [0-9a-f ]* //' | tr -d '\n')
for want in Common-Controls PerMonitorV2; do
  grep -q "$want" <<<"$manifest" || fail "$exe carries no manifest naming $want"
done

check_imports "$exe" ""
check_imports trvs_windows.dll "tarvos rift.exe"
check_imports trvs_python.dll "tarvos rift.exe python311"
echo "$exe: $(grep -c 'DLL Name' <<<"$headers") imported DLLs, all the system's"
exit $((failures > 0))
