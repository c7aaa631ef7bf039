#!/usr/bin/env bash
# Time from a `--play` start to the moment the runtime's start script runs, on a demo port
# folder (stand-in runtime, synthetic dump). Usage: bench/play_start.sh <build folder> [runs]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
port=$(mktemp -d)
trap 'rm -rf "$port"' EXIT
cmake --install "$build" --prefix "$port" >/dev/null
cp "$root/tests/fixtures/run.py" "$port/run.py"
launcher="$port/Tarvos Rift"
"$launcher" --script "$root/tools/make_demo_dump.py" "$port/dump" >/dev/null
"$launcher" --script "$root/tools/demo_settings.py" "$port/dump" >/dev/null
/usr/bin/python3 - "$launcher" "$port" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
launcher, port, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = os.path.join(port, "started")
env = dict(os.environ, TRVS_STANDIN_STAMP=stamp)
env.pop("DISPLAY", None)
to_runtime, whole = [], []
for _ in range(runs):
    begin = time.time()
    subprocess.run([launcher, "--play"], env=env, check=True, stdout=subprocess.DEVNULL)
    end = time.time()
    with open(stamp) as f:
        to_runtime.append(float(f.read()) - begin)
    whole.append(end - begin)
ms = lambda xs: f"median {statistics.median(xs) * 1000:.1f} ms, min {min(xs) * 1000:.1f} ms"
print(f"--play start to runtime start ({runs} runs): {ms(to_runtime)}")
print(f"--play start to launcher end  ({runs} runs): {ms(whole)}")
PY
