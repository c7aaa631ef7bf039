#!/usr/bin/env bash
# The Windows release zip made from the real port folder, as a player gets it: tools/package
# makes it beside the Linux zip and the feed; it holds the port folder file for file under
# TarvosRift/, the feed gives its size and sha256 digest, and the launcher unzipped from it runs
# under Wine (without Python's files its --script role ends with code 2 naming python311.dll).
#
#   package_test.sh <Windows port folder> <Linux build folder> <tools/wine-run>
set -euo pipefail
port=$1
linux_build=$2
wine_run=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[ -f "$linux_build/CMakeCache.txt" ] ||
  { echo "package_test: no Linux build in $linux_build (tools/test builds it before the Windows suite)"; exit 1; }

"$root/tools/package" --build "$linux_build" --windows-port "$port" --out "$work/release" --version 9.8.7
zip="$work/release/TarvosRift-v9.8.7-windows.zip"
[ -f "$zip" ] || { echo "FAIL: no $zip"; exit 1; }

# The zip against the port folder, and the feed against the zip.
/usr/bin/python3.11 - "$zip" "$port" "$work/release/feed.json" "$work/unzipped" <<'PYTHON' || failures=$((failures + 1))
import hashlib, json, os, sys, zipfile
zip_path, port, feed_path, unzipped = sys.argv[1:]
bad = []
with zipfile.ZipFile(zip_path) as z:
    names = {i.filename.rstrip("/") for i in z.infolist()}
    wanted = {"TarvosRift"}
    for folder, folders, files in os.walk(port):
        for name in folders + files:
            member = "TarvosRift/" + os.path.relpath(os.path.join(folder, name), port).replace(os.sep, "/")
            wanted.add(member)
            if name in files and member in names and z.read(member) != open(os.path.join(folder, name), "rb").read():
                bad.append("differs from the port folder: " + member)
    bad += ["missing: " + n for n in sorted(wanted - names)] + ["not in the port folder: " + n for n in sorted(names - wanted)]
    z.extractall(unzipped)
asset = [a for a in json.load(open(feed_path))[0]["assets"] if a["name"] == os.path.basename(zip_path)]
data = open(zip_path, "rb").read()
if len(asset) != 1:
    bad.append("the feed does not name the Windows zip once")
elif asset[0]["digest"] != "sha256:" + hashlib.sha256(data).hexdigest() or asset[0]["size"] != len(data):
    bad.append("the feed's digest or size is not the zip's: %s" % asset[0])
for b in bad:
    print("FAIL: " + b)
print("the Windows zip: %d members, %d bytes" % (len(names), len(data)))
sys.exit(1 if bad else 0)
PYTHON

# The launcher from the zip runs where a player unzips it.
echo 'print("never")' >"$work/script.py"
code=0
"$wine_run" "$work/unzipped/TarvosRift/Tarvos Rift.exe" --script "$(winepath -w "$work/script.py" 2>/dev/null)" \
  >"$work/out.txt" 2>"$work/err.txt" || code=$?
echo "the unzipped launcher's --script: code $code, standard error: $(cat "$work/err.txt")"
[ "$code" = 2 ] || fail "the unzipped launcher's --script ended with code $code, not 2"
grep -q python311.dll "$work/err.txt" || fail "the unzipped launcher did not name python311.dll"
exit $((failures > 0))
