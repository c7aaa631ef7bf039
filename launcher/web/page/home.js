// The home page: the key art, the game's status, the game and update folders, and the quick
// links to the saves, screenshots and logs, and to the log viewer.
(function (app) {
  "use strict";
  const { h, isObject, icon, T } = app;

  function dataImage(url) {
    return typeof url === "string" && /^data:image\/(jpeg|png|webp|gif);base64,/.test(url) ? url : "";
  }

  function drawHome(root) {
    const game = app.S.game;
    root.append(hero());
    root.append(
      h(
        "div",
        { class: "home-grid" },
        h("div", { class: "home-col" }, gameStatus(game), folders(game)),
        h("div", { class: "home-col" }, quickLinks()),
      ),
    );
  }

  // The key art with the game's icon, title and subtitle.
  function hero() {
    const art = dataImage(app.S.art);
    const pic = dataImage(app.S.icon);
    return h(
      "div",
      { class: "hero", "data-has-art": String(!!art) },
      art ? h("img", { class: "hero-art", id: "art", src: art, alt: "" }) : null,
      h(
        "div",
        { class: "hero-body" },
        pic ? h("img", { class: "hero-icon", id: "game-icon", src: pic, alt: "" }) : null,
        h("div", null, h("div", { class: "hero-title", text: "TARVOS RIFT" }), h("div", { class: "hero-sub", text: T("home_sub") })),
      ),
    );
  }

  function gameStatus(game) {
    const level = ["ok", "warn", "error"].includes(game.level) ? game.level : "warn";
    return app.section(
      T("game_status"),
      app.levelLine("status-line", "game-message", level, game.message || ""),
      h("p", { class: "hint", text: T("home_hint") }),
    );
  }

  // The game folder, and the update folder while the game needs one.
  function folders(game) {
    return app.section(
      null,
      folder(T("game_folder"), T("game_folder_help"), game.game_dir, "choose_game", "game-folder"),
      game.needs_update
        ? folder(T("update_folder"), T("update_folder_help"), game.update_dir, "choose_update", "update-folder")
        : null,
    );
  }

  function folder(label, help, path, callName, id) {
    return h(
      "div",
      { class: "folder", id },
      h("div", { class: "folder-label", id: id + "-label", text: label }),
      h(
        "div",
        { class: "folder-row" },
        h("span", { class: "path" + (path ? "" : " empty"), id: id + "-path", title: path || null, text: path || "—" }),
        h(
          "button",
          {
            type: "button",
            class: "btn",
            "data-action": callName,
            "data-fk": "act:" + callName,
            "aria-describedby": id + "-label",
            onclick: (event) => app.busy(event.currentTarget, () => chooseFolder(callName)),
          },
          icon("folder"),
          h("span", { text: T("browse") }),
        ),
      ),
      h("p", { class: "folder-help", text: help }),
    );
  }

  function quickLinks() {
    return app.section(
      T("quick_links"),
      h(
        "div",
        { class: "links" },
        [
          ["saves", "open_saves"],
          ["shots", "open_shots"],
          ["logs", "open_logs"],
        ].map(([name, text]) =>
          h(
            "button",
            {
              type: "button",
              class: "btn",
              "data-open": name,
              "data-fk": "open:" + name,
              onclick: (event) => app.busy(event.currentTarget, () => app.call("open", name)),
            },
            icon("folder"),
            h("span", { text: T(text) }),
          ),
        ),
        h(
          "button",
          {
            type: "button",
            class: "btn",
            id: "view-logs",
            "data-fk": "act:view_logs",
            onclick: (event) => app.busy(event.currentTarget, () => app.showLogs()),
          },
          icon("doc"),
          h("span", { text: T("view_logs") }),
        ),
      ),
    );
  }

  async function chooseFolder(name) {
    const result = await app.call(name);
    if (!isObject(result)) return;
    if (isObject(result.game)) app.S.game = result.game;
    if (name === "choose_game") {
      if (typeof result.art === "string") app.S.art = result.art;
      if (typeof result.icon === "string") app.S.icon = result.icon;
    }
    app.drawPlay();
    if (app.currentPage().type === "home") app.redrawPage();
  }

  Object.assign(app, { drawHome });
})(window.tvrPage);
