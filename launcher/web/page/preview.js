// A preview for a desktop browser (window.TVR_PREVIEW): a host that answers the page's calls
// from a state it keeps, without any launcher behind it.
(function (app) {
  "use strict";
  const { clone } = app;

  function previewHost(initial) {
    const kept = clone(initial) || {};
    kept.values = kept.values || {};
    kept.key_map = kept.key_map || {};
    kept.pad_map = kept.pad_map || {};
    const defaults = bindingDefaults(kept);
    const room = () => clone(kept.online || {});
    const answers = {
      get_state: () => clone(kept),
      set_language: () => clone(kept),
      reset_all: () => clone(kept),
      reset_controls: () => {
        kept.key_map = {};
        kept.pad_map = {};
        return clone(kept);
      },
      set: (key, value) => {
        kept.values[key] = value;
        return value;
      },
      assign_key: (name, key) => {
        if (!key || (kept.reserved || []).includes(key)) return { ok: false };
        const current = (button) => (button in kept.key_map ? kept.key_map[button] : (defaults[button] || {}).key || "");
        const old = current(name);
        if (old !== key) {
          for (const other of Object.keys(defaults)) {
            if (other !== name && current(other) === key) kept.key_map[other] = old;
          }
        }
        kept.key_map[name] = key;
        return { ok: true, key_map: clone(kept.key_map) };
      },
      set_pad: (name, value) => {
        kept.pad_map[name] = value;
        return null;
      },
      choose_game: () => ({ game: clone(kept.game), art: kept.art || "", icon: kept.icon || "" }),
      choose_update: () => ({ game: clone(kept.game) }),
      cache_confirm_text: () => String((kept.texts || {}).clear_confirm || "").split("{size}").join("0 B"),
      clear_cache: () => ({ ok: true }),
      create_shortcut: () => ({}),
      play: () => ({}),
      run_logs: () => clone(kept.run_logs === undefined ? null : kept.run_logs),
      online_play: () => ({}),
      online_info: room,
      online_host: room,
      online_join: room,
      online_choose_connection: room,
      online_close: room,
      online_save_connection: () => ({}),
    };
    return {
      preview: true,
      call(name, args) {
        const answer = answers[name];
        return new Promise((resolve) => setTimeout(() => resolve(answer ? answer(...(args || [])) : null), 0));
      },
    };
  }

  // The bindable buttons with their default key and controller button, in order.
  function bindingDefaults(state) {
    const out = {};
    for (const page of state.pages || []) {
      const sections = [...(page.sections || []), ...(page.tabs || []).flatMap((tab) => tab.sections || [])];
      for (const section of sections) {
        for (const group of section.groups || []) {
          for (const button of group.buttons || []) if (!(button.name in out)) out[button.name] = button;
        }
      }
    }
    return out;
  }

  Object.assign(app, { previewHost });
})(window.tvrPage);
