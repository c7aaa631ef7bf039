import json
import os
import re
import sys

import trvs_launcher as t
import trvs_web

source = os.environ["TRVS_SOURCE_DIR"]
sys.path.insert(0, os.path.join(source, "tools"))
from make_demo_dump import dump  # noqa: E402

api = trvs_web.Api()

# The state the page draws from, in the language of the process.
state = api.call("get_state")
assert [p["id"] for p in state["pages"]] == ["home", "graphics", "controls", "cheats", "online", "advanced"], [p["id"] for p in state["pages"]]
assert list(state["online"]) == ["missing"] and state["online"]["missing"], state["online"]
assert state["art"] == "" and state["icon"] == ""
assert isinstance(state["texts"], dict) and state["texts"]
assert api.events() == []

# A value stored through the page's entry point lands in the player's file at once.
assert api.call("set", "fov", 95) == 95
with open(t.LAUNCHER_FILE, encoding="utf-8") as f:
    assert json.load(f)["fov"] == 95

# Refused calls raise with their message and store nothing.
for name, args in [("_emit", ("cache", {})), ("no_such_call", ()), ("set", ("fov", "wide"))]:
    try:
        api.call(name, *args)
        raise AssertionError(name + " was not refused")
    except trvs_web.CallError as e:
        assert isinstance(e, ValueError) and str(e), e
with open(t.LAUNCHER_FILE, encoding="utf-8") as f:
    assert json.load(f)["fov"] == 95

# Dialogs take their answers from the queue: a cancel changes nothing, a folder is stored with
# the title-id sub-folder rule.
outer = os.path.join(t.USER_DIR, "..", "games")
inner = dump(os.path.join(outer, t.TITLE_ID), pictures=True)
api.answer_dialogs([None, outer])
before = api.call("choose_game")
assert before["game"]["level"] != "ok", before
chosen = api.call("choose_game")
assert chosen["game"]["level"] == "ok", chosen["game"]
assert chosen["art"].startswith("data:image/jpeg;base64,") and chosen["icon"].startswith("data:image/jpeg;base64,")
assert os.path.samefile(t.load_launcher()["game_dir"], inner)
asked = api.dialogs()
assert len(asked) == 2 and all(a.startswith("folder:") for a in asked), asked

# Work that ends on a background thread reports through events.
assert api.call("cache_size") is None
events = api.wait_events("cache", 20)
kinds = [k for k, _ in events]
assert "cache" in kinds, events
cache = dict(events)["cache"]
assert cache["size"] == "0 B" and "0 B" in cache["text"], cache
assert api.events() == []
try:
    api.wait_events("fsr4", 0.05)
    raise AssertionError("a wait without events ended")
except TimeoutError:
    pass

# The page: one document with the style and scripts in place; a preview carries its state.
page = trvs_web.page_html()
assert "/*STYLE*/" not in page and "<script src=" not in page and "TVR_PREVIEW =" not in page
preview = trvs_web.page_html({"lang": "en", "note": "</script><b>"})
m = re.search(r"window\.TVR_PREVIEW = (.*);\n", preview)
assert m and json.loads(m.group(1)) == {"lang": "en", "note": "</script><b>"}, preview[:200]
assert "</script><b>" not in preview

api.wait_idle()
print("ok")
