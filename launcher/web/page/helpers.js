// The page's small helpers: building elements, plain value checks and the icons. It makes the
// page's one namespace, window.tvrPage (`app` in every page file): each file adds what it
// defines. helpers.js and state.js give the words every file takes at its start; a function
// of any other file is called through app, so the order of those files does not matter.
(function (app) {
  "use strict";

  const $ = (id) => document.getElementById(id);
  const PROPS = new Set(["value", "hidden", "disabled", "checked", "selected"]);

  // h("button", {class: "btn", text: "OK", onclick: f}, child, ...): an element; null, false
  // and undefined props or children are left out.
  function h(tag, props, ...children) {
    const el = document.createElement(tag);
    if (props) {
      for (const [name, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false) continue;
        if (name === "class") el.className = value;
        else if (name === "text") el.textContent = value;
        else if (name.startsWith("on")) el.addEventListener(name.slice(2), value);
        else if (PROPS.has(name)) el[name] = value;
        else el.setAttribute(name, value === true ? "" : String(value));
      }
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      el.append(child instanceof Node ? child : String(child));
    }
    return el;
  }

  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
  const flagOn = (value) => value === true || value === "1" || value === 1;
  const sameValue = (a, b) => a === b || (a !== null && b !== null && String(a) === String(b));

  // ---- icons

  const ICONS = {
    home: '<path d="M3 11.5 12 4l9 7.5"/><path d="M5.5 10v9.5h4.5v-5.5h4v5.5h4.5V10"/>',
    monitor: '<rect x="2.5" y="4" width="19" height="12.5" rx="2"/><path d="M8 20.5h8M12 16.5v4"/>',
    gamepad:
      '<path d="M7 7.5h10a4.5 4.5 0 0 1 4.4 3.6l.9 4.6a2.6 2.6 0 0 1-4.6 2.1L15.6 15H8.4l-2.1 2.8a2.6 2.6 0 0 1-4.6-2.1l.9-4.6A4.5 4.5 0 0 1 7 7.5z"/>' +
      '<path d="M7.5 10v3.5M5.75 11.75h3.5"/><circle cx="15.5" cy="10.8" r=".6"/><circle cx="17.6" cy="12.8" r=".6"/>',
    bolt: '<path d="M13.5 2.5 4.5 14h6.5l-1 7.5 9-11.5h-6.5z"/>',
    users:
      '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>' +
      '<path d="M15.5 4.8a3.2 3.2 0 0 1 0 6.2M18 14.4c2.1.7 3.5 2.6 3.5 5.1"/>',
    sliders:
      '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/>' +
      '<circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>',
    folder: '<path d="M3 7a1.5 1.5 0 0 1 1.5-1.5h4.8l2 2h8.2A1.5 1.5 0 0 1 21 9v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18z"/>',
    heart: '<path d="M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.3 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z"/>',
    chat: '<path d="M4 5.5h16v10H10l-4.5 3.5v-3.5H4z"/><path d="M9 10.5h.01M12 10.5h.01M15 10.5h.01"/>',
    download: '<path d="M12 4v11M7.5 10.5 12 15l4.5-4.5M5 19.5h14"/>',
    refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4"/>',
    copy: '<rect x="8.5" y="8.5" width="11" height="11" rx="1.5"/><path d="M15.5 5.5v-1a1 1 0 0 0-1-1h-10a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h1"/>',
    save: '<path d="M5 4.5h11l3 3v12H5z"/><path d="M8.5 4.5v4h6v-4M8 19.5v-5.5h8v5.5"/>',
    play: '<path d="M8 5.5v13l10.5-6.5z"/>',
    close: '<path d="M6 6l12 12M18 6 6 18"/>',
    external: '<path d="M14 4.5h5.5V10M19.5 4.5 11 13M18 14v5.5H4.5V6H10"/>',
    reset: '<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3M4.5 4.5v4h4"/>',
    doc: '<path d="M6 3.5h8.5l3.5 3.5v13.5H6z"/><path d="M14.5 3.5V7H18M9 11h6M9 14h6M9 17h4"/>',
    dot: '<circle cx="12" cy="12" r="3"/>',
  };

  function icon(name) {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("class", "icon");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("data-icon", ICONS[name] ? name : "dot");
    svg.innerHTML = ICONS[name] || ICONS.dot;
    return svg;
  }

  Object.assign(app, { $, h, clone, isObject, flagOn, sameValue, icon });
})((window.tvrPage = {}));
