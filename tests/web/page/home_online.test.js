// The two pages the page lays out itself: Home (game status, folders, shortcuts) and
// Multiplayer (network, room, host and join).
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const lib = require("./lib");

let browser, context, en, bare, base;

before(async () => {
  browser = await lib.launch();
  context = await browser.newContext({ viewport: { width: 1180, height: 780 } });
  en = lib.makePreview({ lang: "en", dump: true });
  bare = lib.makePreview({ lang: "en" });
  base = lib.makePreview({ lang: "en", dump: true, dumpOptions: { version: "01.00" } });
});

after(async () => {
  await browser.close();
});

const T = (key) => en.state.texts[key];

test("home shows the game's pictures, its status and folder; browse takes the host's answer", async () => {
  const page = await lib.openHosted(context, lib.hostedHtml(bare.html), bare.state, {
    answers: { choose_game: { value: { game: en.state.game, art: en.state.art, icon: en.state.icon } } },
  });
  // no game yet: no pictures, a warning, an empty folder, a muted play button
  assert.equal(await page.locator("#art, #game-icon").count(), 0);
  assert.equal(await page.getAttribute("#game-message", "data-level"), "warn");
  assert.equal(await page.textContent("#game-message"), bare.state.game.message);
  assert.equal(await page.textContent("#game-folder-path"), "—");
  assert.match(await page.getAttribute("#play", "class"), /\boff\b/);
  assert.equal(await page.locator("#update-folder").count(), 0);

  await lib.clearCalls(page);
  await page.click('[data-action="choose_game"]');
  assert.deepEqual((await lib.waitCall(page, "choose_game")).args, []);
  await page.waitForSelector("#art");
  assert.equal(await page.getAttribute("#art", "src"), en.state.art);
  assert.equal(await page.getAttribute("#game-icon", "src"), en.state.icon);
  assert.equal(await page.getAttribute("#game-message", "data-level"), "ok");
  assert.equal(await page.textContent("#game-folder-path"), en.state.game.game_dir);
  assert.doesNotMatch(await page.getAttribute("#play", "class"), /\boff\b/);
  // a cancelled dialog answers with the same status: nothing changes
  await lib.answer(page, "choose_game", { value: { game: en.state.game, art: en.state.art, icon: en.state.icon } });
  await page.click('[data-action="choose_game"]');
  await lib.waitCall(page, "choose_game", 1);
  assert.equal(await page.textContent("#game-folder-path"), en.state.game.game_dir);
  await page.close();
});

test("home asks for the update folder only when the game needs it", async () => {
  assert.equal(base.state.game.needs_update, true);
  const fixed = structuredClone(base.state.game);
  fixed.ok = true;
  fixed.level = "ok";
  fixed.update_dir = "/games/CUSA07312-patch";
  fixed.message = "Ready: Tarvos Rift · CUSA07312 · version 01.81 (with update)";
  const page = await lib.openHosted(context, lib.hostedHtml(base.html), base.state, { answers: { choose_update: { value: { game: fixed } } } });
  assert.equal(await page.textContent("#update-folder-label"), T("update_folder"));
  assert.equal(await page.textContent("#update-folder-path"), "—");
  await lib.clearCalls(page);
  await page.click('[data-action="choose_update"]');
  assert.deepEqual((await lib.waitCall(page, "choose_update")).args, []);
  await page.waitForFunction(() => document.querySelector("#update-folder-path").textContent === "/games/CUSA07312-patch");
  assert.equal(await page.textContent("#game-message"), fixed.message);
  assert.equal(await page.getAttribute("#game-message", "data-level"), "ok");
  await page.close();
});

test("the game status is coloured by its level", async () => {
  for (const level of ["ok", "warn", "error"]) {
    const state = structuredClone(en.state);
    state.game.level = level;
    const page = await lib.openPreview(context, lib.withState(en.html, state));
    assert.match(await page.getAttribute("#game-message", "class"), new RegExp(`state-${level}`));
    await page.close();
  }
});

test("the shortcuts open the saves, screenshots and logs folders", async () => {
  const page = await lib.openHosted(context, lib.hostedHtml(en.html), en.state);
  await lib.clearCalls(page);
  for (const name of ["saves", "shots", "logs"]) await page.click(`[data-open="${name}"]`);
  await lib.waitCall(page, "open", 2);
  assert.deepEqual(
    (await lib.calls(page, "open")).map((c) => c.args),
    [["saves"], ["shots"], ["logs"]],
  );
  await page.close();
});

// ---- Multiplayer

const NET = { kind: "radmin", text: "Radmin VPN connected · 26.10.0.4" };
const room = (extra) => ({ network: NET, nickname: "Orlen", connection: "", room: null, busy: false, ...extra });

async function onlinePage(info, answers = {}) {
  const state = structuredClone(en.state);
  state.online = info;
  const page = await lib.openHosted(context, lib.hostedHtml(en.html), state, { answers });
  await lib.clearCalls(page);
  await lib.nav(page, "online");
  await lib.waitCall(page, "online_info");
  return page;
}

test("opening Multiplayer asks for the room information; without the module only the warning and its text", async () => {
  const page = await onlinePage({ missing: T("online_missing") });
  assert.equal(await page.textContent("#online-warning"), T("online_warning"));
  assert.equal(await page.textContent("#online-missing"), T("online_missing"));
  assert.equal(await page.locator("#online-net, [data-call]").count(), 0);
  // every opening asks again
  await lib.nav(page, "home");
  await lib.nav(page, "online");
  await lib.waitCall(page, "online_info", 1);
  await page.close();
});

// network kinds and how they look
const NETWORKS = [
  ["radmin", "ok"],
  ["tailscale", "ok"],
  ["lan", "warn"],
  ["none", "error"],
  ["zerotier", "error"],
];

test("the network line is good, a warning or an error by its kind", async () => {
  for (const [kind, look] of NETWORKS) {
    const state = structuredClone(en.state);
    state.online = room({ network: { kind, text: `${kind} text` } });
    const page = await lib.openPreview(context, lib.withState(en.html, state));
    await lib.nav(page, "online");
    assert.equal(await page.getAttribute("#online-net", "data-level"), look, kind);
    assert.equal(await page.textContent("#online-net"), `${kind} text`);
    await page.close();
  }
});

test("without a room: refresh, Radmin link, host and join send trimmed texts", async () => {
  const page = await onlinePage(room({}), {
    online_choose_connection: { value: room({ connection: "/home/p/Host-connection.zip" }) },
  });
  assert.equal(await page.inputValue("#online-nickname"), "Orlen");
  await page.click('[data-call="online_info"]');
  await lib.waitCall(page, "online_info", 1);
  await page.click('[data-call="open_url"]');
  assert.deepEqual((await lib.waitCall(page, "open_url")).args, ["radmin"]);

  assert.equal(await page.textContent("#online-connection"), "-");
  await page.click('[data-call="online_choose_connection"]');
  await lib.waitCall(page, "online_choose_connection");
  await page.waitForFunction(() => document.querySelector("#online-connection").textContent === "/home/p/Host-connection.zip");

  await page.fill("#online-nickname", "  Vex_01 ");
  await page.fill("#online-code", " QX7K  ");
  await page.click('[data-call="online_join"]');
  assert.deepEqual((await lib.waitCall(page, "online_join")).args, ["QX7K", "Vex_01"]);
  await page.click('[data-call="online_host"]');
  assert.deepEqual((await lib.waitCall(page, "online_host")).args, ["Vex_01"]);
  // what was typed survives the redraws of the answers
  assert.equal(await page.inputValue("#online-code"), " QX7K  ");
  await page.close();
});

test("a join without a connection file shows the answer's error", async () => {
  const page = await onlinePage(room({}), { online_join: { value: room({ error: T("online_join_help") }) } });
  await page.fill("#online-code", "AB12");
  await page.click('[data-call="online_join"]');
  await page.waitForSelector("#online-error");
  assert.equal(await page.textContent("#online-error"), T("online_join_help"));
  await page.close();
});

test("while a room opens both buttons say so and cannot be pressed", async () => {
  const page = await onlinePage(room({ busy: true }));
  for (const id of ["online_host", "online_join"]) {
    assert.equal(await page.textContent(`[data-call="${id}"]`), T("online_working"));
    assert.equal(await page.isDisabled(`[data-call="${id}"]`), true);
  }
  await page.close();
});

test("the host's room: code, copy, save the connection, play, close", async () => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const page = await onlinePage(room({ room: { code: "QX7K", host: true, nickname: "Orlen", slot: 0 } }), {
    online_save_connection: { value: { text: T("online_saved") } },
    online_close: { value: room({}) },
    online_play: { value: { playing: true } },
  });
  assert.equal(await page.textContent("#room-code"), "QX7K");
  assert.equal(await page.textContent("#room-who"), T("online_you_host").replace("{nickname}", "Orlen"));
  await page.click('[data-call="copy"]');
  await page.locator(".toast", { hasText: T("online_copied") }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText().catch(() => "unreadable")), "QX7K");
  await page.click('[data-call="online_save_connection"]');
  await page.locator(".toast", { hasText: T("online_saved") }).waitFor();
  await page.click('[data-call="online_play"]');
  await lib.waitCall(page, "online_play");
  await page.waitForFunction((text) => document.querySelector("#play").textContent === text, T("playing"));
  assert.equal(await page.getAttribute('[data-call="online_play"]', "aria-disabled"), "true");
  assert.equal(await page.textContent('[data-call="online_close"]'), T("online_close"));
  await page.click('[data-call="online_close"]');
  await lib.waitCall(page, "online_close");
  await page.waitForSelector("#online-nickname");
  await page.close();
});

test("a guest's room: leave instead of close, no connection file to save", async () => {
  const page = await onlinePage(room({ nickname: "Vex", room: { code: "QX7K", host: false, nickname: "", slot: 2 } }));
  assert.equal(await page.textContent("#room-who"), T("online_you_join").replace("{nickname}", "Vex"));
  assert.equal(await page.textContent('[data-call="online_close"]'), T("online_leave"));
  assert.equal(await page.locator('[data-call="online_save_connection"]').count(), 0);
  // the three help blocks open and close with more / less
  const steps = page.locator('[data-info="online_steps"]');
  assert.equal(await steps.locator(".more").textContent(), T("more"));
  await steps.locator("summary").click();
  assert.equal(await steps.locator(".long").textContent(), T("online_steps_help"));
  // (the box says so once it has opened: the engine tells it after the click)
  await steps.locator(".more", { hasText: T("less") }).waitFor();
  assert.deepEqual(page.errors, []);
  await page.close();
});
