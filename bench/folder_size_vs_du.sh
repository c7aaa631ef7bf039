#!/usr/bin/env bash
# Wall time of `du -sb` against the launcher measuring the same tree of 100,000 small files
# (trvs_launcher.folder_size through --script), both on a warm page cache.
# Usage: bench/folder_size_vs_du.sh <build folder>
set -euo pipefail
build=$(cd "${1:?usage: $0 <build folder>}" && pwd)
launcher="$build/Tarvos Rift"
[ -x "$launcher" ] || { echo "no launcher at $launcher (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/cache"

# 10 x 10 x 10 folders holding 100 files each, sizes 0 to 4095 bytes, written by the launcher's
# own interpreter (a shell loop takes minutes for as many files).
cat >"$work/make_tree.py" <<'PY'
import os, sys
block = b"x" * 4096
n = 0
for a in range(10):
    for b in range(10):
        for c in range(10):
            leaf = os.path.join(sys.argv[1], str(a), str(b), str(c))
            os.makedirs(leaf)
            for f in range(100):
                with open(os.path.join(leaf, "shader%d.bin" % f), "wb") as out:
                    out.write(block[: (n * 37) % 4096])
                n += 1
print(n)
PY
n=$(env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" --script "$work/make_tree.py" "$tree")

cat >"$work/measure.py" <<'PY'
import sys, time
import trvs_launcher
start = time.perf_counter()
size = trvs_launcher.folder_size(sys.argv[1])
print(size, "%.1f" % ((time.perf_counter() - start) * 1000))
PY

now() { date +%s%N; }
best_du=""; best_run=""; best_call=""
du -sb "$tree" >/dev/null  # warm the page cache
for _ in 1 2 3 4 5; do
  t0=$(now); du_out=$(du -sb "$tree"); t1=$(now)
  run_out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" --script "$work/measure.py" "$tree"); t2=$(now)
  du_ms=$(((t1 - t0) / 1000000)); run_ms=$(((t2 - t1) / 1000000)); call_ms=${run_out#* }
  [ -z "$best_du" ] || [ "$du_ms" -lt "$best_du" ] && best_du=$du_ms
  [ -z "$best_run" ] || [ "$run_ms" -lt "$best_run" ] && best_run=$run_ms
  [ -z "$best_call" ] || awk "BEGIN{exit !($call_ms < $best_call)}" && best_call=$call_ms
done

echo "tree: $n files in $(find "$tree" -type d | wc -l) folders"
echo "du -sb:                    ${best_du} ms  (${du_out%%$'\t'*} bytes, folders included)"
echo "launcher --script (whole): ${best_run} ms  (${run_out%% *} bytes, files only)"
echo "folder_size call alone:    ${best_call} ms"
echo "(best of 5, warm cache)"
