#!/usr/bin/env bash
# Wall time and memory peak of the game preparation probe (`scripts/prepare.py` of an installed
# port) on a dump whose eboot.bin holds a 256 MiB plaintext code segment (bench/make_big_dump.py),
# against `sha256sum` of the same file plus two `dd` copies of it (the probe hashes the executable
# and writes two images of about its size), both on a warm page cache.
# Goals: the probe takes at most 1.5 times as long; its peak resident memory is at most 2.5 times
# the memory image size that it reports. A missed goal is reported, not failed; a failing probe is.
# Usage: bench/probe_vs_sha256sum.sh <build folder> [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$build/Tarvos Rift" ] || { echo "no launcher at $build/Tarvos Rift (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/port" >/dev/null
expected=$(/usr/bin/python3 "$root/bench/make_big_dump.py" "$work/dump")

/usr/bin/python3 - "$work" "$runs" "$expected" <<'PY'
import json, os, shutil, statistics, sys, time

work, runs, expected = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
port, dump, eboot = os.path.join(work, "port"), os.path.join(work, "dump"), expected["eboot"]
out, logs = os.path.join(work, "out"), os.path.join(work, "logs")
os.makedirs(logs)
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
probe = [os.path.join(port, "Tarvos Rift"), "--script", os.path.join(port, "scripts", "prepare.py"), dump,
         "--out", out]
copies = [os.path.join(work, "copy_a"), os.path.join(work, "copy_b")]
sum_file = os.path.join(logs, "sha256sum")
# dd, not cat: cat copies inside the kernel (copy_file_range) and never holds the bytes, while the
# probe must write images that it built in its own memory.
baseline = [shutil.which("bash"), "-c",
            'sha256sum "$1" >"$4" && dd if="$1" of="$2" bs=1M status=none && dd if="$1" of="$3" bs=1M status=none',
            "baseline", eboot, *copies, sum_file]


def run(argv, name):
    """Runs argv to its end with its output in logs/<name>.out and .err; returns (seconds, peak
    resident bytes of the process and the children it waited for)."""
    with open(os.path.join(logs, name + ".out"), "wb") as o, open(os.path.join(logs, name + ".err"), "wb") as e:
        start = time.perf_counter()
        redirect = [(os.POSIX_SPAWN_DUP2, o.fileno(), 1), (os.POSIX_SPAWN_DUP2, e.fileno(), 2)]
        pid = os.posix_spawn(argv[0], argv, env, file_actions=redirect)
        _, status, usage = os.wait4(pid, 0)  # the rusage of this child alone, unlike RUSAGE_CHILDREN
        seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        with open(os.path.join(logs, name + ".err"), errors="replace") as e:
            sys.stderr.write(e.read())
        sys.exit(f"{name} failed (exit status {code}): {' '.join(argv)}")
    return seconds, usage.ru_maxrss * 1024  # Linux counts ru_maxrss in KiB


def clean():
    shutil.rmtree(out, ignore_errors=True)
    for path in copies:
        if os.path.exists(path):
            os.remove(path)


def check_probe_output():
    """The figures mean nothing if the probe read the dump wrongly: compare its report with what the
    generator wrote."""
    try:
        with open(os.path.join(out, "analysis.json"), encoding="utf-8") as f:
            report = json.load(f)
    except (OSError, ValueError) as e:
        sys.exit(f"the probe ended well but its report is unreadable: {e}")
    with open(sum_file) as f:
        digest = f.read().split()[0]
    relocations = sum(expected["relocations"].values())
    boot_bytes = 56 + 24 * 1 + 128 * expected["imports"] + 32 * relocations + expected["image_bytes"]
    found = {"source_sha256": report.get("source_sha256"), "image_bytes": report.get("image_bytes"),
             "relocation_counts": report.get("relocation_counts"), "import_count": report.get("import_count"),
             "init_env_is_ret": report.get("libc_evidence", {}).get("init_env_is_ret"),
             "boot.bin bytes": os.path.getsize(os.path.join(out, "boot.bin"))}
    want = {"source_sha256": digest, "image_bytes": expected["image_bytes"],
            "relocation_counts": expected["relocations"], "import_count": expected["imports"],
            "init_env_is_ret": True, "boot.bin bytes": boot_bytes}
    wrong = [f"{key}: {found[key]!r}, expected {want[key]!r}" for key in want if found[key] != want[key]]
    if wrong:
        sys.exit("the probe's output does not match the dump:\n  " + "\n  ".join(wrong))
    return report["image_bytes"]


# One warm-up run of each side fills the page cache with the dump and the launcher.
clean()
run(baseline, "baseline")
run(probe, "probe")
image_bytes = check_probe_output()
with open(os.path.join(logs, "probe.out"), encoding="utf-8", errors="replace") as f:
    probe_lines = f.read().splitlines()

base_times, probe_times, peaks = [], [], []
for _ in range(runs):
    clean()
    base_times.append(run(baseline, "baseline")[0])
    clean()
    seconds, peak = run(probe, "probe")
    probe_times.append(seconds)
    peaks.append(peak)
clean()

mib = lambda n: f"{n / (1 << 20):.1f} MiB"
times = lambda xs: f"best {min(xs):.3f} s, median {statistics.median(xs):.3f} s"
verdict = lambda ok: "goal met" if ok else "goal missed"
ratio = min(probe_times) / min(base_times)
median_ratio = statistics.median(probe_times) / statistics.median(base_times)
peak = max(peaks)
memory = peak / image_bytes
print(f"eboot.bin: {mib(os.path.getsize(eboot))} plaintext SELF; probe: {' / '.join(probe_lines[:2])}")
print(f"sha256sum + 2 dd copies ({runs} runs): {times(base_times)}")
print(f"probe ({runs} runs):                  {times(probe_times)}")
print(f"time probe/baseline: {ratio:.2f} best, {median_ratio:.2f} median (goal <= 1.50): {verdict(ratio <= 1.5)}")
print(f"probe peak resident memory: {mib(peak)} = {memory:.2f} x image size {mib(image_bytes)} "
      f"(goal <= 2.50): {verdict(memory <= 2.5)}")
print("(warm page cache, after one warm-up run of each side; peak = largest of the runs)")
PY
