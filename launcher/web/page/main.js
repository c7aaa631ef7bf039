// The page's start and the host's events. It draws everything from the host's state (texts,
// page description, values, game status), makes the host's page calls through the bridge and
// takes the host's events through the global `tvr`. With window.TVR_PREVIEW it is a preview for
// a desktop browser: it draws that state and answers its own calls, without any host. This file
// comes last: it starts the page once every other page file is there.
(function (app) {
  "use strict";
  const { $, h, isObject, ui } = app;

  const pending = []; // events that came before the first state

  const EVENTS = {
    cache(data) {
      ui.cacheText = typeof data.text === "string" ? data.text : "";
      app.showCache();
    },
    fsr4(data) {
      ui.fsr4 = { state: data.state, text: typeof data.text === "string" ? data.text : "" };
      if (data.state === "ready") app.S.fsr4_ready = true;
      app.showFsr4();
    },
    update(data) {
      app.S.update = data;
      ui.offerHidden = false;
      app.drawOffer();
    },
    status(data) {
      const text = typeof data.text === "string" ? data.text : "";
      ui.status = { text, busy: !!text && !!data.busy };
      app.drawStatus();
    },
    message(data) {
      app.message(typeof data.text === "string" ? data.text : "", data.level, data.logs === true, data.copy);
    },
    state(data) {
      app.applyState(data);
    },
    playing(data) {
      app.S.playing = !!data.playing;
      ui.starting = false;
      app.playChanged();
    },
    online(data) {
      app.setOnline(data);
    },
  };

  function event(kind, data) {
    if (!app.S) {
      pending.push([kind, data]);
      return;
    }
    const handle = EVENTS[kind];
    if (handle) handle(isObject(data) ? data : {});
  }

  window.tvr = { event };

  // ---- start

  let started = false;

  async function begin(real) {
    if (started) return;
    started = true;
    let state;
    try {
      state = await app.call("get_state");
    } catch (error) {
      $("page").replaceChildren(h("p", { class: "loading state-error", role: "alert", text: app.errorText(error) }));
      return;
    }
    app.applyState(state);
    for (const [kind, data] of pending.splice(0)) event(kind, data);
    if (real) app.call("ready").catch(() => {});
  }

  if (typeof window.TVR_PREVIEW !== "undefined") {
    app.host = app.previewHost(window.TVR_PREVIEW);
    begin(false);
  } else {
    app.host = app.bridgeHost();
    if (window.trvsHost && window.trvsHost.ready) begin(true);
    else window.addEventListener("trvshostready", () => begin(true));
  }
})(window.tvrPage);
