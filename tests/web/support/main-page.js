/*
 * The main page harness: the real bundled app.js on the real index.html in
 * happy-dom, started in desktop mode with a fake command bridge or in browser
 * mode with local storage, its backend calls going to the fake backend.
 *
 *   const fake = await startFakeBackend({ port: 0 });
 *   const page = await loadMainPage({ fake, settings: { token } });
 *   await page.idle();                       // start-up has settled
 *   page.text("connectionStatus");           // what the page shows
 *   page.bridge.saves                        // every save_config's settings
 *   page.bridge.fail("save_config", "磁盘已满", 1);  // the next save fails
 *   await page.tick();                       // one turn of the 30 s refresh
 *
 * Desktop mode (`mode: "desktop"`, the default): `get_config` answers the
 * settings held in memory (`settings` over the core's defaults; `getConfigError`
 * makes it fail), `save_config` keeps them, `desktop_info` answers
 * `desktopInfo`, and `api_request` behaves as the core's gateway: only the
 * built-in origin is accepted as base and the call goes to the fake backend.
 * `open_wechat_authorization` answers as if the browser had been started.
 * `check_for_update` answers `bridge.offer`; `install_update` answers only
 * when the test settles `bridge.installing` (a successful one never does);
 * `listen` and `emit` carry native events such as tovik-update-progress;
 * `hold(name)` keeps the next call of a command waiting until released.
 * `clock` (a VirtualClock) takes the page's setTimeout, for timed steps.
 * `answer(method, path)` may stand in for the backend: a promise of
 * { status, body } answers that call instead, undefined lets it through.
 * Browser mode (`mode: "browser"`): `stored` is the text under
 * tovik-desktop-v3 and the page global TOVIK_SERVER_URL points at the fake
 * backend; fetch goes there. Intervals never fire by themselves: `tick()`
 * runs them.
 */
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { Window } = require("happy-dom");
const { request } = require("./fake-client.js");

const FRONTEND = path.join(__dirname, "../../../frontend");
const HTML = fs.readFileSync(path.join(FRONTEND, "index.html"), "utf8");
const BODY = /<body>([\s\S]*)<\/body>/.exec(HTML)[1].replace(/<script\b[^>]*><\/script>\s*/g, "");
const PAGE_URL = "https://tovik.localhost/index.html";
const STORAGE_KEY = "tovik-desktop-v3";

const settle = () => new Promise((resolve) => setImmediate(resolve));
const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// The page's built-in origin, read from its own source so the two never differ.
async function officialOrigin() {
  const { OFFICIAL_BETA_ORIGIN } = await import("../../../frontend/app-src/state.js");
  return OFFICIAL_BETA_ORIGIN;
}

// Sends one call to the fake backend; answers { status, body } or fails with
// the texts the core's gateway uses: a refused connection sent nothing, any
// other failure came after the call went out.
async function forward(fake, method, pathName, token, body) {
  let reply;
  try {
    reply = await request(fake, method, pathName, { token: token || undefined, body: method === "GET" ? undefined : body ?? {} });
  } catch (error) {
    throw (error.code === "ECONNREFUSED" ? "云端连接失败：" : "云端没有答复：") + error.message;
  }
  if (reply.body === undefined) throw "服务器响应无效：error decoding response body";
  return { status: reply.status, body: reply.body };
}

function fakeBridge({ fake, origin, settings, getConfigError, desktopInfo, answerFor }) {
  const failures = new Map();
  const listeners = new Map();
  const bridge = {
    calls: [],
    saves: [],
    settings: { serverUrl: origin, token: "", paused: false, quietStart: "23:00", quietEnd: "08:00", ...settings },
    pending: 0,
    // What `check_for_update` answers: an UpdateInfo or null.
    offer: null,
    // The running `install_update`: { resolve, reject } until the test ends it.
    installing: null,
    // Handlers may hold a command's answer: `hold(name)` answers a deferred
    // whose `release(value)` or `refuse(text)` settles the next such call.
    held: new Map(),
    hold(name) {
      let release;
      let refuse;
      const answer = new Promise((resolve, reject) => {
        release = resolve;
        refuse = reject;
      });
      bridge.held.set(name, answer);
      return { release, refuse };
    },
    // The next `times` calls of `name` fail with `text`.
    fail(name, text, times = Infinity) {
      failures.set(name, { text, times });
    },
    named(name) {
      return bridge.calls.filter((call) => call.name === name);
    },
    listen(event, handler) {
      bridge.calls.push({ name: "listen", args: { event } });
      const entry = { handler };
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(entry);
      return Promise.resolve(() => {
        listeners.get(event).delete(entry);
      });
    },
    listening: (event) => (listeners.get(event) || new Set()).size,
    // Emits one native event to the page, as the shell's bridge delivers it.
    emit(event, payload) {
      for (const { handler } of [...(listeners.get(event) || [])]) handler({ event, payload: clone(payload) });
    },
    async invoke(name, args) {
      bridge.calls.push({ name, args: clone(args) });
      // An installation that succeeds never answers: the program restarts.
      if (name === "install_update") return installation(name);
      bridge.pending += 1;
      try {
        await settle();
        const failure = failures.get(name);
        if (failure && failure.times > 0) {
          failure.times -= 1;
          throw failure.text;
        }
        return await answer(name, args);
      } finally {
        bridge.pending -= 1;
      }
    },
  };
  async function installation(name) {
    await settle();
    const failure = failures.get(name);
    if (failure && failure.times > 0) {
      failure.times -= 1;
      throw failure.text;
    }
    return new Promise((resolve, reject) => {
      bridge.installing = { resolve, reject };
    });
  }
  async function answer(name, args) {
    if (bridge.held.has(name)) {
      const held = bridge.held.get(name);
      bridge.held.delete(name);
      return held;
    }
    switch (name) {
      case "get_config":
        if (getConfigError) throw getConfigError;
        return clone(bridge.settings);
      case "save_config":
        bridge.settings = clone(args.config);
        bridge.saves.push(clone(args.config));
        return null;
      case "desktop_info":
        return clone(desktopInfo);
      case "check_for_update":
        return clone(bridge.offer);
      case "open_wechat_authorization":
        return null;
      case "api_request": {
        if (args.baseUrl !== origin && args.baseUrl !== origin + "/") throw "服务器必须是有效的 HTTPS 地址";
        return (await answerFor(args.method, args.path)) ?? forward(fake, args.method, args.path, args.token, args.body);
      }
      default:
        throw `Command ${name} not found`;
    }
  }
  return bridge;
}

// fetch for browser mode: calls to the fake backend's origin go there.
function fakeFetch(fake, counter, answerFor) {
  return async (url, init = {}) => {
    counter.pending += 1;
    counter.requests.push({ url: String(url), method: init.method, headers: { ...init.headers }, body: init.body });
    try {
      const address = new URL(url);
      if (address.origin !== fake.origin) throw new TypeError("Failed to fetch");
      const standIn = await answerFor(init.method || "GET", address.pathname);
      if (standIn) return { status: standIn.status, text: async () => JSON.stringify(standIn.body) };
      const token = /^Bearer (.+)$/.exec(init.headers?.Authorization || "")?.[1];
      const reply = await request(fake, init.method || "GET", address.pathname, {
        token,
        raw: init.body,
      });
      return { status: reply.status, text: async () => reply.text };
    } finally {
      counter.pending -= 1;
    }
  };
}

async function loadMainPage({
  fake,
  mode = "desktop",
  settings = {},
  getConfigError = null,
  desktopInfo = { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true },
  stored,
  answer = () => undefined,
  clock = null,
} = {}) {
  const origin = await officialOrigin();
  const window = new Window({
    url: PAGE_URL,
    settings: {
      enableJavaScriptEvaluation: true,
      suppressInsecureJavaScriptEnvironmentWarning: true,
      navigation: { disableChildFrameNavigation: true },
    },
  });
  window.document.body.innerHTML = BODY;
  const network = { pending: 0, requests: [] };
  const bridge = mode === "desktop" ? fakeBridge({ fake, origin, settings, getConfigError, desktopInfo, answerFor: answer }) : null;
  if (bridge) window.__TOVIK__ = bridge;
  else {
    window.TOVIK_SERVER_URL = fake.origin;
    window.fetch = fakeFetch(fake, network, answer);
    if (stored !== undefined) window.localStorage.setItem(STORAGE_KEY, stored);
  }
  const intervals = [];
  window.setInterval = (fn, ms) => intervals.push({ fn, ms });
  if (clock) {
    window.setTimeout = clock.setTimeout;
    window.clearTimeout = clock.clearTimeout;
  }
  window.eval(fs.readFileSync(path.join(FRONTEND, "app.js"), "utf8"));

  const $ = (id) => window.document.getElementById(id);
  const busy = () => network.pending > 0 || (bridge !== null && bridge.pending > 0);
  const page = {
    window,
    bridge,
    network,
    intervals,
    origin,
    $,
    text: (id) => $(id).textContent,
    toast: () => ({ text: $("toast").textContent, error: $("toast").classList.contains("error") }),
    stored: () => window.localStorage.getItem(STORAGE_KEY),
    // Waits until no call is under way for a few turns of the event loop.
    async idle(limitMs = 10000) {
      const end = Date.now() + limitMs;
      let quiet = 0;
      while (quiet < 5) {
        if (Date.now() > end) throw new Error("the page did not settle");
        await new Promise((resolve) => setTimeout(resolve, 2));
        quiet = busy() ? 0 : quiet + 1;
      }
    },
    async click(id) {
      $(id).click();
      await page.idle();
    },
    async tick() {
      for (const { fn } of intervals) fn();
      await page.idle();
    },
    close: () => window.happyDOM.close(),
  };
  return page;
}

module.exports = { loadMainPage, officialOrigin };
