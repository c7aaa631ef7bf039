"""The port support library's readers of a PS4 game dump (bounded reads, PARAM.SFO, SELF and ELF)
and the game preparation probe.

They are built into the launcher's executable, which runs the port's scripts; this file gives
them their usual place among the port's scripts. Run as a script, it is the probe's command:

    "Tarvos Rift" --script scripts/prepare.py <game folder> [--out <folder>]
"""
import sys

from prepare import *  # noqa: F401,F403  (the launcher's built-in module)
from prepare import (  # noqa: F401
    KNOWN_NAMES, PROBE_STATUS, SFO_LIMIT, FormatError, inspect_libc, load_sfo, main, nid, parse_plain_elf,
    parse_self, parse_self_data, prepare, read_self, read_sfo, sfo, span, unpack, write_report)

if __name__ == "__main__":
    raise SystemExit(main(sys.argv[1:]))
