#!/usr/bin/env bash
# The start of the script role against the bare interpreter, side by side in one run: wall time
# (median and min over interleaved runs, so that the machine's noise hits every program alike)
# and peak memory (each child's ru_maxrss) of `"Tarvos Rift" --script noop.py`, Debian's
# python3.11 (plain, isolated -I, without site -S) and a program of one line that embeds
# libpython3.11 (the shared library, and the static libpython3.11-pic.a when it is installed;
# also the shared one linked with all the libraries the launcher links), compiled here.
# Usage: bench/script_start.sh <build folder> [runs]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/port" >/dev/null
: >"$work/noop.py"

# Debian's own interpreter and its configuration, never a python3.11 found first on the PATH.
python=/usr/bin/python3.11
config=/usr/bin/python3.11-config
cat >"$work/embed.c" <<'C'
#include <Python.h>
int main(int argc, char** argv) { return Py_BytesMain(argc, argv); }
C
# Runs a program once, its output to /dev/null, and prints its wall time in seconds and its peak
# RSS in KiB. A child's ru_maxrss counts its parent's memory at the fork too, so the one who
# starts the programs must be this small C program, not the Python interpreter below.
cat >"$work/measure.c" <<'C'
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
  struct timespec begin, end;
  struct rusage usage;
  int status;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%.6f %ld\n", (end.tv_sec - begin.tv_sec) + (end.tv_nsec - begin.tv_nsec) / 1e9, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
C
gcc -O2 "$work/measure.c" -o "$work/measure"
# shellcheck disable=SC2046
gcc -O2 "$work/embed.c" -o "$work/embed_shared" $("$config" --includes) $("$config" --ldflags --embed)
# The same program linked, besides libpython3.11, with every library the launcher names (as
# NEEDED): the part of the gap that the linked libraries explain, the rest is the launcher's own.
needed=$(readelf -d "$work/port/Tarvos Rift" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^libpython3\.11')
# shellcheck disable=SC2046
gcc -O2 "$work/embed.c" -o "$work/embed_needed" $("$config" --includes) $("$config" --ldflags --embed) \
  -Wl,--no-as-needed $(for name in $needed; do printf -- '-l:%s ' "$name"; done)
static_lib="$("$config" --configdir)/libpython3.11-pic.a"
if [ -f "$static_lib" ]; then
  # -E exports the interpreter's symbols to the extension modules of lib-dynload, as python3.11 does.
  # shellcheck disable=SC2046
  gcc -O2 -Wl,-E "$work/embed.c" -o "$work/embed_static" $("$config" --includes) "$static_lib" \
    -lexpat -lz -lm -ldl -lpthread -lutil
fi

/usr/bin/python3 - "$work" "$runs" "$python" <<'PY'
import os, statistics, subprocess, sys

work, runs, python = sys.argv[1], int(sys.argv[2]), sys.argv[3]
noop = os.path.join(work, "noop.py")
programs = [
    ("python3.11 noop.py", [python, noop]),
    ("python3.11 -I noop.py", [python, "-I", noop]),
    ("python3.11 -S noop.py", [python, "-S", noop]),
    ("embedding libpython3.11.so, -I", [os.path.join(work, "embed_shared"), "-I", noop]),
]
if os.path.exists(os.path.join(work, "embed_static")):
    programs.append(("embedding libpython3.11-pic.a, -I", [os.path.join(work, "embed_static"), "-I", noop]))
else:
    print("(no libpython3.11-pic.a, which libpython3.11-dev brings: no line for the static embedding)")
programs.append(("embedding libpython3.11.so + the launcher's libraries, -I",
                 [os.path.join(work, "embed_needed"), "-I", noop]))
launcher = ('"Tarvos Rift" --script noop.py', [os.path.join(work, "port", "Tarvos Rift"), "--script", noop])
programs.append(launcher)

env = dict(os.environ)
env.pop("DISPLAY", None)
measure = os.path.join(work, "measure")


def run(argv):
    """Wall time in seconds and peak resident memory in KiB of one run of argv."""
    done = subprocess.run([measure] + argv, env=env, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{argv} failed")
    took, rss = done.stdout.split()
    return float(took), int(rss)


for _, argv in programs:  # one unmeasured start each: the files are in the page cache for all
    run(argv)
times = {name: [] for name, _ in programs}
memory = {name: [] for name, _ in programs}
for i in range(runs):
    # Each round in another order, so that no program always follows the same one.
    shift = i % len(programs)
    for name, argv in programs[shift:] + programs[:shift]:
        took, rss = run(argv)
        times[name].append(took)
        memory[name].append(rss)

width = max(len(name) for name, _ in programs)
fair = "python3.11 -I noop.py"
print(f"start to end of an empty script, {runs} interleaved runs each (ratios of the medians against {fair};"
      f" python3.11 is {python}, whatever the PATH holds):")
for name, _ in programs:
    t, m = times[name], memory[name]
    print(f"  {name:<{width}}  median {statistics.median(t) * 1000:6.1f} ms  min {min(t) * 1000:6.1f} ms"
          f"  peak RSS {statistics.median(m) / 1024:6.1f} MiB"
          f"  ({statistics.median(t) / statistics.median(times[fair]):.2f}x time,"
          f" {statistics.median(m) / statistics.median(memory[fair]):.2f}x memory)")


def against(base, why):
    time_ratio = statistics.median(times[launcher[0]]) / statistics.median(times[base])
    memory_ratio = statistics.median(memory[launcher[0]]) / statistics.median(memory[base])
    verdict = lambda ratio, goal: "goal met" if ratio <= goal else "goal missed"
    print(f"  against {base} ({why}):")
    print(f"    time   {time_ratio:.2f}x (goal 1.3x: {verdict(time_ratio, 1.3)})")
    print(f"    memory {memory_ratio:.2f}x (goal 2x: {verdict(memory_ratio, 2.0)})")


print(f"{launcher[0]}:")
against(fair, "the fair baseline: isolated as the launcher is; both read the system's site .pth files")
against("python3.11 noop.py", "as the goal names it; it also reads PYTHON* variables and the user's site folder")
PY
