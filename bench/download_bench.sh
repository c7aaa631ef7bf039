#!/usr/bin/env bash
# Download speed of the launcher's web client against `curl -o` for the same 200 MiB file,
# served on this machine by Python's http.server (the goal: curl time / launcher time >= 0.9).
# Usage: bench/download_bench.sh <build folder> [runs]
set -euo pipefail
build=$(cd "${1:?usage: $0 <build folder> [runs]}" && pwd)
runs=${2:-5}
tool="$build/bench/http_get_tool"
[ -x "$tool" ] || { echo "no $tool (build first)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/www"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"

# Port 0: the system picks a free one, which the server writes to a file once it listens.
/usr/bin/python3 - "$work/www" "$work/port" <<'PY' &
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os; os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.05; done
[ -f "$work/port" ] || { echo "the test server did not start" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$work/port")/big.bin"

cat "$work/www/big.bin" >/dev/null  # warm the page cache
best_curl=""; best_ours=""
for _ in $(seq "$runs"); do
  t=$(curl -s -o "$work/curl.bin" -w '%{time_total}' "$url")
  [ -z "$best_curl" ] || awk "BEGIN{exit !($t < $best_curl)}" && best_curl=$t
  out=$("$tool" "$url" "$work/ours.bin")
  t=${out%% *}
  [ -z "$best_ours" ] || awk "BEGIN{exit !($t < $best_ours)}" && best_ours=$t
  cmp -s "$work/ours.bin" "$work/www/big.bin" || { echo "the launcher's download differs" >&2; exit 1; }
  rm -f "$work/curl.bin" "$work/ours.bin"
done

echo "200 MiB over loopback, best of $runs"
echo "curl -o:          ${best_curl} s"
echo "launcher client:  ${best_ours} s"
awk "BEGIN{printf \"ratio curl/launcher: %.2f (goal >= 0.90)\n\", $best_curl / $best_ours}"
