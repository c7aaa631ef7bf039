// The option pages drawn from the page description: each kind of item makes its call with the
// right arguments, shows what the host stored, and show_if follows every change.
"use strict";

const { test, before, after, beforeEach } = require("node:test");
const assert = require("node:assert/strict");
const lib = require("./lib");

let browser, context, en, hosted, page;

before(async () => {
  browser = await lib.launch();
  context = await browser.newContext({ viewport: { width: 1180, height: 780 } });
  en = lib.makePreview({ lang: "en", dump: true });
  hosted = lib.hostedHtml(en.html);
});

after(async () => {
  await browser.close();
});

// A fresh page for each test, on the given state.
async function open(state) {
  if (page) await page.close();
  page = await lib.openHosted(context, hosted, state);
  await lib.waitCall(page, "ready");
  await lib.clearCalls(page);
}

beforeEach(() => open(en.state));

async function setCalls() {
  return (await lib.calls(page, "set")).map((c) => c.args);
}

async function choose(key, value) {
  const index = await page.evaluate(
    ([key, value]) => {
      const select = document.querySelector(`#opt-${key}`);
      return [...select.options].findIndex((o) => o.textContent === value);
    },
    [key, value],
  );
  assert.ok(index >= 0, `option ${value} of ${key}`);
  await page.selectOption(`#opt-${key}`, String(index));
}

const optionLabel = (key, value) => {
  for (const p of en.state.pages) {
    const sections = [...(p.sections || []), ...(p.tabs || []).flatMap((t) => t.sections)];
    for (const s of sections)
      for (const item of s.items || []) if (item.key === key) return item.options.find(([v]) => v === value)[1];
  }
  throw new Error("no option " + key + "=" + value);
};

test("a choice sends the option's value with its own type", async () => {
  await lib.nav(page, "graphics");
  await choose("display_mode", optionLabel("display_mode", "borderless"));
  await lib.nav(page, "controls");
  await choose("prompt_style", optionLabel("prompt_style", 2));
  await lib.waitCall(page, "set", 1);
  assert.deepEqual(await setCalls(), [
    ["display_mode", "borderless"],
    ["prompt_style", 2],
  ]);
});

test("a choice shows the stored value, and a value it does not offer shows the first option", async () => {
  const state = structuredClone(en.state);
  state.values.anisotropy = "8";
  state.values.fps_limit = "75"; // not an option
  await open(state);
  await lib.nav(page, "graphics");
  assert.equal(await page.$eval("#opt-anisotropy", (s) => s.selectedOptions[0].textContent), "8x");
  assert.equal(await page.$eval("#opt-fps_limit", (s) => s.selectedIndex), 0);
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "set"), [], "showing a value writes nothing");
});

test("a switch sends the new flag and shows the value the host stored", async () => {
  await lib.nav(page, "graphics");
  // graphics switches arrive as "1"/"0"; the host answers with its own text
  await lib.answer(page, "set", { value: "0" });
  assert.equal(await page.getAttribute("#opt-vsync", "aria-checked"), "true");
  await page.click("#opt-vsync");
  await lib.waitCall(page, "set");
  await page.waitForFunction(() => document.querySelector("#opt-vsync").getAttribute("aria-checked") === "false");
  // launcher switches are flags; the keyboard works them too
  await lib.answer(page, "set", null);
  await lib.nav(page, "advanced");
  await page.focus("#opt-discord_rpc");
  await page.keyboard.press(" ");
  await lib.waitCall(page, "set", 1);
  assert.deepEqual(await setCalls(), [
    ["vsync", false],
    ["discord_rpc", false],
  ]);
  assert.equal(await page.getAttribute("#opt-discord_rpc", "aria-checked"), "false");
});

test("a switch's action makes its call: check_updates_now asks for a check that is not quiet", async () => {
  await lib.nav(page, "advanced");
  await page.click('[data-action="check_updates_now"]');
  const call = await lib.waitCall(page, "check_updates");
  assert.deepEqual(call.args, [false]);
  assert.deepEqual(await setCalls(), [], "the switch beside it is untouched");
});

// Slider rows: key, page, keys pressed, value sent, text shown after the host's answer.
const SLIDERS = [
  ["fov", "graphics", ["ArrowRight"], 105, "105%"],
  ["mouse_sens", "controls", ["ArrowRight", "ArrowRight"], 1.2, "1.2"],
  ["mouse_turn_boost", "controls", ["ArrowLeft"], 5, "x5"],
  ["vibration", "controls:pad", ["Home"], 0, "0%"],
  ["pad_dead_zone", "controls:pad", ["ArrowRight", "ArrowRight", "ArrowRight"], 3, "3%"],
];

test("a slider sends the number and shows it with its prefix, decimals and unit", async () => {
  for (const [key, where, presses, sent, shown] of SLIDERS) {
    const [pageId, tab] = where.split(":");
    await lib.nav(page, pageId);
    if (tab) await page.click(`[data-tab="${tab}"]`);
    await lib.clearCalls(page);
    await page.focus(`#opt-${key}`);
    for (const k of presses) await page.keyboard.press(k);
    const last = (await lib.waitCall(page, "set", presses.length - 1)).args;
    assert.deepEqual(last, [key, sent], key);
    assert.equal(await page.textContent(`.row[data-key="${key}"] .slider-value`), shown, key);
  }
});

test("a slider shows the value the host stored, not the one sent", async () => {
  await lib.nav(page, "graphics");
  await lib.answer(page, "set", { value: 100 });
  await page.focus("#opt-fov");
  await page.keyboard.press("ArrowRight");
  await lib.waitCall(page, "set");
  await page.waitForFunction(() => document.querySelector('.row[data-key="fov"] .slider-value').textContent === "100%");
  assert.equal(await page.$eval("#opt-fov", (i) => i.value), "100");
});

test("only the answer to the newest change shows: a late older answer does not move the slider back", async () => {
  await lib.nav(page, "controls");
  await page.click('[data-tab="pad"]');
  await lib.answer(page, "set", { hold: true });
  await lib.clearCalls(page);
  await page.focus("#opt-pad_dead_zone");
  for (let i = 0; i < 3; ++i) await page.keyboard.press("ArrowRight");
  await lib.waitCall(page, "set", 2);
  const shown = () => page.textContent('.row[data-key="pad_dead_zone"] .slider-value');
  // The two older answers come after the third press: the slider stays where the player left it.
  await page.evaluate(() => window.__release("set", true, 1));
  await page.evaluate(() => window.__release("set", true, 2));
  assert.equal(await shown(), "3%");
  assert.equal(await page.$eval("#opt-pad_dead_zone", (i) => i.value), "3");
  // The host refuses the newest: the slider goes back to the last value it stored.
  await page.evaluate(() => window.__release("set", false, "disk full"));
  await page.waitForFunction(() => document.querySelector('.row[data-key="pad_dead_zone"] .slider-value').textContent === "2%");
  assert.equal(await page.$eval("#opt-pad_dead_zone", (i) => i.value), "2");
});

test("a graphics slider stored as text shows as its number", async () => {
  const state = structuredClone(en.state);
  state.values.vibration = "35";
  await open(state);
  await lib.nav(page, "controls");
  await page.click('[data-tab="pad"]');
  assert.equal(await page.textContent('.row[data-key="vibration"] .slider-value'), "35%");
});

// show_if: the key changed, its new value, the rows that must be shown (true) or hidden.
const SHOW_IF = [
  ["display_mode", "borderless", { window_size: false }],
  ["display_mode", "windowed", { window_size: true }],
  ["res_method", "fsr4", { fsr4: true, upscale_quality: true, frame_gen: true }],
  ["res_method", "patch", { fsr4: false, upscale_quality: false, frame_gen: false }],
  ["res_method", "dlss", { fsr4: false, upscale_quality: true, frame_gen: true }],
];

test("show_if is evaluated again after every change", async () => {
  await lib.nav(page, "graphics");
  const shown = (what) =>
    page.evaluate((what) => {
      const row = what === "fsr4" ? document.querySelector('.row[data-item="fsr4"]') : document.querySelector(`.row[data-key="${what}"]`);
      return !row.hidden && row.offsetParent !== null;
    }, what);
  assert.equal(await shown("window_size"), true);
  assert.equal(await shown("fsr4"), false);
  for (const [key, value, rows] of SHOW_IF) {
    await choose(key, optionLabel(key, value));
    for (const [row, want] of Object.entries(rows)) assert.equal(await shown(row), want, `${key}=${value}: ${row}`);
  }
});

test("a change the host refuses puts the value back and show_if with it", async () => {
  await lib.nav(page, "graphics");
  await lib.answer(page, "set", { error: "settings.ini: read-only" });
  await choose("display_mode", optionLabel("display_mode", "fullscreen"));
  await page.waitForSelector("#dialog[open]");
  await page.keyboard.press("Escape");
  assert.equal(await page.$eval("#opt-display_mode", (s) => s.selectedOptions[0].textContent), optionLabel("display_mode", "windowed"));
  assert.equal(await page.isVisible('.row[data-key="window_size"]'), true);
});

test("show_if follows the value the host stored", async () => {
  await lib.nav(page, "graphics");
  // the host keeps "upscale" whatever the page sent
  await lib.answer(page, "set", { value: "upscale" });
  await choose("res_method", optionLabel("res_method", "patch"));
  await lib.waitCall(page, "set");
  await page.waitForFunction(() => !document.querySelector('.row[data-key="frame_gen"]').hidden);
});

test("the FSR 4 row offers the download and asks for it", async () => {
  const state = structuredClone(en.state);
  state.values.res_method = "fsr4";
  state.fsr4_ready = false;
  state.fsr4_offered = true;
  await open(state);
  await lib.nav(page, "graphics");
  const row = page.locator('.row[data-item="fsr4"]');
  assert.equal(await row.locator(".fsr4-state").textContent(), en.state.texts.fsr4_missing);
  await row.locator('[data-action="fsr4_download"]').click();
  assert.deepEqual((await lib.waitCall(page, "fsr4_download")).args, []);
  assert.equal(await row.locator('[data-action="fsr4_download"]').isDisabled(), true, "one download at a time");

  const ready = structuredClone(state);
  ready.fsr4_ready = true;
  await open(ready);
  await lib.nav(page, "graphics");
  assert.equal(await page.textContent('.row[data-item="fsr4"] .fsr4-state'), en.state.texts.fsr4_ready);
  assert.equal(await page.isVisible('.row[data-item="fsr4"] [data-action="fsr4_download"]'), false);

  // A build without a download source says so and offers no button.
  const none = structuredClone(state);
  none.fsr4_offered = false;
  await open(none);
  await lib.nav(page, "graphics");
  assert.equal(await page.textContent('.row[data-item="fsr4"] .fsr4-state'), en.state.texts.fsr4_not_offered);
  assert.equal(await page.isVisible('.row[data-item="fsr4"] [data-action="fsr4_download"]'), false);
});

test("buttons make the call of their id and tell its result", async () => {
  await lib.nav(page, "advanced");
  const reshade = page.locator('[data-action="open_bin"]');
  assert.equal(await reshade.locator('svg[data-icon="folder"]').count(), 1);
  await reshade.click();
  assert.deepEqual((await lib.waitCall(page, "open_bin")).args, []);

  await lib.answer(page, "create_shortcut", { value: { text: "Shortcut created on the desktop." } });
  await page.click('[data-action="create_shortcut"]');
  await page.locator(".toast", { hasText: "Shortcut created on the desktop." }).waitFor();

  await lib.answer(page, "create_shortcut", { value: { error: "The shortcut could not be created: timed out" } });
  await page.click('[data-action="create_shortcut"]');
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), "The shortcut could not be created: timed out");
  assert.equal(await page.getAttribute("#dialog", "data-level"), "error");
  await page.keyboard.press("Escape");
});

test("resetting every option asks first; only yes resets and redraws from the answer", async () => {
  await lib.nav(page, "advanced");
  const danger = page.locator('[data-action="reset_all"]');
  assert.match(await danger.getAttribute("class"), /danger/);
  await danger.click();
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), en.state.texts.reset_all_confirm);
  // the safe answer has the focus
  assert.equal(await page.evaluate(() => document.activeElement.dataset.answer), "cancel");
  await page.keyboard.press("Enter");
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "reset_all"), []);

  const reset = structuredClone(en.state);
  reset.values.discord_rpc = false;
  await lib.answer(page, "reset_all", { value: reset });
  await danger.click();
  await page.click('#dialog [data-answer="yes"]');
  await lib.waitCall(page, "reset_all");
  await page.waitForFunction(() => document.querySelector("#opt-discord_rpc").getAttribute("aria-checked") === "false");
  assert.equal(await page.locator(".page-inner").getAttribute("data-page"), "advanced");
});

test("the cache row asks with the measured text, clears, and says so", async () => {
  await lib.nav(page, "advanced");
  await lib.answer(page, "cache_confirm_text", { value: "Delete 2.4 GB?" });
  await page.click('[data-action="clear_cache"]');
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), "Delete 2.4 GB?");
  await page.click('#dialog [data-answer="cancel"]');
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "clear_cache"), []);

  await page.click('[data-action="clear_cache"]');
  await page.click('#dialog [data-answer="yes"]');
  await lib.waitCall(page, "clear_cache");
  await page.locator(".toast", { hasText: en.state.texts.cleared }).waitFor();

  await lib.answer(page, "clear_cache", { value: { error: "Close the game first." } });
  await page.click('[data-action="clear_cache"]');
  await page.click('#dialog [data-answer="yes"]');
  await page.waitForFunction(() => document.querySelector("#dialog-text").textContent === "Close the game first.");
  assert.deepEqual(
    (await lib.calls(page)).map((c) => c.name).filter((n) => n !== "set"),
    ["cache_confirm_text", "cache_confirm_text", "clear_cache", "cache_confirm_text", "clear_cache"],
  );

  // While a game runs the host refuses at once: the refusal is shown and nothing is asked.
  await page.click('#dialog [data-answer="ok"]');
  await lib.answer(page, "cache_confirm_text", { value: { error: "Close the game first." } });
  await page.click('[data-action="clear_cache"]');
  await page.waitForFunction(() => document.querySelector("#dialog-text").textContent === "Close the game first.");
  assert.equal(await page.locator('#dialog [data-answer="yes"]').count(), 0, "no question");
  assert.equal((await lib.calls(page, "clear_cache")).length, 2);
});

test("the controls page resets from the host's answer", async () => {
  const bound = structuredClone(en.state);
  bound.key_map = { cross: "E" };
  await open(bound);
  await lib.nav(page, "controls");
  assert.equal(await page.textContent('[data-key-of="cross"]'), "E");
  await lib.answer(page, "reset_controls", { value: en.state });
  await page.click('[data-action="reset_controls"]');
  await lib.waitCall(page, "reset_controls");
  await page.waitForFunction(() => document.querySelector('[data-key-of="cross"]').textContent === "Space");
});

test("controller choices send set_pad; fixed bindings show their text instead", async () => {
  await lib.nav(page, "controls");
  await page.click('[data-tab="pad"]');
  for (const [name, text] of [
    ["l2", "LT / L2"],
    ["r2", "RT / R2"],
  ]) {
    assert.equal(await page.textContent(`.fixed[data-pad-of="${name}"]`), text);
    assert.equal(await page.locator(`select[data-pad-of="${name}"]`).count(), 0);
  }
  // The directions of movement take a controller button too, as in the classic window.
  assert.equal(await page.locator('select[data-pad-of="move_forward"]').count(), 1);
  assert.equal(await page.$eval('select[data-pad-of="cross"]', (s) => s.selectedOptions[0].textContent), "A / ✕");
  assert.equal(await page.$eval('select[data-pad-of="swipe_up"]', (s) => s.selectedOptions[0].textContent), "—");
  await page.selectOption('select[data-pad-of="swipe_up"]', { label: "Paddle R1" });
  await page.selectOption('select[data-pad-of="cross"]', { label: "—" });
  await lib.waitCall(page, "set_pad", 1);
  assert.deepEqual(
    (await lib.calls(page, "set_pad")).map((c) => c.args),
    [
      ["swipe_up", "right_paddle1"],
      ["cross", ""],
    ],
  );
});

test("help paragraphs and the free camera keys are shown", async () => {
  await lib.nav(page, "cheats");
  assert.deepEqual(await page.$$eval('.row[data-item="keys_info"] kbd', (k) => k.map((e) => e.textContent)), ["F9", "F10"]);
  await lib.nav(page, "controls");
  await page.click('[data-tab="pad"]');
  const helps = await page.$$eval('[data-item="help"]', (p) => p.map((e) => e.textContent));
  assert.equal(helps.length, 2);
  assert.ok(helps.every((t) => t.length > 20));
  assert.deepEqual(page.errors, []);
});
