import os
import shutil
import sys

import trvs_launcher as t

source = os.environ["TRVS_SOURCE_DIR"]
sys.path.insert(0, os.path.join(source, "tools"))
from make_demo_dump import dump  # noqa: E402

# A port with the stand-in runtime, the stand-in room service and a ready dump.
os.makedirs(os.path.join(t.PORT_DIR, "multiplayer"), exist_ok=True)
shutil.copy(os.path.join(source, "tests", "fixtures", "run.py"), os.path.join(t.PORT_DIR, "run.py"))
shutil.copy(os.path.join(source, "tests", "fixtures", "multiplayer", "tvr_online.py"),
            os.path.join(t.PORT_DIR, "multiplayer", "tvr_online.py"))
sys.path.insert(0, os.path.join(t.PORT_DIR, "multiplayer"))
import tvr_online  # noqa: E402

settings = t.load_launcher()
settings.update(game_dir=dump(os.path.join(t.USER_DIR, "..", "dump")), upscale_quality="performance", fov=120)
graphics = t.load_graphics()
t.save_launcher(settings)
with open(t.SETTINGS_FILE, "a", encoding="utf-8") as f:
    f.write("upscale_quality=ultra\n# a comment\n")

online = tvr_online.Online(os.path.join(t.USER_DIR, "online"))
profile = os.path.join(t.USER_DIR, "online", "game")

# A closed room fails before anything is written.
try:
    t.launch_online_game(settings, graphics, online)
    raise AssertionError("a game started without a room")
except ValueError:
    pass
assert not os.path.exists(profile)

online.host("Host_1")
try:
    process, logs = t.launch_online_game(settings, graphics, online)
    assert logs == os.path.join(profile, "logs")
    assert process.wait() == 0
finally:
    online.close()

with open(os.path.join(profile, "launcher.json"), encoding="utf-8") as f:
    copied = f.read()
assert '"upscale_quality": "native"' in copied and '"fov": 120' in copied, copied
with open(os.path.join(profile, "settings.ini"), encoding="utf-8") as f:
    lines = f.read().splitlines()
assert lines[-1] == "upscale_quality=native" and lines.count("upscale_quality=native") == 1, lines
assert "# a comment" in lines and "fov=120" in lines
# The main settings keep their own quality.
assert t.load_launcher()["upscale_quality"] == "performance"

runs = sorted(os.listdir(logs))
assert len(runs) == 1, runs
with open(os.path.join(logs, runs[0], "game.log"), encoding="utf-8") as f:
    log = f.read()
assert "  TRVS_PRIVATE_HTTP=http://127.0.0.1:" in log, log
assert f"  TRVS_USER_DIR={profile}\n" in log
assert f"  VESK_DATA_DIR={profile}\n" in log
assert "  VESK_NATIVE_AA=1\n" in log, "a room game keeps anti-aliasing at 1080p"
assert not os.path.exists(os.path.join(t.USER_DIR, "logs")), "the main profile ran nothing"
print("ok")
