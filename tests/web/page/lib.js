// Shared pieces of the page tests: a dump writer, preview pages made by trvs_web on temporary
// user folders, Chromium through playwright-core, and a recording stand-in of the host's bridge.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const { execFileSync } = require("node:child_process");

const TRVS_WEB = process.env.TRVS_WEB;
const OUT_DIR = process.env.TRVS_PAGE_OUT || path.join(os.tmpdir(), "trvs-page-tests");
const CHROMIUM = process.env.TRVS_CHROMIUM || "/usr/bin/chromium";

function playwright() {
  try {
    return require("playwright-core");
  } catch (error) {
    throw new Error("playwright-core is not installed in tests/web/page/node_modules: run tools/setup");
  }
}

// ---------------------------------------------------------------- a dump of the game

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// An RGB PNG whose pixels come from colour(x, y) -> [r, g, b].
function png(width, height, colour) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let at = 0;
  for (let y = 0; y < height; y++) {
    raw[at++] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b] = colour(x, y);
      raw[at++] = r;
      raw[at++] = g;
      raw[at++] = b;
    }
  }
  const chunk = (kind, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([Buffer.from(kind), body])));
    return Buffer.concat([head, Buffer.from(kind), body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(raw, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A PARAM.SFO with text and whole-number entries.
function sfo(entries) {
  let keys = Buffer.alloc(0);
  let data = Buffer.alloc(0);
  let index = Buffer.alloc(0);
  for (const [key, value] of entries) {
    let raw, format;
    if (typeof value === "number") {
      raw = Buffer.alloc(4);
      raw.writeUInt32LE(value);
      format = 0x0404;
    } else {
      raw = Buffer.concat([Buffer.from(value, "utf8"), Buffer.from([0])]);
      format = 0x0204;
    }
    const capacity = (raw.length + 3) & ~3;
    const entry = Buffer.alloc(16);
    entry.writeUInt16LE(keys.length, 0);
    entry.writeUInt16LE(format, 2);
    entry.writeUInt32LE(raw.length, 4);
    entry.writeUInt32LE(capacity, 8);
    entry.writeUInt32LE(data.length, 12);
    index = Buffer.concat([index, entry]);
    keys = Buffer.concat([keys, Buffer.from(key + "\0")]);
    data = Buffer.concat([data, raw, Buffer.alloc(capacity - raw.length)]);
  }
  keys = Buffer.concat([keys, Buffer.alloc(((keys.length + 3) & ~3) - keys.length)]);
  const keyTable = 20 + index.length;
  const header = Buffer.alloc(20);
  header.write("\0PSF", 0, "latin1");
  header.writeUInt32LE(0x101, 4);
  header.writeUInt32LE(keyTable, 8);
  header.writeUInt32LE(keyTable + keys.length, 12);
  header.writeUInt32LE(entries.length, 16);
  return Buffer.concat([header, index, keys, data]);
}

// A dump the folder check accepts (version 01.81 unless told), with key art and icon.
function makeDump(folder, { version = "01.81", titleId = "CUSA07312", languages = ["english", "french", "spanish"] } = {}) {
  fs.mkdirSync(path.join(folder, "sce_sys"), { recursive: true });
  fs.writeFileSync(path.join(folder, "eboot.bin"), Buffer.concat([Buffer.from([0x4f, 0x15, 0x3d, 0x1d]), Buffer.alloc(60)]));
  fs.writeFileSync(
    path.join(folder, "sce_sys", "param.sfo"),
    sfo([
      ["APP_TYPE", 1],
      ["APP_VER", version],
      ["CATEGORY", "gd"],
      ["CONTENT_ID", `UP0000-${titleId}_00-PAGETESTDUMP0000`],
      ["TITLE", "TARVOS RIFT™"],
      ["TITLE_ID", titleId],
      ["VERSION", "01.00"],
    ]),
  );
  // A dusk sky with a bright rift across it, and a ringed icon: enough to see them drawn.
  const W = 960;
  const H = 540;
  fs.writeFileSync(
    path.join(folder, "sce_sys", "pic0.png"),
    png(W, H, (x, y) => {
      const t = y / H;
      const ridge = H * (0.72 + 0.06 * Math.sin((x / W) * 9));
      if (y > ridge) return [12, 14, 20];
      const glow = Math.max(0, 1 - Math.abs((x / W - 0.5) * 0.9 + (t - 0.45)) * 18);
      return [Math.min(255, 20 + 30 * (x / W) + 235 * glow), Math.min(255, 24 + 120 * glow), Math.min(255, 48 + 30 * glow)];
    }),
  );
  fs.writeFileSync(
    path.join(folder, "sce_sys", "icon0.png"),
    png(128, 128, (x, y) => {
      const d = Math.hypot(x - 64, y - 64) / 64;
      if (Math.abs(d - 0.66) < 0.06) return [235, 235, 240];
      if (Math.abs((x - 64) * 1.6 + (y - 64)) < 7) return [255, 140, 40];
      return [18, 20, 28];
    }),
  );
  for (const language of languages) fs.mkdirSync(path.join(folder, "localcachepink", "lumps", language), { recursive: true });
  return folder;
}

// ---------------------------------------------------------------- preview pages by trvs_web

const PREVIEW_LINE = /window\.TVR_PREVIEW = (.*);\n/;

function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `trvs-page-${name}-`));
}

// trvs_web --preview on a fresh user folder: {html, state}. `dump` true lays out a dump and
// points game_dir at it; `settings` go into launcher.json as they are.
function makePreview({ lang = "en", settings = {}, dump = false, dumpOptions = {} } = {}) {
  if (!TRVS_WEB) throw new Error("TRVS_WEB (the trvs_web program) is not set");
  const dir = tempDir("preview");
  try {
    const user = path.join(dir, "user");
    fs.mkdirSync(user, { recursive: true });
    const stored = { ...settings };
    if (dump) stored.game_dir = makeDump(path.join(dir, "dump"), dumpOptions);
    fs.writeFileSync(path.join(user, "launcher.json"), JSON.stringify(stored));
    const file = path.join(dir, "page.html");
    execFileSync(TRVS_WEB, ["--preview", file], {
      env: { ...process.env, TRVS_USER_DIR: user, TRVS_LANG: lang },
      stdio: ["ignore", "ignore", "pipe"],
    });
    const html = fs.readFileSync(file, "utf8");
    const match = PREVIEW_LINE.exec(html);
    if (!match) throw new Error("the preview page holds no TVR_PREVIEW line");
    return { html, state: JSON.parse(match[1]) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The same page with another preview state, as page_html would write it.
function withState(html, state) {
  const json = JSON.stringify(state).split("</").join("<\\/");
  return html.replace(PREVIEW_LINE, () => `window.TVR_PREVIEW = ${json};\n`);
}

// The page as the window gets it: no preview state.
function hostedHtml(html) {
  const out = html.replace(PREVIEW_LINE, "");
  if (out === html) throw new Error("no TVR_PREVIEW line to remove");
  return out;
}

// ---------------------------------------------------------------- Chromium

async function launch() {
  const { chromium } = playwright();
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
}

// The pages are loaded from files of a folder that goes when the test process ends.
let pageDir = null;
let fileCount = 0;
function pageFile(html) {
  if (!pageDir) {
    pageDir = fs.mkdtempSync(path.join(os.tmpdir(), "trvs-page-files-"));
    process.on("exit", () => fs.rmSync(pageDir, { recursive: true, force: true }));
  }
  const file = path.join(pageDir, `page-${++fileCount}.html`);
  fs.writeFileSync(file, html);
  return "file://" + file;
}

// Collects the page's script errors so that a test can assert that none happened.
function watchErrors(page) {
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  });
  return errors;
}

// A preview page, drawn; `init` runs in the page before its own script.
async function openPreview(context, html, { init } = {}) {
  const page = await context.newPage();
  page.errors = watchErrors(page);
  if (init) await page.addInitScript(init);
  await page.goto(pageFile(html));
  await page.waitForSelector("#nav .nav-item");
  return page;
}

// The page without a preview state, with a recording stand-in of the host's bridge installed
// before the page's own script runs. The stand-in speaks the bridge's contract: call() posts
// JSON text {id, call, args}; the answer comes back through _settle(id, ok, value).
// `answers`: call name -> {value}, {error} or {hold: true}; other calls get plausible answers
// from `state`. `ready`: "now" (ready before the page starts), or "later": the test signals it
// with window.__bridgeReady(). `init` runs in the page before its own script, after the stand-in.
async function openHosted(context, html, state, { answers = {}, ready = "now", wait = true, init } = {}) {
  const page = await context.newPage();
  page.errors = watchErrors(page);
  await page.addInitScript(
    ({ state, answers, ready }) => {
      const kept = JSON.parse(JSON.stringify(state));
      const calls = [];
      const promises = new Map();
      const held = [];
      let next = 0;
      window.__calls = calls;
      window.__answers = answers;
      window.__held = held;

      function plausible(name, args) {
        switch (name) {
          case "get_state":
          case "set_language":
          case "reset_controls":
          case "reset_all":
            return JSON.parse(JSON.stringify(kept));
          case "set":
            return args[1];
          case "assign_key":
            if (!args[1] || kept.reserved.includes(args[1])) return { ok: false };
            return { ok: true, key_map: { ...kept.key_map, [args[0]]: args[1] } };
          case "choose_game":
            return { game: kept.game, art: kept.art, icon: kept.icon };
          case "choose_update":
            return { game: kept.game };
          case "cache_confirm_text":
            return String(kept.texts.clear_confirm).split("{size}").join("1.5 GB");
          case "clear_cache":
            return { ok: true };
          case "online_info":
          case "online_host":
          case "online_join":
          case "online_choose_connection":
          case "online_close":
            return kept.online;
          default:
            return null;
        }
      }

      // What the host does with one posted message.
      function receive(text) {
        const { id, call, args } = JSON.parse(text);
        calls.push({ name: call, args });
        const told = window.__answers[call];
        if (told && told.hold) {
          held.push({ id, name: call });
          return;
        }
        setTimeout(() => {
          if (told && "error" in told) window.trvsHost._settle(id, false, told.error);
          else window.trvsHost._settle(id, true, told && "value" in told ? told.value : plausible(call, args));
        }, 5);
      }

      window.__release = (name, ok, value) => {
        const at = held.findIndex((h) => h.name === name);
        if (at < 0) return false;
        const [h] = held.splice(at, 1);
        window.trvsHost._settle(h.id, ok, value);
        return true;
      };

      window.trvsHost = {
        ready: ready === "now",
        call(name, args) {
          const id = ++next;
          return new Promise((resolve, reject) => {
            promises.set(id, { resolve, reject });
            receive(JSON.stringify({ id, call: name, args: args === undefined ? [] : args }));
          });
        },
        _settle(id, ok, value) {
          const p = promises.get(id);
          if (!p) return;
          promises.delete(id);
          if (ok) p.resolve(value);
          else p.reject(new Error(value));
        },
      };
      window.__bridgeReady = () => {
        window.trvsHost.ready = true;
        window.dispatchEvent(new Event("trvshostready"));
      };
    },
    { state, answers, ready },
  );
  if (init) await page.addInitScript(init);
  await page.goto(pageFile(html));
  if (wait) await page.waitForSelector("#nav .nav-item");
  return page;
}

// The calls the page made, [{name, args}], optionally only those named.
async function calls(page, ...names) {
  const all = await page.evaluate(() => window.__calls);
  return names.length ? all.filter((c) => names.includes(c.name)) : all;
}

async function clearCalls(page) {
  await page.evaluate(() => window.__calls.splice(0));
}

// Waits until the page has made a call of that name (after `from` earlier ones) and gives it.
async function waitCall(page, name, from = 0) {
  await page.waitForFunction(
    ([name, from]) => window.__calls.filter((c) => c.name === name).length > from,
    [name, from],
    { timeout: 5000 },
  );
  return (await calls(page, name))[from];
}

async function answer(page, name, told) {
  await page.evaluate(([name, told]) => (window.__answers[name] = told), [name, told]);
}

// An event from the host, as the host sends it.
async function emit(page, kind, data) {
  // The host's own statement, both arguments written as JSON.
  await page.evaluate("window.tvr && window.tvr.event(" + JSON.stringify(kind) + ", " + JSON.stringify(data) + ")");
}

async function nav(page, id) {
  await page.click(`#nav [data-page="${id}"]`);
  await page.waitForSelector(`.page-inner[data-page="${id}"]`);
}

function itemRow(page, key) {
  return page.locator(`.row[data-key="${key}"]`);
}

// Row labels that break inside a word or take more than two lines: a list of descriptions.
function labelFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    for (const label of document.querySelectorAll(".row-label")) {
      const words = label.firstChild;
      if (!label.getClientRects().length || !words || words.nodeType !== Node.TEXT_NODE) continue;
      const lines = Math.round(label.getBoundingClientRect().height / parseFloat(getComputedStyle(label).lineHeight));
      if (lines > 2) faults.push(`label "${words.data}" takes ${lines} lines`);
      for (const word of words.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(words, word.index);
        range.setEnd(words, word.index + word[0].length);
        if (range.getClientRects().length > 1) faults.push(`label "${words.data}" breaks inside "${word[0]}"`);
      }
    }
    return faults;
  });
}

module.exports = {
  OUT_DIR,
  makeDump,
  makePreview,
  withState,
  hostedHtml,
  launch,
  openPreview,
  openHosted,
  calls,
  clearCalls,
  waitCall,
  answer,
  emit,
  nav,
  itemRow,
  labelFaults,
};
