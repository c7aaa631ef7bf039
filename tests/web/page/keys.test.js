// Key capture on the page: the next key, mouse button or wheel turn becomes a key name of the
// port's vocabulary and goes to assign_key; Escape cancels; a refused key is told.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const lib = require("./lib");

let browser, context, en, page;

before(async () => {
  browser = await lib.launch();
  context = await browser.newContext({ viewport: { width: 1180, height: 780 } });
  en = lib.makePreview({ lang: "en" });
  page = await lib.openHosted(context, lib.hostedHtml(en.html), en.state);
  await lib.nav(page, "controls");
});

after(async () => {
  await browser.close();
});

const cell = (name) => `[data-key-of="${name}"]`;

// A synthetic key event where the browser's own keyboard cannot make it (Num Lock off, a
// right-hand modifier, an engine that gives no physical code).
function keyEvent(init) {
  return page.evaluate((init) => {
    window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  }, init);
}

async function capture(name = "cross") {
  await page.click(cell(name));
  await page.waitForSelector(`${cell(name)}.capturing`);
  assert.equal(await page.textContent(cell(name)), en.state.texts.press_key);
}

// How each input is made, and the key name it must give.
const CASES = [
  ["a letter", { press: "q" }, "Q"],
  ["a digit", { press: "7" }, "7"],
  ["F1", { press: "F1" }, "F1"],
  ["F5", { press: "F5" }, "F5"],
  ["F10", { press: "F10" }, "F10"],
  ["space", { press: " " }, "Space"],
  ["left shift", { press: "Shift" }, "Left Shift"],
  ["right shift", { key: { code: "ShiftRight", key: "Shift", location: 2 } }, "Right Shift"],
  ["left ctrl", { press: "Control" }, "Left Ctrl"],
  ["right ctrl", { key: { code: "ControlRight", key: "Control", location: 2 } }, "Right Ctrl"],
  ["left alt", { press: "Alt" }, "Left Alt"],
  ["right alt (AltGr)", { key: { code: "AltRight", key: "AltGraph", location: 2 } }, "Right Alt"],
  ["return", { press: "Enter" }, "Return"],
  ["tab, which must not move the focus", { press: "Tab" }, "Tab"],
  ["backspace", { press: "Backspace" }, "Backspace"],
  ["caps lock", { key: { code: "CapsLock", key: "CapsLock" } }, "CapsLock"],
  ["comma", { press: "," }, ","],
  ["period", { press: "." }, "."],
  ["slash", { press: "/" }, "/"],
  ["semicolon", { press: ";" }, ";"],
  ["apostrophe", { press: "'" }, "'"],
  ["left bracket", { press: "[" }, "["],
  ["right bracket", { press: "]" }, "]"],
  ["minus", { press: "-" }, "-"],
  ["equal", { press: "=" }, "="],
  ["backquote", { press: "`" }, "`"],
  ["backslash", { press: "\\" }, "\\"],
  ["home", { press: "Home" }, "Home"],
  ["end", { press: "End" }, "End"],
  ["page up", { press: "PageUp" }, "PageUp"],
  ["page down", { press: "PageDown" }, "PageDown"],
  ["arrow up", { press: "ArrowUp" }, "Up"],
  ["arrow down", { press: "ArrowDown" }, "Down"],
  ["arrow left", { press: "ArrowLeft" }, "Left"],
  ["arrow right", { press: "ArrowRight" }, "Right"],
  ["keypad digit with Num Lock", { key: { code: "Numpad7", key: "7", location: 3 } }, "Keypad 7"],
  ["keypad 7 without Num Lock (Home)", { key: { code: "Numpad7", key: "Home", location: 3 } }, "Keypad 7"],
  ["keypad 0 without Num Lock (Insert)", { key: { code: "Numpad0", key: "Insert", location: 3 } }, "Keypad 0"],
  ["keypad 5 without Num Lock (Clear)", { key: { code: "Numpad5", key: "Clear", location: 3 } }, "Keypad 5"],
  ["keypad 9 without Num Lock (PageUp)", { key: { code: "Numpad9", key: "PageUp", location: 3 } }, "Keypad 9"],
  ["keypad decimal without Num Lock (Delete)", { key: { code: "NumpadDecimal", key: "Delete", location: 3 } }, "Keypad ."],
  ["keypad enter", { key: { code: "NumpadEnter", key: "Enter", location: 3 } }, "Keypad Enter"],
  ["keypad plus", { key: { code: "NumpadAdd", key: "+", location: 3 } }, "Keypad +"],
  ["keypad minus", { key: { code: "NumpadSubtract", key: "-", location: 3 } }, "Keypad -"],
  ["keypad times", { key: { code: "NumpadMultiply", key: "*", location: 3 } }, "Keypad *"],
  ["keypad divide", { key: { code: "NumpadDivide", key: "/", location: 3 } }, "Keypad /"],
  ["no physical code: a letter", { key: { code: "", key: "e" } }, "E"],
  ["no physical code: keypad 8 without Num Lock", { key: { code: "", key: "ArrowUp", location: 3 } }, "Keypad 8"],
  ["no physical code: keypad 3 with Num Lock", { key: { code: "", key: "3", location: 3 } }, "Keypad 3"],
  ["no physical code: right shift", { key: { code: "", key: "Shift", location: 2 } }, "Right Shift"],
  ["no physical code: F3", { key: { code: "", key: "F3" } }, "F3"],
  ["no physical code: space", { key: { code: "", key: " " } }, "Space"],
  ["no physical code: return", { key: { code: "", key: "Enter" } }, "Return"],
  ["no physical code: comma", { key: { code: "", key: "," } }, ","],
  ["no physical code: backslash", { key: { code: "", key: "\\" } }, "\\"],
  ["no physical code: page down", { key: { code: "", key: "PageDown" } }, "PageDown"],
  ["no physical code: arrow left", { key: { code: "", key: "ArrowLeft" } }, "Left"],
  ["mouse left", { mouse: "left" }, "Mouse Left"],
  ["mouse middle", { mouse: "middle" }, "Mouse Middle"],
  ["mouse right", { mouse: "right" }, "Mouse Right"],
  ["mouse 4", { button: 3 }, "Mouse 4"],
  ["mouse 5", { button: 4 }, "Mouse 5"],
  ["wheel up", { wheel: -120 }, "Wheel Up"],
  ["wheel down", { wheel: 120 }, "Wheel Down"],
];

test("each key, mouse button and wheel turn gives its key name", async () => {
  const wrong = [];
  for (const [what, how, name] of CASES) {
    await lib.clearCalls(page);
    await capture("cross");
    if (how.press) await page.keyboard.press(how.press);
    else if (how.key) await keyEvent(how.key);
    else if (how.mouse) {
      // anywhere on the page: the button itself is the answer, not what it lands on
      await page.mouse.move(700, 300);
      await page.mouse.down({ button: how.mouse });
      await page.mouse.up({ button: how.mouse });
    } else if (how.button !== undefined) {
      await page.evaluate((button) => {
        for (const kind of ["mousedown", "mouseup", "auxclick"])
          document.body.dispatchEvent(new MouseEvent(kind, { bubbles: true, cancelable: true, button }));
      }, how.button);
    } else if (how.wheel) {
      await page.mouse.move(700, 300);
      await page.mouse.wheel(0, how.wheel);
    }
    const call = await lib.waitCall(page, "assign_key");
    // the answer comes a moment after the call; a wrong name never shows up
    await page
      .waitForFunction(([sel, name]) => document.querySelector(sel).textContent === name, [cell("cross"), name], { timeout: 3000 })
      .catch(() => {});
    const shown = await page.textContent(cell("cross"));
    if (JSON.stringify(call.args) !== JSON.stringify(["cross", name]) || shown !== name) {
      wrong.push(`${what}: sent ${JSON.stringify(call.args)}, shown ${JSON.stringify(shown)}, want ${name}`);
    }
    assert.equal((await lib.calls(page, "assign_key")).length, 1, `${what}: one assign_key call`);
  }
  assert.deepEqual(wrong, []);
  // The capture swallowed what it caught: nothing else was started by those inputs.
  assert.equal(await page.locator("#dialog[open]").count(), 0);
  assert.equal(await page.locator(".page-inner").getAttribute("data-page"), "controls");
});

test("Escape cancels the capture without a call and the old key stays", async () => {
  await lib.clearCalls(page);
  const before = await page.textContent(cell("circle"));
  await capture("circle");
  await page.keyboard.press("Escape");
  await page.waitForFunction((sel) => !document.querySelector(sel).classList.contains("capturing"), cell("circle"));
  assert.equal(await page.textContent(cell("circle")), before);
  // the capture is over: the next key is an ordinary key press again
  await page.keyboard.press("q");
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "assign_key"), []);
});

test("keys the port cannot read leave the capture waiting", async () => {
  await lib.clearCalls(page);
  await capture("square");
  await page.keyboard.press("PrintScreen");
  await keyEvent({ code: "NumLock", key: "NumLock", location: 3 });
  await keyEvent({ code: "MetaLeft", key: "Meta", location: 1 });
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "assign_key"), []);
  assert.equal(await page.textContent(cell("square")), en.state.texts.press_key);
  await page.keyboard.press("g");
  const call = await lib.waitCall(page, "assign_key");
  assert.deepEqual(call.args, ["square", "G"]);
});

test("a refused key shows the reserved-key text, and the capture waits for another key", async () => {
  await lib.clearCalls(page);
  await page.evaluate(() => document.querySelectorAll(".toast").forEach((t) => t.remove()));
  const before = await page.textContent(cell("triangle"));
  await capture("triangle");
  await page.keyboard.press("F12");
  const call = await lib.waitCall(page, "assign_key");
  assert.deepEqual(call.args, ["triangle", "F12"]);
  await page.locator(".toast", { hasText: en.state.texts.reserved_key }).waitFor();
  await page.waitForSelector(`${cell("triangle")}.capturing`);
  assert.equal(await page.textContent(cell("triangle")), en.state.texts.press_key);
  // Escape still ends it, and the old key stays.
  await page.keyboard.press("Escape");
  await page.waitForFunction((sel) => !document.querySelector(sel).classList.contains("capturing"), cell("triangle"));
  assert.equal(await page.textContent(cell("triangle")), before);
  assert.equal((await lib.calls(page, "assign_key")).length, 1);
});

test("the whole key_map of the answer is shown: the button that had the key gets the old one", async () => {
  await lib.clearCalls(page);
  await lib.answer(page, "assign_key", { value: { ok: true, key_map: { cross: "C", circle: "Space" } } });
  await capture("cross");
  await page.keyboard.press("c");
  await page.waitForFunction(() => document.querySelector('[data-key-of="circle"]').textContent === "Space");
  assert.equal(await page.textContent(cell("cross")), "C");
  // a button the answer leaves out shows its default key
  assert.equal(await page.textContent(cell("square")), "R");
  await lib.answer(page, "assign_key", null);
});

test("a capture started from the keyboard catches the next key, not the one that started it", async () => {
  await lib.clearCalls(page);
  await page.focus(cell("l1"));
  await page.keyboard.press("Enter");
  await page.waitForSelector(`${cell("l1")}.capturing`);
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "assign_key"), []);
  await page.keyboard.press("x");
  assert.deepEqual((await lib.waitCall(page, "assign_key")).args, ["l1", "X"]);
  // Space starts it too (its click comes with the key's release)
  await lib.clearCalls(page);
  await page.focus(cell("r1"));
  await page.keyboard.press(" ");
  await page.waitForSelector(`${cell("r1")}.capturing`);
  await page.keyboard.press("v");
  assert.deepEqual((await lib.waitCall(page, "assign_key")).args, ["r1", "V"]);
});

test("a mouse button caught on another key field does not start a second capture there", async () => {
  await lib.clearCalls(page);
  await capture("options");
  await page.click(cell("up"));
  assert.deepEqual((await lib.waitCall(page, "assign_key")).args, ["options", "Mouse Left"]);
  await page.waitForTimeout(50);
  assert.equal(await page.locator(".keycell.capturing").count(), 0);
});

test("a middle button caught without an auxclick leaves the next left click alone", async () => {
  // WebKitGTK sends mousedown and mouseup for the middle button but no auxclick
  await lib.clearCalls(page);
  await capture("cross");
  await page.evaluate(() => {
    for (const kind of ["mousedown", "mouseup"])
      document.body.dispatchEvent(new MouseEvent(kind, { bubbles: true, cancelable: true, button: 1 }));
  });
  assert.deepEqual((await lib.waitCall(page, "assign_key")).args, ["cross", "Mouse Middle"]);
  await lib.clearCalls(page);
  await page.click(cell("circle"));
  await page.waitForSelector(`${cell("circle")}.capturing`, { timeout: 2000 });
  assert.equal(await page.textContent(cell("circle")), en.state.texts.press_key);
  await page.keyboard.press("k");
  assert.deepEqual((await lib.waitCall(page, "assign_key")).args, ["circle", "K"]);
});

test("a rejected assign_key shows its message", async () => {
  await lib.clearCalls(page);
  await lib.answer(page, "assign_key", { error: "assign_key: no button named cross" });
  await capture("cross");
  await page.keyboard.press("k");
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), "assign_key: no button named cross");
  await page.keyboard.press("Escape");
  await lib.answer(page, "assign_key", null);
  assert.deepEqual(page.errors, []);
});
