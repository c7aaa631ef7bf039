// The frame around the pages: the whole state applied and drawn, the theme, the side (language,
// theme, the pad's hints, version), the foot (links, status, play button), the update offer, and the keyboard's
// place kept across redraws.
(function (app) {
  "use strict";
  const { $, h, isObject, icon, ui, T } = app;

  function applyState(state) {
    if (!isObject(state)) return;
    app.S = state;
    app.S.values = isObject(app.S.values) ? app.S.values : {};
    app.S.key_map = isObject(app.S.key_map) ? app.S.key_map : {};
    app.S.pad_map = isObject(app.S.pad_map) ? app.S.pad_map : {};
    app.S.game = isObject(app.S.game) ? app.S.game : {};
    app.S.pages = Array.isArray(app.S.pages) ? app.S.pages : [];
    if (app.S.fsr4_ready && ui.fsr4 && ui.fsr4.state !== "error") ui.fsr4 = null;
    app.endCapture();
    document.documentElement.lang = app.S.lang || "en";
    applyTheme();
    drawAll();
  }

  // The stored theme, the first for any name the page does not know.
  function currentTheme() {
    const stored = app.S.values.launcher_theme;
    return THEMES.some(([name]) => name === stored) ? stored : THEMES[0][0];
  }

  function applyTheme() {
    document.documentElement.dataset.theme = currentTheme();
  }

  function drawAll() {
    const focus = focusMark();
    app.drawNav();
    drawSide();
    drawFoot();
    drawOffer();
    app.drawPage();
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

  const LANGUAGES = [
    ["es", "ES", "Español"],
    ["en", "EN", "English"],
  ];
  const THEMES = [
    ["corvin", "Corvin"],
    ["mareth", "Mareth"],
  ];

  // A captioned row of buttons, one pressed: [value, text, extra attributes] each.
  function choiceGroup(kind, caption, items, chosen, choose) {
    return h(
      "div",
      { class: "choice", role: "group", "aria-labelledby": kind + "-caption" },
      h("div", { class: "choice-caption", id: kind + "-caption", text: caption }),
      h(
        "div",
        { class: "seg" },
        items.map(([value, text, extra]) =>
          h("button", {
            type: "button",
            ...extra,
            "data-fk": kind + ":" + value,
            "aria-pressed": String(value === chosen),
            text,
            onclick: (event) => choose(value, event.currentTarget),
          }),
        ),
      ),
    );
  }

  function drawSide() {
    const lang = choiceGroup(
      "lang",
      T("language"),
      LANGUAGES.map(([code, short, name]) => [code, short, { "data-lang": code, lang: code, title: name, "aria-label": name }]),
      app.S.lang,
      setLanguage,
    );
    const themes = choiceGroup(
      "theme",
      T("theme"),
      THEMES.map(([name, label]) => [name, label, { "data-theme-choice": name }]),
      currentTheme(),
      setTheme,
    );
    const version = h(
      "p",
      { class: "version", id: "version" },
      h("b", { text: "v" + (app.S.version || "") }),
      " · " + T("footer_hint"),
    );
    $("side-foot").replaceChildren(lang, themes, app.padHints(), version);
  }

  function setLanguage(code, button) {
    if (code === app.S.lang) return;
    app.busy(button, async () => applyState(await app.call("set_language", code)));
  }

  function setTheme(name, button) {
    const old = app.S.values.launcher_theme;
    if (name === old) return;
    app.S.values.launcher_theme = name;
    applyTheme();
    drawSide();
    restoreFocus({ fk: "theme:" + name });
    app.busy(button, async () => {
      try {
        app.S.values.launcher_theme = await app.call("set", "launcher_theme", name);
      } catch (error) {
        app.S.values.launcher_theme = old;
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
    // A button that opens one of the host's links in the browser.
    const link = (name, iconName, text) =>
      h(
        "button",
        {
          type: "button",
          class: "link-btn " + name,
          id: name,
          "data-fk": "link:" + name,
          onclick: (event) => app.busy(event.currentTarget, () => app.call("open_url", name)),
        },
        icon(iconName),
        h("span", { text }),
      );
    const support = h(
      "div",
      { class: "support", role: "group", "aria-label": T("support") },
      link("donate", "heart", T("donate")),
      link("discord", "chat", T("discord_join")),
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
    if (app.S.playing) return { text: T("playing"), off: true, blocked: true, state: "playing" };
    if (ui.starting) return { text: T("preparing"), off: true, blocked: true, state: "preparing" };
    return { text: T("play"), off: !app.S.game.ok, blocked: false, state: "idle" };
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
    if (app.S.playing || ui.starting) return;
    ui.starting = true;
    playChanged();
    try {
      const result = await app.call(name);
      if (isObject(result) && result.playing) app.S.playing = true;
      else if (isObject(result) && typeof result.error === "string" && result.error) {
        ui.starting = false;
        playChanged();
        if (typeof result.page === "string" && app.S.pages.some((page) => page.id === result.page)) app.showPage(result.page);
        app.message(result.error, "error");
      }
    } catch (error) {
      app.showError(error);
    } finally {
      ui.starting = false;
      playChanged();
    }
  }

  function playChanged() {
    drawPlay();
    if (ui.page === "online") app.redrawPage();
  }

  function drawOffer() {
    const offer = $("offer");
    const update = app.S.update;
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
            app.busy(event.currentTarget, async () => {
              if (!(await app.confirmBox(update.confirm || update.text || "", false))) return;
              app.told(await app.call("install_update"));
            }),
        }),
        h("button", {
          type: "button",
          class: "btn",
          id: "update-notes",
          "data-fk": "update:notes",
          text: T("update_notes"),
          onclick: (event) => app.busy(event.currentTarget, () => app.call("open_url", "notes")),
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

  Object.assign(app, { applyState, focusMark, restoreFocus, drawStatus, drawPlay, startPlay, playChanged, drawOffer });
})(window.tvrPage);
