# Deep and self-referencing data between scripts and the launcher: refused with ValueError as
# Python's json refuses a cycle, never a crash; a state file nested that deep counts as empty.
import json
import os
import tempfile

import graphics_options as g
import prepare
import trvs_launcher as t

DEEP = 50000
root = tempfile.mkdtemp()


def nested(depth, leaf=0):
    value = leaf
    for _ in range(depth):
        value = [value]
    return value


def nested_dict(depth):
    value = {}
    for _ in range(depth):
        value = {"k": value}
    return value


looping_list = [1]
looping_list.append(looping_list)
looping_dict = {"a": 1}
looping_dict["self"] = looping_dict
inner = []
looping_tuple = ({"x": inner},)
inner.append(looping_tuple)

report = os.path.join(root, "analysis.json")
for name, value, word in [
    ("deep list", nested(DEEP), "deep"),
    ("deep dict", nested_dict(DEEP), "deep"),
    ("deep list in a report", {"sfo": {"TITLE": "x"}, "extra": nested(DEEP)}, "deep"),
    ("list holding itself", looping_list, "ircular"),
    ("dict holding itself", looping_dict, "ircular"),
    ("cycle through a tuple", {"r": looping_tuple}, "ircular"),
]:
    try:
        prepare.write_report(report, value)
        raise AssertionError(name + ": written")
    except ValueError as e:
        assert word in str(e), (name, str(e))
    assert not os.path.exists(report), name
    # Every call that takes settings goes through the same conversion.
    for call in (lambda: t.game_env(value, {}), lambda: t.fov_percent(value)):
        try:
            call()
            raise AssertionError(name + ": accepted")
        except ValueError as e:
            assert word in str(e), (name, str(e))

# The same value twice side by side is no cycle; nesting a real report needs is kept whole.
shared = {"a": [1, 2]}
prepare.write_report(report, {"one": shared, "two": shared, "deep": nested(100, "leaf")})
with open(report, encoding="utf-8") as f:
    assert json.load(f) == {"one": shared, "two": shared, "deep": nested(100, "leaf")}

# Start-up state files nested too deep are damage: an empty state, and a small file written back.
ini = os.path.join(root, "settings.ini")
state = os.path.join(root, "state.json")
g.write_keys(ini, {"render_resolution": "720p", "restart_unconfirmed": "1"})
deep_text = '{"attempt": true, "last_good": ' + "[" * DEEP + "]" * DEEP + "}"
for name, text in [
    ("deep last_good", deep_text),
    ("deep option value", '{"attempt": true, "last_good": {"engine_fps": ' + "[" * DEEP + "]" * DEEP + "}}"),
    ("deep and unclosed", "[" * DEEP),
    ("deep objects", '{"a":' * DEEP + "1" + "}" * DEEP),
    ("deep inside a string-looking key", '{"attempt": true, "x\\"[": ' + "[" * DEEP + "]" * DEEP + "}"),
]:
    with open(state, "w", encoding="utf-8") as f:
        f.write(text)
    options, reverted = g.prepare(ini, state)
    assert reverted is False and options["render_resolution"] == "720p", (name, options)
    assert os.path.getsize(state) < 1000, (name, os.path.getsize(state))
    with open(state, encoding="utf-8") as f:
        assert json.load(f) == {"attempt": True}, name

# Nesting within the limit is still a state: its attempt and last good options are used.
with open(state, "w", encoding="utf-8") as f:
    json.dump({"attempt": True, "last_good": {"render_resolution": "1440p"}, "notes": nested(50)}, f)
options, reverted = g.prepare(ini, state)
assert reverted is True and options["render_resolution"] == "1440p", options
with open(state, encoding="utf-8") as f:
    assert json.load(f)["notes"] == nested(50)
print("ok")
