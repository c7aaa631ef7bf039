// Which page is shown: the list of pages, the page drawn by its kind (home, Multiplayer or
// options), its head, and the section box the pages share.
(function (app) {
  "use strict";
  const { $, h, icon, ui } = app;

  function drawNav() {
    const nav = $("nav");
    nav.replaceChildren(
      ...app.S.pages.map((page) =>
        h(
          "button",
          {
            type: "button",
            class: "nav-item",
            "data-page": page.id,
            "data-fk": "nav:" + page.id,
            "aria-current": page.id === ui.page ? "page" : null,
            onclick: () => showPage(page.id),
          },
          icon(page.icon),
          h("span", { class: "nav-title", text: page.title }),
          page.badge ? h("span", { class: "badge", text: page.badge }) : null,
        ),
      ),
    );
  }

  function currentPage() {
    return app.S.pages.find((page) => page.id === ui.page) || app.S.pages[0] || { id: "home", type: "home", title: "" };
  }

  function showPage(id) {
    app.endCapture();
    const focus = app.focusMark();
    ui.page = id;
    drawNav();
    drawPage();
    $("page").scrollTop = 0;
    app.restoreFocus(focus);
    if (currentPage().type === "online") app.refreshOnline();
  }

  function redrawPage() {
    const focus = app.focusMark();
    const scroll = $("page").scrollTop;
    drawPage();
    $("page").scrollTop = scroll;
    app.restoreFocus(focus);
  }

  function drawPage() {
    const page = currentPage();
    ui.page = page.id;
    app.onScreen = app.newScreen();
    const inner = h("div", { class: "page-inner", "data-page": page.id });
    if (page.type === "home") app.drawHome(inner, page);
    else if (page.type === "online") app.drawOnline(inner, page);
    else app.drawOptions(inner, page);
    $("page").replaceChildren(inner);
    app.applyShowIf();
  }

  function pageHead(page) {
    return h(
      "header",
      { class: "page-head" },
      h(
        "div",
        { class: "titles" },
        h("h1", { class: "page-title" }, h("span", { text: page.title }), page.badge ? h("span", { class: "badge", text: page.badge }) : null),
        page.note ? h("p", { class: "page-note", text: page.note }) : null,
        page.warning ? h("p", { class: "page-warning", role: "note", text: page.warning }) : null,
      ),
      Array.isArray(page.actions) && page.actions.length
        ? h(
            "div",
            { class: "page-actions" },
            page.actions.map((action) =>
              h(
                "button",
                {
                  type: "button",
                  class: "btn",
                  "data-action": action.id,
                  "data-fk": "act:" + action.id,
                  onclick: (event) => app.runAction(action.id, event.currentTarget),
                },
                icon("reset"),
                h("span", { text: action.label }),
              ),
            ),
          )
        : null,
    );
  }

  function section(title, ...children) {
    return h("section", { class: "section" }, title ? h("h2", { class: "section-title", text: title }) : null, ...children);
  }

  // A line with a coloured dot: `level` is ok, warn or error.
  function levelLine(className, id, level, text) {
    return h(
      "p",
      { class: className + " state-" + level, id, "data-level": level },
      h("span", { class: "status-dot", "aria-hidden": "true" }),
      h("span", { text }),
    );
  }

  Object.assign(app, { drawNav, currentPage, showPage, redrawPage, drawPage, pageHead, section, levelLine });
})(window.tvrPage);
