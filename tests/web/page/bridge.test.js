// The page's start and its two modes: with the host's bridge (waits for it, get_state, draws,
// ready once) and as a preview (its own answers, never a call to a host, never ready).
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const lib = require("./lib");

let browser, context, en, hosted;

before(async () => {
  browser = await lib.launch();
  context = await browser.newContext({ viewport: { width: 1180, height: 780 } });
  en = lib.makePreview({ lang: "en", dump: true });
  hosted = lib.hostedHtml(en.html);
});

after(async () => {
  await browser.close();
});

test("the page waits for the bridge, then asks for the state, draws, and says ready once", async () => {
  const page = await lib.openHosted(context, hosted, en.state, { ready: "later", wait: false });
  await page.waitForTimeout(150);
  assert.deepEqual(await lib.calls(page), [], "no call before the bridge is ready");
  assert.equal(await page.locator("#nav .nav-item").count(), 0);

  await page.evaluate(() => window.__bridgeReady());
  await lib.waitCall(page, "ready");
  // A second signal of the bridge starts nothing again.
  await page.evaluate(() => window.dispatchEvent(new Event("trvshostready")));
  await page.waitForTimeout(100);
  const names = (await lib.calls(page)).map((c) => c.name);
  assert.deepEqual(names, ["get_state", "ready"]);
  assert.deepEqual((await lib.calls(page))[0].args, []);
  assert.equal(await page.locator("#nav .nav-item").count(), 6);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a bridge that is ready before the page's script runs is used at once", async () => {
  const page = await lib.openHosted(context, hosted, en.state, { ready: "now" });
  await lib.waitCall(page, "ready");
  assert.deepEqual((await lib.calls(page)).map((c) => c.name), ["get_state", "ready"]);
  await page.close();
});

test("ready comes only after the page has drawn the state it got", async () => {
  const page = await lib.openHosted(context, hosted, en.state, { answers: { get_state: { hold: true } }, wait: false });
  await lib.waitCall(page, "get_state");
  await page.waitForTimeout(100);
  assert.deepEqual((await lib.calls(page)).map((c) => c.name), ["get_state"]);
  await page.evaluate((state) => window.__release("get_state", true, state), en.state);
  await lib.waitCall(page, "ready");
  assert.equal(await page.locator("#nav .nav-item").count(), 6);
  await page.close();
});

test("a failed get_state shows its message and does not claim the page is ready", async () => {
  const page = await lib.openHosted(context, hosted, en.state, {
    answers: { get_state: { error: "settings.ini: permission denied" } },
    wait: false,
  });
  await page.getByText("settings.ini: permission denied").waitFor();
  await page.waitForTimeout(100);
  assert.deepEqual((await lib.calls(page)).map((c) => c.name), ["get_state"]);
  await page.close();
});

test("a preview answers its own calls and never reaches a host", async () => {
  // A host stand-in is present, but a preview must not use it.
  const page = await lib.openPreview(context, en.html, {
    init: () => {
      window.__calls = [];
      window.trvsHost = {
        ready: true,
        call(name, args) {
          window.__calls.push({ name, args });
          return Promise.resolve(null);
        },
      };
    },
  });

  // set: the value comes back and is shown.
  await lib.nav(page, "graphics");
  const vsync = page.locator("#opt-vsync");
  assert.equal(await vsync.getAttribute("aria-checked"), "true");
  await vsync.click();
  await page.waitForFunction(() => document.querySelector("#opt-vsync").getAttribute("aria-checked") === "false");

  // assign_key: the key moves, the other button takes the old key.
  await lib.nav(page, "controls");
  await page.click('[data-key-of="cross"]');
  await page.keyboard.press("c");
  await page.waitForFunction(() => document.querySelector('[data-key-of="cross"]').textContent === "C");
  assert.equal(await page.textContent('[data-key-of="circle"]'), "Space");
  // a reserved key is refused with the page's text
  await page.click('[data-key-of="cross"]');
  await page.keyboard.press("F12");
  await page.getByText(en.state.texts.reserved_key).waitFor();

  // set_language keeps the state it has; play gives nothing and changes nothing.
  await page.click('[data-lang="es"]');
  await page.click("#play");
  await page.waitForTimeout(100);
  assert.equal(await page.textContent("#play"), en.state.texts.play);
  assert.equal(await page.textContent('#nav [data-page="home"] .nav-title'), en.state.texts.nav_home);

  // the cache question fills the size itself
  await lib.nav(page, "advanced");
  await page.click('[data-action="clear_cache"]');
  await page.waitForSelector("#dialog[open]");
  assert.ok(!(await page.textContent("#dialog-text")).includes("{size}"));
  await page.click('#dialog [data-answer="cancel"]');

  assert.deepEqual(await page.evaluate(() => window.__calls), [], "the preview made a host call");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a rejected call shows its message and the option keeps its stored value", async () => {
  const page = await lib.openHosted(context, hosted, en.state, { answers: { set: { error: "settings.ini: disk full" } } });
  await lib.nav(page, "graphics");
  await page.click("#opt-show_fps");
  await page.waitForSelector("#dialog[open]");
  assert.equal(await page.textContent("#dialog-text"), "settings.ini: disk full");
  assert.equal(await page.getAttribute("#dialog", "data-level"), "error");
  assert.equal(await page.getAttribute("#opt-show_fps", "aria-checked"), "false");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#dialog:not([open])", { state: "attached" });
  await page.close();
});

test("the page's policy lets the host's scripts run and loads nothing from outside", async () => {
  // The window's toolkit wraps each script it runs in the page (events, call results) in eval.
  // Such a script, run by the document itself, must pass the document's policy.
  const script = 'window.__wrapped = eval("window.tvr && window.tvr.event(\\"status\\", {\\"text\\": \\"from the host\\"}); 7");';
  const html = hosted.replace("</body>", () => `<script>${script}</script>\n</body>`);
  const page = await lib.openHosted(context, html, en.state);
  assert.equal(await page.evaluate(() => window.__wrapped), 7);
  assert.equal(await page.textContent("#status .status-text"), "from the host");

  // Anything remote is refused by the policy.
  const refused = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        document.addEventListener("securitypolicyviolation", (e) => {
          seen.push(e.effectiveDirective);
          if (seen.length === 3) resolve(seen.sort());
        });
        const img = document.createElement("img");
        img.src = "https://example.invalid/art.png";
        document.body.append(img);
        const script = document.createElement("script");
        script.src = "https://example.invalid/app.js";
        document.body.append(script);
        fetch("https://example.invalid/feed").catch(() => {});
        setTimeout(() => resolve(seen.sort()), 3000);
      }),
  );
  assert.deepEqual(refused, ["connect-src", "img-src", "script-src-elem"]);
  assert.deepEqual(page.errors.filter((e) => !/Content Security Policy|example\.invalid/.test(e)), []);
  await page.close();
});
