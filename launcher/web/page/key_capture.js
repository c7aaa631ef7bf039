// The key capture: while a key cell waits, the next key, mouse button or wheel turn becomes a
// key name of the port and is assigned; Escape ends the wait, and nothing else on the page
// sees those events.
(function (app) {
  "use strict";
  const { isObject, T } = app;

  let capture = null; // {button, cell}
  // The release and click of a captured mouse button are not a click: {button, until}. The click
  // comes right after the release; WebKitGTK sends none for the middle button, so the wait ends
  // soon after the release or at the next press, and never touches another button.
  let swallowed = null;

  // Keys whose physical code and meaning carry the same word, to the port's key names.
  const SAME_NAMES = {
    Enter: "Return",
    Tab: "Tab",
    Backspace: "Backspace",
    CapsLock: "CapsLock",
    Home: "Home",
    End: "End",
    PageUp: "PageUp",
    PageDown: "PageDown",
    ArrowUp: "Up",
    ArrowDown: "Down",
    ArrowLeft: "Left",
    ArrowRight: "Right",
    Insert: "Insert",
    Delete: "Delete",
    Escape: "Escape",
  };
  // The punctuation keys: physical code, meaning, the port's name.
  const PUNCTUATION = [
    ["Comma", ","],
    ["Period", "."],
    ["Slash", "/"],
    ["Semicolon", ";"],
    ["Quote", "'"],
    ["BracketLeft", "["],
    ["BracketRight", "]"],
    ["Minus", "-"],
    ["Equal", "="],
    ["Backquote", "`"],
    ["Backslash", "\\"],
  ];

  // Physical keys (KeyboardEvent.code) to the port's key names; the keypad gives the same
  // name with and without Num Lock.
  const CODE_NAMES = {
    ...SAME_NAMES,
    ...Object.fromEntries(PUNCTUATION),
    Space: "Space",
    ShiftLeft: "Left Shift",
    ShiftRight: "Right Shift",
    ControlLeft: "Left Ctrl",
    ControlRight: "Right Ctrl",
    AltLeft: "Left Alt",
    AltRight: "Right Alt",
    NumpadEnter: "Keypad Enter",
    NumpadAdd: "Keypad +",
    NumpadSubtract: "Keypad -",
    NumpadMultiply: "Keypad *",
    NumpadDivide: "Keypad /",
    NumpadDecimal: "Keypad .",
  };

  // Without a physical code (some engines leave it empty): the key's meaning and place.
  const KEY_NAMES = {
    ...SAME_NAMES,
    ...Object.fromEntries(PUNCTUATION.map(([, name]) => [name, name])),
    " ": "Space",
    Esc: "Escape",
  };
  const KEYPAD_KEYS = {
    Insert: "0",
    End: "1",
    ArrowDown: "2",
    PageDown: "3",
    ArrowLeft: "4",
    Clear: "5",
    Unidentified: "5",
    ArrowRight: "6",
    Home: "7",
    ArrowUp: "8",
    PageUp: "9",
    Delete: ".",
    Decimal: ".",
    ".": ".",
    ",": ".",
    Enter: "Enter",
    "+": "+",
    "-": "-",
    "*": "*",
    "/": "/",
  };
  const MOUSE_NAMES = ["Mouse Left", "Mouse Middle", "Mouse Right", "Mouse 4", "Mouse 5"];

  function keyName(event) {
    const code = event.code || "";
    let m;
    if ((m = /^Key([A-Z])$/.exec(code))) return m[1];
    if ((m = /^Digit([0-9])$/.exec(code))) return m[1];
    if ((m = /^Numpad([0-9])$/.exec(code))) return "Keypad " + m[1];
    if (/^F([1-9]|1[0-2])$/.test(code)) return code;
    if (CODE_NAMES[code]) return CODE_NAMES[code];
    const key = event.key || "";
    if (event.location === 3) {
      if (/^[0-9]$/.test(key)) return "Keypad " + key;
      if (KEYPAD_KEYS[key]) return "Keypad " + KEYPAD_KEYS[key];
    }
    if (/^[a-zA-Z0-9]$/.test(key)) return key.toUpperCase();
    if (/^F([1-9]|1[0-2])$/.test(key)) return key;
    const right = event.location === 2;
    if (key === "Shift") return right ? "Right Shift" : "Left Shift";
    if (key === "Control") return right ? "Right Ctrl" : "Left Ctrl";
    if (key === "Alt") return right ? "Right Alt" : "Left Alt";
    if (key === "AltGraph") return "Right Alt";
    return KEY_NAMES[key] || null;
  }

  // Whether the cell of that button waits; without a name, whether any does.
  function capturing(name) {
    return !!capture && (name === undefined || capture.button.name === name);
  }

  function startCapture(button, cell) {
    if (capturing(button.name)) return;
    endCapture();
    capture = { button, cell };
    app.showKey(button.name);
  }

  function endCapture() {
    if (!capture) return;
    const name = capture.button.name;
    capture = null;
    app.showKey(name);
  }

  async function captured(key) {
    const { button, cell } = capture;
    endCapture();
    try {
      const result = await app.call("assign_key", button.name, key);
      if (isObject(result) && result.ok) {
        app.S.key_map = isObject(result.key_map) ? result.key_map : app.S.key_map;
        app.showKeys();
      } else {
        // A key that is taken: the capture waits for another, as the classic window's does.
        app.toast(T("reserved_key"), "warn");
        if (!capture) startCapture(button, cell);
      }
    } catch (error) {
      app.showError(error);
    }
  }

  function swallow(event) {
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
  }

  window.addEventListener(
    "keydown",
    (event) => {
      if (!capture) return;
      swallow(event);
      if (event.repeat) return;
      const name = keyName(event);
      if (name === "Escape") endCapture();
      else if (name) captured(name);
      // a key the port cannot read (system keys, Num Lock, Print) leaves the capture waiting
    },
    true,
  );
  window.addEventListener(
    "mousedown",
    (event) => {
      swallowed = null;
      if (!capture) return;
      swallow(event);
      const name = MOUSE_NAMES[event.button];
      if (!name) return;
      swallowed = { button: event.button, until: Infinity };
      captured(name);
    },
    true,
  );
  for (const kind of ["mouseup", "click", "auxclick", "contextmenu"]) {
    window.addEventListener(
      kind,
      (event) => {
        const caught = !!swallowed && swallowed.button === event.button && Date.now() < swallowed.until;
        if (!capture && !caught) return;
        swallow(event);
        if (caught && kind === "mouseup") swallowed.until = Date.now() + 300;
      },
      true,
    );
  }
  window.addEventListener(
    "wheel",
    (event) => {
      if (!capture) return;
      swallow(event);
      if (event.deltaY < 0) captured("Wheel Up");
      else if (event.deltaY > 0) captured("Wheel Down");
    },
    { capture: true, passive: false },
  );

  Object.assign(app, { capturing, startCapture, endCapture });
})(window.tvrPage);
