import os
import pathlib
import stat
import time

import trvs_launcher as t

# The cache: the prepared image, then the shader cache; a fresh install has none of it.
out_dir = os.path.join(t.USER_DIR, "out")
cache_dir = os.path.join(t.PS4_DIR, "cache")
assert t.cache_paths() == [out_dir, cache_dir], t.cache_paths()
assert all(type(p) is str for p in t.cache_paths())
assert sum(t.folder_size(p) for p in t.cache_paths()) == 0
assert t.human_size(sum(t.folder_size(p) for p in t.cache_paths())) == "0 B"


def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"x" * size)


write(os.path.join(out_dir, "eboot.bin"), 3000)
write(os.path.join(out_dir, "sce_module", "libc.prx"), 1000)
write(os.path.join(cache_dir, "vk", "pipelines.bin"), 2 * 1024 * 1024)
save = os.path.join(t.PS4_DIR, "savedata", "1", t.TITLE_ID, "save.dat")
write(save, 77)
assert t.folder_size(out_dir) == 4000
assert t.folder_size(pathlib.Path(cache_dir)) == 2 * 1024 * 1024
assert t.human_size(t.folder_size(out_dir) + t.folder_size(cache_dir)) == "2.0 MB"
if not t.WINDOWS:
    os.symlink(os.path.dirname(save), os.path.join(out_dir, "link"))
    assert t.folder_size(out_dir) == 4000

t.clear_cache()
assert not os.path.lexists(out_dir) and not os.path.lexists(cache_dir)
assert os.path.getsize(save) == 77
t.clear_cache()
assert t.folder_size(out_dir) == 0 and t.folder_size(os.path.join(t.USER_DIR, "missing")) == 0

# Sizes in words.
for size, text in [(0, "0 B"), (1023, "1023 B"), (1024, "1 KB"), (1536, "2 KB"), (2560, "2 KB"),
                   (1024 ** 2 - 1, "1024 KB"), (1024 ** 2, "1.0 MB"), (3 * 1024 ** 3 // 2, "1.5 GB"),
                   (5 * 1024 ** 4, "5120.0 GB"), (2 ** 64 - 1, "17179869184.0 GB")]:
    assert t.human_size(size) == text, (size, t.human_size(size))
for bad in (-1, 2 ** 64):
    try:
        t.human_size(bad)
    except ValueError:
        pass
    else:
        raise AssertionError("size %d accepted" % bad)

# The PowerShell script: quotes doubled, the icon statement only with an icon.
script = t.shortcut_script("C:\\O'Neil\\Tarvos Rift.exe", "C:\\O'Neil", icon=None)
assert script == ("[Console]::OutputEncoding=New-Object System.Text.UTF8Encoding $false;"
                  "$d=[Environment]::GetFolderPath('Desktop');$l=Join-Path $d 'Tarvos Rift (play).lnk';"
                  "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($l);"
                  "$s.TargetPath='C:\\O''Neil\\Tarvos Rift.exe';$s.Arguments='--play';"
                  "$s.WorkingDirectory='C:\\O''Neil';$s.Save();$l"), script
with_icon = t.shortcut_script("C:\\P\\Tarvos Rift.exe", "C:\\P", "C:\\P\\launcher\\trvs.ico")
assert "$s.WorkingDirectory='C:\\P';$s.IconLocation='C:\\P\\launcher\\trvs.ico';$s.Save();$l" in with_icon

entry = t.desktop_entry(pathlib.Path("/g/Tarvos Rift/Tarvos Rift"), "/g/Tarvos Rift")
assert entry == ("[Desktop Entry]\nType=Application\nName=Tarvos Rift (play)\n"
                 "Exec=\"/g/Tarvos Rift/Tarvos Rift\" --play\nPath=/g/Tarvos Rift\nTerminal=false\n"), entry

work = os.path.join(t.PORT_DIR, "work")
os.makedirs(work)

if not t.WINDOWS:
    # The shortcut lands on the desktop that user-dirs.dirs names, created when missing.
    home = os.path.join(work, "home")
    config = os.path.join(work, "config")
    os.makedirs(config)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DESKTOP_DIR="$HOME/Escritorio"\n')
    os.environ["HOME"] = home
    os.environ["XDG_CONFIG_HOME"] = config
    made = t.create_play_shortcut()
    assert made == os.path.join(home, "Escritorio", "Tarvos Rift (play).desktop"), made
    assert stat.S_IMODE(os.stat(made).st_mode) == 0o755
    with open(made) as f:
        text = f.read()
    icon = os.path.join(t.PORT_DIR, "launcher", "trvs.ico")
    assert os.path.isfile(icon)
    exe = os.path.join(t.PORT_DIR, "Tarvos Rift")
    assert text == t.desktop_entry(exe, t.PORT_DIR, icon), text
    assert 'Exec="%s" --play\n' % exe in text and "Icon=%s\n" % icon in text

    # Folders open in the file browser (here a stand-in xdg-open on PATH) by their full path.
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    record = os.path.join(work, "opened.txt")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s.part" && mv "%s.part" "%s"\n' % (record, record, record))
    os.chmod(opener, 0o755)
    os.environ["PATH"] = bin_dir + os.pathsep + os.environ.get("PATH", "")
    shots = os.path.join(t.PS4_DIR, "screenshots")
    t.open_folder(shots)
    assert os.path.isdir(shots)
    for _ in range(500):
        if os.path.exists(record):
            break
        time.sleep(0.01)
    with open(record) as f:
        assert f.read() == shots + "\n"

# A folder that cannot be created reaches the caller as OSError and nothing is opened.
blocker = os.path.join(work, "file")
with open(blocker, "w") as f:
    f.write("in the way")
try:
    t.open_folder(os.path.join(blocker, "below"))
except OSError as e:
    assert "below" in str(e), str(e)
else:
    raise AssertionError("open_folder under a file succeeded")

print("ok")
