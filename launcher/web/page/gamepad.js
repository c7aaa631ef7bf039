// A game controller on the page: the D-pad and left stick move the focus to the nearest control
// that way, A presses it, B goes back, LB / RB change pages. The pads are read every frame, only
// while one is connected. While the pad was used last the page shows its button glyphs: beside
// the focused control and with their words at the side's foot; a mouse or key input hides them.
// This file comes before key_capture.js: a key that the capture takes still hides the glyphs.
(function (app) {
  "use strict";
  const { $, h, ui, T } = app;

  // The standard mapping's buttons and axes.
  const BUTTONS = { a: 0, b: 1, lb: 4, rb: 5, up: 12, down: 13, left: 14, right: 15 };
  const STICK_X = 0;
  const STICK_Y = 1;
  const DEAD_ZONE = 0.5;
  // A held direction moves again after a while, then steadily, as a held key does.
  const REPEAT_DELAY = 400;
  const REPEAT_EVERY = 110;

  // The glyphs of the buttons: PlayStation pads (Sony's vendor number in their name) show theirs.
  const GLYPHS = {
    xbox: { a: "A", b: "B", lb: "LB", rb: "RB" },
    playstation: { a: "✕", b: "○", lb: "L1", rb: "R1" },
  };
  const SONY = /054c|playstation|dualshock|dualsense|sony/i;

  const CONTROLS = "button, select, input, summary, [tabindex]:not([tabindex='-1'])";

  let frame = 0; // the frame request while pads are read
  let held = new Set(); // the buttons down at the last frame
  let heldDirection = null; // {name, next}: the direction held and when it moves again
  let glyphs = GLYPHS.xbox;

  const glyph = h("span", { class: "pad-glyph pad-focus-glyph", "aria-hidden": "true" });

  // ---- reading the pads

  function connectedPads() {
    const list = navigator.getGamepads ? navigator.getGamepads() : [];
    return Array.from(list || []).filter((pad) => pad && pad.connected !== false);
  }

  function pressed(pad, name) {
    const button = pad.buttons[BUTTONS[name]];
    return !!button && (button.pressed || button.value > 0.5);
  }

  // The direction asked for: the D-pad first, then the stick's stronger axis past the dead zone.
  function direction(pad) {
    for (const name of ["up", "down", "left", "right"]) if (pressed(pad, name)) return name;
    const x = pad.axes[STICK_X] || 0;
    const y = pad.axes[STICK_Y] || 0;
    if (Math.max(Math.abs(x), Math.abs(y)) < DEAD_ZONE) return null;
    if (Math.abs(x) > Math.abs(y)) return x > 0 ? "right" : "left";
    return y > 0 ? "down" : "up";
  }

  function start() {
    if (!frame) frame = requestAnimationFrame(poll);
  }

  function poll(now) {
    frame = 0;
    const pads = connectedPads();
    if (!pads.length) {
      held = new Set();
      heldDirection = null;
      usePad(false);
      return;
    }
    const down = new Set();
    let wanted = null;
    let used = null; // a pad pressed or tilted: its glyphs are shown
    for (const pad of pads) {
      const buttons = ["a", "b", "lb", "rb"].filter((name) => pressed(pad, name));
      const way = direction(pad);
      if (buttons.length || way) used = used || pad;
      for (const name of buttons) down.add(name);
      wanted = wanted || way;
    }
    const pushed = [...down].filter((name) => !held.has(name));
    held = down;
    if (!wanted) heldDirection = null;
    else if (!heldDirection || heldDirection.name !== wanted) {
      heldDirection = { name: wanted, next: now + REPEAT_DELAY };
      pushed.push(wanted);
    } else if (now >= heldDirection.next) {
      heldDirection.next = now + REPEAT_EVERY;
      pushed.push(wanted);
    }
    if (pushed.length) {
      glyphs = SONY.test(used.id || "") ? GLYPHS.playstation : GLYPHS.xbox;
      usePad(true);
      showGlyphs();
    }
    for (const name of pushed) act(name);
    if (document.body.classList.contains("pad")) placeGlyph();
    frame = requestAnimationFrame(poll);
  }

  window.addEventListener("gamepadconnected", start);

  // ---- what the buttons do

  function act(name) {
    // A key capture waits for a key or mouse button: only B, which ends it, counts.
    if (app.capturing()) {
      if (name === "b") app.endCapture();
      return;
    }
    const dialogOpen = $("dialog").open;
    if (name === "a") press(document.activeElement);
    else if (name === "b") back(dialogOpen);
    else if (name === "lb" || name === "rb") {
      if (!dialogOpen) turnPage(name === "rb" ? 1 : -1);
    } else move(name, dialogOpen);
  }

  function isControl(el) {
    return !!el && el !== document.body && el.matches(CONTROLS) && el.id !== "page";
  }

  // A presses a button (a switch then changes through its own click) and takes a drop-down to
  // its next choice: the engine's open list cannot be reached by the pad.
  function press(el) {
    if (!isControl(el)) return;
    if (el.tagName === "SELECT") {
      if (!el.options.length) return;
      el.selectedIndex = (el.selectedIndex + 1) % el.options.length;
      el.dispatchEvent(new Event("change", { bubbles: true }));
    } else if (el.tagName !== "INPUT") el.click();
  }

  // B closes the box on screen; else it goes one level up: from a sub-page's controls to its
  // tab, from anywhere else to the page's entry in the list.
  function back(dialogOpen) {
    if (dialogOpen) return app.cancelBox();
    const el = document.activeElement;
    const panel = $("tabpanel");
    if (panel && panel.contains(el)) return focus(document.querySelector(".tab[aria-selected='true']"));
    focus(navItem(ui.page));
  }

  function navItem(id) {
    return document.querySelector(`#nav [data-page="${CSS.escape(id)}"]`);
  }

  function turnPage(step) {
    const pages = app.S ? app.S.pages : [];
    const at = pages.findIndex((page) => page.id === ui.page);
    const to = pages[at + step];
    if (!to) return;
    app.showPage(to.id);
    focus(navItem(to.id));
  }

  function focus(el) {
    if (el) el.focus();
  }

  // The controls the pad can reach: a box's buttons while it is open, else the window's.
  function reachable(dialogOpen) {
    const scope = dialogOpen ? $("dialog") : document;
    return [...scope.querySelectorAll(CONTROLS)].filter(
      (el) =>
        isControl(el) &&
        !el.disabled &&
        el.getClientRects().length > 0 &&
        getComputedStyle(el).visibility !== "hidden" &&
        (dialogOpen || !$("dialog").contains(el)),
    );
  }

  // The nearest control that way: a slider takes left and right itself, by its step.
  function move(name, dialogOpen) {
    const from = document.activeElement;
    if (isControl(from) && from.type === "range" && (name === "left" || name === "right")) {
      const was = from.value;
      if (name === "right") from.stepUp();
      else from.stepDown();
      if (from.value === was) return;
      from.dispatchEvent(new Event("input", { bubbles: true }));
      from.dispatchEvent(new Event("change", { bubbles: true }));
      return;
    }
    const all = reachable(dialogOpen);
    if (!isControl(from) || !all.includes(from)) return focus(dialogOpen ? all[0] : navItem(ui.page) || all[0]);
    focus(nearest(from, all, name));
  }

  // Among the controls past the current one's edge that way, the nearest; a control beside the
  // way counts twice its offset. The current region (the list and side, the page, the footer) is
  // searched first, and sideways only along the current row there: the page scrolls, and a
  // control scrolled out of it must not lose to the footer, nor a far row to the list.
  function nearest(from, all, name) {
    const regionOf = (el) => el.closest(".side, .page, .foot, .offer, dialog");
    const vertical = name === "up" || name === "down";
    const here = from.getBoundingClientRect();
    const place = (el) => {
      const r = el.getBoundingClientRect();
      const gap = { up: here.top - r.bottom, down: r.top - here.bottom, left: here.left - r.right, right: r.left - here.right }[name];
      const ahead = { up: r.top < here.top, down: r.bottom > here.bottom, left: r.left < here.left, right: r.right > here.right }[name];
      // a control that overlaps the current one by more than half is beside it, not past it
      const size = vertical ? Math.min(here.height, r.height) : Math.min(here.width, r.width);
      if (!ahead || gap < -size / 2) return null;
      const aside = vertical
        ? Math.max(0, r.left - here.right, here.left - r.right)
        : Math.max(0, r.top - here.bottom, here.top - r.bottom);
      return { aside, score: Math.max(0, gap) + 2 * aside };
    };
    for (const sameRegion of [true, false]) {
      let best = null;
      let bestScore = Infinity;
      for (const el of all) {
        if (el === from || (regionOf(el) === regionOf(from)) !== sameRegion) continue;
        const p = place(el);
        if (!p || (sameRegion && !vertical && p.aside > 0)) continue;
        if (p.score < bestScore) [best, bestScore] = [el, p.score];
      }
      if (best) return best;
    }
    return null;
  }

  // ---- the glyphs

  function usePad(on) {
    if (document.body.classList.contains("pad") === on) return;
    document.body.classList.toggle("pad", on);
    if (!on) glyph.remove();
  }

  for (const kind of ["keydown", "mousedown", "wheel"]) window.addEventListener(kind, () => usePad(false), true);
  // Engines send a mouse move without a move when the page scrolls under a resting pointer.
  window.addEventListener("mousemove", (event) => {
    if (event.movementX || event.movementY) usePad(false);
  }, true);

  function showGlyphs() {
    for (const el of document.querySelectorAll("[data-pad-button]")) el.textContent = glyphs[el.dataset.padButton];
  }

  // The focused control's glyph at its top right corner: A, or ◀ ▶ on a slider; none while the
  // control is scrolled out of sight.
  function placeGlyph() {
    const el = document.activeElement;
    if (!isControl(el) || (el.tagName === "INPUT" && el.type !== "range")) return glyph.remove();
    const r = el.getBoundingClientRect();
    const scroller = el.closest(".page, .side");
    const view = scroller ? scroller.getBoundingClientRect() : null;
    if (view && (r.top < view.top - 1 || r.bottom > view.bottom + 1)) return glyph.remove();
    const home = $("dialog").open ? $("dialog") : document.body;
    if (glyph.parentNode !== home) home.append(glyph);
    const text = el.type === "range" ? "◀ ▶" : glyphs.a;
    if (glyph.textContent !== text) glyph.textContent = text;
    glyph.style.left = Math.round(r.right - 8) + "px";
    glyph.style.top = Math.round(r.top - 9) + "px";
  }

  // The hints at the side's foot, shown while the pad was used last (the bottom bar has no room
  // for them beside the links and PLAY in a small window).
  function padHints() {
    const hint = (buttons, key) =>
      h(
        "span",
        { class: "pad-hint" },
        buttons.map((name) => h("span", { class: "pad-glyph", "data-pad-button": name, text: glyphs[name] })),
        h("span", { class: "pad-word", text: T(key) }),
      );
    return h(
      "div",
      { class: "pad-hints", id: "pad-hints", "aria-hidden": "true" },
      hint(["a"], "pad_select"),
      hint(["b"], "pad_back"),
      hint(["lb", "rb"], "pad_pages"),
    );
  }

  Object.assign(app, { padHints });
})(window.tvrPage);
