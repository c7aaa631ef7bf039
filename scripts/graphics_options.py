"""The runtime's start-up graphics options and the settings.ini reader and writer.

They are built into the launcher's executable, which runs the port's scripts; this file gives
them their usual place among the port's scripts.
"""
from graphics_options import *  # noqa: F401,F403  (the launcher's built-in module)
from graphics_options import read_ini, write_keys  # noqa: F401
