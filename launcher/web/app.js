// The launcher's page. It draws everything from the host's state (texts, page description,
// values, game status), makes the host's page calls through the bridge and takes the host's
// events through the global `tvr`. With window.TVR_PREVIEW it is a preview for a desktop
// browser: it draws that state and answers its own calls, without any host.
(function () {
  "use strict";

  // ---------------------------------------------------------------- small helpers

  const $ = (id) => document.getElementById(id);
  const PROPS = new Set(["value", "hidden", "disabled", "checked", "selected"]);

  // h("button", {class: "btn", text: "OK", onclick: f}, child, ...): an element; null, false
  // and undefined props or children are left out.
  function h(tag, props, ...children) {
    const el = document.createElement(tag);
    if (props) {
      for (const [name, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false) continue;
        if (name === "class") el.className = value;
        else if (name === "text") el.textContent = value;
        else if (name.startsWith("on")) el.addEventListener(name.slice(2), value);
        else if (PROPS.has(name)) el[name] = value;
        else el.setAttribute(name, value === true ? "" : String(value));
      }
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      el.append(child instanceof Node ? child : String(child));
    }
    return el;
  }

  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
  const flagOn = (value) => value === true || value === "1" || value === 1;
  const sameValue = (a, b) => a === b || (a !== null && b !== null && String(a) === String(b));

  // ---------------------------------------------------------------- icons

  const ICONS = {
    home: '<path d="M3 11.5 12 4l9 7.5"/><path d="M5.5 10v9.5h4.5v-5.5h4v5.5h4.5V10"/>',
    monitor: '<rect x="2.5" y="4" width="19" height="12.5" rx="2"/><path d="M8 20.5h8M12 16.5v4"/>',
    gamepad:
      '<path d="M7 7.5h10a4.5 4.5 0 0 1 4.4 3.6l.9 4.6a2.6 2.6 0 0 1-4.6 2.1L15.6 15H8.4l-2.1 2.8a2.6 2.6 0 0 1-4.6-2.1l.9-4.6A4.5 4.5 0 0 1 7 7.5z"/>' +
      '<path d="M7.5 10v3.5M5.75 11.75h3.5"/><circle cx="15.5" cy="10.8" r=".6"/><circle cx="17.6" cy="12.8" r=".6"/>',
    bolt: '<path d="M13.5 2.5 4.5 14h6.5l-1 7.5 9-11.5h-6.5z"/>',
    users:
      '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>' +
      '<path d="M15.5 4.8a3.2 3.2 0 0 1 0 6.2M18 14.4c2.1.7 3.5 2.6 3.5 5.1"/>',
    sliders:
      '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/>' +
      '<circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>',
    folder: '<path d="M3 7a1.5 1.5 0 0 1 1.5-1.5h4.8l2 2h8.2A1.5 1.5 0 0 1 21 9v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18z"/>',
    heart: '<path d="M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.3 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z"/>',
    chat: '<path d="M4 5.5h16v10H10l-4.5 3.5v-3.5H4z"/><path d="M9 10.5h.01M12 10.5h.01M15 10.5h.01"/>',
    download: '<path d="M12 4v11M7.5 10.5 12 15l4.5-4.5M5 19.5h14"/>',
    refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4"/>',
    copy: '<rect x="8.5" y="8.5" width="11" height="11" rx="1.5"/><path d="M15.5 5.5v-1a1 1 0 0 0-1-1h-10a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h1"/>',
    save: '<path d="M5 4.5h11l3 3v12H5z"/><path d="M8.5 4.5v4h6v-4M8 19.5v-5.5h8v5.5"/>',
    play: '<path d="M8 5.5v13l10.5-6.5z"/>',
    close: '<path d="M6 6l12 12M18 6 6 18"/>',
    external: '<path d="M14 4.5h5.5V10M19.5 4.5 11 13M18 14v5.5H4.5V6H10"/>',
    reset: '<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3M4.5 4.5v4h4"/>',
    dot: '<circle cx="12" cy="12" r="3"/>',
  };

  function icon(name) {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("class", "icon");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("data-icon", ICONS[name] ? name : "dot");
    svg.innerHTML = ICONS[name] || ICONS.dot;
    return svg;
  }

  // ---------------------------------------------------------------- what is shown

  let S = null; // the state as the host gave it, changed by results and events
  let host = null; // {call(name, args) -> Promise}
  const ui = {
    page: "home",
    tabs: {}, // page id -> shown sub-page id
    offerHidden: false,
    cacheText: "",
    fsr4: null, // the last fsr4 event, or {state: "busy"} right after asking for the download
    status: { text: "", busy: false },
    starting: false, // a play call is under way
    draft: { nickname: null, code: "" }, // what the player typed on the Multiplayer page
  };
  const pending = []; // events that came before the first state
  let conditional = []; // [{el, cond}] of the page on screen
  let syncs = new Map(); // option key -> functions that show its value again
  let keyCells = new Map(); // button name -> key cell on screen
  let cacheRows = []; // functions that show the cache text again
  let fsr4Rows = []; // functions that show the FSR 4 row again

  function T(key) {
    const text = S && S.texts ? S.texts[key] : undefined;
    return typeof text === "string" ? text : key;
  }

  // ---------------------------------------------------------------- the host's calls

  // Always a promise: a bridge that fails at once rejects like a call that failed later.
  function call(name, ...args) {
    try {
      return Promise.resolve(host.call(name, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function errorText(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    return String(error);
  }

  function showError(error) {
    return message(errorText(error), "error");
  }

  // Runs the work of a button once at a time; a rejected call shows its message.
  async function busy(button, work) {
    if (button) {
      if (button.getAttribute("aria-busy") === "true") return;
      button.setAttribute("aria-busy", "true");
    }
    try {
      await work();
    } catch (error) {
      showError(error);
    } finally {
      if (button) button.removeAttribute("aria-busy");
    }
  }

  // A result that is a whole state redraws; one with `error` or `text` is told.
  function told(result) {
    if (!isObject(result)) return;
    if (Array.isArray(result.pages)) applyState(result);
    else if (typeof result.error === "string" && result.error) message(result.error, "error");
    else if (typeof result.text === "string" && result.text) toast(result.text, "ok");
  }

  // Page calls named by buttons and actions of the page description; they name page calls
  // except check_updates_now.
  const ACTIONS = {
    check_updates_now: () => call("check_updates", false),
    reset_all: async () => {
      if (await confirmBox(T("reset_all_confirm"), true)) applyState(await call("reset_all"));
    },
    reset_controls: async () => applyState(await call("reset_controls")),
  };

  function runAction(id, button) {
    return busy(button, async () => {
      if (ACTIONS[id]) await ACTIONS[id]();
      else told(await call(id));
    });
  }

  // The preview answers its own calls from a state it keeps.
  function previewHost(initial) {
    const kept = clone(initial) || {};
    kept.values = kept.values || {};
    kept.key_map = kept.key_map || {};
    kept.pad_map = kept.pad_map || {};
    const defaults = bindingDefaults(kept);
    const room = () => clone(kept.online || {});
    const answers = {
      get_state: () => clone(kept),
      set_language: () => clone(kept),
      reset_all: () => clone(kept),
      reset_controls: () => {
        kept.key_map = {};
        kept.pad_map = {};
        return clone(kept);
      },
      set: (key, value) => {
        kept.values[key] = value;
        return value;
      },
      assign_key: (name, key) => {
        if (!key || (kept.reserved || []).includes(key)) return { ok: false };
        const current = (button) => (button in kept.key_map ? kept.key_map[button] : (defaults[button] || {}).key || "");
        const old = current(name);
        if (old !== key) {
          for (const other of Object.keys(defaults)) {
            if (other !== name && current(other) === key) kept.key_map[other] = old;
          }
        }
        kept.key_map[name] = key;
        return { ok: true, key_map: clone(kept.key_map) };
      },
      set_pad: (name, value) => {
        kept.pad_map[name] = value;
        return null;
      },
      choose_game: () => ({ game: clone(kept.game), art: kept.art || "", icon: kept.icon || "" }),
      choose_update: () => ({ game: clone(kept.game) }),
      cache_confirm_text: () => String((kept.texts || {}).clear_confirm || "").split("{size}").join("0 B"),
      clear_cache: () => ({ ok: true }),
      create_shortcut: () => ({}),
      play: () => ({}),
      online_play: () => ({}),
      online_info: room,
      online_host: room,
      online_join: room,
      online_choose_connection: room,
      online_close: room,
      online_save_connection: () => ({}),
    };
    return {
      preview: true,
      call(name, args) {
        const answer = answers[name];
        return new Promise((resolve) => setTimeout(() => resolve(answer ? answer(...(args || [])) : null), 0));
      },
    };
  }

  // The bindable buttons with their default key and controller button, in order.
  function bindingDefaults(state) {
    const out = {};
    for (const page of state.pages || []) {
      const sections = [...(page.sections || []), ...(page.tabs || []).flatMap((tab) => tab.sections || [])];
      for (const section of sections) {
        for (const group of section.groups || []) {
          for (const button of group.buttons || []) if (!(button.name in out)) out[button.name] = button;
        }
      }
    }
    return out;
  }

  function bridgeHost() {
    return { preview: false, call: (name, args) => window.trvsHost.call(name, args) };
  }

  // ---------------------------------------------------------------- drawing everything

  function applyState(state) {
    if (!isObject(state)) return;
    S = state;
    S.values = isObject(S.values) ? S.values : {};
    S.key_map = isObject(S.key_map) ? S.key_map : {};
    S.pad_map = isObject(S.pad_map) ? S.pad_map : {};
    S.game = isObject(S.game) ? S.game : {};
    S.pages = Array.isArray(S.pages) ? S.pages : [];
    if (S.fsr4_ready && ui.fsr4 && ui.fsr4.state !== "error") ui.fsr4 = null;
    endCapture();
    document.documentElement.lang = S.lang || "en";
    applyTheme();
    drawAll();
  }

  function applyTheme() {
    document.documentElement.dataset.theme = S.values.launcher_theme === "mareth" ? "mareth" : "corvin";
  }

  function drawAll() {
    const focus = focusMark();
    drawNav();
    drawSide();
    drawFoot();
    drawOffer();
    drawPage();
    restoreFocus(focus);
  }

  // Redraws keep the keyboard's place: controls carry a data-fk mark that survives them.
  function focusMark() {
    const el = document.activeElement;
    if (!el || !el.dataset || !el.dataset.fk) return null;
    const mark = { fk: el.dataset.fk };
    if (el.tagName === "INPUT" && el.type === "text") mark.range = [el.selectionStart, el.selectionEnd];
    return mark;
  }

  function restoreFocus(mark) {
    if (!mark) return;
    const el = document.querySelector(`[data-fk="${CSS.escape(mark.fk)}"]`);
    if (!el) return;
    el.focus({ preventScroll: true });
    if (mark.range && el.setSelectionRange) el.setSelectionRange(mark.range[0], mark.range[1]);
  }

  function drawNav() {
    const nav = $("nav");
    nav.replaceChildren(
      ...S.pages.map((page) =>
        h(
          "button",
          {
            type: "button",
            class: "nav-item",
            "data-page": page.id,
            "data-fk": "nav:" + page.id,
            "aria-current": page.id === ui.page ? "page" : null,
            onclick: () => showPage(page.id),
          },
          icon(page.icon),
          h("span", { class: "nav-title", text: page.title }),
          page.badge ? h("span", { class: "badge", text: page.badge }) : null,
        ),
      ),
    );
  }

  const LANGUAGES = [
    ["es", "ES", "Español"],
    ["en", "EN", "English"],
  ];
  const THEMES = [
    ["corvin", "Corvin"],
    ["mareth", "Mareth"],
  ];

  function drawSide() {
    const theme = S.values.launcher_theme === "mareth" ? "mareth" : "corvin";
    const lang = h(
      "div",
      { class: "choice", role: "group", "aria-labelledby": "lang-caption" },
      h("div", { class: "choice-caption", id: "lang-caption", text: T("language") }),
      h(
        "div",
        { class: "seg" },
        LANGUAGES.map(([code, short, name]) =>
          h("button", {
            type: "button",
            "data-lang": code,
            "data-fk": "lang:" + code,
            lang: code,
            title: name,
            "aria-label": name,
            "aria-pressed": String(code === S.lang),
            text: short,
            onclick: (event) => setLanguage(code, event.currentTarget),
          }),
        ),
      ),
    );
    const themes = h(
      "div",
      { class: "choice", role: "group", "aria-labelledby": "theme-caption" },
      h("div", { class: "choice-caption", id: "theme-caption", text: T("theme") }),
      h(
        "div",
        { class: "seg" },
        THEMES.map(([name, label]) =>
          h("button", {
            type: "button",
            "data-theme-choice": name,
            "data-fk": "theme:" + name,
            "aria-pressed": String(name === theme),
            text: label,
            onclick: (event) => setTheme(name, event.currentTarget),
          }),
        ),
      ),
    );
    const version = h(
      "p",
      { class: "version", id: "version" },
      h("b", { text: "v" + (S.version || "") }),
      " · " + T("footer_hint"),
    );
    $("side-foot").replaceChildren(lang, themes, version);
  }

  function setLanguage(code, button) {
    if (code === S.lang) return;
    busy(button, async () => applyState(await call("set_language", code)));
  }

  function setTheme(name, button) {
    const old = S.values.launcher_theme;
    if (name === old) return;
    S.values.launcher_theme = name;
    applyTheme();
    drawSide();
    restoreFocus({ fk: "theme:" + name });
    busy(button, async () => {
      try {
        S.values.launcher_theme = await call("set", "launcher_theme", name);
      } catch (error) {
        S.values.launcher_theme = old;
        throw error;
      } finally {
        applyTheme();
        const focus = focusMark();
        drawSide();
        restoreFocus(focus);
      }
    });
  }

  function drawFoot() {
    const support = h(
      "div",
      { class: "support", role: "group", "aria-label": T("support") },
      h(
        "button",
        {
          type: "button",
          class: "link-btn donate",
          id: "donate",
          "data-fk": "link:donate",
          onclick: (event) => busy(event.currentTarget, () => call("open_url", "donate")),
        },
        icon("heart"),
        h("span", { text: T("donate") }),
      ),
      h(
        "button",
        {
          type: "button",
          class: "link-btn discord",
          id: "discord",
          "data-fk": "link:discord",
          onclick: (event) => busy(event.currentTarget, () => call("open_url", "discord")),
        },
        icon("chat"),
        h("span", { text: T("discord_join") }),
      ),
    );
    const status = h("div", { class: "status", id: "status" });
    const play = h("button", { type: "button", class: "play", id: "play", "data-fk": "play", onclick: () => startPlay("play") });
    $("foot").replaceChildren(support, status, play);
    drawStatus();
    drawPlay();
  }

  function drawStatus() {
    const status = $("status");
    if (!status) return;
    const text = h("span", { class: "status-text", text: ui.status.text, title: ui.status.text || null });
    if (ui.status.busy) status.replaceChildren(h("span", { class: "spinner", "aria-hidden": "true" }), text);
    else status.replaceChildren(text);
    status.dataset.busy = String(ui.status.busy);
  }

  function playLook() {
    if (S.playing) return { text: T("playing"), off: true, blocked: true, state: "playing" };
    if (ui.starting) return { text: T("preparing"), off: true, blocked: true, state: "preparing" };
    return { text: T("play"), off: !S.game.ok, blocked: false, state: "idle" };
  }

  function drawPlay() {
    const play = $("play");
    if (!play) return;
    const look = playLook();
    play.textContent = look.text;
    play.classList.toggle("off", look.off);
    play.dataset.state = look.state;
    play.setAttribute("aria-disabled", String(look.blocked));
  }

  // The play buttons: `play` (footer) and `online_play` (Multiplayer page).
  async function startPlay(name) {
    if (S.playing || ui.starting) return;
    ui.starting = true;
    playChanged();
    try {
      const result = await call(name);
      if (isObject(result) && result.playing) S.playing = true;
      else if (isObject(result) && typeof result.error === "string" && result.error) {
        ui.starting = false;
        playChanged();
        if (typeof result.page === "string" && S.pages.some((page) => page.id === result.page)) showPage(result.page);
        message(result.error, "error");
      }
    } catch (error) {
      showError(error);
    } finally {
      ui.starting = false;
      playChanged();
    }
  }

  function playChanged() {
    drawPlay();
    if (ui.page === "online") redrawPage();
  }

  function drawOffer() {
    const offer = $("offer");
    const update = S.update;
    if (!isObject(update) || ui.offerHidden) {
      offer.hidden = true;
      offer.replaceChildren();
      return;
    }
    offer.hidden = false;
    offer.replaceChildren(
      icon("download"),
      h("span", { class: "offer-text", id: "offer-text", text: update.text || "" }),
      h(
        "div",
        { class: "buttons" },
        h("button", {
          type: "button",
          class: "btn primary",
          id: "update-now",
          "data-fk": "update:now",
          text: T("update_now"),
          onclick: (event) =>
            busy(event.currentTarget, async () => {
              if (!(await confirmBox(update.confirm || update.text || "", false))) return;
              told(await call("install_update"));
            }),
        }),
        h("button", {
          type: "button",
          class: "btn",
          id: "update-notes",
          "data-fk": "update:notes",
          text: T("update_notes"),
          onclick: (event) => busy(event.currentTarget, () => call("open_url", "notes")),
        }),
        h("button", {
          type: "button",
          class: "btn",
          id: "update-later",
          "data-fk": "update:later",
          text: T("update_later"),
          onclick: () => {
            ui.offerHidden = true;
            drawOffer();
          },
        }),
      ),
    );
  }

  // ---------------------------------------------------------------- pages

  function currentPage() {
    return S.pages.find((page) => page.id === ui.page) || S.pages[0] || { id: "home", type: "home", title: "" };
  }

  function showPage(id) {
    endCapture();
    const focus = focusMark();
    ui.page = id;
    drawNav();
    drawPage();
    $("page").scrollTop = 0;
    restoreFocus(focus);
    if (currentPage().type === "online") refreshOnline();
  }

  function redrawPage() {
    const focus = focusMark();
    const scroll = $("page").scrollTop;
    drawPage();
    $("page").scrollTop = scroll;
    restoreFocus(focus);
  }

  function drawPage() {
    const page = currentPage();
    ui.page = page.id;
    conditional = [];
    syncs = new Map();
    keyCells = new Map();
    cacheRows = [];
    fsr4Rows = [];
    const inner = h("div", { class: "page-inner", "data-page": page.id });
    if (page.type === "home") drawHome(inner, page);
    else if (page.type === "online") drawOnline(inner, page);
    else drawOptions(inner, page);
    $("page").replaceChildren(inner);
    applyShowIf();
  }

  function pageHead(page) {
    return h(
      "header",
      { class: "page-head" },
      h(
        "div",
        { class: "titles" },
        h("h1", { class: "page-title" }, h("span", { text: page.title }), page.badge ? h("span", { class: "badge", text: page.badge }) : null),
        page.note ? h("p", { class: "page-note", text: page.note }) : null,
        page.warning ? h("p", { class: "page-warning", role: "note", text: page.warning }) : null,
      ),
      Array.isArray(page.actions) && page.actions.length
        ? h(
            "div",
            { class: "page-actions" },
            page.actions.map((action) =>
              h(
                "button",
                {
                  type: "button",
                  class: "btn",
                  "data-action": action.id,
                  "data-fk": "act:" + action.id,
                  onclick: (event) => runAction(action.id, event.currentTarget),
                },
                icon("reset"),
                h("span", { text: action.label }),
              ),
            ),
          )
        : null,
    );
  }

  function section(title, ...children) {
    return h("section", { class: "section" }, title ? h("h2", { class: "section-title", text: title }) : null, ...children);
  }

  // ---- option pages, from the page description

  function drawOptions(root, page) {
    root.append(pageHead(page));
    let sections = page.sections || [];
    if (Array.isArray(page.tabs) && page.tabs.length) {
      const shown = page.tabs.find((tab) => tab.id === ui.tabs[page.id]) || page.tabs[0];
      ui.tabs[page.id] = shown.id;
      const tabs = page.tabs.map((tab) =>
        h("button", {
          type: "button",
          class: "tab",
          role: "tab",
          id: "tab-" + tab.id,
          "data-tab": tab.id,
          "data-fk": "tab:" + tab.id,
          "aria-selected": String(tab === shown),
          "aria-controls": "tabpanel",
          tabindex: tab === shown ? "0" : "-1",
          text: tab.title,
          onclick: () => showTab(page, tab.id),
        }),
      );
      const strip = h("div", { class: "tabs", role: "tablist" }, tabs);
      strip.addEventListener("keydown", (event) => {
        const at = page.tabs.indexOf(shown);
        let to = -1;
        if (event.key === "ArrowRight") to = (at + 1) % page.tabs.length;
        else if (event.key === "ArrowLeft") to = (at - 1 + page.tabs.length) % page.tabs.length;
        else if (event.key === "Home") to = 0;
        else if (event.key === "End") to = page.tabs.length - 1;
        if (to < 0) return;
        event.preventDefault();
        showTab(page, page.tabs[to].id);
        restoreFocus({ fk: "tab:" + page.tabs[to].id });
      });
      root.append(strip);
      sections = shown.sections || [];
      const panel = h("div", { id: "tabpanel", role: "tabpanel", "aria-labelledby": "tab-" + shown.id });
      for (const s of sections) panel.append(drawSection(s));
      root.append(panel);
      return;
    }
    for (const s of sections) root.append(drawSection(s));
  }

  function showTab(page, id) {
    endCapture();
    ui.tabs[page.id] = id;
    redrawPage();
  }

  function drawSection(s) {
    if (s.type === "keys") return keysSection(s);
    if (s.type === "pads") return padsSection(s);
    const items = h("div", { class: "section-items" + (s.grid ? " grid" : "") });
    for (const item of s.items || []) {
      const el = drawItem(item);
      if (!el) continue;
      if (isObject(item.show_if)) conditional.push({ el, cond: item.show_if });
      items.append(el);
    }
    return section(
      s.title,
      s.subtitle ? h("p", { class: "section-sub", text: s.subtitle }) : null,
      s.help ? h("p", { class: "section-help", text: s.help }) : null,
      items,
    );
  }

  function visible(cond) {
    if (!isObject(cond) || typeof cond.key !== "string") return true;
    const value = S.values[cond.key];
    if (Array.isArray(cond.in)) return cond.in.some((v) => sameValue(v, value));
    if (Array.isArray(cond.not)) return !cond.not.some((v) => sameValue(v, value));
    return true;
  }

  function applyShowIf() {
    for (const { el, cond } of conditional) el.hidden = !visible(cond);
  }

  function onSync(key, fn) {
    if (!syncs.has(key)) syncs.set(key, []);
    syncs.get(key).push(fn);
    fn();
  }

  function synced(key) {
    for (const fn of syncs.get(key) || []) fn();
    applyShowIf();
  }

  // `set` with the value shown at once; the host's stored value (it may differ) wins.
  // Only the answer to the newest change of a key is shown: an older answer that arrives while
  // the player has already moved on would otherwise put the control back to a value they left.
  // A refused newest change goes back to the last value the host stored.
  const pendingSets = {};
  async function setValue(key, value) {
    const p = pendingSets[key] || (pendingSets[key] = { newest: 0, count: 0, stored: S.values[key] });
    const turn = ++p.newest;
    p.count++;
    S.values[key] = value;
    synced(key);
    try {
      p.stored = await call("set", key, value);
    } catch (error) {
      showError(error);
    }
    if (--p.count === 0) delete pendingSets[key];
    if (turn !== p.newest) return;
    S.values[key] = p.stored;
    synced(key);
  }

  function controlId(key) {
    return "opt-" + String(key).replace(/[^A-Za-z0-9_-]/g, "_");
  }

  function row(item, control, forId, extra) {
    return h(
      "div",
      { class: "row", "data-item": item.type, "data-key": item.key || null },
      h(
        "div",
        { class: "row-text" },
        forId
          ? h("label", { class: "row-label", for: forId, id: forId + "-label", text: item.label || "" })
          : h("div", { class: "row-label", text: item.label || "" }),
        item.help ? h("p", { class: "row-help", id: forId ? forId + "-help" : null, text: item.help }) : null,
        extra || null,
      ),
      h("div", { class: "row-control" }, control),
    );
  }

  function drawItem(item) {
    switch (item.type) {
      case "select":
        return selectItem(item);
      case "toggle":
        return toggleItem(item);
      case "slider":
        return sliderItem(item);
      case "fsr4":
        return fsr4Item(item);
      case "help":
        return h("p", { class: "row para", "data-item": "help", text: item.help || "" });
      case "keys_info":
        return row(
          item,
          h(
            "div",
            { class: "keys", "aria-label": T("free_camera_keys") },
            (item.keys || []).map((key) => h("kbd", { text: key })),
          ),
        );
      case "button":
        return buttonItem(item);
      case "cache":
        return cacheItem(item);
      default:
        return null;
    }
  }

  function selectItem(item) {
    const id = controlId(item.key);
    const options = Array.isArray(item.options) ? item.options : [];
    const select = h(
      "select",
      { id, "data-fk": "set:" + item.key, "aria-describedby": item.help ? id + "-help" : null },
      options.map(([, label], i) => h("option", { value: String(i), text: label })),
    );
    onSync(item.key, () => {
      // A value the choice does not offer shows the first option; nothing is written.
      const at = options.findIndex(([value]) => sameValue(value, S.values[item.key]));
      select.selectedIndex = at >= 0 ? at : 0;
    });
    select.addEventListener("change", () => {
      const option = options[select.selectedIndex];
      if (option) setValue(item.key, option[0]);
    });
    return row(item, select, id);
  }

  function toggleItem(item) {
    const id = controlId(item.key);
    const toggle = h("button", {
      type: "button",
      class: "switch",
      role: "switch",
      id,
      "data-fk": "set:" + item.key,
      "aria-describedby": item.help ? id + "-help" : null,
      onclick: () => setValue(item.key, !flagOn(S.values[item.key])),
    });
    onSync(item.key, () => toggle.setAttribute("aria-checked", String(flagOn(S.values[item.key]))));
    const controls = [toggle];
    if (isObject(item.action)) {
      controls.unshift(
        h("button", {
          type: "button",
          class: "btn",
          "data-action": item.action.id,
          "data-fk": "act:" + item.action.id,
          text: item.action.label,
          onclick: (event) => runAction(item.action.id, event.currentTarget),
        }),
      );
    }
    return row(item, controls, id);
  }

  function decimalsOf(number) {
    const text = String(number);
    const dot = text.indexOf(".");
    return dot < 0 ? 0 : text.length - dot - 1;
  }

  function sliderItem(item) {
    const id = controlId(item.key);
    const digits = Number.isInteger(item.decimals) ? item.decimals : 0;
    const round = (n) => Number(n.toFixed(Math.max(digits, decimalsOf(item.step))));
    const shown = (n) => (item.prefix || "") + n.toFixed(digits) + (item.unit || "");
    const current = () => {
      const n = Number(S.values[item.key]);
      return Number.isFinite(n) && S.values[item.key] !== "" && S.values[item.key] !== null ? n : Number(item.default);
    };
    const input = h("input", {
      type: "range",
      id,
      min: item.min,
      max: item.max,
      step: item.step,
      "data-fk": "set:" + item.key,
      "aria-describedby": item.help ? id + "-help" : null,
    });
    const out = h("output", { class: "slider-value", for: id });
    onSync(item.key, () => {
      const n = current();
      input.value = String(n);
      out.textContent = shown(n);
      input.setAttribute("aria-valuetext", shown(n));
    });
    input.addEventListener("input", () => {
      const n = round(Number(input.value));
      out.textContent = shown(n);
      input.setAttribute("aria-valuetext", shown(n));
    });
    input.addEventListener("change", () => setValue(item.key, round(Number(input.value))));
    return row(item, h("div", { class: "slider" }, input, out), id);
  }

  function fsr4Item(item) {
    const text = h("span", { class: "fsr4-state", role: "status" });
    const spinner = h("span", { class: "spinner", "aria-hidden": "true" });
    const button = h(
      "button",
      {
        type: "button",
        class: "btn",
        "data-action": "fsr4_download",
        "data-fk": "act:fsr4_download",
        onclick: () => {
          if (ui.fsr4 && ui.fsr4.state === "busy") return;
          ui.fsr4 = { state: "busy", text: "" };
          showFsr4();
          call("fsr4_download").catch((error) => {
            ui.fsr4 = null;
            showFsr4();
            showError(error);
          });
        },
      },
      icon("download"),
      h("span", { text: T("fsr4_download") }),
    );
    const show = () => {
      const event = ui.fsr4;
      let words, look;
      if (event && event.state === "busy") {
        words = event.text || "";
        look = "state-muted";
      } else if (event && event.state === "error") {
        words = event.text || "";
        look = "state-error";
      } else if (S.fsr4_ready) {
        words = (event && event.text) || T("fsr4_ready");
        look = "state-ok";
      } else {
        words = T("fsr4_missing");
        look = "state-warn";
      }
      const working = !!event && event.state === "busy";
      text.textContent = words;
      text.className = "fsr4-state " + look;
      spinner.hidden = !working;
      button.hidden = !!S.fsr4_ready && !(event && event.state === "error");
      button.disabled = working;
    };
    fsr4Rows.push(show);
    show();
    return row(item, [spinner, text, button]);
  }

  function showFsr4() {
    for (const fn of fsr4Rows) fn();
  }

  function buttonItem(item) {
    const button = h(
      "button",
      {
        type: "button",
        class: "btn" + (item.danger ? " danger" : ""),
        "data-action": item.id,
        "data-fk": "act:" + item.id,
        "aria-describedby": "help-" + item.id,
        onclick: (event) => runAction(item.id, event.currentTarget),
      },
      item.icon ? icon(item.icon) : null,
      h("span", { text: item.button || "" }),
    );
    const el = row({ label: item.label, type: "button" }, button);
    const help = item.help ? h("p", { class: "row-help", id: "help-" + item.id, text: item.help }) : null;
    if (help) el.querySelector(".row-text").append(help);
    return el;
  }

  function cacheItem(item) {
    const text = h("p", { class: "row-help cache-text", "aria-live": "polite" });
    cacheRows.push(() => {
      text.textContent = ui.cacheText || "…";
    });
    cacheRows[cacheRows.length - 1]();
    const button = h(
      "button",
      {
        type: "button",
        class: "btn",
        "data-action": "clear_cache",
        "data-fk": "act:clear_cache",
        onclick: (event) => busy(event.currentTarget, clearCache),
      },
      h("span", { text: item.button || "" }),
    );
    return row({ label: item.label, type: "cache" }, button, null, text);
  }

  async function clearCache() {
    const question = await call("cache_confirm_text");
    if (!(await confirmBox(String(question || ""), true))) return;
    const result = await call("clear_cache");
    if (isObject(result) && typeof result.error === "string" && result.error) message(result.error, "error");
    else toast(T("cleared"), "ok");
  }

  // ---- binding sections: keys (captured on the page) and controller buttons (a choice)

  function bindRows(s, control) {
    const out = [];
    for (const group of s.groups || []) {
      out.push(h("h3", { class: "group-title", text: group.title || "" }));
      out.push(
        h(
          "div",
          { class: "binds" },
          (group.buttons || []).map((button) => {
            const name = (S.texts.buttons || {})[button.name] || button.name;
            return h(
              "div",
              { class: "bind", "data-button": button.name },
              h("span", { class: "glyph", "aria-hidden": "true", text: button.label || "" }),
              h("span", { class: "bind-name", id: "bind-" + s.type + "-" + button.name, text: name }),
              h("div", { class: "bind-control" }, control(button, name)),
            );
          }),
        ),
      );
    }
    return out;
  }

  function currentKey(button) {
    const stored = S.key_map[button.name];
    return typeof stored === "string" ? stored : button.key || "";
  }

  function keysSection(s) {
    return h(
      "section",
      { class: "section binds-section", "data-section": "keys" },
      s.help ? h("p", { class: "binds-help", text: s.help }) : null,
      bindRows(s, (button, name) => {
        const cell = h("button", {
          type: "button",
          class: "keycell",
          "data-key-of": button.name,
          "data-fk": "key:" + button.name,
          "aria-labelledby": "bind-keys-" + button.name + " key-" + button.name,
          onclick: () => startCapture(button, cell),
        });
        cell.append(h("span", { id: "key-" + button.name }));
        keyCells.set(button.name, { cell, button });
        showKey(button.name);
        return cell;
      }),
    );
  }

  function showKey(name) {
    const entry = keyCells.get(name);
    if (!entry) return;
    const { cell, button } = entry;
    const capturing = capture && capture.button.name === name;
    const key = currentKey(button);
    cell.firstChild.textContent = capturing ? T("press_key") : key || "—";
    cell.classList.toggle("capturing", !!capturing);
    cell.classList.toggle("unbound", !capturing && !key);
    cell.title = capturing ? T("press_key") : key;
  }

  function padsSection(s) {
    const options = Array.isArray(s.options) ? s.options : [];
    return h(
      "section",
      { class: "section binds-section", "data-section": "pads" },
      s.help ? h("p", { class: "binds-help", text: s.help }) : null,
      bindRows(s, (button) => {
        if (button.fixed_pad !== null && button.fixed_pad !== undefined)
          return h("span", { class: "fixed", "data-pad-of": button.name, text: button.fixed_pad });
        const select = h(
          "select",
          {
            "data-pad-of": button.name,
            "data-fk": "pad:" + button.name,
            "aria-labelledby": "bind-pads-" + button.name,
          },
          options.map(([, label], i) => h("option", { value: String(i), text: label })),
        );
        const show = () => {
          const stored = S.pad_map[button.name];
          const value = typeof stored === "string" ? stored : button.pad || "";
          const at = options.findIndex(([v]) => v === value);
          select.selectedIndex = at >= 0 ? at : 0;
        };
        show();
        select.addEventListener("change", async () => {
          const option = options[select.selectedIndex];
          if (!option) return;
          const had = Object.prototype.hasOwnProperty.call(S.pad_map, button.name);
          const old = S.pad_map[button.name];
          S.pad_map[button.name] = option[0];
          try {
            await call("set_pad", button.name, option[0]);
          } catch (error) {
            if (had) S.pad_map[button.name] = old;
            else delete S.pad_map[button.name];
            show();
            showError(error);
          }
        });
        return select;
      }),
    );
  }

  // ---- key capture: the next key, mouse button or wheel turn becomes a key name of the port

  let capture = null; // {button, cell}
  let swallowClickUntil = 0; // the click that follows a captured mouse button is not a click

  // Physical keys (KeyboardEvent.code) to the port's key names; the keypad gives the same
  // name with and without Num Lock.
  const CODE_NAMES = {
    Space: "Space",
    ShiftLeft: "Left Shift",
    ShiftRight: "Right Shift",
    ControlLeft: "Left Ctrl",
    ControlRight: "Right Ctrl",
    AltLeft: "Left Alt",
    AltRight: "Right Alt",
    Enter: "Return",
    Tab: "Tab",
    Backspace: "Backspace",
    CapsLock: "CapsLock",
    Comma: ",",
    Period: ".",
    Slash: "/",
    Semicolon: ";",
    Quote: "'",
    BracketLeft: "[",
    BracketRight: "]",
    Minus: "-",
    Equal: "=",
    Backquote: "`",
    Backslash: "\\",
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
    NumpadEnter: "Keypad Enter",
    NumpadAdd: "Keypad +",
    NumpadSubtract: "Keypad -",
    NumpadMultiply: "Keypad *",
    NumpadDivide: "Keypad /",
    NumpadDecimal: "Keypad .",
  };

  // Without a physical code (some engines leave it empty): the key's meaning and place.
  const KEY_NAMES = {
    " ": "Space",
    Enter: "Return",
    Tab: "Tab",
    Backspace: "Backspace",
    CapsLock: "CapsLock",
    ",": ",",
    ".": ".",
    "/": "/",
    ";": ";",
    "'": "'",
    "[": "[",
    "]": "]",
    "-": "-",
    "=": "=",
    "`": "`",
    "\\": "\\",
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

  function startCapture(button, cell) {
    if (capture && capture.button.name === button.name) return;
    endCapture();
    capture = { button, cell };
    showKey(button.name);
  }

  function endCapture() {
    if (!capture) return;
    const name = capture.button.name;
    capture = null;
    showKey(name);
  }

  async function captured(key) {
    const name = capture.button.name;
    endCapture();
    try {
      const result = await call("assign_key", name, key);
      if (isObject(result) && result.ok) {
        S.key_map = isObject(result.key_map) ? result.key_map : S.key_map;
        for (const button of keyCells.keys()) showKey(button);
      } else {
        toast(T("reserved_key"), "warn");
      }
    } catch (error) {
      showError(error);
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
      if (!capture) return;
      swallow(event);
      const name = MOUSE_NAMES[event.button];
      if (!name) return;
      swallowClickUntil = Date.now() + 1500;
      captured(name);
    },
    true,
  );
  for (const kind of ["mouseup", "click", "auxclick", "contextmenu"]) {
    window.addEventListener(
      kind,
      (event) => {
        if (capture || Date.now() < swallowClickUntil) {
          swallow(event);
          if (kind === "click" || kind === "auxclick" || kind === "contextmenu") swallowClickUntil = 0;
        }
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

  // ---- home

  function dataImage(url) {
    return typeof url === "string" && /^data:image\/(jpeg|png|webp|gif);base64,/.test(url) ? url : "";
  }

  function drawHome(root) {
    const game = S.game;
    const art = dataImage(S.art);
    const pic = dataImage(S.icon);
    root.append(
      h(
        "div",
        { class: "hero", "data-has-art": String(!!art) },
        art ? h("img", { class: "hero-art", id: "art", src: art, alt: "" }) : null,
        h(
          "div",
          { class: "hero-body" },
          pic ? h("img", { class: "hero-icon", id: "game-icon", src: pic, alt: "" }) : null,
          h("div", null, h("div", { class: "hero-title", text: "TARVOS RIFT" }), h("div", { class: "hero-sub", text: T("home_sub") })),
        ),
      ),
    );

    const level = ["ok", "warn", "error"].includes(game.level) ? game.level : "warn";
    const status = section(
      T("game_status"),
      h(
        "p",
        { class: "status-line state-" + level, id: "game-message", "data-level": level },
        h("span", { class: "status-dot", "aria-hidden": "true" }),
        h("span", { text: game.message || "" }),
      ),
      h("p", { class: "hint", text: T("home_hint") }),
    );

    const folder = (label, help, path, callName, id) =>
      h(
        "div",
        { class: "folder", id },
        h("div", { class: "folder-label", id: id + "-label", text: label }),
        h(
          "div",
          { class: "folder-row" },
          h("span", { class: "path" + (path ? "" : " empty"), id: id + "-path", title: path || null, text: path || "—" }),
          h(
            "button",
            {
              type: "button",
              class: "btn",
              "data-action": callName,
              "data-fk": "act:" + callName,
              "aria-describedby": id + "-label",
              onclick: (event) => busy(event.currentTarget, () => chooseFolder(callName)),
            },
            icon("folder"),
            h("span", { text: T("browse") }),
          ),
        ),
        h("p", { class: "folder-help", text: help }),
      );
    const folders = section(
      null,
      folder(T("game_folder"), T("game_folder_help"), game.game_dir, "choose_game", "game-folder"),
      game.needs_update
        ? folder(T("update_folder"), T("update_folder_help"), game.update_dir, "choose_update", "update-folder")
        : null,
    );

    const links = section(
      T("quick_links"),
      h(
        "div",
        { class: "links" },
        [
          ["saves", "open_saves"],
          ["shots", "open_shots"],
          ["logs", "open_logs"],
        ].map(([name, text]) =>
          h(
            "button",
            {
              type: "button",
              class: "btn",
              "data-open": name,
              "data-fk": "open:" + name,
              onclick: (event) => busy(event.currentTarget, () => call("open", name)),
            },
            icon("folder"),
            h("span", { text: T(text) }),
          ),
        ),
      ),
    );
    root.append(h("div", { class: "home-grid" }, h("div", { class: "home-col" }, status, folders), h("div", { class: "home-col" }, links)));
  }

  async function chooseFolder(name) {
    const result = await call(name);
    if (!isObject(result)) return;
    if (isObject(result.game)) S.game = result.game;
    if (name === "choose_game") {
      if (typeof result.art === "string") S.art = result.art;
      if (typeof result.icon === "string") S.icon = result.icon;
    }
    drawPlay();
    if (currentPage().type === "home") redrawPage();
  }

  // ---- Multiplayer

  function refreshOnline(button) {
    return busy(button, async () => setOnline(await call("online_info")));
  }

  function setOnline(info) {
    if (!isObject(info)) return;
    S.online = info;
    if (currentPage().type === "online") redrawPage();
  }

  function fill(text, values) {
    return String(text).replace(/\{(\w+)\}/g, (all, name) => (name in values ? values[name] : all));
  }

  function onlineButton(id, label, work, kind, iconName) {
    return h(
      "button",
      {
        type: "button",
        class: "btn" + (kind ? " " + kind : ""),
        "data-call": id,
        "data-fk": "on:" + id,
        onclick: (event) => busy(event.currentTarget, work),
      },
      iconName ? icon(iconName) : null,
      h("span", { text: label }),
    );
  }

  function drawOnline(root, page) {
    const info = isObject(S.online) ? S.online : {};
    root.append(pageHead(page));
    root.append(h("section", { class: "section warning-card" }, h("p", { id: "online-warning", text: T("online_warning") })));
    if (typeof info.missing === "string") {
      root.append(section(null, h("p", { class: "state-error", id: "online-missing", text: info.missing })));
      return;
    }
    if (typeof info.error === "string" && info.error)
      root.append(h("p", { class: "inline-error", id: "online-error", role: "alert", text: info.error }));

    const network = isObject(info.network) ? info.network : {};
    const netLook = network.kind === "radmin" || network.kind === "tailscale" ? "ok" : network.kind === "lan" ? "warn" : "error";
    root.append(
      section(
        T("online_network"),
        h(
          "p",
          { class: "net state-" + netLook, id: "online-net", "data-level": netLook },
          h("span", { class: "status-dot", "aria-hidden": "true" }),
          h("span", { text: network.text || "" }),
        ),
        h(
          "div",
          { class: "buttons" },
          onlineButton("online_info", T("online_refresh"), async () => setOnline(await call("online_info")), "", "refresh"),
          onlineButton("open_url", T("online_get_radmin"), () => call("open_url", "radmin"), "", "external"),
        ),
        h("p", { class: "section-help", text: T("online_net_help") }),
      ),
    );

    if (ui.draft.nickname === null) ui.draft.nickname = typeof info.nickname === "string" ? info.nickname : "";
    const room = isObject(info.room) ? info.room : null;
    const blocked = !!S.playing || ui.starting;
    if (!room) {
      const working = !!info.busy;
      const nick = h("input", {
        type: "text",
        id: "online-nickname",
        "data-fk": "on:nickname",
        maxlength: "16",
        autocomplete: "off",
        spellcheck: "false",
        "aria-describedby": "online-nickname-help",
        value: ui.draft.nickname,
        oninput: (event) => (ui.draft.nickname = event.target.value),
      });
      root.append(
        section(
          null,
          h(
            "div",
            { class: "field" },
            h("label", { for: "online-nickname", text: T("online_nickname") }),
            nick,
            h("p", { class: "folder-help", id: "online-nickname-help", text: T("online_nickname_help") }),
          ),
        ),
      );
      const hostButton = onlineButton(
        "online_host",
        working ? T("online_working") : T("online_host_button"),
        async () => setOnline(await call("online_host", ui.draft.nickname.trim())),
        "primary",
      );
      const joinButton = onlineButton(
        "online_join",
        working ? T("online_working") : T("online_join_button"),
        async () => setOnline(await call("online_join", ui.draft.code.trim(), ui.draft.nickname.trim())),
        "primary",
      );
      hostButton.disabled = working;
      joinButton.disabled = working;
      const connection = typeof info.connection === "string" && info.connection ? info.connection : "";
      root.append(
        h(
          "div",
          { class: "two" },
          section(T("online_host"), h("p", { class: "section-help", text: T("online_host_help") }), h("div", { class: "buttons" }, hostButton)),
          section(
            T("online_join"),
            h("p", { class: "section-help", text: T("online_join_help") }),
            h(
              "div",
              { class: "field" },
              h("label", { id: "online-connection-label", text: T("online_connection") }),
              h(
                "div",
                { class: "field-row" },
                h("span", { class: "path" + (connection ? "" : " empty"), id: "online-connection", title: connection || null, text: connection || "-" }),
                onlineButton("online_choose_connection", T("online_choose"), async () => setOnline(await call("online_choose_connection")), "", "folder"),
              ),
            ),
            h(
              "div",
              { class: "field" },
              h("label", { for: "online-code", text: T("online_code") }),
              h("input", {
                type: "text",
                id: "online-code",
                "data-fk": "on:code",
                autocomplete: "off",
                spellcheck: "false",
                value: ui.draft.code,
                oninput: (event) => (ui.draft.code = event.target.value),
              }),
            ),
            h("div", { class: "buttons" }, joinButton),
          ),
        ),
      );
    } else {
      const nickname = room.nickname || info.nickname || "";
      const copy = onlineButton("copy", T("online_copy"), () => copyCode(String(room.code || "")), "", "copy");
      const play = onlineButton("online_play", T("online_play"), () => startPlay("online_play"), "primary", "play");
      if (blocked) play.setAttribute("aria-disabled", "true");
      root.append(
        section(
          T("online_room"),
          h("div", { class: "room-head" }, h("span", { class: "room-code", id: "room-code", text: String(room.code || "") }), copy),
          h("p", { class: "status-line state-ok", id: "room-who" }, h("span", { text: fill(T(room.host ? "online_you_host" : "online_you_join"), { nickname }) })),
          room.host ? h("p", { class: "section-help", text: T("online_send") }) : null,
          h(
            "div",
            { class: "buttons" },
            play,
            room.host
              ? onlineButton("online_save_connection", T("online_save_connection"), async () => told(await call("online_save_connection")), "", "save")
              : null,
            onlineButton(
              "online_close",
              T(room.host ? "online_close" : "online_leave"),
              async () => setOnline(await call("online_close")),
              "danger",
              "close",
            ),
          ),
        ),
      );
    }

    for (const [title, text] of [
      ["online_steps", "online_steps_help"],
      ["online_notes", "online_notes_help"],
      ["online_saves", "online_saves_help"],
    ]) {
      const more = h("span", { class: "more", text: T("more") });
      const box = h(
        "details",
        { class: "section", "data-info": title, ontoggle: () => (more.textContent = T(box.open ? "less" : "more")) },
        h("summary", null, h("h2", { class: "section-title", text: T(title) }), more),
        h("p", { class: "long", text: T(text) }),
      );
      root.append(box);
    }
  }

  async function copyCode(code) {
    try {
      await navigator.clipboard.writeText(code);
    } catch (error) {
      // Engines without the clipboard interface for this page: copy through a selection.
      const area = h("textarea", { style: "position:fixed;left:-1000px;top:0", "aria-hidden": "true" });
      area.value = code;
      document.body.append(area);
      area.select();
      document.execCommand("copy");
      area.remove();
    }
    toast(T("online_copied"), "ok");
  }

  // ---------------------------------------------------------------- messages, questions, notices

  const dialog = $("dialog");
  let dialogQueue = Promise.resolve();

  // One box at a time: `buttons` is [{id, label, kind, focus}]; Escape answers `cancel`.
  function box(text, level, buttons, cancel) {
    const open = () =>
      new Promise((resolve) => {
        endCapture();
        const mark = h("div", { class: "dialog-mark " + (level || "info"), "aria-hidden": "true", text: level ? "!" : "i" });
        const row = h("div", { class: "dialog-buttons" });
        let first = null;
        const finish = (answer) => {
          dialog.removeEventListener("cancel", onCancel);
          if (dialog.open) dialog.close();
          resolve(answer);
        };
        const onCancel = (event) => {
          event.preventDefault();
          finish(cancel);
        };
        for (const b of buttons) {
          const el = h("button", { type: "button", class: "btn " + (b.kind || ""), "data-answer": b.id, text: b.label, onclick: () => finish(b.id) });
          if (b.focus || !first) first = el;
          row.append(el);
        }
        dialog.replaceChildren(h("div", { class: "dialog-body" }, mark, h("p", { class: "dialog-text", id: "dialog-text", text })), row);
        dialog.dataset.level = level || "info";
        dialog.setAttribute("role", level ? "alertdialog" : "dialog");
        dialog.setAttribute("aria-describedby", "dialog-text");
        dialog.addEventListener("cancel", onCancel);
        dialog.showModal();
        if (first) first.focus();
      });
    const shown = dialogQueue.then(open);
    dialogQueue = shown.catch(() => {});
    return shown;
  }

  // A message for the player; with `logs` it offers to open the last run's log folder.
  function message(text, level, logs) {
    const lvl = level === "warn" || level === "error" ? level : "";
    if (logs) {
      return box(
        text,
        lvl,
        [
          { id: "logs", label: T("open_logs_q"), kind: "primary", focus: true },
          { id: "close", label: T("close") },
        ],
        "close",
      ).then((answer) => {
        if (answer === "logs") call("open", "run_logs").catch(showError);
      });
    }
    return box(text, lvl, [{ id: "ok", label: T("ok"), kind: "primary", focus: true }], "ok");
  }

  async function confirmBox(text, danger) {
    const answer = await box(
      text,
      danger ? "warn" : "",
      [
        { id: "yes", label: T("yes"), kind: danger ? "danger" : "primary", focus: !danger },
        { id: "cancel", label: T("cancel"), focus: !!danger },
      ],
      "cancel",
    );
    return answer === "yes";
  }

  function toast(text, level) {
    const el = h("div", { class: "toast " + (level || ""), "data-level": level || "info", text });
    $("toasts").append(el);
    setTimeout(() => el.remove(), level === "error" ? 9000 : 5000);
  }

  // ---------------------------------------------------------------- events from the host

  const EVENTS = {
    cache(data) {
      ui.cacheText = typeof data.text === "string" ? data.text : "";
      for (const fn of cacheRows) fn();
    },
    fsr4(data) {
      ui.fsr4 = { state: data.state, text: typeof data.text === "string" ? data.text : "" };
      if (data.state === "ready") S.fsr4_ready = true;
      showFsr4();
    },
    update(data) {
      S.update = data;
      ui.offerHidden = false;
      drawOffer();
    },
    status(data) {
      const text = typeof data.text === "string" ? data.text : "";
      ui.status = { text, busy: !!text && !!data.busy };
      drawStatus();
    },
    message(data) {
      message(typeof data.text === "string" ? data.text : "", data.level, data.logs === true);
    },
    state(data) {
      applyState(data);
    },
    playing(data) {
      S.playing = !!data.playing;
      ui.starting = false;
      playChanged();
    },
    online(data) {
      setOnline(data);
    },
  };

  function event(kind, data) {
    if (!S) {
      pending.push([kind, data]);
      return;
    }
    const handle = EVENTS[kind];
    if (handle) handle(isObject(data) ? data : {});
  }

  window.tvr = { event };

  // ---------------------------------------------------------------- start

  let started = false;

  async function begin(real) {
    if (started) return;
    started = true;
    let state;
    try {
      state = await call("get_state");
    } catch (error) {
      $("page").replaceChildren(h("p", { class: "loading state-error", role: "alert", text: errorText(error) }));
      return;
    }
    applyState(state);
    for (const [kind, data] of pending.splice(0)) event(kind, data);
    if (real) call("ready").catch(() => {});
  }

  if (typeof window.TVR_PREVIEW !== "undefined") {
    host = previewHost(window.TVR_PREVIEW);
    begin(false);
  } else {
    host = bridgeHost();
    if (window.trvsHost && window.trvsHost.ready) begin(true);
    else window.addEventListener("trvshostready", () => begin(true));
  }
})();
