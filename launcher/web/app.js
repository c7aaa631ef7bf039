// A plain stand-in until the launcher's page is drawn: it shows the state's pages and takes
// the host's events. In a preview (window.TVR_PREVIEW) it draws that state and asks nothing.
(function () {
  "use strict";
  const app = document.getElementById("app");

  function draw(state) {
    app.textContent = "";
    const title = document.createElement("h1");
    title.textContent = "Tarvos Rift " + (state.version || "");
    app.appendChild(title);
    const list = document.createElement("ul");
    for (const page of state.pages || []) {
      const item = document.createElement("li");
      item.textContent = page.title;
      list.appendChild(item);
    }
    app.appendChild(list);
  }

  window.tvr = {
    state: null,
    event(kind, data) {
      if (kind === "state") draw((window.tvr.state = data));
    },
  };

  if (window.TVR_PREVIEW) draw((window.tvr.state = window.TVR_PREVIEW));
})();
