#!/usr/bin/env bash
# The web window's start against the least a web window can be, side by side under one Xvfb:
# the time from the start of the launcher (no argument, a demo port folder with its settings)
# to the answer of the page's `ready` call, against the time from the start of
# bare_webview_tool to its minimal page's load; and the memory of each at that moment (the
# program and its web engine processes, summed). For context, bare_webview_tool also shows the
# launcher's page with the same state (trvs_web --preview), which draws without a host: what
# the page itself costs. Each page tells a small HTTP server of this script: the port folder's
# copy of the page asks it when its script starts, when get_state has answered and when `ready`
# has, the bare pages on load. Usage: bench/web_start.sh <build folder> [runs]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
bare="$build/bench/bare_webview_tool"
preview="$build/trvs_web"
for tool in "$bare" "$preview"; do
  if [ ! -x "$tool" ]; then
    echo "web_start.sh: $tool is missing (cmake --build $build --target $(basename "$tool"))" >&2
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
port="$work/port"
cmake --install "$build" --prefix "$port" >/dev/null
cp "$root/tests/fixtures/run.py" "$port/run.py"
launcher="$port/Tarvos Rift"
"$launcher" --script "$root/tools/make_demo_dump.py" "$port/dump" >/dev/null
"$launcher" --script "$root/tools/demo_settings.py" "$port/dump" >/dev/null
# No update check: nothing reaches the network.
cat >"$work/no_updates.py" <<'PY'
import trvs_launcher as t
settings = t.load_launcher()
settings["check_updates"] = False
t.save_launcher(settings)
PY
"$launcher" --script "$work/no_updates.py"
TRVS_USER_DIR="$port/user" "$preview" --preview "$work/preview.html"

cat >"$work/measure.py" <<'PY'
import http.server, os, signal, statistics, subprocess, sys, threading, time

work, launcher, bare, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
page = os.path.join(work, "port", "launcher", "web")

signal_at = {}
arrived = threading.Condition()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with arrived:
            signal_at.setdefault(self.path, time.perf_counter())
            arrived.notify_all()
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
origin = f"http://127.0.0.1:{server.server_address[1]}"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def allow_server(html):
    """The page with leave to reach this server."""
    policy = "default-src 'none';"
    if policy not in html:
        sys.exit("web_start.sh: the page's content security policy has changed; adapt the bench")
    return html.replace(policy, f"{policy} connect-src {origin};", 1)


# Both copies of the launcher's page tell when their script starts, the port folder's also when
# its get_state and ready calls have answered: the address is set before the page's script each run.
MARKS = """
;(function () {
  function mark(stage) { fetch(window.TRVS_BENCH + "/" + stage, { mode: "no-cors" }); }
  mark("script");
  var host = window.trvsHost;
  if (!host) return;
  var call = host.call;
  host.call = function (name, args) {
    var answer = call.call(host, name, args);
    if (name === "get_state" || name === "ready") answer.then(function () { mark(name); });
    return answer;
  };
})();
"""
write(os.path.join(page, "index.html"), allow_server(read(os.path.join(page, "index.html"))))
# The marks go before the page's first script.
first_script = os.path.join(page, "page", "helpers.js")
app_js = read(first_script)
preview = os.path.join(work, "preview.html")
preview_html = allow_server(read(preview))
if "window.TVR_PREVIEW = " not in preview_html:
    sys.exit("web_start.sh: the preview page no longer sets TVR_PREVIEW; adapt the bench")
STAGES = {"script": "the page's script starts", "get_state": "get_state has answered"}

env = dict(os.environ)
# The web engines keep their caches in the work folder, not in the home folder.
env.update(XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_DATA_HOME=os.path.join(work, "data"))
log_path = os.path.join(work, "programs.log")
log = open(log_path, "ab")


def family(pid):
    """pid and all its descendants that are alive."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def memory_kib(pids):
    """Summed resident (RSS) and proportional (PSS: shared pages split between their users) KiB."""
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key == "Rss":
                        rss += int(value.split()[0])
                    elif key == "Pss":
                        pss += int(value.split()[0])
        except OSError:
            pass
    return rss, pss


def processes(pids):
    """The names of the processes, as one text."""
    names = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return ", ".join(sorted(names))


counter = 0


def run(argv, mark):
    """Seconds from the start to each signal of the page (by stage), the summed RSS and PSS in
    KiB at `ready`, and the names of the processes summed."""
    global counter
    counter += 1
    # The address changes every run, so a late request of an earlier run counts for nothing.
    base = f"{origin}/{mark}/{counter}"
    marks = f"window.TRVS_BENCH = {base!r};\n{MARKS}\n"
    if mark == "launcher":
        write(first_script, marks + app_js)
    else:
        if mark == "bare_page":
            write(preview, preview_html.replace("window.TVR_PREVIEW = ", marks + "window.TVR_PREVIEW = ", 1))
        argv = [argv[0], base + "/ready"] + argv[1:]
    ready = base[len(origin):] + "/ready"
    begin = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
    try:
        with arrived:
            # Woken by each signal, and twice a second to see whether the program has ended.
            deadline = begin + 90
            while ready not in signal_at and process.poll() is None:
                if time.perf_counter() > deadline:
                    sys.exit(f"web_start.sh: {mark} gave no signal in 90 s; see {log_path}")
                arrived.wait(0.5)
        if ready not in signal_at:
            sys.exit(f"web_start.sh: {mark} ended with {process.returncode} before its signal; see {log_path}")
        pids = family(process.pid)
        rss, pss = memory_kib(pids)
        with arrived:
            stages = {path.rsplit("/", 1)[1]: at - begin for path, at in signal_at.items()
                      if path.startswith(base[len(origin):] + "/")}
        return stages, rss, pss, processes(pids)
    finally:
        for pid in family(process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait()


programs = [
    ("launcher web window", [launcher], "launcher"),
    ("bare web view, minimal page", [bare], "bare"),
    ("bare web view, launcher page", [bare, preview], "bare_page"),
]
for _, argv, mark in programs:  # one unmeasured start each: files cached, engine folders made
    run(argv, mark)
results = {mark: [] for _, _, mark in programs}
for i in range(runs):
    shift = i % len(programs)
    for _, argv, mark in programs[shift:] + programs[:shift]:
        results[mark].append(run(argv, mark))

ms = lambda xs: f"median {statistics.median(xs) * 1000:7.1f} ms, min {min(xs) * 1000:7.1f} ms"
mib = lambda xs: f"{statistics.median(xs) / 1024:6.1f} MiB"
print(f"start to a drawn page (launcher: its `ready` call answered; bare: loaded), {runs} interleaved runs each, under one Xvfb:")
labels = [name for name, _, _ in programs] + ["  until " + what for what in STAGES.values()]
width = max(len(label) for label in labels)
for name, _, mark in programs:
    stages, rss, pss, names = zip(*results[mark])
    print(f"  {name:<{width}} {ms([s['ready'] for s in stages])}; then RSS {mib(rss)}, PSS {mib(pss)} ({names[-1]})")
    for stage, what in STAGES.items():
        if all(stage in s for s in stages):
            print(f"  {'  until ' + what:<{width}} {ms([s[stage] for s in stages])}")
median = lambda mark, pick: statistics.median(pick(r) for r in results[mark])


def against(mark, name, goal=None):
    time_ratio = median("launcher", lambda r: r[0]["ready"]) / median(mark, lambda r: r[0]["ready"])
    memory_ratio = lambda i: median("launcher", lambda r: r[i]) / median(mark, lambda r: r[i])
    verdict = f" (goal {goal}x: {'goal met' if time_ratio <= goal else 'goal missed'})" if goal else ""
    print(f"launcher web window against the {name}: time {time_ratio:.2f}x{verdict}, "
          f"memory {memory_ratio(1):.2f}x RSS, {memory_ratio(2):.2f}x PSS")


against("bare", "bare web view's minimal page", 1.5)
against("bare_page", "bare web view with the launcher's page")
PY
xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$work/measure.py" "$work" "$launcher" "$bare" "$runs"
