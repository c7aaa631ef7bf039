# The player's two files lose nothing: what Python's json reads is kept, a file that cannot be
# read is moved aside before anything replaces it, a save stopped half-way leaves the menu's
# choice to be taken over again, and no value can add lines to settings.ini.
import fcntl
import json
import math
import os
import resource
import signal

import graphics_options as g
import trvs_launcher as t

os.makedirs(t.USER_DIR, exist_ok=True)
BAD = t.LAUNCHER_FILE + ".bad"


def write(path, text, mode="w"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
        f.write(text)


def read(path, mode="r"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
        return f.read()


def same(a, b):
    # json's own view, with NaN equal to itself.
    return json.dumps(a, sort_keys=True) == json.dumps(b, sort_keys=True)


def clean():
    for name in os.listdir(t.USER_DIR):
        os.remove(os.path.join(t.USER_DIR, name))


# ---- everything Python's json reads is read, and written back as the same values ----
odd = {
    "language": "en",
    "nan": float("nan"),
    "inf": float("inf"),
    "minus_inf": float("-inf"),
    "big": 123456789012345678901234567890,
    "minus_big": -98765432109876543210987654321,
    "u64": 18446744073709551615,
    "lone": "a\ud83d",
    "pair": "\U0001F600",
    "lows": "\ude00\ud83d",
    "nested": {"deep": [[[1.5, "x"]]]},
}
cases = [
    ("as Python writes it", json.dumps(odd)),
    ("1e400 and -1e400 for the infinities", json.dumps(odd).replace("Infinity", "1e400")),
    ("a byte order mark", "\ufeff" + json.dumps(odd)),
]
for name, text in cases:
    clean()
    write(t.LAUNCHER_FILE, text)
    expected = json.loads(text.lstrip("\ufeff"))
    s = t.load_launcher()
    assert not os.path.exists(BAD), name
    # A change of another key writes the whole file: the odd values stay as they were.
    s["fov"] = 105
    t.save_launcher(s)
    stored = json.loads(read(t.LAUNCHER_FILE))
    for key, value in expected.items():
        assert same(stored[key], value), (name, key, stored[key], value)
    assert stored["fov"] == 105
    assert "123456789012345678901234567890" in read(t.LAUNCHER_FILE), name
    assert '"lone": "a\\ud83d"' in read(t.LAUNCHER_FILE), name
    loaded = t.load_launcher()
    assert loaded["big"] == odd["big"] and loaded["lone"] == odd["lone"] and math.isnan(loaded["nan"]), name

# ---- a file that cannot be read is moved aside first, the newest kept ----
for name, content in [
    ("not JSON", b'{"fov": 120,'),
    ("nested far too deep", b"[" * 100000 + b"]" * 100000),
    ("deep inside an object", b'{"a": ' + b"[" * 5000 + b"]" * 5000 + b"}"),
    ("not UTF-8", b'{"online_nickname": "\xff"}'),
    ("not an object", b"[1, 2]"),
    ("a control character in a text", b'{"a": "x\ny"}'),
]:
    clean()
    write(t.LAUNCHER_FILE, content, "wb")
    s = t.load_launcher()
    assert s == t.LAUNCHER_DEFAULTS, name
    assert read(BAD, "rb") == content, name
    assert not os.path.exists(t.LAUNCHER_FILE), name
    t.save_launcher(s)
    assert read(BAD, "rb") == content, name
# A newer unreadable file replaces the older one.
write(t.LAUNCHER_FILE, "{oops")
t.load_launcher()
assert read(BAD) == "{oops"

# ---- the in-game menu's hand-over: launcher.json first ----
clean()
write(t.LAUNCHER_FILE, json.dumps({"language": "en", "res_method": "fsr4", "padding": "x" * 2000}))
g.write_keys(t.SETTINGS_FILE, {"upscaling_from_menu": "1", "upscaler": "dlss"})
pid = os.fork()
if pid == 0:
    # A file-size limit lets settings.ini's short rewrite through but not launcher.json's.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
    try:
        t.load_launcher()
        os._exit(3)
    except OSError:
        os._exit(0)
_, status = os.waitpid(pid, 0)
assert os.waitstatus_to_exitcode(status) == 0, status
# Stopped between the two writes, the menu's choice is still there to take over.
assert g.read_ini(t.SETTINGS_FILE)["upscaling_from_menu"] == "1"
assert json.loads(read(t.LAUNCHER_FILE))["res_method"] == "fsr4"
assert t.load_launcher()["res_method"] == "dlss"
assert g.read_ini(t.SETTINGS_FILE)["upscaling_from_menu"] == "0"
assert json.loads(read(t.LAUNCHER_FILE))["res_method"] == "dlss"

# ---- temporary files of a stopped save go at the next load; one being written stays ----
clean()
t.save_launcher(t.load_launcher())
stale = [os.path.join(t.USER_DIR, n) for n in (".launcher.json.123-0.tmp", ".settings.ini.9-7.tmp")]
for path in stale:
    write(path, "half a file")
busy = os.path.join(t.USER_DIR, ".settings.ini.55-2.tmp")
write(busy, "being written")
other = os.path.join(t.USER_DIR, ".notes.txt.1-1.tmp")
write(other, "not ours")
with open(busy) as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    t.load_launcher()
    t.load_graphics()
for path in stale:
    assert not os.path.exists(path), path
assert os.path.exists(busy) and os.path.exists(other)

# ---- no value or key can add a line to settings.ini ----
clean()
g.write_keys(t.SETTINGS_FILE, {"fov": "100"})
before = read(t.SETTINGS_FILE, "rb")
for updates in [
    {"fov": "90\nvsync=0"},
    {"fov": "90\rvsync=0"},
    {"fov": "90\r\nvsync=0"},
    {"fov": "9\x000"},
    {"vsync\nfov": "1"},
    {"a=b": "1"},
    {"#fov": "1"},
    {"": "1"},
    {" fov": "1"},
    {"fov": "100", "bad\n": "1"},
]:
    try:
        g.write_keys(t.SETTINGS_FILE, updates)
    except ValueError:
        pass
    else:
        raise AssertionError(updates)
    assert read(t.SETTINGS_FILE, "rb") == before, updates
for bad in ({"vsync": "0\nfov=1"}, {"vsync\n": "0"}):
    try:
        t.save_graphics(bad)
    except ValueError:
        pass
    else:
        raise AssertionError(bad)
assert read(t.SETTINGS_FILE, "rb") == before

print("ok")
