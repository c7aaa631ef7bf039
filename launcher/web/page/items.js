// The items of an option page, one function a kind: choice, switch, slider, the FSR 4 row,
// button, cache row, help text and key list, each in a labelled row.
(function (app) {
  "use strict";
  const { h, isObject, flagOn, sameValue, icon, ui, T } = app;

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
    app.onSync(item.key, () => {
      // A value the choice does not offer shows the first option; nothing is written.
      const at = options.findIndex(([value]) => sameValue(value, app.S.values[item.key]));
      select.selectedIndex = at >= 0 ? at : 0;
    });
    select.addEventListener("change", () => {
      const option = options[select.selectedIndex];
      if (option) app.setValue(item.key, option[0]);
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
      onclick: () => app.setValue(item.key, !flagOn(app.S.values[item.key])),
    });
    app.onSync(item.key, () => toggle.setAttribute("aria-checked", String(flagOn(app.S.values[item.key]))));
    const controls = [toggle];
    if (isObject(item.action)) {
      controls.unshift(
        h("button", {
          type: "button",
          class: "btn",
          "data-action": item.action.id,
          "data-fk": "act:" + item.action.id,
          text: item.action.label,
          onclick: (event) => app.runAction(item.action.id, event.currentTarget),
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
      const n = Number(app.S.values[item.key]);
      return Number.isFinite(n) && app.S.values[item.key] !== "" && app.S.values[item.key] !== null ? n : Number(item.default);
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
    app.onSync(item.key, () => {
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
    input.addEventListener("change", () => app.setValue(item.key, round(Number(input.value))));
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
          app.call("fsr4_download").catch((error) => {
            ui.fsr4 = null;
            showFsr4();
            app.showError(error);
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
      } else if (app.S.fsr4_ready) {
        words = (event && event.text) || T("fsr4_ready");
        look = "state-ok";
      } else if (app.S.fsr4_offered === false) {
        words = T("fsr4_not_offered");
        look = "state-muted";
      } else {
        words = T("fsr4_missing");
        look = "state-warn";
      }
      const working = !!event && event.state === "busy";
      text.textContent = words;
      text.className = "fsr4-state " + look;
      spinner.hidden = !working;
      button.hidden =
        app.S.fsr4_offered === false || (!!app.S.fsr4_ready && !(event && event.state === "error"));
      button.disabled = working;
    };
    app.onScreen.fsr4Rows.push(show);
    show();
    // the state goes under the label: a long failure message wraps there, not beside the button
    return row(item, [spinner, button], null, text);
  }

  function showFsr4() {
    for (const fn of app.onScreen.fsr4Rows) fn();
  }

  function showCache() {
    for (const fn of app.onScreen.cacheRows) fn();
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
        onclick: (event) => app.runAction(item.id, event.currentTarget),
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
    const show = () => {
      text.textContent = ui.cacheText || "…";
    };
    app.onScreen.cacheRows.push(show);
    show();
    const button = h(
      "button",
      {
        type: "button",
        class: "btn",
        "data-action": "clear_cache",
        "data-fk": "act:clear_cache",
        onclick: (event) => app.busy(event.currentTarget, clearCache),
      },
      h("span", { text: item.button || "" }),
    );
    return row({ label: item.label, type: "cache" }, button, null, text);
  }

  async function clearCache() {
    // While a game runs the answer is the refusal, and nothing is asked.
    const question = await app.call("cache_confirm_text");
    if (isObject(question) && typeof question.error === "string") return app.message(question.error, "error");
    if (!(await app.confirmBox(String(question || ""), true))) return;
    const result = await app.call("clear_cache");
    if (isObject(result) && typeof result.error === "string" && result.error) app.message(result.error, "error");
    else app.toast(T("cleared"), "ok");
  }

  Object.assign(app, { drawItem, showFsr4, showCache });
})(window.tvrPage);
