// Messages, questions and notices: one dialog box at a time (a message, a message offering the
// run's logs, a yes/no question) and toasts that go by themselves.
(function (app) {
  "use strict";
  const { $, h, T } = app;

  const dialog = $("dialog");
  let dialogQueue = Promise.resolve();

  // One box at a time: `buttons` is [{id, label, kind, focus}]; Escape answers `cancel`.
  function box(text, level, buttons, cancel) {
    const open = () =>
      new Promise((resolve) => {
        app.endCapture();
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
        if (answer === "logs") app.call("open", "run_logs").catch(app.showError);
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

  Object.assign(app, { message, confirmBox, toast });
})(window.tvrPage);
