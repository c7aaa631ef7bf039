// The frame: navigation, sub-pages, language and theme choices, version, support links.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const lib = require("./lib");

let browser, context, en, es;

before(async () => {
  browser = await lib.launch();
  context = await browser.newContext({ viewport: { width: 1180, height: 780 } });
  en = lib.makePreview({ lang: "en", dump: true });
  es = lib.makePreview({ lang: "es", dump: true });
});

after(async () => {
  await browser.close();
});

test("the navigation lists the six pages in order and shows each one", async () => {
  const page = await lib.openHosted(context, lib.hostedHtml(en.html), en.state);
  const items = await page.$$eval("#nav .nav-item", (els) =>
    els.map((e) => ({
      id: e.dataset.page,
      title: e.querySelector(".nav-title").textContent,
      icon: e.querySelector("svg").dataset.icon,
      badge: e.querySelector(".badge") ? e.querySelector(".badge").textContent : null,
    })),
  );
  assert.deepEqual(
    items,
    en.state.pages.map((p) => ({ id: p.id, title: p.title, icon: p.icon, badge: p.badge || null })),
  );
  assert.deepEqual(
    items.map((i) => i.id),
    ["home", "graphics", "controls", "cheats", "online", "advanced"],
  );
  for (const p of en.state.pages) {
    await lib.nav(page, p.id);
    assert.equal(await page.getAttribute(`#nav [data-page="${p.id}"]`, "aria-current"), "page");
    assert.equal(await page.locator('#nav [aria-current="page"]').count(), 1);
    if (p.type !== "home") assert.equal(await page.textContent(".page-title > span"), p.title);
    if (p.note) assert.equal(await page.textContent(".page-note"), p.note);
    if (p.warning) assert.equal(await page.textContent(".page-warning"), p.warning);
  }
  // the section titles of a page come from its description
  await lib.nav(page, "graphics");
  assert.deepEqual(
    await page.$$eval(".section-title", (h) => h.map((e) => e.textContent)),
    en.state.pages[1].sections.map((s) => s.title),
  );
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the keyboard reaches the navigation and the sub-pages, with a visible focus", async () => {
  const page = await lib.openHosted(context, lib.hostedHtml(en.html), en.state);
  await page.focus('#nav [data-page="home"]');
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.page), "controls");
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.notEqual(outline, "none", "the focused control shows it");
  await page.keyboard.press("Enter");
  await page.waitForSelector('.page-inner[data-page="controls"]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.page), "controls", "the focus stays put");

  // sub-pages: arrow keys move between the tabs
  await page.focus('[data-tab="kbm"]');
  await page.keyboard.press("ArrowRight");
  await page.waitForSelector('[data-tab="pad"][aria-selected="true"]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.tab), "pad");
  assert.equal(await page.locator('[data-section="pads"]').count(), 1);
  assert.equal(await page.locator('[data-section="keys"]').count(), 0);
  await page.keyboard.press("ArrowLeft");
  await page.waitForSelector('[data-section="keys"]');
  // the sub-page shown is kept when the player comes back
  await page.click('[data-tab="pad"]');
  await lib.nav(page, "home");
  await lib.nav(page, "controls");
  assert.equal(await page.getAttribute('[data-tab="pad"]', "aria-selected"), "true");
  await page.close();
});

test("the language choice asks the host and draws the answer, on the same page", async () => {
  const page = await lib.openHosted(context, lib.hostedHtml(es.html), es.state, { answers: { set_language: { value: en.state } } });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "es");
  assert.equal(await page.getAttribute('[data-lang="es"]', "aria-pressed"), "true");
  assert.equal(await page.textContent("#lang-caption"), es.state.texts.language);
  await lib.nav(page, "cheats");
  await lib.clearCalls(page);
  // the current language asks nothing
  await page.click('[data-lang="es"]');
  await page.click('[data-lang="en"]');
  assert.deepEqual((await lib.waitCall(page, "set_language")).args, ["en"]);
  await page.waitForFunction(() => document.documentElement.lang === "en");
  assert.equal((await lib.calls(page, "set_language")).length, 1);
  assert.equal(await page.locator(".page-inner").getAttribute("data-page"), "cheats");
  assert.equal(await page.textContent(".page-title > span"), en.state.pages[3].title);
  assert.equal(await page.textContent('#nav [data-page="home"] .nav-title'), en.state.texts.nav_home);
  assert.equal(await page.textContent("#play"), en.state.texts.play);
  assert.equal(await page.getAttribute('[data-lang="en"]', "aria-pressed"), "true");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.lang), "en", "the focus survives the redraw");
  assert.notEqual(en.state.pages[3].title, es.state.pages[3].title);
  await page.close();
});

test("the theme choice stores the theme and shows the one the host kept", async () => {
  const page = await lib.openHosted(context, lib.hostedHtml(en.html), en.state);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "corvin");
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(await background(), "rgb(11, 15, 19)");
  await lib.clearCalls(page);
  await page.click('[data-theme-choice="mareth"]');
  assert.deepEqual((await lib.waitCall(page, "set")).args, ["launcher_theme", "mareth"]);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "mareth");
  assert.equal(await background(), "rgb(7, 6, 6)");
  assert.equal(await page.getAttribute('[data-theme-choice="mareth"]', "aria-pressed"), "true");

  // the host's answer wins
  await lib.answer(page, "set", { value: "corvin" });
  await page.click('[data-theme-choice="corvin"]');
  await page.click('[data-theme-choice="mareth"]');
  await lib.waitCall(page, "set", 2);
  await page.waitForFunction(() => document.documentElement.dataset.theme === "corvin");
  await page.close();

  // a stored theme is used from the start; an unknown one is the default
  for (const [stored, shown] of [
    ["mareth", "mareth"],
    ["neon", "corvin"],
  ]) {
    const state = structuredClone(en.state);
    state.values.launcher_theme = stored;
    const themed = await lib.openHosted(context, lib.hostedHtml(en.html), state);
    assert.equal(await themed.evaluate(() => document.documentElement.dataset.theme), shown);
    await themed.close();
  }
});

test("the version, the footer text and the support links", async () => {
  const page = await lib.openHosted(context, lib.hostedHtml(en.html), en.state);
  const version = await page.textContent("#version");
  assert.ok(version.startsWith("v" + en.state.version), version);
  assert.ok(version.includes(en.state.texts.footer_hint));
  assert.ok((await page.textContent("#donate")).includes(en.state.texts.donate));
  assert.ok((await page.textContent("#discord")).includes(en.state.texts.discord_join));
  await lib.clearCalls(page);
  await page.click("#donate");
  await page.click("#discord");
  await lib.waitCall(page, "open_url", 1);
  assert.deepEqual(
    (await lib.calls(page, "open_url")).map((c) => c.args),
    [["donate"], ["discord"]],
  );
  await page.close();
});

test("the page loads nothing from outside: pictures are data URLs only", async () => {
  const requests = [];
  const record = (r) => requests.push(r.url());
  context.on("request", record);
  const state = structuredClone(en.state);
  state.art = "https://example.invalid/art.jpg";
  state.icon = "javascript:alert(1)";
  const odd = await lib.openPreview(context, lib.withState(en.html, state));
  assert.equal(await odd.locator("#art, #game-icon").count(), 0);
  await odd.close();

  const page = await lib.openPreview(context, en.html);
  assert.match(await page.getAttribute("#art", "src"), /^data:image\/jpeg;base64,/);
  assert.match(await page.getAttribute("#game-icon", "src"), /^data:image\/jpeg;base64,/);
  context.off("request", record);
  assert.deepEqual(
    requests.filter((u) => !u.startsWith("data:") && !u.startsWith("file:")),
    [],
  );
  await page.close();
});
