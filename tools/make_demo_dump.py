"""Builds a synthetic dump of the game for the demo port folder (not a real game).

Run with the launcher: "Tarvos Rift" --script tools/make_demo_dump.py <folder>
Tests import its `sfo` and `dump` to build dumps of their own.
It holds what the launcher reads of a dump: eboot.bin, sce_sys/param.sfo of the tested release
in the port's version, the key art sce_sys/pic0.png (1920 x 1080), the icon sce_sys/icon0.png
(512 x 512) and two language folders.
"""
import math
import os
import struct
import sys
import zlib

import trvs_launcher


def sfo(entries):
    keys = data = index = b""
    for key, value in entries:
        if isinstance(value, int):
            raw, fmt = struct.pack("<I", value), 0x0404
        else:
            raw, fmt = value.encode("utf-8") + b"\0", 0x0204
        capacity = (len(raw) + 3) & ~3
        index += struct.pack("<HHIII", len(keys), fmt, len(raw), capacity, len(data))
        keys += key.encode() + b"\0"
        data += raw.ljust(capacity, b"\0")
    keys = keys.ljust((len(keys) + 3) & ~3, b"\0")
    key_table = 20 + len(index)
    header = struct.pack("<4sIIII", b"\0PSF", 0x101, key_table, key_table + len(keys), len(entries))
    return header + index + keys + data


def png(width, height, pixel_row):
    raw = b"".join(b"\0" + pixel_row(y) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def key_art_row(width, height):
    # A dusk sky over a dark ridge, with an orange rift of light across it.
    sky = [(int(20 + 30 * x / width), int(24 + 20 * x / width), int(48 + 40 * x / width)) for x in range(width)]
    ridge = [height * (0.72 + 0.06 * math.sin(x / width * 9.0) + 0.03 * math.sin(x / width * 31.0)) for x in range(width)]

    def row(y):
        t = y / height
        out = bytearray()
        for x in range(width):
            if y > ridge[x]:
                out += b"\x0c\x0e\x14"
                continue
            rift = abs((x / width - 0.5) * 0.9 + (t - 0.45)) * 18
            glow = max(0.0, 1.0 - rift)
            r, g, b = sky[x]
            out += bytes((min(255, int(r * (1 - t * 0.3) + 235 * glow)), min(255, int(g + 120 * glow)), min(255, int(b + 30 * glow))))
        return bytes(out)

    return row


def icon_row(size):
    def row(y):
        out = bytearray()
        for x in range(size):
            d = math.hypot(x - size / 2, y - size / 2) / (size / 2)
            ring = abs(d - 0.66) < 0.05
            rift = abs((x - size / 2) * 1.6 + (y - size / 2)) < size * 0.05
            out += b"\xeb\xeb\xf0" if ring else (b"\xff\x8c\x28" if rift else b"\x12\x14\x1c")
        return bytes(out)

    return row


def dump(folder, title_id=trvs_launcher.TITLE_ID, version=trvs_launcher.GAME_VERSION, title="TARVOS RIFT™",
         languages=("english", "french"), eboot=True, pictures=False):
    """Lays out a dump in `folder` and returns its absolute path."""
    folder = os.path.abspath(folder)
    os.makedirs(os.path.join(folder, "sce_sys"), exist_ok=True)
    if eboot:
        with open(os.path.join(folder, "eboot.bin"), "wb") as f:
            f.write(b"\x4f\x15\x3d\x1d" + b"\0" * 60 + b"demo executable: not a game")
    with open(os.path.join(folder, "sce_sys", "param.sfo"), "wb") as f:
        f.write(sfo([("APP_TYPE", 1), ("APP_VER", version), ("CATEGORY", "gd"),
                     ("CONTENT_ID", "UP0000-" + title_id + "_00-DEMODUMP00000000"),
                     ("TITLE", title), ("TITLE_ID", title_id), ("VERSION", "01.00")]))
    if pictures:
        with open(os.path.join(folder, "sce_sys", "pic0.png"), "wb") as f:
            f.write(png(1920, 1080, key_art_row(1920, 1080)))
        with open(os.path.join(folder, "sce_sys", "icon0.png"), "wb") as f:
            f.write(png(512, 512, icon_row(512)))
    for language in languages:
        os.makedirs(os.path.join(folder, "localcachepink", "lumps", language), exist_ok=True)
    return folder


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_demo_dump.py <folder>")
    print(f"Demo dump: {dump(sys.argv[1], pictures=True)}")
