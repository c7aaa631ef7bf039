# Paths the way Python's os functions take them: str with the surrogate escapes of a name that is
# not UTF-8, bytes and path-like objects; a NUL inside is a ValueError as for open(), and a
# message about such a path keeps the path and the reason.
import contextlib
import io
import os
import pathlib
import shutil
import sys
import tempfile

import graphics_options as g
import prepare
import trvs_fsr4
import trvs_launcher as t
import trvs_update

homebrew = os.path.join(os.environ["TRVS_SOURCE_DIR"], "..", "shared", "fixtures", "homebrew")
root = tempfile.mkdtemp()
odd = os.path.join(root, "caf\udce9")  # the Latin-1 name "café" as os.fsdecode gives it
os.makedirs(odd)
missing = os.path.join(odd, "missing\udcff.sfo")

# A folder whose name is not UTF-8 is an ordinary folder for every function that takes a path.
game = os.path.join(odd, "game")
shutil.copytree(os.path.join(homebrew, "hello_world"), game)
sfo = os.path.join(game, "sce_sys", "param.sfo")
for kind, convert in [("str", str), ("bytes", os.fsencode), ("path-like", pathlib.Path)]:
    ok, message, needs_update = t.check_game(convert(game), convert(""))
    assert not ok and isinstance(message, str), (kind, message)
    assert t.game_languages(convert(game), convert("")) == [], kind
    assert t.update_folder_root(convert(odd)) == game, kind
    assert prepare.load_sfo(convert(sfo))["TITLE_ID"], kind
    assert prepare.read_sfo(convert(sfo)) == prepare.load_sfo(sfo), kind
    assert prepare.read_self(convert(os.path.join(game, "eboot.bin")))[:4] in (b"\x4f\x15\x3d\x1d", b"\x7fELF")
    assert "sha256" in prepare.inspect_libc(convert(os.path.join(game, "sce_module", "libc.prx")))
    ini = convert(os.path.join(odd, "settings.ini"))
    g.write_keys(ini, {"fov": "90"})
    assert g.read_ini(ini)["fov"] == "90", kind
    assert g.prepare(ini, convert(os.path.join(odd, "state.json")))[1] is False
    prepare.write_report(convert(os.path.join(odd, "report.json")), {"a": 1})
    assert t.folder_size(convert(odd)) > 0, kind
    assert trvs_update.failed_update(convert(odd)) is False, kind
    assert len(trvs_fsr4.missing(convert(odd))) == len(trvs_fsr4.files()), kind
out = os.path.join(odd, "out")
with contextlib.redirect_stdout(io.StringIO()) as printed:
    prepare.prepare(game, out)
assert sorted(os.listdir(out)) == ["analysis.json", "boot.bin", "eboot.elf", "entry.bin"]
assert printed.getvalue().splitlines()[3].startswith("Output: " + root), printed.getvalue()

# A message of the folder check names such a folder as it is.
sys.path.insert(0, os.path.join(os.environ["TRVS_SOURCE_DIR"], "tools"))
from make_demo_dump import dump  # noqa: E402

t.set_language("en")
base = dump(os.path.join(odd, "base"), version="01.00")
patch = dump(os.path.join(odd, "patch\udcff"), eboot=False)
ok, message, needs_update = t.check_game(base, patch)
assert not ok and needs_update and "patch\udcff" in message, message
shutil.rmtree(base)
shutil.rmtree(patch)

# A failure names the path as it was given, with the system's reason.
for call in (prepare.load_sfo, prepare.read_self, prepare.inspect_libc):
    try:
        call(missing)
        raise AssertionError(call.__name__)
    except OSError as e:
        assert missing in str(e) and "No such file" in str(e), (call.__name__, str(e))
try:
    prepare.parse_self(b"abc", "eboot\udcff.bin")
    raise AssertionError("parsed")
except prepare.FormatError as e:
    assert str(e).startswith("eboot\udcff.bin: out of bounds"), str(e)
try:
    g.prepare(os.path.join(odd, "settings.ini"), os.path.join(odd, "no\udcff", "state.json"))
    raise AssertionError("written")
except OSError as e:
    assert "no\udcff" in str(e), str(e)

# A NUL in a path is refused, as open() refuses it, before anything is read or written.
bad = os.path.join(odd, "settings.ini\0.txt")
for name, call in [
    ("load_sfo", lambda: prepare.load_sfo(sfo + "\0x")),
    ("read_sfo", lambda: prepare.read_sfo(sfo + "\0x")),
    ("read_self", lambda: prepare.read_self(sfo + "\0x")),
    ("inspect_libc", lambda: prepare.inspect_libc(sfo + "\0x")),
    ("prepare", lambda: prepare.prepare(game, out + "\0x")),
    ("write_report", lambda: prepare.write_report(bad, {})),
    ("main", lambda: prepare.main([game + "\0x", "--out", out])),
    ("read_ini", lambda: g.read_ini(bad)),
    ("write_keys", lambda: g.write_keys(bad, {"fov": "1"})),
    ("graphics prepare", lambda: g.prepare(bad, bad)),
    ("check_game", lambda: t.check_game(game + "\0x", "")),
    ("check_game update", lambda: t.check_game(game, odd + "\0x")),
    ("bytes path", lambda: prepare.load_sfo(os.fsencode(sfo) + b"\0x")),
    ("folder_size", lambda: t.folder_size(odd + "\0")),
    ("failed_update", lambda: trvs_update.failed_update(odd + "\0")),
]:
    try:
        call()
        raise AssertionError(name + ": accepted")
    except ValueError as e:
        assert "null" in str(e), (name, str(e))
assert sorted(os.listdir(odd)) == ["game", "out", "report.json", "settings.ini", "state.json"], os.listdir(odd)

# A frame rate beyond 64 bits is compared as the integer it is.
huge = 10 ** 20
assert g.applied_engine_fps([f"Frame Rate Patch - {huge} FPS", "Frame Rate Patch - 240 FPS"]) == huge
assert g.applied_engine_fps([f"Frame Rate Patch - -{huge} FPS"]) == -huge
with contextlib.redirect_stdout(io.StringIO()) as printed:
    kept = g.restrict_to_available([f"Frame Rate Patch - {huge} FPS"],
                                   ["Frame Rate Patch - 60 FPS", f"Frame Rate Patch - {huge - 1} FPS",
                                    f"Frame Rate Patch - {huge * 10} FPS"])
assert kept == [f"Frame Rate Patch - {huge - 1} FPS"], kept
with contextlib.redirect_stdout(io.StringIO()):
    assert g.restrict_to_available([f"Frame Rate Patch - 0{huge} FPS"], ["Frame Rate Patch - 120 FPS"]) == [
        "Frame Rate Patch - 120 FPS"]
print("ok")
