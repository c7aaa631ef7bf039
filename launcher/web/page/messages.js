// Messages, questions and notices: one dialog box at a time (a message, a message offering the
// run's logs, a yes/no question) and toasts that go by themselves.
(function (app) {
  "use strict";
  const { $, h, T } = app;

  const dialog = $("dialog");
  let dialogQueue = Promise.resolve();
  let cancelShown = null; // answers the box on screen as Escape does

  // One box at a time: `content` is a text or an element, `buttons` is [{id, label, kind, focus,
  // act}] (a button with `act` runs it and leaves the box open); Escape answers `cancel`. `look`
  // is a class of the box's own; `shown` runs once the box is on screen.
  function box(content, level, buttons, cancel, { look = "", shown = null } = {}) {
    const open = () =>
      new Promise((resolve) => {
        app.endCapture();
        const mark = h("div", { class: "dialog-mark " + (level || "info"), "aria-hidden": "true", text: level ? "!" : "i" });
        const row = h("div", { class: "dialog-buttons" });
        let first = null;
        const finish = (answer) => {
          cancelShown = null;
          dialog.removeEventListener("cancel", onCancel);
          if (dialog.open) dialog.close();
          resolve(answer);
        };
        const onCancel = (event) => {
          event.preventDefault();
          finish(cancel);
        };
        for (const b of buttons) {
          const el = h("button", {
            type: "button",
            class: "btn " + (b.kind || ""),
            "data-answer": b.id,
            text: b.label,
            onclick: () => (b.act ? b.act() : finish(b.id)),
          });
          if (b.focus || !first) first = el;
          row.append(el);
        }
        const body = content instanceof Node ? content : h("p", { class: "dialog-text", id: "dialog-text", text: content });
        if (!body.id) body.id = "dialog-text";
        dialog.replaceChildren(h("div", { class: "dialog-body" }, mark, body), row);
        dialog.className = "dialog" + (look ? " " + look : "");
        dialog.dataset.level = level || "info";
        dialog.setAttribute("role", level ? "alertdialog" : "dialog");
        dialog.setAttribute("aria-describedby", "dialog-text");
        dialog.addEventListener("cancel", onCancel);
        cancelShown = () => finish(cancel);
        dialog.showModal();
        if (first) first.focus();
        if (shown) shown();
      });
    const answered = dialogQueue.then(open);
    dialogQueue = answered.catch(() => {});
    return answered;
  }

  // Puts a text on the clipboard and says so (`done`, or "Copied").
  async function copyText(text, done) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      // Engines without the clipboard interface for this page: copy through a selection.
      const area = h("textarea", { style: "position:fixed;left:-1000px;top:0", "aria-hidden": "true" });
      area.value = text;
      document.body.append(area);
      area.select();
      document.execCommand("copy");
      area.remove();
    }
    toast(done || T("copied"), "ok");
  }

  // A message for the player; with `logs` it offers the last run's logs (in the log viewer or
  // its folder), with `copy` to copy that text (a folder or address that nothing could open).
  function message(text, level, logs, copy) {
    const lvl = level === "warn" || level === "error" ? level : "";
    if (typeof copy === "string" && copy) {
      return box(
        text,
        lvl,
        [
          { id: "copy", label: T("online_copy") },
          { id: "ok", label: T("ok"), kind: "primary", focus: true },
        ],
        "ok",
      ).then((answer) => {
        if (answer === "copy") copyText(copy);
      });
    }
    if (logs) {
      return box(
        text,
        lvl,
        [
          { id: "view", label: T("view_logs"), kind: "primary", focus: true },
          { id: "logs", label: T("open_logs_q") },
          { id: "close", label: T("close") },
        ],
        "close",
      ).then((answer) => {
        if (answer === "logs") app.call("open", "run_logs").catch(app.showError);
        if (answer === "view") app.showLogs();
      });
    }
    return box(text, lvl, [{ id: "ok", label: T("ok"), kind: "primary", focus: true }], "ok");
  }

  // Closes the box on screen with its cancel answer, as Escape does.
  function cancelBox() {
    if (cancelShown) cancelShown();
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

  Object.assign(app, { box, message, confirmBox, cancelBox, toast, copyText });
})(window.tvrPage);
