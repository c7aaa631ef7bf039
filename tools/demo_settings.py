"""Saves the launcher's settings the way a game start does, before the demo runs the game."""
import trvs_launcher as t

settings = t.load_launcher()
graphics = t.load_graphics()
t.save_launcher(settings)
t.save_graphics(graphics)
print(f"Settings saved: {t.LAUNCHER_FILE} and {t.SETTINGS_FILE}")
