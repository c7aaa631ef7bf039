import os
import sys

import trvs_launcher as t

exe = os.path.realpath(sys.argv[0])
port = os.path.dirname(os.path.realpath(t.run_command()[0]))
assert t.PORT_DIR == port, (t.PORT_DIR, port)
assert t.USER_DIR == os.path.join(port, "user")
assert t.LAUNCHER_FILE == os.path.join(port, "user", "launcher.json")
assert t.SETTINGS_FILE == os.path.join(port, "user", "settings.ini")
assert t.PS4_DIR == os.path.join(port, "user", "ps4")
assert t.LOGS_DIR == os.path.join(port, "user", "logs")
assert t.UPDATE_DIR == os.path.join(port, "user", "update")
assert t.FSR4_DIR == os.path.join(port, "fsr4_shaders")
assert t.run_command()[1:] == ["--run"]
assert os.path.basename(t.run_command()[0]).startswith("Tarvos Rift")

assert t.VERSION == "0.8.1"
assert (t.KEEP_LOGS, t.RESTART_CODE) == (10, 75)
assert t.TITLE_ID == "CUSA07312"
assert t.OTHER_TITLE_IDS == ("CUSA07156", "CUSA07289", "CUSA07313")
assert t.TITLE_IDS == ("CUSA07312", "CUSA07156", "CUSA07289", "CUSA07313")
assert t.GAME_VERSION == "01.81"
assert t.FROZEN is True and t.WINDOWS is False and t.NO_WINDOW == 0

assert len(t.LAUNCHER_DEFAULTS) == 27
assert list(t.LAUNCHER_DEFAULTS)[:4] == ["game_dir", "update_dir", "language", "window_size"]
assert list(t.LAUNCHER_DEFAULTS)[-1] == "game_language"
assert t.LAUNCHER_DEFAULTS["mouse_sens"] == 1.0 and type(t.LAUNCHER_DEFAULTS["mouse_sens"]) is float
assert t.LAUNCHER_DEFAULTS["key_map"] == {}
assert len(t.GRAPHICS_DEFAULTS) == 26 and all(type(v) is str for v in t.GRAPHICS_DEFAULTS.values())
assert list(t.SHARED_SETTINGS) == ["mouse_sens", "mouse_turn_boost", "mouse_invert", "fov", "pad_dead_zone",
                                   "pad_speaker", "quick_menu", "quick_menu_hint", "menu_combo", "prompt_style",
                                   "upscale_quality"]
assert t.WINDOW_SIZES == ("1280x720", "1600x900", "1920x1080", "2560x1440", "3840x2160")
assert t.MIP_BIASES[0] == "-2.0" and t.LOD_DISTANCES[-1] == "300"
assert (t.FOV_MIN, t.FOV_MAX) == (80, 200)
assert t.windows_language() == "en"
print("ok")
