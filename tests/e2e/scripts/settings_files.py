import os

import graphics_options as g
import trvs_launcher as t

# No files at all.
s = t.load_launcher()
assert s == t.LAUNCHER_DEFAULTS and list(s) == list(t.LAUNCHER_DEFAULTS)
assert not os.path.exists(t.USER_DIR)
t.save_launcher(s)
ini = g.read_ini(t.SETTINGS_FILE)
assert list(ini) == list(t.SHARED_SETTINGS), ini
with open(t.SETTINGS_FILE, encoding="utf-8") as f:
    assert f.readline() == "# Tarvos Rift (PC port) settings: launcher and in-game menu (Insert)\n"

# Types cross as they are, unknown members are kept in place.
s["fov"] = 95
s["mouse_sens"] = 1.5
s["key_map"] = {"cross": "space", "l2": "mouse_right"}
s["online_nickname"] = "Jugadór"
s["extra"] = {"nested": [1, 2.5, None, True]}
t.save_launcher(s)
loaded = t.load_launcher()
assert loaded == s, loaded
assert type(loaded["fov"]) is int and type(loaded["mouse_sens"]) is float
assert type(loaded["mouse_look"]) is bool
# Shared keys come back in their settings.ini form: one decimal for the sensitivity.
s["mouse_sens"] = 1.25
t.save_launcher(s)
assert t.load_launcher()["mouse_sens"] == 1.2
s["mouse_sens"] = 1.5
t.save_launcher(s)
assert list(loaded)[-2:] == ["online_nickname", "extra"]
with open(t.LAUNCHER_FILE, encoding="utf-8") as f:
    text = f.read()
assert '  "online_nickname": "Jugadór",\n' in text
assert '  "key_map": {\n    "cross": "space",\n    "l2": "mouse_right"\n  },\n' in text

# The in-game menu wins for shared keys.
g.write_keys(t.SETTINGS_FILE, {"fov": "120", "quick_menu": "", "mouse_sens": "abc"})
loaded = t.load_launcher()
assert loaded["fov"] == 120 and loaded["quick_menu"] is False and loaded["mouse_sens"] == 1.5

# The menu's upscaling handover.
s["res_method"] = "fsr4"
t.write_launcher_file(s)
g.write_keys(t.SETTINGS_FILE, {"upscaling_from_menu": "1", "upscaler": "fsr3", "frame_gen": "dlss"})
loaded = t.load_launcher()
assert loaded["res_method"] == "upscale" and loaded["frame_gen"] == "dlss"
assert g.read_ini(t.SETTINGS_FILE)["upscaling_from_menu"] == "0"
with open(t.LAUNCHER_FILE, encoding="utf-8") as f:
    assert '"frame_gen": "dlss"' in f.read()

# Graphics.
gr = t.load_graphics()
assert list(gr) == list(t.GRAPHICS_DEFAULTS)
t.save_graphics({"lod_distance": "60", "mip_lod_bias": "x", "vsync": 0})
gr = t.load_graphics()
assert (gr["lod_distance"], gr["mip_lod_bias"], gr["vsync"]) == ("50", "0", "0"), gr

assert [t.fov_percent(v) for v in (103, 92.5, 87.5, 40, 250, None, "abc")] == [105, 90, 90, 80, 200, 100, 100]
assert t.fov_percent() == 100 and t.turn_boost() == 6
assert [t.turn_boost(v) for v in (2.5, 3.5, 0, 20)] == [2, 4, 1, 12]

# Values that a settings file cannot hold, and a file that cannot be written.
try:
    t.save_launcher({"x": object()})
    raise AssertionError("saved an object")
except TypeError:
    pass
os.remove(t.LAUNCHER_FILE)
os.mkdir(t.LAUNCHER_FILE)
try:
    t.write_launcher_file(s)
    raise AssertionError("wrote over a folder")
except OSError as e:
    assert "launcher.json" in str(e), e
print("ok")
