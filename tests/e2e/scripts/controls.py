import trvs_launcher as t

# Tables, in order, with their glyphs.
assert type(t.BUTTONS) is tuple and len(t.BUTTONS) == 25
assert t.BUTTONS[0] == ("cross", "\u2715", "Space", "south"), t.BUTTONS[0]
assert t.BUTTONS[6] == ("l2", "L2", "Mouse Right", "")
assert t.BUTTONS[11] == ("touchpad_left", "Touch \u2190", "Tab", "")
assert t.BUTTONS[-1] == ("swipe_right", "Swipe \u2192", "", "")
assert [b[0] for b in t.BUTTONS][:4] == ["cross", "circle", "square", "triangle"]
assert type(t.PAD_BUTTONS) is tuple and len(t.PAD_BUTTONS) == 20
assert t.PAD_BUTTONS[0] == ("", "\u2014") and t.PAD_BUTTONS[1] == ("south", "A / \u2715")
assert t.PAD_BUTTONS[-1] == ("left_paddle2", "Paddle L2")
assert t.RESERVED_KEYS == ("F9", "F11", "F12", "Delete", "Escape", "Insert")
assert t.TK_MOUSE == ("Mouse Left", "Mouse Middle", "Mouse Right", "Mouse 4", "Mouse 5")
assert type(t.TK_TO_SDL) is dict and len(t.TK_TO_SDL) == 60
assert list(t.TK_TO_SDL)[0] == "space" and list(t.TK_TO_SDL)[-1] == "KP_Delete"
assert t.TK_TO_SDL["grave"] == "`" and t.TK_TO_SDL["backslash"] == "\\"

# Key names.
for keysym, name in [("a", "A"), ("9", "9"), ("F12", "F12"), ("comma", ","), ("KP_Home", "Keypad 7"),
                     ("KP_7", "Keypad 7"), ("Print", None), ("F13", None), ("ntilde", None), ("", None)]:
    assert t.sdl_key_name(keysym) == name, (keysym, t.sdl_key_name(keysym))

# The text form for the runtime.
assert t.map_spec({}, 0) == ""
assert t.map_spec({"cross": "E", "circle": "C", "jump": "J"}, 0) == "cross=E"
assert t.map_spec({"circle": "=", "cross": ","}, 0) == "circle==,cross=,"
assert t.map_spec({"swipe_up": "south", "cross": "", "l2": ""}, 1) == "swipe_up=south,cross="
assert t.map_spec(None, 1) == ""
for bad_column in (2, -1):
    try:
        t.map_spec({}, bad_column)
    except ValueError:
        pass
    else:
        raise AssertionError("column %d accepted" % bad_column)

# Assigning keys works on the caller's dict and saves nothing.
s = t.load_launcher()
assert t.assign_key(s, "cross", "C") is True
assert s["key_map"] == {"circle": "Space", "cross": "C"}
assert list(s["key_map"]) == ["circle", "cross"]
assert t.map_spec(s["key_map"], 0) == "circle=Space,cross=C"
assert t.load_launcher()["key_map"] == {}

for key in (None, "", "Escape", "F12", "Insert"):
    before = dict(s["key_map"])
    assert t.assign_key(s, "circle", key) is False, key
    assert s["key_map"] == before
assert t.assign_key(s, "jump", "E") is False and "jump" not in s["key_map"]

s = {"fov": 100}
assert t.assign_key(s, "swipe_up", "W") is True
assert s == {"fov": 100, "key_map": {"move_forward": "", "swipe_up": "W"}}, s
s = {"key_map": "junk"}
assert t.assign_key(s, "cross", "Wheel Up") is True and s["key_map"] == {"cross": "Wheel Up"}
s = {"key_map": {"cross": "Space", "jump": "Q"}}
assert t.assign_key(s, "cross", "Space") is True and s["key_map"] == {"cross": "Space", "jump": "Q"}
assert t.assign_key(s, "triangle", "\u00f1") is True and s["key_map"]["triangle"] == "\u00f1"

s["key_map"] = {"cross": "Mouse 4"}
t.save_launcher(s)
s = t.load_launcher()
assert t.assign_key(s, "circle", "Mouse 4") is True
t.save_launcher(s)
assert t.load_launcher()["key_map"] == {"cross": "C", "circle": "Mouse 4"}

try:
    t.assign_key(["not", "a", "dict"], "cross", "E")
except TypeError:
    pass
else:
    raise AssertionError("a list was taken for the settings")
print("ok")
