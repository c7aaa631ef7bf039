// Every page at the window's smallest, a laptop's and a large size, in both languages and both
// themes: nothing sticks out, no text is cut, every control is reached by the keyboard. The
// screenshots go to the build folder (screenshots/) to be looked at.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const lib = require("./lib");

const SIZES = [
  [960, 640],
  [1280, 720],
  [1920, 1080],
];
const LANGS = ["es", "en"];
const THEMES = ["corvin", "mareth"];
const SHOTS = path.join(lib.OUT_DIR, "screenshots");

let browser;
const previews = {};

before(async () => {
  browser = await lib.launch();
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const lang of LANGS) {
    const { html, state } = lib.makePreview({ lang, dump: true });
    // Everything the frame can show at once: an update offer, and a network on Multiplayer.
    state.update = {
      text: lang === "es" ? "Nueva versión 0.9.0 disponible" : "New version 0.9.0 available",
      confirm: "…",
    };
    state.online = {
      network: { kind: "lan", text: state.texts.online_net_lan.replace("{ip}", "192.168.1.40") },
      nickname: "Orlen",
      connection: "",
      room: null,
      busy: false,
    };
    // The last run as run_logs gives it, for the log viewer.
    state.run_logs = {
      folder: "/home/player/Games/TVR/user/logs/2027-01-03_10-00-00",
      code: 1,
      hint: lang === "es" ? "El juego se detuvo con este error: cache:lumps\n\nFalta un archivo del juego o está dañado." : "The game stopped with this error: cache:lumps\n\nA game file is missing or damaged.",
      errors: Array.from({ length: 80 }, (_, i) => `[vk] frame ${i + 1}: queue submit took ${(i * 7) % 23} ms`).join("\n") + "\nGame fatal error: cache:lumps\n",
      game: Array.from({ length: 200 }, (_, i) => `[game] ${"step ".repeat(1 + (i % 30))}${i + 1}`).join("\n") + "\n",
      report: "Tarvos Rift launcher 0.8.1 on Linux\n",
    };
    for (const theme of THEMES) {
      const themed = structuredClone(state);
      themed.values.launcher_theme = theme;
      previews[`${lang}-${theme}`] = { html: lib.withState(html, themed), state: themed };
    }
  }
});

after(async () => {
  await browser.close();
});

// What sticks out, is cut or does not read on the page on screen: a list of short descriptions.
async function layoutFaults(page) {
  const faults = await page.evaluate(() => {
    const faults = [];
    const name = (el) =>
      el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") + (el.className && typeof el.className === "string" ? "." + el.className.split(" ")[0] : "") +
      ` "${(el.textContent || "").trim().slice(0, 30)}"`;
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    // the regions never scroll sideways
    for (const sel of [".page", ".side", ".foot", ".offer", ".main"]) {
      const el = document.querySelector(sel);
      if (el && shown(el) && el.scrollWidth > el.clientWidth + 1) faults.push(`${sel} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
    }
    // nothing on the page reaches past its right edge
    const page = document.querySelector(".page").getBoundingClientRect();
    for (const el of document.querySelectorAll(".page-inner *")) {
      if (!shown(el)) continue;
      const r = el.getBoundingClientRect();
      if (r.right > page.right + 1 || r.left < page.left - 1) faults.push(`${name(el)} sticks out (${Math.round(r.left)}..${Math.round(r.right)})`);
    }
    // labels of buttons and navigation are not cut
    for (const el of document.querySelectorAll(".btn span, .nav-title, .seg button, .tab, .link-btn span, .play, .glyph, .keycell, .badge")) {
      if (shown(el) && el.scrollWidth > el.clientWidth + 1) faults.push(`${name(el)} is cut`);
    }
    // the whole frame is inside the window, the footer's parts do not overlap
    const inside = (el) => {
      const r = el.getBoundingClientRect();
      return r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
    };
    for (const sel of ["#play", "#donate", "#discord", "#nav", ".side-foot"]) {
      const el = document.querySelector(sel);
      if (!inside(el)) faults.push(`${sel} is outside the window`);
    }
    const discord = document.querySelector("#discord").getBoundingClientRect();
    const play = document.querySelector("#play").getBoundingClientRect();
    if (discord.right > play.left) faults.push("the support links run into the play button");
    // drop-downs are drawn by the page in the theme's colours, never by the engine
    const luminance = (colour) => {
      const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((c) => {
        const v = Number(c) / 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    for (const el of document.querySelectorAll("select")) {
      if (!shown(el)) continue;
      const style = getComputedStyle(el);
      if (style.appearance !== "none") faults.push(`${name(el)} has the engine's appearance "${style.appearance}"`);
      const [light, dark] = [luminance(style.color), luminance(style.backgroundColor)].sort((a, b) => b - a);
      const contrast = (light + 0.05) / (dark + 0.05);
      if (contrast < 4.5) faults.push(`${name(el)} reads poorly (${style.color} on ${style.backgroundColor}: ${contrast.toFixed(1)})`);
      // the chosen entry's text fits between the field's paddings (the arrow sits in the right one)
      const measure = document.createElement("canvas").getContext("2d");
      measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const text = el.selectedOptions.length ? el.selectedOptions[0].text : "";
      const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (measure.measureText(text).width > room + 1) faults.push(`${name(el)} cuts its text "${text}"`);
    }
    return faults;
  });
  return [...faults, ...(await lib.labelFaults(page))];
}

// What is wrong with the log viewer on screen: outside the window, cut, or its logs not in view.
async function viewerFaults(page) {
  const faults = await page.evaluate(() => {
    const faults = [];
    const box = document.querySelector("#dialog").getBoundingClientRect();
    if (box.left < 0 || box.top < 0 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5) faults.push("the viewer is outside the window");
    for (const el of document.querySelectorAll("#dialog .btn")) if (el.scrollWidth > el.clientWidth + 1) faults.push(`button "${el.textContent}" is cut`);
    for (const el of document.querySelectorAll("#dialog .logs-text")) {
      const r = el.getBoundingClientRect();
      if (r.height < 60) faults.push(`${el.id} is only ${Math.round(r.height)} px high`);
      if (r.bottom > box.bottom) faults.push(`${el.id} runs past the viewer`);
      if (el.scrollWidth > el.clientWidth + 1) faults.push(`${el.id} scrolls sideways`);
    }
    const dialog = document.querySelector("#dialog");
    if (dialog.scrollHeight > dialog.clientHeight + 1) faults.push("the viewer itself scrolls");
    return faults;
  });
  return faults;
}

test("every page reads at each size, in both languages and both themes", async () => {
  const faults = [];
  let shots = 0;
  for (const [width, height] of SIZES) {
    const context = await browser.newContext({ viewport: { width, height } });
    for (const key of Object.keys(previews)) {
      const { html, state } = previews[key];
      const page = await lib.openPreview(context, html);
      for (const p of state.pages) {
        const views = p.tabs ? p.tabs.map((t) => t.id) : [null];
        for (const tab of views) {
          await lib.nav(page, p.id);
          if (tab) await page.click(`[data-tab="${tab}"]`);
          const label = `${width}x${height}/${key}-${p.id}${tab ? "-" + tab : ""}`;
          for (const f of await layoutFaults(page)) faults.push(`${label}: ${f}`);
          fs.mkdirSync(path.join(SHOTS, `${width}x${height}`), { recursive: true });
          await page.screenshot({ path: path.join(SHOTS, `${label}.png`) });
          shots++;
        }
      }
      // a message box with the logs offer, over the page
      await page.evaluate((text) => window.tvr.event("message", { text, level: "error", logs: true }), state.texts.update_previous_failed);
      await page.waitForSelector("#dialog[open]");
      await page.screenshot({ path: path.join(SHOTS, `${width}x${height}/${key}-message.png`) });
      // the log viewer over the home page: inside the window, its logs in boxes that scroll
      await page.keyboard.press("Escape");
      await page.waitForSelector("#dialog:not([open])", { state: "attached" });
      await lib.nav(page, "home");
      await page.click("#view-logs");
      await page.waitForSelector("#dialog.logs-box[open]");
      for (const f of await viewerFaults(page)) faults.push(`${width}x${height}/${key}-logs: ${f}`);
      await page.screenshot({ path: path.join(SHOTS, `${width}x${height}/${key}-logs.png`) });
      assert.deepEqual(page.errors, [], key);
      await page.close();
    }
    await context.close();
  }
  assert.deepEqual(faults, []);
  assert.ok(shots > 0);
});

test("every control of every page is reached by Tab, with a visible focus", async () => {
  const context = await browser.newContext({ viewport: { width: 960, height: 640 } });
  const { html, state } = previews["es-corvin"];
  const page = await lib.openPreview(context, html);
  const missing = [];
  for (const p of state.pages) {
    const views = p.tabs ? p.tabs.map((t) => t.id) : [null];
    for (const tab of views) {
      await lib.nav(page, p.id);
      if (tab) await page.click(`[data-tab="${tab}"]`);
      // The Multiplayer page draws itself again when the room's answer comes: a second ask
      // answers after the first, so once it is drawn no answer is left to come.
      if (p.type === "online") await page.evaluate(() => window.tvrPage.refreshOnline());
      await page.evaluate(() => {
        document.activeElement.blur();
      });
      const controls = await page.evaluate(() => {
        const shown = (el) =>
          el.getClientRects().length > 0 && !el.disabled && getComputedStyle(el).visibility !== "hidden" && el.getAttribute("tabindex") !== "-1";
        const all = [...document.querySelectorAll("button, select, input, summary, [tabindex]:not([tabindex='-1'])")].filter(shown);
        all.forEach((el, i) => (el.dataset.ctl = String(i)));
        return all.length;
      });
      // Tab round the whole document once, noting each control and whether its focus shows.
      const seen = new Set();
      const unmarked = [];
      for (let i = 0; i < controls + 12; i++) {
        await page.keyboard.press("Tab");
        const at = await page.evaluate(() => {
          const el = document.activeElement;
          if (!el || !el.dataset || el.dataset.ctl === undefined) return null;
          const style = getComputedStyle(el);
          return { ctl: el.dataset.ctl, shown: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0 };
        });
        if (!at) continue;
        seen.add(at.ctl);
        if (!at.shown) unmarked.push(at.ctl);
      }
      const where = `${p.id}${tab ? "/" + tab : ""}`;
      if (seen.size < controls) {
        const lost = await page.evaluate((seen) => {
          return [...document.querySelectorAll("[data-ctl]")]
            .filter((el) => !seen.includes(el.dataset.ctl))
            .map((el) => el.outerHTML.slice(0, 80));
        }, [...seen]);
        missing.push(`${where}: not reached: ${lost.join(" | ")}`);
      }
      if (unmarked.length) missing.push(`${where}: focus not shown on ${unmarked.length} controls`);
      await page.evaluate(() => document.querySelectorAll("[data-ctl]").forEach((e) => delete e.dataset.ctl));
    }
  }
  assert.deepEqual(missing, []);
  await context.close();
});
