// A game controller on the page, through a scripted pad in place of the engine's: the D-pad and
// the stick move the focus, A presses, B goes back, LB / RB change pages, the pad's glyphs show
// while it was used last, and a key capture keeps the pad from moving the focus.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const lib = require("./lib");

const SHOTS = path.join(lib.OUT_DIR, "screenshots");
const XBOX = "Xbox 360 Controller (XInput STANDARD GAMEPAD)";
const SONY = "Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 09cc)";
const A = 0;
const B = 1;
const LB = 4;
const RB = 5;
const UP = 12;
const DOWN = 13;
const LEFT = 14;
const RIGHT = 15;

let browser, context, en, es;

before(async () => {
  browser = await lib.launch();
  context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  en = lib.makePreview({ lang: "en", dump: true });
  es = lib.makePreview({ lang: "es", dump: true });
  fs.mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser.close();
});

// Runs in the page before its own script: navigator.getGamepads gives window.__pad while it is
// connected, and counts its calls; the helpers press its buttons and tilt its stick for a few frames.
function scriptedPad(id) {
  const pad = {
    id,
    index: 0,
    connected: false,
    mapping: "standard",
    timestamp: 0,
    axes: [0, 0, 0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
  };
  window.__pad = pad;
  window.__reads = 0;
  Object.defineProperty(Navigator.prototype, "getGamepads", {
    configurable: true,
    value: () => {
      window.__reads++;
      return [pad.connected ? pad : null, null, null, null];
    },
  });
  const frames = (n) =>
    new Promise((resolve) => {
      const step = () => (n-- <= 0 ? resolve() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  window.__frames = frames;
  window.__connect = (on = true) => {
    pad.connected = on;
    window.dispatchEvent(new Event(on ? "gamepadconnected" : "gamepaddisconnected"));
  };
  window.__hold = async (button, ms) => {
    Object.assign(pad.buttons[button], { pressed: true, value: 1 });
    await frames(3);
    if (ms) await sleep(ms);
    Object.assign(pad.buttons[button], { pressed: false, value: 0 });
    await frames(3);
  };
  window.__stick = async (x, y) => {
    pad.axes[0] = x;
    pad.axes[1] = y;
    await frames(3);
    pad.axes[0] = 0;
    pad.axes[1] = 0;
    await frames(3);
  };
}

async function open(preview = en, { id = XBOX, connect = true } = {}) {
  const init = `(${scriptedPad})(${JSON.stringify(id)})`;
  const page = await lib.openHosted(context, lib.hostedHtml(preview.html), preview.state, { init });
  if (connect) await page.evaluate(() => window.__connect());
  return page;
}

const tap = (page, button, ms = 0) => page.evaluate(([b, ms]) => window.__hold(b, ms), [button, ms]);
const stick = (page, x, y) => page.evaluate(([x, y]) => window.__stick(x, y), [x, y]);
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el.id ? "#" + el.id : el.dataset && el.dataset.fk ? `[data-fk="${el.dataset.fk}"]` : el.tagName;
  });
const padShown = (page) => page.evaluate(() => document.body.classList.contains("pad"));

test("the pads are read only while one is connected", async () => {
  const page = await open(en, { connect: false });
  await page.evaluate(() => window.__frames(5));
  assert.equal(await page.evaluate(() => window.__reads), 0, "no pad, no reading");
  await page.evaluate(() => window.__connect());
  await page.evaluate(() => window.__frames(5));
  assert.ok((await page.evaluate(() => window.__reads)) >= 4, "read every frame");
  await page.evaluate(() => window.__connect(false));
  await page.evaluate(() => window.__frames(3));
  const reads = await page.evaluate(() => window.__reads);
  await page.evaluate(() => window.__frames(5));
  assert.equal(await page.evaluate(() => window.__reads), reads, "the reading stops with the last pad");
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Page, control focused first, input, control focused after (the same one: nothing moved).
const MOVES = [
  ["home", '[data-fk="nav:home"]', { button: DOWN }, '[data-fk="nav:graphics"]'],
  ["home", '[data-fk="nav:graphics"]', { button: UP }, '[data-fk="nav:home"]'],
  ["home", '[data-fk="nav:home"]', { stick: [0.1, 0.9] }, '[data-fk="nav:graphics"]'],
  ["home", '[data-fk="nav:home"]', { stick: [0, 0.4] }, '[data-fk="nav:home"]'],
  ["home", '[data-fk="nav:graphics"]', { stick: [-0.3, -0.45] }, '[data-fk="nav:graphics"]'],
  ["graphics", "#opt-vsync", { button: DOWN }, "#opt-show_fps"],
  ["graphics", "#opt-show_fps", { button: UP }, "#opt-vsync"],
  ["graphics", "#opt-show_fps", { stick: [0, 0.8] }, "#opt-fov"],
  ["graphics", "#opt-fps_limit", { button: DOWN }, "#opt-vsync"],
  ["graphics", "#opt-motion_blur", { button: RIGHT }, "#opt-depth_of_field"],
  ["graphics", "#opt-depth_of_field", { stick: [-0.9, 0] }, "#opt-motion_blur"],
  ["graphics", '[data-fk="nav:graphics"]', { button: RIGHT }, "page"],
  ["graphics", "#opt-display_mode", { button: LEFT }, "side"],
  ["graphics", '[data-fk="nav:advanced"]', { button: DOWN }, "side"],
  ["cheats", "#opt-cheat_chapters", { button: DOWN }, "foot"],
];

test("the D-pad and the stick past its dead zone move the focus to the nearest control that way", async () => {
  const page = await open();
  const wrong = [];
  for (const [where, from, input, to] of MOVES) {
    await lib.nav(page, where);
    await page.focus(from);
    if (input.button !== undefined) await tap(page, input.button);
    else await stick(page, ...input.stick);
    const at = await focused(page);
    const region = await page.evaluate(() => {
      const region = document.activeElement.closest(".side, .page, .foot");
      return region ? region.className.split(" ")[0] : null;
    });
    if (to.startsWith("#") || to.startsWith("[") ? at !== to : region !== to || at === from)
      wrong.push(`${where} ${from} ${JSON.stringify(input)}: ${at} in ${region}, not ${to}`);
  }
  assert.deepEqual(wrong, []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a held direction moves once, then again after a delay, as a held key does", async () => {
  const page = await open();
  await page.evaluate(() => {
    window.__moves = 0;
    document.addEventListener("focusin", () => window.__moves++);
  });
  await page.focus('[data-fk="nav:home"]');
  await page.evaluate(() => (window.__moves = 0));
  await tap(page, DOWN, 150);
  assert.equal(await page.evaluate(() => window.__moves), 1, "a short press moves once");
  await page.focus('[data-fk="nav:home"]');
  await page.evaluate(() => (window.__moves = 0));
  await tap(page, DOWN, 1100);
  assert.ok((await page.evaluate(() => window.__moves)) >= 3, "a long press repeats");
  await page.close();
});

test("A presses the focused control: a switch through set, a button, a drop-down to its next choice", async () => {
  const page = await open();
  // page, control, the call it must make
  const cases = [
    ["graphics", "#opt-vsync", ["set", ["vsync", !en.state.values.vsync]]],
    ["home", '[data-fk="open:saves"]', ["open", ["saves"]]],
    ["graphics", "#opt-display_mode", null],
  ];
  for (const [where, control, call] of cases) {
    await lib.nav(page, where);
    await lib.clearCalls(page);
    await page.focus(control);
    await tap(page, A);
    if (call) assert.deepEqual((await lib.waitCall(page, call[0])).args, call[1], control);
  }
  // the drop-down went on to its second choice, and told the host
  const select = await page.$eval("#opt-display_mode", (s) => s.selectedIndex);
  assert.equal(select, 1);
  assert.equal((await lib.waitCall(page, "set")).args[0], "display_mode");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a slider takes left and right by its step, sent as its own change", async () => {
  const page = await open();
  // page, slider, presses, value sent last, text shown
  const cases = [
    ["graphics", "fov", [RIGHT], 105, "105%"],
    ["graphics", "fov", [LEFT, LEFT], 95, "95%"],
    ["controls", "mouse_sens", [RIGHT, RIGHT], 1.2, "1.2"],
  ];
  for (const [where, key, presses, sent, shown] of cases) {
    await lib.nav(page, where);
    await lib.clearCalls(page);
    await page.focus(`#opt-${key}`);
    for (const button of presses) await tap(page, button);
    assert.deepEqual((await lib.waitCall(page, "set", presses.length - 1)).args, [key, sent]);
    assert.equal(await page.textContent(`.row[data-key="${key}"] .slider-value`), shown);
    assert.equal(await focused(page), `#opt-${key}`, "the focus stays on the slider");
  }
  await page.close();
});

test("LB and RB go to the previous and next page, and stop at the ends", async () => {
  const page = await open();
  await page.focus('[data-fk="nav:home"]');
  const steps = [
    [RB, "graphics"],
    [RB, "controls"],
    [LB, "graphics"],
    [LB, "home"],
    [LB, "home"],
  ];
  for (const [button, shown] of steps) {
    await tap(page, button);
    assert.equal(await page.getAttribute(".page-inner", "data-page"), shown);
    assert.equal(await focused(page), `[data-fk="nav:${shown}"]`);
  }
  await page.close();
});

test("B closes a box with its cancel answer, and else goes one level up", async () => {
  const page = await open();
  // a message box closes
  await lib.emit(page, "message", { text: "Something went wrong", level: "error" });
  await page.waitForSelector("#dialog[open]");
  await tap(page, DOWN);
  assert.equal(await page.evaluate(() => document.getElementById("dialog").contains(document.activeElement)), true);
  await tap(page, B);
  await page.waitForSelector("#dialog:not([open])", { state: "attached" });
  // a question answers "cancel": the cache is not cleared
  await lib.nav(page, "advanced");
  await lib.clearCalls(page);
  await page.focus('[data-fk="act:clear_cache"]');
  await tap(page, A);
  await page.waitForSelector("#dialog[open]");
  await tap(page, B);
  await page.waitForSelector("#dialog:not([open])", { state: "attached" });
  await page.evaluate(() => window.__frames(5));
  assert.deepEqual(await lib.calls(page, "clear_cache"), []);
  // from a sub-page's control to its tab, then to the page in the list
  await lib.nav(page, "controls");
  await page.click('[data-tab="pad"]');
  await page.focus("#opt-vibration");
  await tap(page, B);
  assert.equal(await focused(page), "#tab-pad");
  await tap(page, B);
  assert.equal(await focused(page), '[data-fk="nav:controls"]');
  assert.equal(await page.getAttribute(".page-inner", "data-page"), "controls");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("during a key capture the pad moves nothing, and B ends the capture", async () => {
  const page = await open();
  await lib.nav(page, "controls");
  await lib.clearCalls(page);
  await page.focus('[data-key-of="cross"]');
  await tap(page, A);
  await page.waitForSelector('[data-key-of="cross"].capturing');
  for (const button of [DOWN, RIGHT, RB, A]) await tap(page, button);
  await stick(page, 0, 1);
  assert.equal(await focused(page), '[data-fk="key:cross"]');
  assert.equal(await page.getAttribute(".page-inner", "data-page"), "controls");
  assert.equal(await page.locator('[data-key-of="cross"].capturing').count(), 1, "still waiting for a key");
  await tap(page, B);
  await page.waitForSelector('[data-key-of="cross"]:not(.capturing)');
  assert.deepEqual(await lib.calls(page, "assign_key"), []);
  assert.equal(await focused(page), '[data-fk="key:cross"]');
  await page.close();
});

// What shows while the pad was used last: the class, the footer's hints, the focused control's glyph.
function glyphs(page) {
  return page.evaluate(() => {
    const hints = document.getElementById("pad-hints");
    const mark = document.querySelector(".pad-focus-glyph");
    return {
      pad: document.body.classList.contains("pad"),
      hints: hints && hints.getClientRects().length ? hints.innerText.replace(/\s+/g, " ").trim() : null,
      focus: mark && mark.getClientRects().length ? mark.textContent : null,
      ring: getComputedStyle(document.activeElement).outlineStyle !== "none",
    };
  });
}

test("the pad's glyphs show only while the pad was used last", async () => {
  // pad, language, the hints expected, the glyph on a button
  const cases = [
    [XBOX, en, "A Select B Back LB RB Pages", "A"],
    [SONY, es, "✕ Elegir ○ Volver L1 R1 Páginas", "✕"],
  ];
  for (const [id, preview, hints, mark] of cases) {
    const page = await open(preview, { id });
    assert.deepEqual(await glyphs(page), { pad: false, hints: null, focus: null, ring: false }, "nothing before the pad is used");
    await page.focus('[data-fk="nav:home"]');
    await tap(page, DOWN);
    assert.deepEqual(await glyphs(page), { pad: true, hints, focus: mark, ring: true }, id);
    // a mouse move hides them; a pad press shows them again; a key press hides them
    await page.mouse.move(600, 300);
    await page.mouse.move(640, 320);
    assert.equal((await glyphs(page)).pad, false, "after a mouse move");
    assert.equal((await glyphs(page)).hints, null);
    assert.equal((await glyphs(page)).focus, null);
    await tap(page, UP);
    assert.equal((await glyphs(page)).pad, true);
    await page.keyboard.press("Shift");
    assert.equal((await glyphs(page)).pad, false, "after a key press");
    // a slider shows the directions that change it
    await lib.nav(page, "graphics");
    await page.focus("#opt-fov");
    await tap(page, RIGHT);
    assert.equal((await glyphs(page)).focus, "◀ ▶");
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("pad focus and glyphs read in both themes and at the smallest window", async () => {
  const faults = [];
  for (const [width, height] of [
    [1280, 720],
    [960, 640],
  ]) {
    for (const [preview, lang, theme] of [
      [en, "en", "corvin"],
      [es, "es", "mareth"],
    ]) {
      const state = structuredClone(preview.state);
      state.values.launcher_theme = theme;
      const page = await open({ html: lib.withState(preview.html, state), state });
      await page.setViewportSize({ width, height });
      await lib.nav(page, "graphics");
      await page.focus("#opt-vsync");
      await tap(page, DOWN);
      assert.equal(await focused(page), "#opt-show_fps");
      const label = `${width}x${height}-${lang}-${theme}`;
      faults.push(
        ...(await page.evaluate((label) => {
          const faults = [];
          const inside = (r, box) => r.left >= box.left - 0.5 && r.top >= box.top - 0.5 && r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5;
          const side = document.querySelector(".side");
          if (side.scrollHeight > side.clientHeight + 1) faults.push(`${label}: the side bar scrolls`);
          for (const el of document.querySelectorAll(".pad-hint, .pad-glyph")) {
            if (el.scrollWidth > el.clientWidth + 1) faults.push(`${label}: "${el.textContent}" is cut`);
            if (!inside(el.getBoundingClientRect(), side.getBoundingClientRect()) && !el.classList.contains("pad-focus-glyph"))
              faults.push(`${label}: "${el.textContent}" is outside the side bar`);
          }
          const mark = document.querySelector(".pad-focus-glyph").getBoundingClientRect();
          if (!inside(mark, document.querySelector(".page").getBoundingClientRect())) faults.push(`${label}: the focus glyph is off the page`);
          return faults;
        }, label)),
      );
      await page.screenshot({ path: path.join(SHOTS, `pad-${label}.png`) });
      // in a box the glyph goes with the focus to its next button, above the box
      await lib.emit(page, "message", { text: state.texts.update_previous_failed, level: "error", logs: true });
      await page.waitForSelector("#dialog[open]");
      await tap(page, RIGHT);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.answer), "logs");
      // (the box is drawn above the whole page: only what it holds shows on it)
      const onBox = await page.evaluate(() => {
        const mark = document.querySelector(".pad-focus-glyph");
        return !!mark && mark.parentNode.id === "dialog" && mark.getClientRects().length > 0;
      });
      if (!onBox) faults.push(`${label}: the focus glyph is not on top of the box`);
      await page.screenshot({ path: path.join(SHOTS, `pad-${label}-box.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  }
  assert.deepEqual(faults, []);
});
