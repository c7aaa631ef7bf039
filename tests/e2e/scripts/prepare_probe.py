import contextlib
import hashlib
import io
import json
import os
import pathlib
import shutil
import struct
import sys
import tempfile

import prepare

DAMAGED = " (the file is damaged or incomplete: copy the game again)"
homebrew = os.path.join(os.environ["TRVS_SOURCE_DIR"], "..", "shared", "fixtures", "homebrew")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def captured(f, *args):
    """(result, stdout text, stderr text) of a call."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        result = f(*args)
    return result, out.getvalue(), err.getvalue()


def sfo_bytes(entries):
    """entries: (key, value) with str values as texts and int values as numbers, in index order."""
    keys, data, index = b"", b"", []
    for key, value in entries:
        if isinstance(value, str):
            raw = value.encode() + b"\0"
            fmt = 0x0204
        else:
            raw = struct.pack("<I", value)
            fmt = 0x0404
        index.append((len(keys), fmt, len(raw), len(raw), len(data)))
        keys += key.encode() + b"\0"
        data += raw
    while len(keys) % 4:
        keys += b"\0"
    key_table = 20 + 16 * len(entries)
    head = struct.pack("<4sIIII", b"\0PSF", 0x101, key_table, key_table + len(keys), len(entries))
    return head + b"".join(struct.pack("<HHIII", *e) for e in index) + keys + data


def libc_elf(symbols, code):
    """A plain ELF module: code at 0x1000 in an executable segment; symbols (stored name, type,
    section, value, size) in its symbol table."""
    strtab, names = b"\0", []
    for name, *_ in symbols:
        names.append(len(strtab))
        strtab += name.encode() + b"\0"
    while len(strtab) % 8:
        strtab += b"\0"
    symtab = bytes(24) + b"".join(struct.pack("<IBBHQQ", at, 0x10 | kind, 0, section, value, size)
                                  for at, (_, kind, section, value, size) in zip(names, symbols))
    dynlib = strtab + symtab
    dynamic = struct.pack("<10Q", 0x61000035, 0, 0x61000037, len(strtab), 0x61000039, len(strtab),
                          0x6100003F, len(symtab), 0, 0)
    headers = [(1, 5, 0x100, 0x1000, len(code)), (2, 6, 0x200, 0, len(dynamic)),
               (0x61000000, 4, 0x300, 0, len(dynlib))]
    head = struct.pack("<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01\x09" + bytes(8), 0xfe18, 62, 1, 0, 64, 0, 0, 64,
                       56, len(headers), 64, 0, 0)
    table = b"".join(struct.pack("<IIQQQQQQ", t, fl, off, va, va, size, size, 0x10)
                     for t, fl, off, va, size in headers)
    image = bytearray(0x300 + len(dynlib))
    image[:len(head + table)] = head + table
    image[0x100:0x100 + len(code)] = code
    image[0x200:0x200 + len(dynamic)] = dynamic
    image[0x300:] = dynlib
    return bytes(image)


# NIDs: the values the platform publishes.
for name, expected in [("_init_env", "bzQExy189ZI"), ("__cxa_atexit", "tsvEmnenz48"), ("_exit", "6Z83sYWFlA8"),
                       ("__stack_chk_fail", "Ou3iL1abvng"), ("sceKernelLoadStartModule", "wzvqT4UqKX8")]:
    assert prepare.nid(name) == expected, (name, prepare.nid(name))
assert type(prepare.KNOWN_NAMES) is tuple and len(prepare.KNOWN_NAMES) == len(set(prepare.KNOWN_NAMES)) == 57
assert prepare.KNOWN_NAMES[0] == "_init_env" and prepare.KNOWN_NAMES[-1] == "sceKernelMunmap"
assert "_ZNSt8ios_base4InitC1Ev" in prepare.KNOWN_NAMES
assert all(len(prepare.nid(n)) == 11 and "/" not in prepare.nid(n) for n in prepare.KNOWN_NAMES)
assert prepare.PROBE_STATUS == "Prepared only; execution and Vulkan are tested separately."

with tempfile.TemporaryDirectory() as tmp:
    # inspect_libc: the evidence as a dict whose keys keep their order, nested ones too, with
    # Python's own types; the keys of the functions follow in the order they were found.
    init_name = prepare.nid("_init_env") + "#A#B"
    ios_name = prepare.nid("_ZNSt8ios_base4InitC1Ev") + "#C#D"
    ios_code = b"\x55\x48\x89\xe5\x5d\xc3\x90\x90"
    for init_code, is_ret in [(b"\xc3", True), (b"\x31\xc0", False)]:
        code = bytes(0x10) + ios_code
        code = init_code + code[len(init_code):]
        symbols = [(ios_name, 2, 1, 0x1010, len(ios_code)), (init_name, 2, 1, 0x1000, len(init_code))]
        module = libc_elf(symbols, code)
        path = pathlib.Path(tmp, "libc.prx")
        path.write_bytes(module)
        evidence = prepare.inspect_libc(path)
        assert evidence == {
            "sha256": hashlib.sha256(module).hexdigest(), "init_env_is_ret": is_ret,
            "ios_base_init": {"symbol": ios_name, "address": "0x1010", "size": 8,
                              "code_sha256": hashlib.sha256(ios_code).hexdigest(),
                              "name": "_ZNSt8ios_base4InitC1Ev"},
            "symbol": init_name, "address": "0x1000", "size": len(init_code), "bytes": init_code.hex()}, evidence
        assert list(evidence) == ["sha256", "init_env_is_ret", "ios_base_init",
                                  "symbol", "address", "size", "bytes"]
        assert list(evidence["ios_base_init"]) == ["symbol", "address", "size", "code_sha256", "name"]
        assert type(evidence["init_env_is_ret"]) is bool and type(evidence["size"]) is int

    # The dump's own libc module, a stub without either function.
    libc = os.path.join(homebrew, "hello_world", "sce_module", "libc.prx")
    evidence = prepare.inspect_libc(libc)
    assert evidence == {"sha256": hashlib.sha256(read(libc)).hexdigest(), "init_env_is_ret": False}, evidence
    empty = os.path.join(tmp, "empty", "libc.prx")
    os.makedirs(os.path.dirname(empty))
    open(empty, "wb").close()
    for path, error, message in [
            (empty, prepare.FormatError, "libc.prx is empty (0 bytes): the game files are incomplete"),
            (os.path.join(tmp, "none", "libc.prx"), OSError, None)]:
        try:
            prepare.inspect_libc(path)
        except error as e:
            assert message is None or str(e) == message, str(e)
        else:
            raise AssertionError(path)

    # prepare: the four files, the five lines on sys.stdout, None back.
    game = os.path.join(tmp, "hello world")
    shutil.copytree(os.path.join(homebrew, "hello_world"), game)
    os.makedirs(os.path.join(game, "dvdroot_ps4", "sounds"))
    for name, size in [("sounds/a.at9", 3), ("sounds/b.at9", 4), ("intro.bik", 5)]:
        with open(os.path.join(game, "dvdroot_ps4", name), "wb") as f:
            f.write(b"x" * size)
    out = os.path.join(tmp, "out", "nested")
    result, printed, errors = captured(prepare.prepare, pathlib.Path(game), out)
    assert result is None and errors == ""
    lines = printed.split("\n")
    assert len(lines) == 6 and lines[5] == "", printed
    assert sorted(os.listdir(out)) == ["analysis.json", "boot.bin", "eboot.elf", "entry.bin"]
    with open(os.path.join(out, "analysis.json"), encoding="utf-8") as f:
        report = json.load(f)
    assert list(report) == ["source_sha256", "source_bytes", "sfo", "entry", "image_bytes", "program_headers",
                            "self_segments", "unavailable_metadata_headers", "needed", "relocation_counts",
                            "import_count", "imports", "import_name_hints", "libc_evidence", "bundled_modules",
                            "resources", "resource_bytes", "status"]
    eboot = read(os.path.join(game, "eboot.bin"))
    assert report["source_sha256"] == hashlib.sha256(eboot).hexdigest() and report["source_bytes"] == len(eboot)
    assert report["sfo"]["TITLE"] == "OpenOrbis Hello World Sample"
    assert report["libc_evidence"] == prepare.inspect_libc(os.path.join(game, "sce_module", "libc.prx"))
    assert report["bundled_modules"] == ["libSceFios2.prx", "libc.prx"]
    assert report["resources"] == {"sounds": 2, "intro.bik": 1} and report["resource_bytes"] == 12
    assert report["status"] == prepare.PROBE_STATUS
    relocations = sum(report["relocation_counts"].values())
    assert lines[:5] == [
        "OpenOrbis Hello World Sample | entry=0x60 | image={:,} bytes".format(report["image_bytes"]),
        "{} imported symbols; {:,} relocations; {} required modules".format(report["import_count"], relocations,
                                                                           len(report["needed"])),
        "Unavailable non-loadable metadata headers: []; not a byte-exact ELF reconstruction",
        "Output: " + os.path.abspath(out),
        "libc _init_env verified RET: " + str(report["libc_evidence"]["init_env_is_ret"])], lines
    boot = read(os.path.join(out, "boot.bin"))
    size, entry, loads, relocs, imports, ret = struct.unpack_from("<6Q", boot, 8)
    assert boot[:8] == b"VSPROBE2"
    assert (size, entry, imports) == (report["image_bytes"], 0x60, report["import_count"])
    assert ret == int(report["libc_evidence"]["init_env_is_ret"])
    memory = boot[56 + 24 * loads + 128 * imports + 32 * relocs:]
    assert len(memory) == size
    assert read(os.path.join(out, "entry.bin")) == memory[:1024]
    assert read(os.path.join(out, "eboot.elf")) == prepare.parse_self(eboot)[0]

    # Lines that the stream cannot encode come out with replacement marks instead of failing;
    # without a stream nothing is printed and the files are still written.
    with open(os.path.join(game, "sce_sys", "param.sfo"), "wb") as f:
        f.write(sfo_bytes([("APP_VER", "01.00"), ("TITLE", "Tarvos Rift \u2014 \u00d1and\u00fa"),
                           ("TITLE_ID", "BREW00083")]))
    ascii_out = io.TextIOWrapper(io.BytesIO(), encoding="ascii", errors="strict", newline="\n")
    out = os.path.join(tmp, "salida-\u00f1")
    saved = sys.stdout
    try:
        sys.stdout = ascii_out
        prepare.prepare(game, out)
        sys.stdout = None
        shutil.rmtree(out)
        prepare.prepare(game, out)
    finally:
        sys.stdout = saved
    ascii_out.flush()
    lines = ascii_out.buffer.getvalue().decode("ascii").split("\n")
    assert lines[0].startswith("Tarvos Rift ? ?and? | entry=0x60 | image="), lines
    assert lines[3] == "Output: " + os.path.abspath(os.path.join(tmp, "salida-?")) and len(lines) == 6, lines
    assert len(os.listdir(out)) == 4
    with open(os.path.join(out, "analysis.json"), encoding="utf-8") as f:
        assert json.load(f)["sfo"] == {"APP_VER": "01.00", "TITLE": "Tarvos Rift \u2014 \u00d1and\u00fa",
                                       "TITLE_ID": "BREW00083"}

    # write_report: keys in order, two spaces, non-ASCII as is, a final line break; the full
    # unsigned 64-bit range of addresses.
    report = {"z": "\u00f1and\u00fa \u2014", "a": [1, {"y": None, "b": True}], "empty": {}, "none": [],
              "big": (1 << 64) - 1, "negative": -5, "tuple": ("x", 2)}
    path = os.path.join(tmp, "report.json")
    prepare.write_report(pathlib.Path(path), report)
    raw = read(path).replace(b"\r\n", b"\n")
    assert raw == (json.dumps(report, indent=2, ensure_ascii=False) + "\n").encode("utf-8"), raw
    assert "\u00f1and\u00fa".encode() in raw
    with open(path, encoding="utf-8") as f:
        assert list(json.load(f)) == list(report)
    for bad, error in [({1: "number key"}, TypeError), ({"set": {1, 2}}, TypeError),
                       ({"huge": 1 << 64}, ValueError), ({"bytes": b"x"}, TypeError)]:
        try:
            prepare.write_report(os.path.join(tmp, "bad.json"), bad)
        except error:
            pass
        else:
            raise AssertionError(bad)
        assert not os.path.exists(os.path.join(tmp, "bad.json"))

    # main: the command line, its exit codes and its streams.
    game = os.path.join(tmp, "game")
    shutil.copytree(os.path.join(homebrew, "graphics"), game)
    out = os.path.join(tmp, "main-out")
    code, printed, errors = captured(prepare.main, [game, "--out", out])
    assert (code, errors) == (0, "") and type(code) is int
    assert len(printed.splitlines()) == 5 and printed.splitlines()[3] == "Output: " + os.path.abspath(out)
    assert len(os.listdir(out)) == 4

    # By default the arguments after the script, and `out` beside the script's folder.
    saved = sys.argv
    try:
        sys.argv = [os.path.join(tmp, "port", "scripts", "prepare.py"), game]
        code, printed, errors = captured(prepare.main)
    finally:
        sys.argv = saved
    assert (code, errors) == (0, ""), errors
    assert printed.splitlines()[3] == "Output: " + os.path.join(tmp, "port", "out")
    assert len(os.listdir(os.path.join(tmp, "port", "out"))) == 4

    # A damaged dump: one line on sys.stderr, 1, nothing on sys.stdout.
    open(os.path.join(game, "eboot.bin"), "wb").close()
    code, printed, errors = captured(prepare.main, [game, "--out", os.path.join(tmp, "damaged-out")])
    assert (code, printed) == (1, "")
    assert errors == "prepare failed: eboot.bin is empty (0 bytes): the game files are incomplete\n", errors
    try:
        prepare.prepare(game, os.path.join(tmp, "damaged-out"))
    except prepare.FormatError as e:
        assert str(e) == "eboot.bin is empty (0 bytes): the game files are incomplete"
    else:
        raise AssertionError("an empty eboot.bin was prepared")
    code, printed, errors = captured(prepare.main, [])
    assert code == 2 and printed == "" and errors != ""

    # A stream that fails is the script's own error, raised once the command has ended.
    class Broken:
        def write(self, text):
            raise RuntimeError("stream closed")

    shutil.copyfile(os.path.join(homebrew, "graphics", "eboot.bin"), os.path.join(game, "eboot.bin"))
    saved = sys.stdout
    try:
        sys.stdout = Broken()
        prepare.main([game, "--out", os.path.join(tmp, "broken-out")])
    except RuntimeError as e:
        assert str(e) == "stream closed"
    else:
        raise AssertionError("the failed write was lost")
    finally:
        sys.stdout = saved
    assert len(os.listdir(os.path.join(tmp, "broken-out"))) == 4
    for bad in ("game", [game, 3]):
        try:
            prepare.main(bad)
        except TypeError:
            pass
        else:
            raise AssertionError(bad)
print("ok")
