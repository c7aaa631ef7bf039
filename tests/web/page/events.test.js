// The host's events change what the page shows; the play button follows the game.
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

async function open(state = en.state, options = {}) {
  if (page) await page.close();
  page = await lib.openHosted(context, hosted, state, options);
  if (options.wait !== false) {
    await lib.waitCall(page, "ready");
    await lib.clearCalls(page);
  }
}

beforeEach(() => open());

const T = (key) => en.state.texts[key];

test("cache: the size text appears in the cache row, and a later one replaces it", async () => {
  await lib.nav(page, "advanced");
  await lib.emit(page, "cache", { text: "Cache: 1.2 GB. It is rebuilt while playing.", size: "1.2 GB" });
  assert.equal(await page.textContent(".cache-text"), "Cache: 1.2 GB. It is rebuilt while playing.");
  await lib.emit(page, "cache", { text: "Cache: 0 B.", size: "0 B" });
  assert.equal(await page.textContent(".cache-text"), "Cache: 0 B.");
  // an event for a page not on screen is kept for it
  await lib.nav(page, "home");
  await lib.emit(page, "cache", { text: "Cache: 7 MB.", size: "7 MB" });
  await lib.nav(page, "advanced");
  assert.equal(await page.textContent(".cache-text"), "Cache: 7 MB.");
});

test("fsr4: progress, the end and a failure are shown in the FSR 4 row", async () => {
  const state = structuredClone(en.state);
  state.values.res_method = "fsr4";
  state.fsr4_ready = false;
  state.fsr4_offered = true;
  await open(state);
  await lib.nav(page, "graphics");
  const row = page.locator('.row[data-item="fsr4"]');
  const button = row.locator('[data-action="fsr4_download"]');
  await lib.emit(page, "fsr4", { state: "busy", text: "Downloading… 1/3" });
  assert.equal(await row.locator(".fsr4-state").textContent(), "Downloading… 1/3");
  assert.equal(await button.isDisabled(), true);
  await lib.emit(page, "fsr4", { state: "error", text: "Download failed: timed out" });
  assert.equal(await row.locator(".fsr4-state").textContent(), "Download failed: timed out");
  assert.match(await row.locator(".fsr4-state").getAttribute("class"), /state-error/);
  assert.equal(await button.isDisabled(), false, "a failed download can be started again");
  await lib.emit(page, "fsr4", { state: "ready", text: T("fsr4_ready") });
  assert.equal(await row.locator(".fsr4-state").textContent(), T("fsr4_ready"));
  assert.equal(await button.isVisible(), false);
});

test("fsr4: a long failure wraps under the row and leaves its label whole", async () => {
  const es = lib.makePreview({ lang: "es", dump: true });
  const state = structuredClone(es.state);
  state.values.res_method = "fsr4";
  state.fsr4_ready = false;
  state.fsr4_offered = true;
  const failure = ("No se pudo descargar: /home/jugador/.local/share/tarvos/fsr4/" + "amd_fidelityfx_upscaler_dx12.dll ").repeat(4).slice(0, 300);
  for (const [width, height] of [
    [960, 640],
    [1280, 720],
  ]) {
    await open(state);
    await page.setViewportSize({ width, height });
    await lib.nav(page, "graphics");
    await lib.emit(page, "fsr4", { state: "error", text: failure });
    const row = page.locator('.row[data-item="fsr4"]');
    assert.equal(await row.locator(".fsr4-state").textContent(), failure);
    assert.deepEqual(await lib.labelFaults(page), [], `${width}x${height}`);
    const label = await row.locator(".row-label").boundingBox();
    const text = await row.locator(".fsr4-state").boundingBox();
    assert.ok(text.y >= label.y + label.height - 0.5, `${width}x${height}: the message sits below the label`);
  }
});

test("update: the offer appears; now asks and installs, notes opens the release, later hides it", async () => {
  assert.equal(await page.isVisible("#offer"), false);
  const offer = { text: "New version 0.9.0 available", confirm: "Version 0.9.0 (12.0 MB) will be downloaded.\n\nUpdate now?" };
  await lib.emit(page, "update", offer);
  assert.equal(await page.textContent("#offer-text"), offer.text);

  await page.click("#update-now");
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), offer.confirm);
  await page.click('#dialog [data-answer="cancel"]');
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "install_update"), []);

  await lib.answer(page, "install_update", { value: { error: "Close the game before updating." } });
  await page.click("#update-now");
  await page.click('#dialog [data-answer="yes"]');
  assert.deepEqual((await lib.waitCall(page, "install_update")).args, []);
  await page.waitForFunction(() => document.querySelector("#dialog-text").textContent === "Close the game before updating.");
  await page.keyboard.press("Escape");

  await page.click("#update-notes");
  assert.deepEqual((await lib.waitCall(page, "open_url")).args, ["notes"]);
  await page.click("#update-later");
  assert.equal(await page.isVisible("#offer"), false);
  // a newer release found later offers itself again
  await lib.emit(page, "update", { text: "New version 0.9.1 available", confirm: "…" });
  assert.equal(await page.textContent("#offer-text"), "New version 0.9.1 available");
});

test("the state's own update offer is shown at start", async () => {
  const state = structuredClone(en.state);
  state.update = { text: "New version 1.0.0 available", confirm: "Update?" };
  await open(state);
  assert.equal(await page.textContent("#offer-text"), "New version 1.0.0 available");
});

test("status: the line shows the text, busy work turns, an empty text clears it", async () => {
  await lib.emit(page, "status", { text: "Downloading update… 42 %", busy: true });
  assert.equal(await page.textContent("#status .status-text"), "Downloading update… 42 %");
  assert.equal(await page.locator("#status .spinner").count(), 1);
  await lib.emit(page, "status", { text: "Preparing update…", busy: true });
  assert.equal(await page.textContent("#status .status-text"), "Preparing update…");
  await lib.emit(page, "status", { text: "" });
  assert.equal(await page.textContent("#status .status-text"), "");
  assert.equal(await page.locator("#status .spinner").count(), 0);
});

// message events: data, the level shown, the buttons offered.
const MESSAGES = [
  [{ text: "You have the latest version (0.8.1)." }, "info", ["ok"]],
  [{ text: "The last update could not be applied.", level: "warn" }, "warn", ["ok"]],
  [{ text: "The game closed with an error (code 1).\n\nOpen the logs folder?", level: "error", logs: true }, "error", ["view", "logs", "close"]],
  [{ text: "This address could not be opened in a browser:\nhttps://example.org", level: "error", copy: "https://example.org" }, "error", ["copy", "ok"]],
];

test("message: shown with its level; with logs it offers to open the run's logs", async () => {
  for (const [data, level, buttons] of MESSAGES) {
    await lib.emit(page, "message", data);
    await page.waitForSelector("#dialog[open]");
    assert.equal(await page.textContent("#dialog-text"), data.text);
    assert.equal(await page.getAttribute("#dialog", "data-level"), level);
    assert.deepEqual(await page.$$eval("#dialog [data-answer]", (b) => b.map((e) => e.dataset.answer)), buttons);
    await page.click(`#dialog [data-answer="${buttons[buttons.length - 1]}"]`);
    await page.waitForSelector("#dialog:not([open])", { state: "attached" });
  }
  assert.deepEqual(await lib.calls(page, "open"), [], "closing the box opens nothing");

  await lib.emit(page, "message", MESSAGES[2][0]);
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent('#dialog [data-answer="logs"]'), T("open_logs_q"));
  assert.equal(await page.textContent('#dialog [data-answer="view"]'), T("view_logs"));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.answer), "view", "the viewer needs no file manager");
  await page.click('#dialog [data-answer="logs"]');
  assert.deepEqual((await lib.waitCall(page, "open")).args, ["run_logs"]);
});

// A run as run_logs gives it: more lines than the viewer's boxes hold, and one very long line.
const RUN = {
  folder: "/home/player/TVR/user/logs/2027-01-03_10-00-00",
  code: 3221225477,
  hint: "The game stopped with this error: cache:lumps missing\n\nA game file is missing or damaged.",
  errors: Array.from({ length: 120 }, (_, i) => `error line ${i + 1}`).join("\n") + "\n" + "x".repeat(600) + "\nthe last error\n",
  game: "",
  report: "Tarvos Rift launcher 0.8.1 on Linux\nExit code: 3221225477\n",
};

test("logs: the crash box and the home page open the viewer; the report is copied and the run's folder opened", async () => {
  await lib.answer(page, "run_logs", { value: RUN });
  await page.evaluate(() => {
    window.__copied = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t) => window.__copied.push(t) }, configurable: true });
  });
  await lib.emit(page, "message", MESSAGES[2][0]);
  await page.waitForSelector("#dialog[open]");
  await page.keyboard.press("Enter");
  await lib.waitCall(page, "run_logs");
  await page.waitForSelector("#dialog.logs-box[open]");
  assert.equal(await page.getAttribute("#dialog", "data-level"), "error");
  assert.equal(await page.textContent("#logs-code"), T("logs_code").replace("{code}", "3221225477"));
  assert.equal(await page.textContent("#logs-hint .logs-hint-text"), RUN.hint);
  assert.equal(await page.textContent("#logs-folder"), RUN.folder);
  assert.equal(await page.textContent("#logs-errors"), RUN.errors);
  assert.equal(await page.textContent("#logs-game"), T("logs_empty"), "an empty log says so");
  // The hint comes before the logs, and the errors log opens at its end.
  const order = await page.$$eval("#dialog .logs > *", (els) => els.map((e) => e.id || e.className));
  assert.ok(order.indexOf("logs-hint") < order.indexOf("logs-tail"), order.join(","));
  await page.waitForFunction(() => {
    const pre = document.querySelector("#logs-errors");
    return pre.scrollHeight > pre.clientHeight && pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 2;
  });
  const wide = await page.$eval("#logs-errors", (pre) => pre.scrollWidth <= pre.clientWidth + 1);
  assert.ok(wide, "a long line wraps inside its box");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.answer), "close");

  await page.click('#dialog [data-answer="copy"]');
  await page.locator(".toast", { hasText: T("report_copied") }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.__copied), [RUN.report]);
  await page.click('#dialog [data-answer="folder"]');
  assert.deepEqual((await lib.waitCall(page, "open")).args, ["last_run"]);
  assert.equal(await page.evaluate(() => document.querySelector("#dialog").open), true, "copying and opening leave the viewer open");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#dialog:not([open])", { state: "attached" });

  // From the home page at any time; before the first game it says there is nothing yet.
  await page.click("#view-logs");
  await page.waitForSelector("#dialog.logs-box[open]");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#dialog:not([open])", { state: "attached" });
  await lib.answer(page, "run_logs", { value: null });
  await page.click("#view-logs");
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), T("logs_none"));
  assert.equal(await page.getAttribute("#dialog", "class"), "dialog", "an ordinary box again, not the viewer's");
  assert.deepEqual(page.errors, []);
});

test("message: what nothing could open is offered to copy", async () => {
  await lib.emit(page, "message", MESSAGES[3][0]);
  await page.waitForSelector("#dialog[open]");
  await page.click('#dialog [data-answer="copy"]');
  await page.locator(".toast", { hasText: T("copied") }).waitFor();
  await page.waitForSelector("#dialog:not([open])", { state: "attached" });
});

test("messages that come together are shown one after the other", async () => {
  await lib.emit(page, "message", { text: "first" });
  await lib.emit(page, "message", { text: "second", level: "error" });
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), "first");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#dialog-text").textContent === "second");
  assert.equal(await page.evaluate(() => document.querySelector("#dialog").open), true);
});

test("state: the whole page is drawn again from it, on the same page", async () => {
  await lib.nav(page, "graphics");
  const state = structuredClone(en.state);
  state.values.display_mode = "fullscreen";
  state.values.vsync = "0";
  await lib.emit(page, "state", state);
  assert.equal(await page.locator(".page-inner").getAttribute("data-page"), "graphics");
  assert.equal(await page.getAttribute("#opt-vsync", "aria-checked"), "false");
  assert.equal(await page.isVisible('.row[data-key="window_size"]'), false);
});

test("playing: the play button follows the game, and a running game is not started again", async () => {
  await lib.emit(page, "playing", { playing: true });
  assert.equal(await page.textContent("#play"), T("playing"));
  assert.equal(await page.getAttribute("#play", "aria-disabled"), "true");
  await page.click("#play", { force: true });
  await page.waitForTimeout(50);
  assert.deepEqual(await lib.calls(page, "play"), []);
  await lib.emit(page, "playing", { playing: false });
  assert.equal(await page.textContent("#play"), T("play"));
  await page.click("#play");
  await lib.waitCall(page, "play");
});

test("online: the Multiplayer page is drawn again from the event and shows its error", async () => {
  const state = structuredClone(en.state);
  state.online = { network: { kind: "radmin", text: "Radmin VPN connected · 26.1.2.3" }, nickname: "Orlen", connection: "", room: null, busy: true };
  // The page asks for the room when it shows the page; that answer comes first here, so that a
  // late one (timers of a page run slowly on a busy machine) cannot draw over the event's.
  await open(state, { answers: { online_info: { hold: true } } });
  await lib.nav(page, "online");
  await lib.waitCall(page, "online_info");
  assert.equal(await page.textContent('[data-call="online_host"]'), T("online_working"));
  await page.evaluate(async (online) => {
    window.__release("online_info", true, online);
    for (let i = 0; i < 5; i++) await null;
  }, state.online);
  await lib.emit(page, "online", { ...state.online, busy: false, error: "The room could not open: port 7777 in use" });
  assert.equal(await page.textContent("#online-error"), "The room could not open: port 7777 in use");
  assert.equal(await page.textContent('[data-call="online_host"]'), T("online_host_button"));
  await lib.emit(page, "online", { ...state.online, busy: false, room: { code: "QX7K", host: true, nickname: "Orlen", slot: 0 } });
  assert.equal(await page.textContent("#room-code"), "QX7K");
  assert.equal(await page.locator("#online-error").count(), 0);
});

test("events that come before the first state are not lost", async () => {
  await open(en.state, { answers: { get_state: { hold: true } }, wait: false });
  await lib.waitCall(page, "get_state");
  await lib.emit(page, "status", { text: "Preparing update…", busy: true });
  await lib.emit(page, "cache", { text: "Cache: 3 GB.", size: "3 GB" });
  await page.evaluate((state) => window.__release("get_state", true, state), en.state);
  await page.waitForSelector("#nav .nav-item");
  assert.equal(await page.textContent("#status .status-text"), "Preparing update…");
  await lib.nav(page, "advanced");
  assert.equal(await page.textContent(".cache-text"), "Cache: 3 GB.");
});

test("an unknown event or one without data changes nothing and breaks nothing", async () => {
  await lib.emit(page, "weather", { text: "rain" });
  await lib.emit(page, "status", null);
  await lib.emit(page, "playing", undefined);
  assert.equal(await page.textContent("#play"), T("play"));
  assert.deepEqual(page.errors, []);
});

// The play button: answers of `play` and what the page does with them.
test("play: starting shows the start text, then the game; an error goes home and tells why", async () => {
  await lib.answer(page, "play", { hold: true });
  await page.click("#play");
  await lib.waitCall(page, "play");
  assert.equal(await page.textContent("#play"), T("preparing"));
  await page.evaluate(() => window.__release("play", true, { playing: true }));
  await page.waitForFunction((text) => document.querySelector("#play").textContent === text, T("playing"));

  await open();
  await lib.nav(page, "cheats");
  await lib.answer(page, "play", { value: { error: "No game folder chosen yet.\n\nChoose a valid game folder first (Home).", page: "home" } });
  await page.click("#play");
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), "No game folder chosen yet.\n\nChoose a valid game folder first (Home).");
  assert.equal(await page.locator(".page-inner").getAttribute("data-page"), "home");
  assert.equal(await page.textContent("#play"), T("play"));
  await page.keyboard.press("Escape");

  // an empty answer (a game or an update already under way) changes nothing
  await lib.answer(page, "play", { value: {} });
  await page.click("#play");
  await lib.waitCall(page, "play", 1);
  await page.waitForFunction((text) => document.querySelector("#play").textContent === text, T("play"));
  assert.equal(await page.locator("#dialog[open]").count(), 0);
});
