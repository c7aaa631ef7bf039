"""Points the demo port's settings at its synthetic dump and saves them as a game start does."""
import sys

import trvs_launcher as t

settings = t.load_launcher()
if len(sys.argv) > 1:
    settings["game_dir"] = sys.argv[1]
t.set_language(settings["language"] or t.windows_language())
t.save_launcher(settings)
t.save_graphics(t.load_graphics())
ok, message, _ = t.check_game(settings["game_dir"], settings["update_dir"])
print(f"Settings saved in {t.USER_DIR}; game folder check: {message}")
