// The host's calls: every call is a promise, a failed one shows its message, a button runs its
// work once at a time, and the actions the page description names. bridgeHost() is the window's
// bridge, window.trvsHost.
(function (app) {
  "use strict";
  const { isObject, T } = app;

  // Always a promise: a bridge that fails at once rejects like a call that failed later.
  function call(name, ...args) {
    try {
      return Promise.resolve(app.host.call(name, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function errorText(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    return String(error);
  }

  function showError(error) {
    return app.message(errorText(error), "error");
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
    if (Array.isArray(result.pages)) app.applyState(result);
    else if (typeof result.error === "string" && result.error) app.message(result.error, "error");
    else if (typeof result.text === "string" && result.text) app.toast(result.text, "ok");
  }

  // Page calls named by buttons and actions of the page description; they name page calls
  // except check_updates_now.
  const ACTIONS = {
    check_updates_now: () => call("check_updates", false),
    reset_all: async () => {
      if (await app.confirmBox(T("reset_all_confirm"), true)) app.applyState(await call("reset_all"));
    },
    reset_controls: async () => app.applyState(await call("reset_controls")),
  };

  function runAction(id, button) {
    return busy(button, async () => {
      if (ACTIONS[id]) await ACTIONS[id]();
      else told(await call(id));
    });
  }

  function bridgeHost() {
    return { preview: false, call: (name, args) => window.trvsHost.call(name, args) };
  }

  Object.assign(app, { call, errorText, showError, busy, told, runAction, bridgeHost });
})(window.tvrPage);
