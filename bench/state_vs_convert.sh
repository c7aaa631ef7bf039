#!/usr/bin/env bash
# get_state of the web window's host object over a dump with a 1920 x 1080 key art and a 512 x 512
# icon (bench/get_state_tool), against ImageMagick's `convert pic0.png -resize 1600x -quality 88
# out.jpg`. Cold: the first get_state of a new process, nothing kept; cached: the calls after it,
# which find both pictures kept. Goals: cold at most 1 times convert's whole run, cached at most
# 0.1 times. A missed goal is reported, not failed; a failing tool or a wrong picture is.
# The pictures are fractal plasma, smoothed a little: no flat colour, so both encoders work as on
# a photograph. Wall times are the goals' figures; processor times are printed beside them, since
# on a busy machine the wall time also counts the waits for a processor.
# Usage: bench/state_vs_convert.sh <build folder> [runs] [cached calls per run]
set -euo pipefail
build=$(cd "${1:?usage: $0 <build folder> [runs] [cached calls per run]}" && pwd)
runs=${2:-5}
repeats=${3:-50}
tool="$build/bench/get_state_tool"
[ -x "$tool" ] || { echo "no $tool (build first)" >&2; exit 1; }
command -v convert >/dev/null || { echo "no convert (apt-get install imagemagick)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 1920x1080 -seed 7 plasma:fractal -blur 0x1.5 -depth 8 "PNG24:$work/pic0.png"
convert -size 512x512 -seed 11 plasma:fractal -blur 0x1 -depth 8 "PNG24:$work/icon0.png"
threads=$(convert -list resource | awk '/Thread:/ {print $2}')

/usr/bin/python3 - "$work" "$tool" "$runs" "$repeats" "$(command -v convert)" "$threads" <<'PY'
import os, shutil, statistics, struct, sys, time

work, tool, runs, repeats, convert, threads = sys.argv[1:7]
runs = int(runs)
pic0, icon0 = os.path.join(work, "pic0.png"), os.path.join(work, "icon0.png")
out_jpg = os.path.join(work, "out.jpg")
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def run(argv):
    """Runs argv to its end; returns (wall ms, processor ms of the process and its threads, output)."""
    read_end, write_end = os.pipe()
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1)])
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        output = f.read().decode()
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter() - start) * 1000
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"failed (exit status {code}): {' '.join(argv)}\n{output}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, output


def jpeg_size(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 2
    while at + 9 < len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2 : at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5 : at + 9])
            return f"{width}x{height}"
        at += 2 + length
    return "none"


def state_run(n):
    """One new process of the tool: its figures by name."""
    folder = os.path.join(work, f"run{n}")
    _, _, output = run([tool, folder, pic0, icon0, repeats])
    shutil.rmtree(folder, ignore_errors=True)
    figures = {}
    for line in output.splitlines():
        name, *rest = line.split()
        figures[name] = rest
    # The figures mean nothing unless the state carried the pictures as asked.
    want = {"art": "1600x900", "icon": "128x128", "game_ok": "true"}
    wrong = [f"{k}: {figures.get(k, ['absent'])[0]}, expected {v}" for k, v in want.items()
             if figures.get(k, ["absent"])[0] != v]
    if wrong:
        sys.exit("get_state did not give the pictures asked for:\n  " + "\n  ".join(wrong))
    return figures


convert_argv = [convert, pic0, "-resize", "1600x", "-quality", "88", out_jpg]
# What convert's figure holds besides the picture's work: starting the program itself.
convert_start_argv = [convert, "-size", "1x1", "xc:black", "null:"]
# One warm-up run of each side loads the programs and the pictures into the page cache.
run(convert_argv)
if jpeg_size(out_jpg) != "1600x900":
    sys.exit(f"convert wrote {jpeg_size(out_jpg)}, expected 1600x900")
state_run(0)

convert_wall, convert_cpu, convert_start, states = [], [], [], []
for n in range(runs):
    wall, cpu, _ = run(convert_argv)
    convert_wall.append(wall)
    convert_cpu.append(cpu)
    convert_start.append(run(convert_start_argv)[0])
    states.append(state_run(n + 1))

pick = lambda name, i=0: [float(s[name][i]) for s in states]
cold, cold_cpu = pick("cold_ms"), pick("cold_cpu_ms")
cached, cached_median = pick("cached_best_ms"), pick("cached_median_ms")
cached_cpu = pick("cached_cpu_best_ms")
times = lambda xs: f"best {min(xs):8.2f} ms, median {statistics.median(xs):8.2f} ms"
verdict = lambda ok: "goal met" if ok else "goal missed"

size = lambda path: f"{os.path.getsize(path) / 1024:.0f} KiB"
print(f"pictures: pic0.png 1920x1080 ({size(pic0)}), icon0.png 512x512 ({size(icon0)}); "
      f"state carries art {states[0]['art'][0]}, icon {states[0]['icon'][0]}")
print(f"convert pic0.png -resize 1600x -quality 88 ({runs} runs, {threads} threads): {times(convert_wall)};"
      f" processor best {min(convert_cpu):.2f} ms")
print(f"get_state cold, first call of a new process ({runs} runs):    {times(cold)};"
      f" processor best {min(cold_cpu):.2f} ms")
print(f"get_state cached ({repeats} calls in each of {runs} runs):          {times(cached)}"
      f" (median of medians {statistics.median(cached_median):.2f} ms);"
      f" processor best {min(cached_cpu):.3f} ms")
print(f"(of convert's time, starting the program alone: best {min(convert_start):.2f} ms)")

cold_ratio, cached_ratio = min(cold) / min(convert_wall), min(cached) / min(convert_wall)
print(f"cold/convert:   {cold_ratio:.3f} best, "
      f"{statistics.median(cold) / statistics.median(convert_wall):.3f} median (goal <= 1.00): "
      f"{verdict(cold_ratio <= 1.0)}; processor {min(cold_cpu) / min(convert_cpu):.3f}")
print(f"cached/convert: {cached_ratio:.4f} best, "
      f"{statistics.median(cached_median) / statistics.median(convert_wall):.4f} median (goal <= 0.10): "
      f"{verdict(cached_ratio <= 0.1)}; processor {min(cached_cpu) / min(convert_cpu):.4f}")

# Where the cold call's time goes: each picture's steps, done again directly (nothing kept), best
# of the runs; the rest of the state is about what a cached call costs.
for name in ("art", "icon"):
    key = "split_" + name
    names = states[0][key][0::2]
    steps = {step: min(float(s[key][2 * i + 1]) for s in states) for i, step in enumerate(names)}
    total = sum(steps.values())
    print(f"  {name:4} {total:7.2f} ms: " + ", ".join(f"{k} {v:.2f}" for k, v in steps.items()))
print(f"  rest of the state (a cached call): {min(cached):.2f} ms")
print(f"(wall times, best of {runs} runs after one warm-up of each side; load average now "
      f"{os.getloadavg()[0]:.2f} on {os.cpu_count()} processors)")
PY
