// The Multiplayer page: the network, hosting or joining a room, the room with its code and
// play button, and folded help texts. Its state (S.online) comes from the host's answers and
// online events.
(function (app) {
  "use strict";
  const { h, isObject, icon, ui, T } = app;

  function refreshOnline(button) {
    return app.busy(button, async () => setOnline(await app.call("online_info")));
  }

  function setOnline(info) {
    if (!isObject(info)) return;
    app.S.online = info;
    if (app.currentPage().type === "online") app.redrawPage();
  }

  function fill(text, values) {
    return String(text).replace(/\{(\w+)\}/g, (all, name) => (name in values ? values[name] : all));
  }

  function onlineButton(id, label, work, kind, iconName) {
    return h(
      "button",
      {
        type: "button",
        class: "btn" + (kind ? " " + kind : ""),
        "data-call": id,
        "data-fk": "on:" + id,
        onclick: (event) => app.busy(event.currentTarget, work),
      },
      iconName ? icon(iconName) : null,
      h("span", { text: label }),
    );
  }

  function drawOnline(root, page) {
    const info = isObject(app.S.online) ? app.S.online : {};
    root.append(app.pageHead(page));
    root.append(h("section", { class: "section warning-card" }, h("p", { id: "online-warning", text: T("online_warning") })));
    if (typeof info.missing === "string") {
      root.append(app.section(null, h("p", { class: "state-error", id: "online-missing", text: info.missing })));
      return;
    }
    if (typeof info.error === "string" && info.error)
      root.append(h("p", { class: "inline-error", id: "online-error", role: "alert", text: info.error }));
    root.append(networkSection(info));
    if (ui.draft.nickname === null) ui.draft.nickname = typeof info.nickname === "string" ? info.nickname : "";
    const room = isObject(info.room) ? info.room : null;
    if (room) root.append(roomSection(info, room));
    else root.append(nicknameSection(), hostAndJoin(info));
    for (const [title, text] of [
      ["online_steps", "online_steps_help"],
      ["online_notes", "online_notes_help"],
      ["online_saves", "online_saves_help"],
    ])
      root.append(infoBox(title, text));
  }

  // The network the game would play over, with a refresh and the way to get Radmin VPN.
  function networkSection(info) {
    const network = isObject(info.network) ? info.network : {};
    const netLook = network.kind === "radmin" || network.kind === "tailscale" ? "ok" : network.kind === "lan" ? "warn" : "error";
    return app.section(
      T("online_network"),
      app.levelLine("net", "online-net", netLook, network.text || ""),
      h(
        "div",
        { class: "buttons" },
        onlineButton("online_info", T("online_refresh"), async () => setOnline(await app.call("online_info")), "", "refresh"),
        onlineButton("open_url", T("online_get_radmin"), () => app.call("open_url", "radmin"), "", "external"),
      ),
      h("p", { class: "section-help", text: T("online_net_help") }),
    );
  }

  // Before a room: the nickname the player is known by in it.
  function nicknameSection() {
    const nick = h("input", {
      type: "text",
      id: "online-nickname",
      "data-fk": "on:nickname",
      maxlength: "16",
      autocomplete: "off",
      spellcheck: "false",
      "aria-describedby": "online-nickname-help",
      value: ui.draft.nickname,
      oninput: (event) => (ui.draft.nickname = event.target.value),
    });
    return app.section(
      null,
      h(
        "div",
        { class: "field" },
        h("label", { for: "online-nickname", text: T("online_nickname") }),
        nick,
        h("p", { class: "folder-help", id: "online-nickname-help", text: T("online_nickname_help") }),
      ),
    );
  }

  // Before a room: host one, or join one by its code through a connection file.
  function hostAndJoin(info) {
    const working = !!info.busy;
    const hostButton = onlineButton(
      "online_host",
      working ? T("online_working") : T("online_host_button"),
      async () => setOnline(await app.call("online_host", ui.draft.nickname.trim())),
      "primary",
    );
    const joinButton = onlineButton(
      "online_join",
      working ? T("online_working") : T("online_join_button"),
      async () => setOnline(await app.call("online_join", ui.draft.code.trim(), ui.draft.nickname.trim())),
      "primary",
    );
    hostButton.disabled = working;
    joinButton.disabled = working;
    const connection = typeof info.connection === "string" && info.connection ? info.connection : "";
    return h(
      "div",
      { class: "two" },
      app.section(T("online_host"), h("p", { class: "section-help", text: T("online_host_help") }), h("div", { class: "buttons" }, hostButton)),
      app.section(
        T("online_join"),
        h("p", { class: "section-help", text: T("online_join_help") }),
        h(
          "div",
          { class: "field" },
          h("label", { id: "online-connection-label", text: T("online_connection") }),
          h(
            "div",
            { class: "field-row" },
            h("span", { class: "path" + (connection ? "" : " empty"), id: "online-connection", title: connection || null, text: connection || "-" }),
            onlineButton("online_choose_connection", T("online_choose"), async () => setOnline(await app.call("online_choose_connection")), "", "folder"),
          ),
        ),
        h(
          "div",
          { class: "field" },
          h("label", { for: "online-code", text: T("online_code") }),
          h("input", {
            type: "text",
            id: "online-code",
            "data-fk": "on:code",
            autocomplete: "off",
            spellcheck: "false",
            value: ui.draft.code,
            oninput: (event) => (ui.draft.code = event.target.value),
          }),
        ),
        h("div", { class: "buttons" }, joinButton),
      ),
    );
  }

  // In a room: its code to pass on, who the player is in it, play, and closing or leaving it.
  function roomSection(info, room) {
    const blocked = !!app.S.playing || ui.starting;
    const nickname = room.nickname || info.nickname || "";
    const copy = onlineButton("copy", T("online_copy"), () => app.copyText(String(room.code || ""), T("online_copied")), "", "copy");
    const play = onlineButton("online_play", T("online_play"), () => app.startPlay("online_play"), "primary", "play");
    if (blocked) play.setAttribute("aria-disabled", "true");
    return app.section(
      T("online_room"),
      h("div", { class: "room-head" }, h("span", { class: "room-code", id: "room-code", text: String(room.code || "") }), copy),
      h("p", { class: "status-line state-ok", id: "room-who" }, h("span", { text: fill(T(room.host ? "online_you_host" : "online_you_join"), { nickname }) })),
      room.host ? h("p", { class: "section-help", text: T("online_send") }) : null,
      h(
        "div",
        { class: "buttons" },
        play,
        room.host
          ? onlineButton("online_save_connection", T("online_save_connection"), async () => app.told(await app.call("online_save_connection")), "", "save")
          : null,
        onlineButton(
          "online_close",
          T(room.host ? "online_close" : "online_leave"),
          async () => setOnline(await app.call("online_close")),
          "danger",
          "close",
        ),
      ),
    );
  }

  // A folded text: how to play online, notes, and what happens to the saves.
  function infoBox(title, text) {
    const more = h("span", { class: "more", text: T("more") });
    const box = h(
      "details",
      { class: "section", "data-info": title, ontoggle: () => (more.textContent = T(box.open ? "less" : "more")) },
      h("summary", null, h("h2", { class: "section-title", text: T(title) }), more),
      h("p", { class: "long", text: T(text) }),
    );
    return box;
  }

  Object.assign(app, { drawOnline, refreshOnline, setOnline });
})(window.tvrPage);
