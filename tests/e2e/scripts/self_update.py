import hashlib
import http.server
import io
import json
import os
import shutil
import tempfile
import threading
import zipfile

import prepare
import trvs_launcher as t
import trvs_update as u

# Constants and pure functions as the windows see them.
assert u.USER_AGENT == "TarvosRift-launcher"
assert u.ASSET == r"^TarvosRift-v[\d.]+-linux\.zip$", u.ASSET
assert u.RELEASES_PAGE.startswith("https://")
assert issubclass(u.ArchiveError, ValueError)
assert u.parse_version(" v1.2 ") == (1, 2, 0) and u.parse_version("0.2.3") == (0, 2, 3)
assert u.parse_version("V1.0") is None and u.parse_version("v1.0-beta") is None
assert u.newest_release([]) is None


def zip_bytes(members, mode=0o100755, compress=zipfile.ZIP_STORED):
    """mode None: made on Windows, without Unix modes."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for member in members:
            name, data = member[:2]
            info = zipfile.ZipInfo(name)
            info.compress_type = compress
            member_mode = member[2] if len(member) > 2 else mode
            if member_mode is None:
                info.create_system = 0
                info.external_attr = 0x20
            else:
                info.external_attr = member_mode << 16
            z.writestr(info, data)
    return out.getvalue()


def lie_about_size(data, name, size):
    """The zip with the central directory stating `size` as the unpacked size of `name`."""
    at = data.index(b"PK\x01\x02")
    while True:
        name_length = int.from_bytes(data[at + 28:at + 30], "little")
        if data[at + 46:at + 46 + name_length] == name.encode():
            return data[:at + 24] + size.to_bytes(4, "little") + data[at + 28:]
        at += 46 + name_length + int.from_bytes(data[at + 30:at + 32], "little") + \
            int.from_bytes(data[at + 32:at + 34], "little")


GOOD = zip_bytes([("TarvosRift/Tarvos Rift", "#!/bin/sh\n"), ("TarvosRift/notes.txt", "new")])
UNSAFE = zip_bytes([("TarvosRift/Tarvos Rift", "x"), ("../x", "escape")])
NO_LAUNCHER = zip_bytes([("TarvosRift/notes.txt", "new")])


def asset(name, path, body, digest=None):
    a = {"name": name, "browser_download_url": None, "size": len(body), "path": path}
    if digest:
        a["digest"] = digest
    return a


# A feed and its downloads, served from this machine on a thread of this script.
routes = {}
seen = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        seen[self.path] = dict(self.headers)
        status, body, length = routes.get(self.path, (404, b"missing", True))
        self.send_response(status)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % server.server_address[1]
os.environ["TRVS_RELEASES_API"] = base + "/releases?per_page=10"


def release(tag, assets, **more):
    r = {"tag_name": tag, "draft": False, "html_url": base + "/tag/" + tag, "body": "notes " + tag,
         "assets": []}
    for a in assets:
        a = dict(a)
        a["browser_download_url"] = base + a.pop("path")
        r["assets"].append(a)
    r.update(more)
    return r


sha = "sha256:" + hashlib.sha256(GOOD).hexdigest()
feed = [
    release("v9.1", [asset("TarvosRift-v9.1-linux.zip", "/z/9.1", GOOD)], draft=True),
    release("v9.0", [asset("TarvosRift-v9.0-windows.zip", "/z/9.0w", GOOD),
                     asset("TarvosRift-v9.0-linux.zip", "/z/9.0", GOOD, sha)]),
    release("v1.0", [asset("TarvosRift-v1.0-linux.zip", "/z/1.0", GOOD)]),
]
routes["/releases?per_page=10"] = (200, json.dumps(feed).encode(), True)
routes["/z/9.0"] = (200, GOOD, True)

work = tempfile.mkdtemp(prefix="self-update-")
try:
    # check: the newest release that is not a draft and offers the Linux zip.
    r = u.check("0.8.1")
    assert r == {"version_tuple": (9, 0, 0), "version": "9.0.0", "page": base + "/tag/v9.0", "notes": "notes v9.0",
                 "url": base + "/z/9.0", "size": len(GOOD), "name": "TarvosRift-v9.0-linux.zip", "digest": sha}, r
    assert seen["/releases?per_page=10"]["User-Agent"] == "TarvosRift-launcher"
    assert seen["/releases?per_page=10"]["Accept"] == "application/vnd.github+json"
    assert u.check("9.0.0") is None and u.check("v10.0", timeout=5) is None
    assert u.newest_release(feed) == r

    routes["/releases?per_page=10"] = (200, b"<html>not json</html>", True)
    try:
        u.check("0.8.1")
        raise AssertionError("a feed that is not JSON must fail")
    except prepare.FormatError:
        pass
    routes["/releases?per_page=10"] = (200, b'{"message": "moved"}', True)
    assert u.check("0.8.1") is None
    routes["/releases?per_page=10"] = (500, b"down", True)
    try:
        u.check("0.8.1")
        raise AssertionError("an error status must fail")
    except OSError as e:
        assert "500" in str(e), e

    # download: progress on this thread's callback, the zip under its own name.
    calls = []
    zip_path = u.download(r, os.path.join(work, "update"), lambda done, total: calls.append((done, total)))
    assert zip_path == os.path.join(work, "update", "TarvosRift-v9.0-linux.zip"), zip_path
    assert open(zip_path, "rb").read() == GOOD
    assert calls == [(len(GOOD), len(GOOD))], calls

    class Stop(Exception):
        pass

    def stop(done, total):
        raise Stop()

    try:
        u.download(r, work, stop)
        raise AssertionError("the callback's exception must come through")
    except Stop:
        pass

    bad = dict(r, digest="sha256:" + "0" * 64)
    try:
        u.download(bad, work)
        raise AssertionError("a wrong checksum must fail")
    except OSError as e:
        assert str(e) == "the update's checksum does not match", e
    assert not os.path.exists(os.path.join(work, "TarvosRift-v9.0-linux.part"))

    # A checksum that is there but cannot be checked refuses the release before any download;
    # the upper-case form is checked like the lower-case one.
    for digest, good in [("SHA256:" + hashlib.sha256(GOOD).hexdigest().upper(), True),
                         (sha[:-1], False), (sha + " ", False), ("sha512:" + "0" * 128, False),
                         ("md5:" + "0" * 32, False), ("", False), (sha[:7] + "g" * 64, False)]:
        folder = os.path.join(work, "digest")
        try:
            got = u.download(dict(r, digest=digest), folder)
            assert good, digest
            assert open(got, "rb").read() == GOOD
        except ValueError as e:
            assert not good, (digest, e)
            assert str(e) == "the update's checksum cannot be checked: " + digest, e
            assert not os.path.exists(folder) or os.listdir(folder) == [], digest
        shutil.rmtree(folder, ignore_errors=True)

    # A body longer than the stated size stops there and fails, with or without a length.
    for length in (True, False):
        routes["/z/long"] = (200, GOOD + b"x" * 3000000, length)
        try:
            u.download(dict(r, url=base + "/z/long"), os.path.join(work, "long"))
            raise AssertionError("a long body must fail")
        except OSError as e:
            assert "larger than the update" in str(e), e
        assert os.listdir(os.path.join(work, "long")) == [], os.listdir(os.path.join(work, "long"))

    routes["/z/short"] = (200, GOOD[:10], False)
    short = dict(r, url=base + "/z/short")
    del short["digest"]
    try:
        u.download(short, work)
        raise AssertionError("a short body must fail")
    except OSError as e:
        assert str(e) == "incomplete download", e
    try:
        u.download({"name": "x.zip"}, work)
        raise AssertionError("a record without an address must fail")
    except KeyError:
        pass

    # extract: the folder that holds the launcher, or the failure the windows report.
    new = os.path.join(work, "update", "new")
    found = u.extract(zip_path, new, "Tarvos Rift")
    assert found == os.path.join(new, "TarvosRift"), found
    assert os.access(os.path.join(found, "Tarvos Rift"), os.X_OK)
    for data, error, message in [(NO_LAUNCHER, prepare.FormatError, "the update zip does not hold the launcher"),
                                 (UNSAFE, prepare.FormatError, "unsafe path in the update: ../x"),
                                 (b"no zip", u.ArchiveError, None)]:
        path = os.path.join(work, "case.zip")
        with open(path, "wb") as f:
            f.write(data)
        try:
            u.extract(path, new, "Tarvos Rift")
            raise AssertionError("must fail: %r" % message)
        except error as e:
            assert message is None or str(e) == message, e
        if data is not NO_LAUNCHER:  # refused before anything was written
            assert os.listdir(new) == [], os.listdir(new)

    # Names that could lead outside the folder on some system, and links: refused on every
    # system before anything is written.
    for name in ["TarvosRift/C:/x", "TarvosRift/Y:x", "TarvosRift\\x", "TarvosRift/../x", "/tmp/x", "C:x",
                 "TarvosRift/x. ", "TarvosRift/x:stream"]:
        path = os.path.join(work, "case.zip")
        with open(path, "wb") as f:
            f.write(zip_bytes([("TarvosRift/Tarvos Rift", "x"), (name, "escape")]))
        try:
            u.extract(path, new, "Tarvos Rift")
            raise AssertionError("must be refused: %r" % name)
        except prepare.FormatError as e:
            assert str(e) == "unsafe path in the update: " + name, e
        assert os.listdir(new) == [], (name, os.listdir(new))
    with open(path, "wb") as f:
        f.write(zip_bytes([("TarvosRift/Tarvos Rift", "x"), ("TarvosRift/lib", "/etc/passwd", 0o120777)]))
    try:
        u.extract(path, new, "Tarvos Rift")
        raise AssertionError("a link must be refused")
    except prepare.FormatError as e:
        assert str(e) == "unsafe path in the update: TarvosRift/lib", e

    # A zip made on Windows has no modes: the launcher runs all the same.
    with open(path, "wb") as f:
        f.write(zip_bytes([("TarvosRift/Tarvos Rift", "#!/bin/sh\n"), ("TarvosRift/notes.txt", "n")], mode=None))
    found = u.extract(path, new, "Tarvos Rift")
    assert os.access(os.path.join(found, "Tarvos Rift"), os.X_OK)
    assert not os.access(os.path.join(found, "notes.txt"), os.X_OK)

    # A zip that unpacks to far more than its size: refused from its directory, or, when the
    # directory understates a member, while writing it.
    zeros = b"\0" * (16 * 1048576)
    bomb = zip_bytes([("TarvosRift/Tarvos Rift", "x"), ("TarvosRift/zeros", zeros)], compress=zipfile.ZIP_DEFLATED)
    for data, message in [(bomb, "the update zip is too large when unpacked"),
                          (lie_about_size(bomb, "TarvosRift/zeros", 1000),
                           "the update zip is damaged: TarvosRift/zeros holds more than its stated size")]:
        with open(path, "wb") as f:
            f.write(data)
        try:
            u.extract(path, new, "Tarvos Rift")
            raise AssertionError("must be refused: " + message)
        except ValueError as e:
            assert str(e).startswith(message), e
        written = os.path.join(new, "TarvosRift", "zeros")
        assert not os.path.exists(written) or os.path.getsize(written) <= 1000, os.path.getsize(written)

    # The hand-over script and the marker.
    found = u.extract(zip_path, new, "Tarvos Rift")
    script = u.install_script(found, t.PORT_DIR, 4242, "Tarvos Rift", os.path.join(work, "update"), [new, zip_path])
    assert script == os.path.join(work, "update", "apply_update.sh"), script
    text = open(script, encoding="utf-8").read()
    assert "pid=4242\n" in text and text.endswith("rm -rf -- '%s'\nrm -f -- '%s'\n" % (new, zip_path)), text
    assert u.failed_update(os.path.join(work, "update")) is False
    open(os.path.join(work, "update", "apply_update_failed.txt"), "w").write("Update failed, see x\n")
    assert u.failed_update(os.path.join(work, "update")) is True
finally:
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)

print("ok")
