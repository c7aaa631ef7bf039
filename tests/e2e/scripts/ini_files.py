import os

import graphics_options as g
import trvs_launcher as t

os.makedirs(t.USER_DIR)
path = t.SETTINGS_FILE
with open(path, "wb") as f:
    f.write(b"# caf\xe9\r\nname = \xe9l\xe8ve\r\nfov = 95\r\n\r\nno key here\r\nfov=100\r\n")
values = g.read_ini(path)
assert values["fov"] == "100"
assert values["name"].encode("utf-8", "surrogateescape") == b"\xe9l\xe8ve"
g.write_keys(path, {"fov": 120, "vsync": "0"})
with open(path, "rb") as f:
    data = f.read()
assert data == b"# caf\xe9\nname = \xe9l\xe8ve\nfov=120\n\nno key here\nfov=120\nvsync=0\n", data
# A value that came from a non-UTF-8 file goes back as the same bytes.
g.write_keys(path, {"copy": values["name"]})
assert g.read_ini(path)["copy"] == values["name"]

fresh = os.path.join(t.USER_DIR, "fresh.ini")
g.write_keys(fresh, {"a": "1"})
with open(fresh, encoding="utf-8") as f:
    assert f.read() == "# vesk settings (in-game menu: Insert / R3+L2)\na=1\n"
assert g.read_ini(os.path.join(t.USER_DIR, "missing.ini")) == {}

# The script's own copy under scripts/ is the same module.
import importlib.util
module_spec = importlib.util.spec_from_file_location("port_graphics_options", os.path.join(t.PORT_DIR, "scripts", "graphics_options.py"))
mod = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(mod)
assert mod.read_ini is g.read_ini and mod.write_keys is g.write_keys
print("ok")
