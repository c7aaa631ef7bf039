import io
import os
import sys

import trvs_launcher as t
import trvs_web

module = os.path.join(t.PORT_DIR, "multiplayer", "tvr_online.py")
os.makedirs(os.path.dirname(module), exist_ok=True)


def write_module(source):
    with open(module, "w", encoding="utf-8") as f:
        f.write(source)


def captured_stderr(work):
    """What `work` writes to standard error, and its result."""
    kept, sys.stderr = sys.stderr, io.StringIO()
    try:
        result = work()
        return sys.stderr.getvalue(), result
    finally:
        sys.stderr = kept


# A room module that fails to load: the window shows the first line of its error, the whole
# traceback goes to standard error, and every room action tries the import again.
write_module("import os\nraise RuntimeError('the relay list is unreadable\\nsecond line of the error')\n")
api = trvs_web.Api()
shown = "tvr_online: RuntimeError: the relay list is unreadable"
err, info = captured_stderr(lambda: api.call("online_info"))
assert "missing" not in info, info
assert info["error"] == shown, info
assert info["room"] is None and info["network"]["kind"] == "", info
assert "Traceback (most recent call last)" in err and "second line of the error" in err, err
assert api.call("get_state")["online"]["error"] == shown



def host():
    api.events()
    api.call("online_host", "Alice")
    return api.wait_events("online", 20)


err, events = captured_stderr(host)
online = [data for kind, data in events if kind == "online"]
assert online and online[-1]["error"] == shown and online[-1]["busy"] is False, events
assert "Traceback" in err, err

# Looks at the rooms from several threads at once: each import of the failing module tells the
# module's own error (two imports side by side once gave a KeyError of the import machinery).
def look_together(count=8):
    import threading
    start = threading.Barrier(count)
    seen = []

    def look():
        start.wait()
        seen.append(api.call("online_info")["error"])

    threads = [threading.Thread(target=look) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return seen


for _ in range(5):
    err, seen = captured_stderr(look_together)
    assert seen == [shown] * 8, seen

# A room whose alive() raises: it counts as ended, the online event still comes, and the room
# information keeps working.
write_module(
    "def network():\n"
    "    return {'kind': 'tailscale', 'ip': '100.64.0.7'}\n"
    "class Online:\n"
    "    def __init__(self, folder):\n"
    "        self.room = {}\n"
    "    def host(self, nickname):\n"
    "        import time\n"
    "        time.sleep(0.5)  # still opening when the call's answer is made\n"
    "        self.room = {'code': 'AB12', 'host': True, 'nickname': nickname}\n"
    "    def join(self, connection, code, nickname):\n"
    "        self.room = {'code': code, 'host': False, 'nickname': nickname}\n"
    "    def alive(self):\n"
    "        if self.room:\n"
    "            raise OSError('the room state is gone')\n"
    "        return False\n"
    "    def close(self):\n"
    "        self.room = {}\n"
    "    def game_env(self, folder):\n"
    "        raise ValueError('no room')\n")
info = api.call("online_info")
assert "error" not in info, info
assert info["network"]["kind"] == "tailscale", info
api.events()
assert api.call("online_host", "Alice")["busy"] is True
events = api.wait_events("online", 20)
online = [data for kind, data in events if kind == "online"]
assert online and online[-1]["room"] is None and online[-1]["busy"] is False, events
assert "error" not in online[-1], online[-1]
info = api.call("online_info")
assert info["room"] is None and "error" not in info, info
api.call("online_close")
api.wait_idle()
print("ok")
