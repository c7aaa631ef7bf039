"""The port support library's readers of a PS4 game dump: bounded reads and PARAM.SFO.

They are built into the launcher's executable, which runs the port's scripts; this file gives
them their usual place among the port's scripts.
"""
from prepare import *  # noqa: F401,F403  (the launcher's built-in module)
from prepare import SFO_LIMIT, FormatError, load_sfo, read_sfo, sfo, span, unpack  # noqa: F401
