import trvs_launcher as t

assert t.LANG == "es"
assert t.tr("update_none", version="0.8.1") == "Ya tenés la última versión (0.8.1)."
t.set_language("en")
assert t.LANG == "en"
assert t.tr("update_none", version="0.8.1") == "You have the latest version (0.8.1)."
assert t.tr("ready") == "Ready: {title} · {id} · version {ver}"
assert t.tr("game_ended", code=3).startswith("The game closed with an error (code 3).")
assert t.tr("update_check_failed", error=ConnectionRefusedError("connection refused")) == \
    "Could not check for updates: connection refused"
assert t.tr("lod_labels") == ["50% (faster)", "75%", "100% (as on PS4)", "150%", "200%", "300% (less pop-in)"]
assert len(t.tr("menu_combos")) == 4 and len(t.tr("prompt_styles")) == 4
assert t.tr("no_such_key", x=1) == "no_such_key"
t.set_language("fr")
assert t.tr("play") == "PLAY"
assert set(t.TEXTS) == {"es", "en"} and len(t.TEXTS["en"]) == 220
assert len(t.WEB_TEXTS["es"]) == 103 and len(t.WEB_TEXTS["es"]["buttons"]) == 25
print("ok")
