"""Writes a synthetic plaintext dump of the size of a real game's executable, for the probe benchmark.

    python3 bench/make_big_dump.py <folder> [--size-mib N]

The dump holds what the game preparation probe reads:
- eboot.bin: a fake-signed plaintext SELF around an ELF image with one loadable code segment of
  N MiB (256 by default, about a retail executable), a dynamic table and the dynamic-library data
  with the string, symbol and relocation tables (a few imports, a few thousand relocations whose
  targets lie in the code segment);
- sce_module/libc.prx: a small SELF whose `_init_env` is a single return instruction;
- sce_sys/param.sfo and a small dvdroot_ps4 folder.

The segment bytes are written in chunks, so the generator stays small whatever the size. It
prints one JSON line with what the probe should report (image size, relocations per type, imports).
Standard library only: it runs with any Python 3 and with the launcher's `--script` alike.
"""
import argparse
import base64
import hashlib
import json
import os
import random
import struct
import sys
import types

try:
    import trvs_launcher  # noqa: F401  (there when the launcher runs this script)
except ImportError:
    # make_demo_dump reads two of the launcher's constants when it is imported; outside the launcher
    # a stand-in with the released game's values does.
    stand_in = types.ModuleType("trvs_launcher")
    stand_in.TITLE_ID, stand_in.GAME_VERSION = "CUSA07312", "01.81"
    sys.modules["trvs_launcher"] = stand_in
    import trvs_launcher

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools"))
from make_demo_dump import sfo  # noqa: E402

MIB = 1 << 20
CHUNK = 4 * MIB
NID_SUFFIX = bytes.fromhex("518D64A635DED8C1E6B039B1C3E55230")

PT_LOAD, PT_DYNAMIC, PT_SCE_DYNLIBDATA = 1, 2, 0x61000000
DT_NULL, DT_NEEDED = 0, 1
DT_SCE_JMPREL, DT_SCE_PLTRELSZ = 0x61000029, 0x6100002D
DT_SCE_RELA, DT_SCE_RELASZ = 0x6100002F, 0x61000031
DT_SCE_STRTAB, DT_SCE_STRSZ = 0x61000035, 0x61000037
DT_SCE_SYMTAB, DT_SCE_SYMTABSZ = 0x61000039, 0x6100003F
STT_OBJECT, STT_FUNC, STB_GLOBAL = 1, 2, 1
ET_SCE_EXEC, ET_SCE_DYNAMIC = 0xFE10, 0xFE18  # ELF types of a PS4 executable and module
R_GLOB_DAT, R_JUMP_SLOT, R_RELATIVE = 6, 7, 8

SEGMENT_OFFSET = 0x4000  # where the ELF image places the code segment, after the headers
NEEDED = ("libkernel.prx", "libc.prx", "libSceVideoOut.prx")
IMPORTED_FUNCTIONS = ("malloc", "free", "memcpy", "memset", "printf", "__cxa_atexit", "sceVideoOutOpen",
                      "sceKernelLoadStartModule", "sceKernelAllocateDirectMemory", "sceGnmSubmitDone")
IMPORTED_OBJECTS = ("__stack_chk_guard",)
JUMP_SLOTS = 1024
RELATIVE = 4096
GLOBAL_DATA = 16


def nid(name):
    """The PS4 module's stored form of a plain symbol name."""
    digest = hashlib.sha1(name.encode("ascii") + NID_SUFFIX).digest()
    return base64.b64encode(digest[:8][::-1]).decode("ascii").rstrip("=").replace("/", "-")


def align(value, to):
    return (value + to - 1) & ~(to - 1)


class Strings:
    """A string table: NUL first, then each name once."""

    def __init__(self):
        self.data = bytearray(b"\0")
        self.offsets = {}

    def add(self, text):
        if text not in self.offsets:
            self.offsets[text] = len(self.data)
            self.data += text.encode("ascii") + b"\0"
        return self.offsets[text]


def symbol(name_offset, kind, section, value=0, size=0):
    return struct.pack("<IBBHQQ", name_offset, (STB_GLOBAL << 4) | kind, 0, section, value, size)


def relocation(target, kind, symbol_index=0, addend=0):
    return struct.pack("<QQq", target, (symbol_index << 32) | kind, addend)


def dynlib_data(needed, symbols, strings, jump_slots, relocations):
    """The dynamic-library data segment and the dynamic table that points into it.

    Returns (data, offset of the dynamic table inside it, size of the dynamic table)."""
    layout = [("jmprel", b"".join(jump_slots)), ("rela", b"".join(relocations)),
              ("symtab", b"".join(symbols)), ("strtab", bytes(strings.data))]
    data, where = bytearray(), {}
    for name, body in layout:
        data += b"\0" * (align(len(data), 16) - len(data))
        where[name] = (len(data), len(body))
        data += body
    tags = [(DT_NEEDED, strings.offsets[module]) for module in needed]
    tags += [(DT_SCE_STRTAB, where["strtab"][0]), (DT_SCE_STRSZ, where["strtab"][1]),
             (DT_SCE_SYMTAB, where["symtab"][0]), (DT_SCE_SYMTABSZ, where["symtab"][1])]
    if jump_slots or relocations:
        tags += [(DT_SCE_JMPREL, where["jmprel"][0]), (DT_SCE_PLTRELSZ, where["jmprel"][1]),
                 (DT_SCE_RELA, where["rela"][0]), (DT_SCE_RELASZ, where["rela"][1])]
    tags.append((DT_NULL, 0))
    data += b"\0" * (align(len(data), 16) - len(data))
    dynamic_offset = len(data)
    data += b"".join(struct.pack("<qQ", tag, value) for tag, value in tags)
    return bytes(data), dynamic_offset, 16 * len(tags)


def write_self(path, elf_type, entry, code_size, write_code, dynlib, dynamic_offset, dynamic_size):
    """A fake-signed plaintext SELF: a digest block, then one entry per segment that carries bytes.

    Program headers: 0 the loadable code (read and execute), 1 the dynamic table (inside the
    dynamic-library data, as the console's linker lays it out), 2 the dynamic-library data."""
    dynlib_offset = align(SEGMENT_OFFSET + code_size, 16)
    headers = [
        (PT_LOAD, 5, SEGMENT_OFFSET, 0, 0, code_size, code_size, 0x4000),
        (PT_DYNAMIC, 6, dynlib_offset + dynamic_offset, 0, 0, dynamic_size, dynamic_size, 8),
        (PT_SCE_DYNLIBDATA, 4, dynlib_offset, 0, 0, len(dynlib), 0, 0x10),
    ]
    count = 3  # SELF entries
    base = 32 + 32 * count
    elf_header = struct.pack("<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01\x09" + b"\0" * 8, elf_type, 62, 1, entry,
                             64, 0, 0, 64, 56, len(headers), 64, 0, 0)
    program_headers = b"".join(struct.pack("<IIQQQQQQ", *header) for header in headers)
    digest_offset = align(base + len(elf_header) + len(program_headers), 16)
    code_offset = digest_offset + 32
    data_offset = align(code_offset + code_size, 16)
    file_size = data_offset + len(dynlib)
    entries = [
        (0x4 | (1 << 20), digest_offset, 32, 32),  # carries no segment bytes: listed, never copied
        (0x800 | (0 << 20), code_offset, code_size, code_size),
        (0x800 | (2 << 20), data_offset, len(dynlib), len(dynlib)),
    ]
    header = (b"\x4f\x15\x3d\x1d" + bytes.fromhex("0001011201010000")
              + struct.pack("<HHQHHI", base, digest_offset - base, file_size, count, 0x22, 0))
    with open(path, "wb") as f:
        f.write(header)
        f.write(b"".join(struct.pack("<QQQQ", *e) for e in entries))
        f.write(elf_header + program_headers)
        f.write(b"\0" * (digest_offset - f.tell()))
        f.write(hashlib.sha256(elf_header + program_headers).digest())
        write_code(f)
        f.write(b"\0" * (data_offset - f.tell()))
        f.write(dynlib)
        assert f.tell() == file_size


def eboot(path, size_mib):
    """The game's executable; returns what the probe should find in it."""
    code_size = size_mib * MIB
    strings = Strings()
    for module in NEEDED:
        strings.add(module)
    symbols = [symbol(0, 0, 0)]
    functions, objects = [], []
    for name in IMPORTED_FUNCTIONS:
        functions.append(len(symbols))
        symbols.append(symbol(strings.add(nid(name) + "#A#B"), STT_FUNC, 0))
    for name in IMPORTED_OBJECTS:
        objects.append(len(symbols))
        symbols.append(symbol(strings.add(nid(name) + "#B#B"), STT_OBJECT, 0))

    # Jump slots fill a table at the end of the segment; relative and global-data targets are
    # spread over the rest of it, 8-byte aligned.
    slots_base = code_size - 8 * JUMP_SLOTS
    jump_slots = [relocation(slots_base + 8 * i, R_JUMP_SLOT, functions[i % len(functions)])
                  for i in range(JUMP_SLOTS)]
    step = (slots_base // (RELATIVE + GLOBAL_DATA)) & ~7
    targets = iter(range(0, slots_base, step))
    relocations = [relocation(next(targets), R_RELATIVE, addend=(i * 4099) % code_size) for i in range(RELATIVE)]
    relocations += [relocation(next(targets), R_GLOB_DAT, objects[0], addend=8 * (i % 4))
                    for i in range(GLOBAL_DATA)]
    dynlib, dynamic_offset, dynamic_size = dynlib_data(NEEDED, symbols, strings, jump_slots, relocations)

    entry = 0x100
    stub = b"\x55\x48\x89\xe5\x31\xc0\x5d\xc3"  # push rbp; mov rbp, rsp; xor eax, eax; pop rbp; ret
    block = random.Random(2017).randbytes(CHUNK)  # incompressible, and the same on every run

    def write_code(f):
        first = bytearray(block[:min(CHUNK, code_size)])
        first[entry:entry + len(stub)] = stub
        f.write(first)
        left = code_size - len(first)
        view = memoryview(block)
        while left:
            n = min(CHUNK, left)
            f.write(view[:n])
            left -= n

    write_self(path, ET_SCE_EXEC, entry, code_size, write_code, dynlib, dynamic_offset, dynamic_size)
    return {"image_bytes": code_size, "entry": hex(entry),
            "relocations": {str(R_JUMP_SLOT): JUMP_SLOTS, str(R_RELATIVE): RELATIVE, str(R_GLOB_DAT): GLOBAL_DATA},
            "imports": len(IMPORTED_FUNCTIONS) + len(IMPORTED_OBJECTS), "needed": list(NEEDED)}


def libc(path):
    """The dump's C library module: `_init_env` is a lone `ret`, the ios_base constructor a few bytes."""
    code = bytearray(0x40)
    code[0x00:0x06] = b"\x55\x48\x89\xe5\x5d\xc3"
    code[0x10] = 0xC3
    strings = Strings()
    symbols = [symbol(0, 0, 0),
               symbol(strings.add(nid("_ZNSt8ios_base4InitC1Ev") + "#A#A"), STT_FUNC, 9, 0x00, 6),
               symbol(strings.add(nid("_init_env") + "#A#A"), STT_FUNC, 9, 0x10, 1),
               symbol(strings.add(nid("memcpy") + "#A#A"), STT_FUNC, 9, 0x20, 0)]
    dynlib, dynamic_offset, dynamic_size = dynlib_data((), symbols, strings, [], [])
    write_self(path, ET_SCE_DYNAMIC, 0, len(code), lambda f: f.write(code), dynlib, dynamic_offset, dynamic_size)


def dump(folder, size_mib=256):
    """Lays out the dump in `folder` and returns what the probe should report about it."""
    folder = os.path.abspath(folder)
    for sub in ("sce_sys", "sce_module", "dvdroot_ps4"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    expected = eboot(os.path.join(folder, "eboot.bin"), size_mib)
    libc(os.path.join(folder, "sce_module", "libc.prx"))
    with open(os.path.join(folder, "sce_sys", "param.sfo"), "wb") as f:
        f.write(sfo([("APP_TYPE", 1), ("APP_VER", trvs_launcher.GAME_VERSION), ("CATEGORY", "gd"),
                     ("CONTENT_ID", "UP0000-" + trvs_launcher.TITLE_ID + "_00-BENCHDUMP0000000"),
                     ("TITLE", "TARVOS RIFT™"), ("TITLE_ID", trvs_launcher.TITLE_ID), ("VERSION", "01.00")]))
    resources = {"audio": ["bgm_000.at9", "bgm_001.at9", "se_menu.at9"], "movie": ["intro.mp4"],
                 "shaders": ["common.sb", "terrain.sb"]}
    for sub, names in resources.items():
        os.makedirs(os.path.join(folder, "dvdroot_ps4", sub), exist_ok=True)
        for i, name in enumerate(names):
            with open(os.path.join(folder, "dvdroot_ps4", sub, name), "wb") as f:
                f.write(bytes(range(256)) * (4 + 3 * i))
    with open(os.path.join(folder, "dvdroot_ps4", "boot.txt"), "w") as f:
        f.write("benchmark dump\n")
    expected["eboot"] = os.path.join(folder, "eboot.bin")
    return expected


def main():
    parser = argparse.ArgumentParser(description="Writes a synthetic plaintext dump for the probe benchmark.")
    parser.add_argument("folder")
    parser.add_argument("--size-mib", type=int, default=256,
                        help="size of the executable's loadable segment in MiB (1 to 500; default 256)")
    args = parser.parse_args()
    if not 1 <= args.size_mib <= 500:
        parser.error("--size-mib must be 1 to 500")
    print(json.dumps(dump(args.folder, args.size_mib)))


if __name__ == "__main__":
    main()
