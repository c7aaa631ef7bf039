// The option pages, from the page description: their tabs and sections, the items shown only
// for some values (show_if), and a changed value sent to the host with the newest answer
// winning.
(function (app) {
  "use strict";
  const { h, isObject, sameValue, ui } = app;

  function drawOptions(root, page) {
    root.append(app.pageHead(page));
    if (Array.isArray(page.tabs) && page.tabs.length) {
      const shown = page.tabs.find((tab) => tab.id === ui.tabs[page.id]) || page.tabs[0];
      ui.tabs[page.id] = shown.id;
      root.append(tabStrip(page, shown));
      const panel = h("div", { id: "tabpanel", role: "tabpanel", "aria-labelledby": "tab-" + shown.id });
      for (const s of shown.sections || []) panel.append(drawSection(s));
      root.append(panel);
      return;
    }
    for (const s of page.sections || []) root.append(drawSection(s));
  }

  // The sub-pages' tabs; the arrow keys, Home and End move between them.
  function tabStrip(page, shown) {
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
      app.restoreFocus({ fk: "tab:" + page.tabs[to].id });
    });
    return strip;
  }

  function showTab(page, id) {
    app.endCapture();
    ui.tabs[page.id] = id;
    app.redrawPage();
  }

  function drawSection(s) {
    if (s.type === "keys") return app.keysSection(s);
    if (s.type === "pads") return app.padsSection(s);
    const items = h("div", { class: "section-items" + (s.grid ? " grid" : "") });
    for (const item of s.items || []) {
      const el = app.drawItem(item);
      if (!el) continue;
      if (isObject(item.show_if)) app.onScreen.conditional.push({ el, cond: item.show_if });
      items.append(el);
    }
    return app.section(
      s.title,
      s.subtitle ? h("p", { class: "section-sub", text: s.subtitle }) : null,
      s.help ? h("p", { class: "section-help", text: s.help }) : null,
      items,
    );
  }

  function visible(cond) {
    if (!isObject(cond) || typeof cond.key !== "string") return true;
    const value = app.S.values[cond.key];
    if (Array.isArray(cond.in)) return cond.in.some((v) => sameValue(v, value));
    if (Array.isArray(cond.not)) return !cond.not.some((v) => sameValue(v, value));
    return true;
  }

  function applyShowIf() {
    for (const { el, cond } of app.onScreen.conditional) el.hidden = !visible(cond);
  }

  function onSync(key, fn) {
    const { syncs } = app.onScreen;
    if (!syncs.has(key)) syncs.set(key, []);
    syncs.get(key).push(fn);
    fn();
  }

  function synced(key) {
    for (const fn of app.onScreen.syncs.get(key) || []) fn();
    applyShowIf();
  }

  // `set` with the value shown at once; the host's stored value (it may differ) wins.
  // Only the answer to the newest change of a key is shown: an older answer that arrives while
  // the player has already moved on would otherwise put the control back to a value they left.
  // A refused newest change goes back to the last value the host stored.
  const pendingSets = {};
  async function setValue(key, value) {
    const p = pendingSets[key] || (pendingSets[key] = { newest: 0, count: 0, stored: app.S.values[key] });
    const turn = ++p.newest;
    p.count++;
    app.S.values[key] = value;
    synced(key);
    try {
      p.stored = await app.call("set", key, value);
    } catch (error) {
      app.showError(error);
    }
    if (--p.count === 0) delete pendingSets[key];
    if (turn !== p.newest) return;
    app.S.values[key] = p.stored;
    synced(key);
  }

  Object.assign(app, { drawOptions, applyShowIf, onSync, setValue });
})(window.tvrPage);
