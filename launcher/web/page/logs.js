// The log viewer: the last run's errors.log and game.log, each its last lines, with the crash
// hint on top, the report to copy for whoever helps, and the run's folder. It needs no file
// manager: everything the folder holds that matters is on screen or in the report.
(function (app) {
  "use strict";
  const { h, isObject, T } = app;

  const text = (value) => (typeof value === "string" ? value : "");

  function tail(id, title, lines) {
    return h(
      "section",
      { class: "logs-tail" },
      h("h3", { class: "logs-name", id: "logs-" + id + "-name", text: title }),
      h("pre", {
        class: "logs-text" + (lines ? "" : " empty"),
        id: "logs-" + id,
        tabindex: "0",
        "aria-labelledby": "logs-" + id + "-name",
        text: lines || T("logs_empty"),
      }),
    );
  }

  async function showLogs() {
    let run;
    try {
      run = await app.call("run_logs");
    } catch (error) {
      app.showError(error);
      return;
    }
    if (!isObject(run)) {
      app.message(T("logs_none"));
      return;
    }
    const code = Number.isInteger(run.code) ? run.code : null;
    const hint = text(run.hint);
    const folder = text(run.folder);
    const view = h(
      "div",
      { class: "logs" },
      h("h2", { class: "logs-title", text: T("logs_title") }),
      code === null ? null : h("p", { class: "logs-code", id: "logs-code", text: T("logs_code").split("{code}").join(String(code)) }),
      hint
        ? h(
            "div",
            { class: "logs-hint", id: "logs-hint" },
            h("div", { class: "logs-hint-label", text: T("logs_hint") }),
            h("p", { class: "logs-hint-text", text: hint }),
          )
        : null,
      h("div", { class: "path logs-folder", id: "logs-folder", title: folder, text: folder }),
      tail("errors", T("logs_errors"), text(run.errors)),
      tail("game", T("logs_game"), text(run.game)),
    );
    const level = hint || (code !== null && code !== 0) ? "error" : "";
    // Not waited for: the caller's button is free again once the viewer is on its way.
    app.box(
      view,
      level,
      [
        { id: "copy", label: T("copy_report"), act: () => app.copyText(text(run.report), T("report_copied")) },
        { id: "folder", label: T("open_folder"), act: () => app.call("open", "last_run").catch(app.showError) },
        { id: "close", label: T("close"), kind: "primary", focus: true },
      ],
      "close",
      {
        look: "logs-box",
        // The end of a log tells most: each one opens at its last line.
        shown: () => {
          for (const pre of view.querySelectorAll(".logs-text")) pre.scrollTop = pre.scrollHeight;
        },
      },
    );
  }

  Object.assign(app, { showLogs });
})(window.tvrPage);
