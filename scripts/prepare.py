"""The port support library's readers of a PS4 game dump: bounded reads, PARAM.SFO, SELF and ELF.

They are built into the launcher's executable, which runs the port's scripts; this file gives
them their usual place among the port's scripts.
"""
from prepare import *  # noqa: F401,F403  (the launcher's built-in module)
from prepare import (  # noqa: F401
    SFO_LIMIT, FormatError, load_sfo, parse_plain_elf, parse_self, parse_self_data, read_self, read_sfo, sfo, span,
    unpack)
