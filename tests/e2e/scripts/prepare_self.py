import os
import struct
import tempfile
import threading

import prepare

REQUIRED = (1, 2, 0x61000000, 0x61000010)
DAMAGED = " (the file is damaged or incomplete: copy the game again)"


def elf_area(headers, phnum=None, machine=62, phentsize=56):
    """The ELF header and its program header table; headers: (type, offset, filesz, memsz)."""
    head = struct.pack("<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01\x09" + bytes(8), 0xfe10, machine, 1, 0x20,
                       64, 0, 0, 64, phentsize, len(headers) if phnum is None else phnum, 64, 0, 0)
    table = b"".join(struct.pack("<IIQQQQQQ", t, 4, off, 0, 0, size, mem, 0x10) for t, off, size, mem in headers)
    return head + table


def self_bytes(headers, entries):
    """entries: (properties, data or None for an entry without bytes in the file, memsz or None)."""
    area = elf_area(headers)
    at = 32 + 32 * len(entries) + len(area)
    table, data = b"", b""
    for props, blob, mem in entries:
        table += struct.pack("<QQQQ", props, at + len(data), len(blob), len(blob) if mem is None else mem)
        data += blob
    head = b"\x4f\x15\x3d\x1d" + bytes(20) + struct.pack("<HHI", len(entries), 0x22, 0)
    return head + table + area + data


def failure(f, *args, **kwargs):
    try:
        f(*args, **kwargs)
    except prepare.FormatError as e:
        assert type(e) is prepare.FormatError
        return str(e)
    raise AssertionError("no FormatError")


HEADERS = [(1, 0x400, 16, 16), (2, 0x500, 8, 8), (0x61000001, 0x600, 4, 4), (7, 0, 0, 0x40)]
ENTRIES = [(0x800, b"C" * 16, None), (0x110004, b"S" * 32, None), (0x800 | 1 << 20, b"D" * 8, None)]
good = self_bytes(HEADERS, ENTRIES)

# Results: bytes, a 14-field header tuple, dicts in field order, segment records, the missing list.
assert prepare.IMAGE_LIMIT == 512 * 1024 * 1024
image, header, headers, segments, missing = prepare.parse_self_data(good)
assert type(image) is bytes and len(image) == 0x604
assert image[:64 + 56 * 4] == elf_area(HEADERS)
assert image[0x400:0x410] == b"C" * 16 and image[0x500:0x508] == b"D" * 8 and image[0x600:] == bytes(4)
assert b"S" not in image
assert type(header) is tuple and len(header) == 14
assert header[0] == b"\x7fELF\x02\x01\x01\x09" + bytes(8) and header[1:5] == (0xfe10, 62, 1, 0x20)
assert header[5] == 64 and header[9:11] == (56, 4)
assert [list(h) for h in headers] == [["type", "flags", "offset", "vaddr", "paddr", "filesz", "memsz", "align"]] * 4
assert headers[1] == {"type": 2, "flags": 4, "offset": 0x500, "vaddr": 0, "paddr": 0, "filesz": 8, "memsz": 8,
                      "align": 0x10}
base = 32 + 32 * 3 + 64 + 56 * 4
assert segments == [{"flags": "0x800", "offset": base, "size": 16},
                    {"flags": "0x110004", "offset": base + 16, "size": 32},
                    {"flags": "0x100800", "offset": base + 48, "size": 8}], segments
assert [list(s) for s in segments] == [["flags", "offset", "size"]] * 3
assert missing == [2]
for data in (bytearray(good), memoryview(good)):
    assert prepare.parse_self_data(data) == (image, header, headers, segments, missing)
assert prepare.parse_self(good) == prepare.parse_self(good, "eboot.bin") == prepare.parse_self(good, name=None)

# A plain ELF: the file is the image, no segment records.
plain = bytearray(0x604)
area = elf_area(HEADERS)
plain[:len(area)] = area
plain[0x400:0x410] = b"C" * 16
plain[0x500:0x508] = b"D" * 8
plain = bytes(plain[:0x602])  # header 2 reaches past the end: listed
result = prepare.parse_plain_elf(plain)
assert result == prepare.parse_self_data(plain)
assert result[0] == plain + bytes(2) and result[3] == [] and result[4] == [2]
assert prepare.parse_plain_elf(plain + b"XYtail")[0] == plain + b"XY"  # only the first `end` bytes

# Failures: the messages, and the name that a probe gives.
cases = [
    (b"", "empty SELF (0 bytes)"),
    (b"\x4f\x15\x3d", "out of bounds: 0x0+0x4 / 0x3"),
    (good[:100], "out of bounds: 0x80+0x40 / 0x64"),
    (b"MZ" + bytes(62), "expected PS4 SELF (or a decrypted ELF)"),
    (self_bytes(HEADERS, ENTRIES)[:0x80] + elf_area(HEADERS, machine=3), "expected little-endian x86-64 ELF"),
    (self_bytes(HEADERS, ENTRIES)[:0x80] + elf_area(HEADERS, phnum=0), "unsupported program headers"),
    (self_bytes(HEADERS + [(7, (1 << 64) - 1, 2, 2)], ENTRIES), "probe image exceeds 512 MiB limit"),
    (self_bytes(HEADERS, ENTRIES[:2] + [(0x802 | 1 << 20, b"D" * 8, None)]),
     "encrypted/compressed SELF segment is unsupported"),
    (self_bytes(HEADERS, ENTRIES + [(0x800 | 4 << 20, b"", None)]), "invalid segment index"),
    (self_bytes(HEADERS, ENTRIES[:2] + [(0x800 | 1 << 20, b"D" * 8, 16)]), "unsupported blocked segment layout"),
    (self_bytes(HEADERS, ENTRIES[:2]), "required segment 1 is unavailable"),
]
for data, message in cases:
    assert failure(prepare.parse_self_data, data) == message, (data[:40], failure(prepare.parse_self_data, data))
    assert failure(prepare.parse_self, data) == message
    assert failure(prepare.parse_self, data, "eboot.bin") == "eboot.bin: " + message + DAMAGED
try:
    prepare.parse_self_data("text")
except TypeError:
    pass
else:
    raise AssertionError("str is not bytes")

# read_self on files.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "eboot.bin")
    with open(path, "wb") as f:
        f.write(good)
    assert prepare.read_self(path) == good
    empty = os.path.join(folder, "sce_module", "libc.prx")
    os.makedirs(os.path.dirname(empty))
    open(empty, "wb").close()
    assert failure(prepare.read_self, empty) == "libc.prx is empty (0 bytes): the game files are incomplete"
    for unreadable in (os.path.join(folder, "missing.bin"), folder):
        try:
            prepare.read_self(unreadable)
        except OSError as e:
            assert not isinstance(e, ValueError)
        else:
            raise AssertionError(unreadable)

# The real fake-signed homebrew executables, inspected by threads at once.
homebrew = os.path.join(os.environ["TRVS_SOURCE_DIR"], "..", "shared", "fixtures", "homebrew")
files = [os.path.join(homebrew, name, "eboot.bin") for name in ("hello_world", "graphics", "pngdec", "keyboard")]
files += [os.path.join(homebrew, "hello_world", "sce_module", m) for m in ("libc.prx", "libSceFios2.prx")]
results = {}


def inspect(path):
    results[path] = prepare.parse_self(prepare.read_self(path), os.path.basename(path))


threads = [threading.Thread(target=inspect, args=(p,)) for p in files]
for t in threads:
    t.start()
for t in threads:
    t.join()
for path in files:
    image, header, headers, segments, missing = results[path]
    assert len(headers) == 9 and missing == [] and len(segments) == 8, path
    assert header[2] == 62 and header[10] == 9
    assert len(image) == max(h["offset"] + h["filesz"] for h in headers)
    for s in segments:
        props = int(s["flags"], 16)
        if props & 0x800:
            h = headers[props >> 20 & 0xfff]
            assert h["filesz"] == s["size"]
            with open(path, "rb") as f:
                f.seek(s["offset"])
                assert image[h["offset"]:h["offset"] + h["filesz"]] == f.read(s["size"])
    assert [h["type"] for h in headers if h["type"] in REQUIRED][:2] == [1, 0x61000010]
print("ok")
