/*
 * Desktop mode for the main page in Chromium: an init script that stands in
 * for the program's command bridge.
 */
"use strict";

// Desktop mode with a scripted bridge: no backend is reachable (every
// api_request fails with the core's text), desktop_info answers `info` or
// fails, check_for_update answers `offer`, install_update never answers and
// `window.__emit` sends progress events.
function prepareDesktop({ info, offer }) {
  const listeners = new Set();
  window.__emit = (payload) => listeners.forEach((handler) => handler({ event: "tovik-update-progress", payload }));
  const answers = {
    get_config: () => ({ serverUrl: "https://api.tovik.example", token: "", paused: false, quietStart: "23:00", quietEnd: "08:00" }),
    save_config: () => null,
    desktop_info: () => {
      if (!info) throw "仅主窗口可以操作软件更新";
      return info;
    },
    check_for_update: () => offer,
    install_update: () => new Promise(() => {}),
    api_request: ({ path: route }) => {
      throw "云端连接失败：error sending request for url (https://api.tovik.example" + route + "?secret=s3cr3t)";
    },
  };
  window.__TOVIK__ = {
    invoke: async (name, args) => answers[name](args),
    listen: async (event, handler) => {
      listeners.add(handler);
      return () => listeners.delete(handler);
    },
  };
}

module.exports = { prepareDesktop };
