// What is shown: the host's state, what the page itself keeps, what the page on screen
// registered to show again, and the texts.
(function (app) {
  "use strict";

  app.S = null; // the state as the host gave it, changed by results and events
  app.host = null; // {call(name, args) -> Promise}
  app.ui = {
    page: "home",
    tabs: {}, // page id -> shown sub-page id
    offerHidden: false,
    cacheText: "",
    fsr4: null, // the last fsr4 event, or {state: "busy"} right after asking for the download
    status: { text: "", busy: false },
    starting: false, // a play call is under way
    draft: { nickname: null, code: "" }, // what the player typed on the Multiplayer page
  };

  // What the page on screen registered; every page drawn starts anew.
  app.newScreen = () => ({
    conditional: [], // [{el, cond}]
    syncs: new Map(), // option key -> functions that show its value again
    keyCells: new Map(), // button name -> key cell
    cacheRows: [], // functions that show the cache text again
    fsr4Rows: [], // functions that show the FSR 4 row again
  });
  app.onScreen = app.newScreen();

  app.T = function T(key) {
    const text = app.S && app.S.texts ? app.S.texts[key] : undefined;
    return typeof text === "string" ? text : key;
  };
})(window.tvrPage);
