"""The launcher's clean_title against the rule written in Python itself, on every code point: as
the first letter of a word, inside a word, and around a capital sigma (whose lower case depends
on the letters around it)."""

import trvs_launcher as t

SIGMA = "\u03a3"
CHUNK = 256


def reference(title):
    kept = "".join(ch for ch in title if ch.isprintable() and ch not in "\u2122\u00ae\ufffd")
    return " ".join(word.capitalize() for word in kept.split()) or "Tarvos Rift"


# Surrogates cannot stand in a title's UTF-8 bytes.
points = [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]
shapes = {
    "alone": lambda ch: ch,
    "inside a word": lambda ch: "a" + ch + "B",
    "between a letter and a sigma": lambda ch: "A" + ch + SIGMA,
    "between a digit and a sigma": lambda ch: "1" + ch + SIGMA,
    "after a sigma": lambda ch: "A" + SIGMA + ch,
    "after a sigma, letter next": lambda ch: "A" + SIGMA + ch + "b",
}
wrong = []
for name, shape in shapes.items():
    for start in range(0, len(points), CHUNK):
        words = [shape(chr(c)) for c in points[start:start + CHUNK]]
        title = " ".join(words)
        if t.clean_title(title) == reference(title):
            continue
        # Which code points differ, one at a time.
        for c, word in zip(points[start:start + CHUNK], words):
            got, want = t.clean_title(word), reference(word)
            if got != want:
                wrong.append(f"U+{c:04X} {name}: {got!r} != {want!r}")
assert not wrong, f"{len(wrong)} differences, the first ones:\n" + "\n".join(wrong[:40])

# The whole rule on titles as dumps carry them.
cases = {
    "TARVOS RIFT\u2122": "Tarvos Rift",
    "  tarvos\t rift\u00ae III ": "Tarvos Rift Iii",
    "\ufeff\u200b\u3000": "Tarvos Rift",
    "\u1f88\u1fb3 \u00dfe \u0149x": "\u1f88\u1fb3 Sse \u02bcNx",
    "\u039f\u0394\u03a5\u03a3\u03a3\u0395\u03a5\u03a3 \u03a3": "\u039f\u03b4\u03c5\u03c3\u03c3\u03b5\u03c5\u03c2 \u03a3",
    "\u0130stanbul \u0049\u0307": "\u0130stanbul I\u0307",
}
for title, want in cases.items():
    assert reference(title) == want, (title, reference(title))
    assert t.clean_title(title) == want, (title, t.clean_title(title), want)
print("ok")
