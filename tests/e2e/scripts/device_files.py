# Devices, pipes and links to them in place of a dump's files are refused at once, and big files
# are read only up to their limits: no read until memory runs out, no wait for a writer.
import os
import shutil
import signal
import sys
import tempfile

import graphics_options as g
import prepare
import trvs_launcher as t

homebrew = os.path.join(os.environ["TRVS_SOURCE_DIR"], "..", "shared", "fixtures", "homebrew")
# A call that blocks fails the test instead of hanging it.
signal.alarm(60)

root = tempfile.mkdtemp()
fifo = os.path.join(root, "fifo")
os.mkfifo(fifo)
zero_link = os.path.join(root, "zero.bin")
os.symlink("/dev/zero", zero_link)

for name, path in [("/dev/zero", "/dev/zero"), ("/dev/urandom", "/dev/urandom"), ("a fifo", fifo),
                   ("a link to /dev/zero", zero_link), ("a folder", root)]:
    for call in (prepare.load_sfo, prepare.read_self, prepare.inspect_libc):
        try:
            call(path)
            raise AssertionError(f"{call.__name__}({name}): read")
        except OSError as e:
            assert path in str(e), (name, str(e))
    assert prepare.read_sfo(path) is None, name

# Settings files too: they count as empty, and the state file is written anew.
for path in ("/dev/zero", fifo, zero_link):
    assert g.read_ini(path) == {}, path
settings_fifo, state_fifo = os.path.join(root, "settings.fifo"), os.path.join(root, "state.fifo")
os.mkfifo(settings_fifo)
os.mkfifo(state_fifo)
assert g.prepare(settings_fifo, state_fifo) == (g.DEFAULTS, False)
assert g.prepare(zero_link, state_fifo) == (g.DEFAULTS, False)

# The game folder check and the probe refuse them too.
game = os.path.join(root, "game")
shutil.copytree(os.path.join(homebrew, "hello_world"), game)
out = os.path.join(root, "out")
for target in ("eboot.bin", os.path.join("sce_module", "libc.prx"), os.path.join("sce_sys", "param.sfo")):
    for replacement in (zero_link, fifo):
        path = os.path.join(game, target)
        saved = path + ".saved"
        os.rename(path, saved)
        os.symlink(replacement, path)
        if target.endswith("param.sfo"):
            ok, message, _ = t.check_game(game, "")
            assert not ok, message
        try:
            prepare.prepare(game, out)
            raise AssertionError(target + ": prepared")
        except OSError as e:
            assert target.split(os.sep)[-1] in str(e), str(e)
        os.remove(path)
        os.rename(saved, path)

# A huge (sparse) executable is refused from its size; a huge parameter file is read up to its
# limit only.
big = os.path.join(root, "big.bin")
with open(big, "wb") as f:
    f.write(b"\x7fELF")
    f.truncate(4 << 30)
try:
    prepare.read_self(big)
    raise AssertionError("read 4 GiB")
except prepare.FormatError as e:
    assert "big.bin" in str(e) and "MiB" in str(e), str(e)
with open(big, "r+b") as f:
    f.write(b"\0PSF")
assert prepare.load_sfo(big) == {}
shutil.copy(os.path.join(game, "eboot.bin"), os.path.join(root, "eboot.copy"))
assert prepare.read_self(os.path.join(root, "eboot.copy")) == open(os.path.join(game, "eboot.bin"), "rb").read()
print("ok")
