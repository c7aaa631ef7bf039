import os
import random
import struct
import tempfile

import graphics_options  # noqa: F401  (imported first on purpose: the error class is shared)
import prepare
import trvs_launcher as t


def sfo_bytes(entries, count=None):
    """entries: (key bytes, format, value bytes, length or None) in index order."""
    keys, data, index = b"", b"", []
    for key, fmt, value, length in entries:
        index.append((len(keys), fmt, len(value) if length is None else length, len(value), len(data)))
        keys += key + b"\0"
        data += value
    while len(keys) % 4:
        keys += b"\0"
    key_table = 20 + 16 * len(entries)
    head = struct.pack("<4sIIII", b"\0PSF", 0x101, key_table, key_table + len(keys),
                       len(entries) if count is None else count)
    return head + b"".join(struct.pack("<HHIII", *e) for e in index) + keys + data


def text(key, value, length=None):
    return (key, 0x0204, value, length)


def integer(key, n):
    return (key, 0x0404, struct.pack("<I", n), None)


def failure(f, *args):
    try:
        f(*args)
    except prepare.FormatError as e:
        assert isinstance(e, ValueError)
        assert type(e) is prepare.FormatError
        return str(e)
    raise AssertionError("no FormatError")


# The module's names and its error class.
assert prepare.SFO_LIMIT == 1048576
assert issubclass(prepare.FormatError, ValueError)
assert prepare.FormatError.__module__ == "prepare" and prepare.FormatError.__name__ == "FormatError"

# span and unpack.
data = bytes(range(32))
assert prepare.span(data, 4, 3) == b"\x04\x05\x06"
assert prepare.span(bytearray(data), 32, 0) == b""
assert prepare.span(memoryview(data), 0, 32) == data
assert failure(prepare.span, data, 20, 16) == "out of bounds: 0x14+0x10 / 0x20"
assert failure(prepare.span, data, -1, 4) == "out of bounds: -0x1+0x4 / 0x20"
assert failure(prepare.span, data, 0, -20) == "out of bounds: 0x0+-0x14 / 0x20"
assert failure(prepare.span, data, 1 << 70, 1) == "out of bounds: 0x400000000000000000+0x1 / 0x20"
assert failure(prepare.span, data, 0, -(1 << 64)) == "out of bounds: 0x0+-0x10000000000000000 / 0x20"
assert prepare.unpack("<4sIIII", sfo_bytes([]), 0) == (b"\0PSF", 0x101, 20, 20, 0)
assert prepare.unpack("<bBhHiIqQ", b"\xff" * 30, 0) == (-1, 255, -1, 0xFFFF, -1, 0xFFFFFFFF, -1, (1 << 64) - 1)
assert prepare.unpack("<2H 3I", data, 0) == struct.unpack_from("<HHIII", data, 0)
assert prepare.unpack("<B3xB2s", data, 1) == (1, 5, b"\x06\x07")
assert failure(prepare.unpack, "<HHIII", data, 20) == "out of bounds: 0x14+0x10 / 0x20"
assert failure(prepare.unpack, "<I", data, -3) == "out of bounds: -0x3+0x4 / 0x20"
assert failure(prepare.unpack, "<Q", data, 1 << 64) == "out of bounds: 0x10000000000000000+0x8 / 0x20"
for layout in ("I", ">I", "<z", "<4"):
    try:
        prepare.unpack(layout, data, 0)
    except prepare.FormatError:
        raise AssertionError("a bad layout is not a format failure of the data")
    except ValueError:
        pass
    else:
        raise AssertionError(layout)
for bad in ("text", 1.5):
    try:
        prepare.span(bad, 0, 1) if bad == "text" else prepare.span(data, bad, 1)
    except TypeError:
        pass
    else:
        raise AssertionError(bad)

# sfo: results.
game = sfo_bytes([integer(b"APP_TYPE", 1), text(b"APP_VER", b"01.81\0\0\0"), text(b"CATEGORY", b"gd\0\0"),
                  text(b"TITLE", b"Tarvos Rift\0"), text(b"TITLE_ID", b"CUSA07312\0\0\0")])
params = prepare.sfo(game)
assert params == {"APP_TYPE": 1, "APP_VER": "01.81", "CATEGORY": "gd", "TITLE": "Tarvos Rift",
                  "TITLE_ID": "CUSA07312"}, params
assert list(params) == ["APP_TYPE", "APP_VER", "CATEGORY", "TITLE", "TITLE_ID"]
assert type(params["APP_TYPE"]) is int and type(params["TITLE"]) is str
assert prepare.sfo(bytearray(game)) == params and prepare.sfo(memoryview(game)) == params
assert prepare.sfo(sfo_bytes([])) == {}
assert prepare.sfo(sfo_bytes([text(b"V", b"A\0B\0")]))["V"] == "A\0B"
assert prepare.sfo(sfo_bytes([(b"N", 0x0404, b"\x51\0\0\0", None)]))["N"] == 81
assert prepare.sfo(sfo_bytes([integer(b"N", 0xFFFFFFFF)]))["N"] == 0xFFFFFFFF
dup = prepare.sfo(sfo_bytes([text(b"TITLE", b"First\0"), text(b"TITLE_ID", b"X\0"), text(b"TITLE", b"Second\0")]))
assert list(dup.items()) == [("TITLE", "Second"), ("TITLE_ID", "X")]
assert prepare.sfo(sfo_bytes([text(b"T", b"caf\xe9\xff\xe2\x82A\0")]))["T"] == "caf\ufffd\ufffd\ufffdA"
assert prepare.sfo(sfo_bytes([text(b"T\xc3\x8dTULO", b"x\0")])) == {"T\u00cdTULO": "x"}

# Text values decode as Python's own decoder with errors="replace"; keys strictly.
rng = random.Random(5401)
alphabet = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
            0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF]
for _ in range(3000):
    raw = bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 8)))
    got = prepare.sfo(sfo_bytes([text(b"V", raw)]))["V"]
    assert got == raw.rstrip(b"\0").decode("utf-8", "replace"), (raw, got)
    key = raw.replace(b"\0", b"")
    try:
        expected = {key.decode("utf-8"): ""}
    except UnicodeDecodeError:
        expected = None
    try:
        got = prepare.sfo(sfo_bytes([text(key, b"")]))
    except prepare.FormatError as e:
        assert expected is None and str(e) == "SFO entry 0: key is not valid UTF-8", (key, e)
    else:
        assert got == expected, (key, got)

# sfo: failures with their messages.
one = sfo_bytes([integer(b"A", 1)])
assert len(one) == 44
assert failure(prepare.sfo, b"") == "param.sfo is empty (0 bytes): the game files are incomplete"
assert failure(prepare.sfo, game[:19]) == "out of bounds: 0x0+0x14 / 0x13"
assert failure(prepare.sfo, b"\0PSG" + game[4:]) == "bad SFO signature"
assert failure(prepare.sfo, one[:16] + struct.pack("<I", 2) + one[20:]) == "out of bounds: 0x24+0x10 / 0x2c"
past = sfo_bytes([text(b"TITLE", b"Tarvos Rift\0", 100)])
assert failure(prepare.sfo, past) == "out of bounds: %s+0x64 / %s" % (hex(len(past) - 12), hex(len(past)))
no_nul = bytearray(sfo_bytes([integer(b"N", 0x41414141)]))
no_nul[20:22] = struct.pack("<H", 4)  # the key starts on the value "AAAA", the last bytes
assert failure(prepare.sfo, bytes(no_nul)) == "SFO entry 0: key has no terminating NUL"
assert failure(prepare.sfo, sfo_bytes([text(b"OK", b"1\0"), text(b"K\xff", b"2\0")])) == \
    "SFO entry 1: key is not valid UTF-8"
long_int = sfo_bytes([(b"APP_TYPE", 0x0404, b"\1\0\0\0\0\0\0\0", None), text(b"TITLE", b"x\0")])
message = failure(prepare.sfo, long_int)
assert message.startswith("bad SFO: "), message

# load_sfo and read_sfo on files; the user folder does not exist in this fresh port folder.
assert not os.path.exists(t.USER_DIR)
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "param.sfo")
    with open(path, "wb") as f:
        f.write(game)
    assert prepare.load_sfo(path) == params and prepare.read_sfo(path) == params
    import pathlib
    assert prepare.load_sfo(pathlib.Path(path)) == params

    with open(path, "wb") as f:
        f.write(long_int)
    assert failure(prepare.load_sfo, path).startswith("bad SFO: ")
    assert prepare.read_sfo(path) is None

    with open(path, "wb"):
        pass
    assert failure(prepare.load_sfo, path) == "param.sfo is empty (0 bytes): the game files are incomplete"
    assert prepare.read_sfo(path) is None

    missing = os.path.join(folder, "missing.sfo")
    try:
        prepare.load_sfo(missing)
    except OSError as e:
        assert not isinstance(e, ValueError)
        assert os.strerror(2) in str(e), str(e)
    else:
        raise AssertionError("no OSError")
    assert prepare.read_sfo(missing) is None
    try:
        prepare.load_sfo(folder)
    except OSError:
        pass
    else:
        raise AssertionError("a folder is not a file")
    assert prepare.read_sfo(folder) is None

    # Only the first SFO_LIMIT bytes are read: tables beyond them are out of bounds.
    small = sfo_bytes([text(b"TITLE_ID", b"CUSA07312\0")])
    shift = prepare.SFO_LIMIT + 100 - 36
    big = bytearray(small[:36] + bytes(shift) + small[36:])
    big[8:16] = struct.pack("<II", 36 + shift, 48 + shift)
    assert prepare.sfo(bytes(big)) == {"TITLE_ID": "CUSA07312"}
    with open(path, "wb") as f:
        f.write(big)
    assert failure(prepare.load_sfo, path) == "out of bounds: %s+0x1 / 0x100000" % hex(36 + shift)
    assert prepare.read_sfo(path) is None

# The script's own copy under scripts/ re-exports the built-in module.
import importlib.util
module_spec = importlib.util.spec_from_file_location("port_prepare", os.path.join(t.PORT_DIR, "scripts", "prepare.py"))
mod = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(mod)
for name in ("span", "unpack", "sfo", "load_sfo", "read_sfo", "SFO_LIMIT", "FormatError"):
    assert getattr(mod, name) is getattr(prepare, name), name
print("ok")
