// The binding sections: keys (a cell a button; a click starts the key capture) and controller
// buttons (a choice a button).
(function (app) {
  "use strict";
  const { h, T } = app;

  function bindRows(s, control) {
    const out = [];
    for (const group of s.groups || []) {
      out.push(h("h3", { class: "group-title", text: group.title || "" }));
      out.push(
        h(
          "div",
          { class: "binds" },
          (group.buttons || []).map((button) => {
            const name = (app.S.texts.buttons || {})[button.name] || button.name;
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
    const stored = app.S.key_map[button.name];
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
          onclick: () => app.startCapture(button, cell),
        });
        cell.append(h("span", { id: "key-" + button.name }));
        app.onScreen.keyCells.set(button.name, { cell, button });
        showKey(button.name);
        return cell;
      }),
    );
  }

  function showKey(name) {
    const entry = app.onScreen.keyCells.get(name);
    if (!entry) return;
    const { cell, button } = entry;
    const capturing = app.capturing(name);
    const key = currentKey(button);
    cell.firstChild.textContent = capturing ? T("press_key") : key || "—";
    cell.classList.toggle("capturing", !!capturing);
    cell.classList.toggle("unbound", !capturing && !key);
    cell.title = capturing ? T("press_key") : key;
  }

  function showKeys() {
    for (const name of app.onScreen.keyCells.keys()) showKey(name);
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
          const stored = app.S.pad_map[button.name];
          const value = typeof stored === "string" ? stored : button.pad || "";
          const at = options.findIndex(([v]) => v === value);
          select.selectedIndex = at >= 0 ? at : 0;
        };
        show();
        select.addEventListener("change", async () => {
          const option = options[select.selectedIndex];
          if (!option) return;
          const had = Object.prototype.hasOwnProperty.call(app.S.pad_map, button.name);
          const old = app.S.pad_map[button.name];
          app.S.pad_map[button.name] = option[0];
          try {
            await app.call("set_pad", button.name, option[0]);
          } catch (error) {
            if (had) app.S.pad_map[button.name] = old;
            else delete app.S.pad_map[button.name];
            show();
            app.showError(error);
          }
        });
        return select;
      }),
    );
  }

  Object.assign(app, { keysSection, padsSection, showKey, showKeys });
})(window.tvrPage);
