import contextlib
import io
import json
import os

import graphics_options as g
import trvs_launcher as t

assert g.RESOLUTIONS == ("native", "480p", "720p", "1440p", "1800p", "4K")
assert g.ENGINE_FPS == (60, 120, 240)
assert list(g.DEFAULTS.items()) == [("render_resolution", "native"), ("engine_fps", "120"),
                                    ("deferred_readback", "1"), ("stale_readback", "1"), ("async_shaders", "1")]

assert g.startup_options({}) == g.DEFAULTS
opts = g.startup_options({"async_shaders": "no", "engine_fps": 240, "render_resolution": "1440p", "fov": "90"})
assert list(opts.items()) == [("render_resolution", "1440p"), ("engine_fps", "240"), ("deferred_readback", "1"),
                              ("stale_readback", "1"), ("async_shaders", "1")], opts
assert g.startup_options({"engine_fps": "90"})["engine_fps"] == "120"

# A restart whose launch never confirmed falls back to the last confirmed options.
os.makedirs(t.USER_DIR)
ini = t.SETTINGS_FILE
state = os.path.join(t.USER_DIR, "startup_state.json")
g.write_keys(ini, {"render_resolution": "4K", "engine_fps": "240", "restart_unconfirmed": "1"})
with open(state, "w", encoding="utf-8") as f:
    json.dump({"last_good": {"render_resolution": "1440p", "engine_fps": "60"}, "attempt": True, "n\u00f6te": "\u00e9"}, f)
options, reverted = g.prepare(ini, state)
assert reverted is True
assert options == {"render_resolution": "1440p", "engine_fps": "60", "deferred_readback": "1",
                   "stale_readback": "1", "async_shaders": "1"}, options
assert g.read_ini(ini)["restart_unconfirmed"] == "0" and g.read_ini(ini)["render_resolution"] == "1440p"
with open(state, "rb") as f:
    data = f.read()
assert data == json.dumps({"last_good": {"render_resolution": "1440p", "engine_fps": "60"}, "attempt": False,
                           "n\u00f6te": "\u00e9"}, indent=2).replace("\n", os.linesep).encode("ascii"), data

# The first start after a restart marks an attempt; with no state there is nothing to restore.
os.remove(state)
g.write_keys(ini, {"restart_unconfirmed": "1"})
result = g.prepare(ini, state)
assert type(result) is tuple and result[1] is False and result[0]["render_resolution"] == "1440p"
with open(state, encoding="utf-8") as f:
    assert json.load(f) == {"attempt": True}
result = g.prepare(os.path.join(t.USER_DIR, "missing.ini"), state)
assert result == (g.DEFAULTS, False), result
try:
    g.prepare(ini, os.path.join(t.USER_DIR, "no", "state.json"))
    raise AssertionError("no OSError")
except OSError:
    pass

names = ["Bug Fix - Texture Corruption Fix", "Resolution Patch - 720p"]
assert g.patch_names(names, {"render_resolution": "1440p", "engine_fps": "60"}) == ["Resolution Patch - 1440p"]
assert g.patch_names(names, g.startup_options({})) == ["Bug Fix - Texture Corruption Fix", "Frame Rate Patch - 120 FPS"]
assert g.patch_names(["Mod"], {"engine_fps": "60"}, False) == ["Mod"]
assert g.patch_names(["Mod"], {"engine_fps": "60"}, texture_fix_available=True) == [
    "Bug Fix - Texture Corruption Fix", "Mod"]
assert names == ["Bug Fix - Texture Corruption Fix", "Resolution Patch - 720p"]

out = io.StringIO()
with contextlib.redirect_stdout(out):
    kept = g.restrict_to_available(["Frame Rate Patch - 240 FPS"],
                                   ["Frame Rate Patch - 60 FPS", "Frame Rate Patch - 120 FPS"])
    none = g.restrict_to_available(["Frame Rate Patch - 240 FPS"], [])
assert kept == ["Frame Rate Patch - 120 FPS"], kept
assert none == []
assert out.getvalue() == (
    "Patches: Frame Rate Patch - 240 FPS is not available for this game build: skipped\n"
    "Patches: using Frame Rate Patch - 120 FPS instead\n"
    "Patches: Frame Rate Patch - 240 FPS is not available for this game build: skipped\n"), out.getvalue()

assert g.applied_engine_fps([]) == 60 and g.applied_engine_fps(["Mod"]) == 60
assert g.applied_engine_fps(("Frame Rate Patch - 120 FPS", "Frame Rate Patch - 240 FPS")) == 240
env = g.environment({"deferred_readback": "0", "stale_readback": "1", "async_shaders": "0"})
assert list(env.items()) == [("VESK_DEFERRED_READBACK", "0"), ("VESK_STALE_READBACK", "1"),
                             ("VESK_ASYNC_SHADERS", "0")], env
print("ok")
