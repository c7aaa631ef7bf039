import os
import sys
import tempfile

import trvs_launcher as t

sys.path.insert(0, os.path.join(os.environ["TRVS_SOURCE_DIR"], "tools"))
from make_demo_dump import dump  # noqa: E402

t.set_language("en")


root = tempfile.mkdtemp()
us = dump(os.path.join(root, "us"), languages=("English", "french"))
base = dump(os.path.join(root, "base"), version="01.00", languages=("english",))
update = dump(os.path.join(root, "update", "CUSA07312-patch"), languages=("spanish",))

assert t.check_game("", "") == (False, "No game folder chosen yet.", False)
assert t.check_game(us, "") == (True, "Ready: Tarvos Rift · CUSA07312 · version 01.81", False)
assert t.check_game(base, "") == (False, "Version 01.00: update 01.81 is missing.", True)
assert t.check_game(base, os.path.join(root, "update")) == \
    (True, "Ready: Tarvos Rift · CUSA07312 · version 01.81 (with update)", True)
assert t.update_folder_root(os.path.join(root, "update")) == os.path.join(root, "update", "CUSA07312-patch")
assert t.read_sfo(os.path.join(us, "sce_sys", "param.sfo"))["APP_TYPE"] == 1
assert t.read_sfo(os.path.join(root, "missing.sfo")) is None
assert t.clean_title("TARVOS RIFT™ III") == "Tarvos Rift Iii"
assert [l[0] for l in t.game_languages(us)] == ["english", "french"]
assert [l[0] for l in t.game_languages(base, os.path.join(root, "update"))] == ["english", "spanish"]
assert t.GAME_LANGUAGES[9] == ("japanese", 0, "日本語", 17)

settings = t.load_launcher()
settings.update(game_dir=base, update_dir=os.path.join(root, "update"), game_language="spanish",
                res_method="dlss", upscale_quality="performance", key_map={"cross": "E"})
assert t.game_language_id(settings) == 3
graphics = t.load_graphics()
graphics.update(render_resolution="native", fps_limit="144")
env = t.game_env(settings, graphics, True)
assert env["VESK_GAME_DIR"] == base
assert env["VESK_PATCH_DIR"] == os.path.join(root, "update", "CUSA07312-patch")
assert env["VESK_LANGUAGE"] == "3"
assert env["VESK_KEY_MAP"] == "cross=E"
assert (env["VESK_OUTPUT_RES"], env["VESK_UPSCALER"], env["VESK_NATIVE_AA"], env["VESK_RENDER_RES"]) == \
    ("1920x1080", "dlss", "1", "960x540")
assert (env["VESK_FPS_LIMIT"], env["VESK_VBLANK_HZ"]) == ("144", "0")
assert env["VESK_CONFIG"] == t.SETTINGS_FILE and env["VESK_SAVEDATA_ID"] == "CUSA07312"
assert env["PATH"] == os.environ["PATH"]
assert t.ultrawide_scene("3440x1440", "native") == "2584x1080"
assert t.UPSCALE_RENDER["2560x1440"]["quality"] == "1708x960"
print("ok")
