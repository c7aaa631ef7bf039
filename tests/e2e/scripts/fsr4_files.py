import functools
import http.server
import os
import pathlib
import tempfile
import threading

import trvs_fsr4 as f
import trvs_launcher as t

names = f.files()
assert type(names) is list and len(names) == 189, len(names)
assert names[0] == "LICENSE-FSR4-v07.txt" and names[-1] == "fsr4_model_v07_i8_drs_2160_pass12.spv"
assert "fsr4_model_v07_i8_native_2160_pass12.spv" in names
assert f.MODELS == ("native", "quality", "balanced", "performance", "ultraperf", "drs"), f.MODELS
assert f.TIERS == ("1080", "2160"), f.TIERS
assert f.files() is not names  # a fresh list each call: the caller may change it


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def content(name):
    return ("shader file %s\n" % name).encode() * 3


with tempfile.TemporaryDirectory() as tmp:
    # The outside source: a plain folder of the files, served on this machine.
    source = os.path.join(tmp, "source")
    os.makedirs(source)
    for name in names:
        with open(os.path.join(source, name), "wb") as out:
            out.write(content(name))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=source))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        os.environ["TRVS_FSR4_BASE"] = base
        assert f.BASE == base and f.base() == base, (f.BASE, f.base())

        target = t.FSR4_DIR
        assert not os.path.exists(target)
        assert f.missing(target) == names
        calls = []
        threads = set()

        def progress(done, total):
            calls.append((done, total))
            threads.add(threading.get_ident())

        assert f.download(target, progress) == 189
        assert calls == [(i, 189) for i in range(1, 190)], calls[:3]
        assert threads == {threading.get_ident()}
        assert f.missing(target) == []
        for name in names:
            assert pathlib.Path(target, name).read_bytes() == content(name), name
        assert sorted(os.listdir(target)) == sorted(names)

        # A full folder: nothing to do, no progress.
        assert f.download(pathlib.Path(target), progress) == 0 and len(calls) == 189

        # An emptied file and a lost one come back; the progress argument is optional.
        open(os.path.join(target, names[10]), "wb").close()
        os.remove(os.path.join(target, names[-1]))
        assert f.missing(target) == [names[10], names[-1]]
        assert f.download(target) == 2
        assert f.missing(target) == []

        # An exception raised by the progress callable comes back as it was.
        class Enough(Exception):
            pass

        def stop(done, total):
            raise Enough(done, total)

        for name in names[:2]:
            os.remove(os.path.join(target, name))
        try:
            f.download(target, progress=stop)
            raise AssertionError("no exception")
        except Enough as e:
            assert e.args == (1, 2), e.args
        assert f.missing(target) == [names[1]]

        try:
            f.download(target, progress=42)
            raise AssertionError("no exception")
        except TypeError:
            pass

        # The source lacks a file: an OSError naming the status; what came before stays.
        os.remove(os.path.join(source, names[1]))
        os.remove(os.path.join(target, names[2]))
        try:
            f.download(target)
            raise AssertionError("no exception")
        except OSError as e:
            assert "HTTP 404" in str(e), str(e)
        assert f.missing(target) == [names[1], names[2]]
        assert os.path.exists(os.path.join(target, names[1] + ".part"))
    finally:
        server.shutdown()
        server.server_close()

    # Without a source (when this build names none), missing files give a clear failure.
    os.environ["TRVS_FSR4_BASE"] = ""
    if f.BASE == "":
        try:
            f.download(target)
            raise AssertionError("no exception")
        except OSError as e:
            assert "no download source" in str(e), str(e)
    del os.environ["TRVS_FSR4_BASE"]

    # A folder that is not there, or not a folder, lacks everything; missing() never fails.
    assert f.missing(os.path.join(tmp, "nowhere")) == names
    assert f.missing(os.path.join(source, names[0])) == names

try:
    f.NOT_THERE
    raise AssertionError("no exception")
except AttributeError:
    pass

print("ok")
