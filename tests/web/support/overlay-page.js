/*
 * Loads the overlay page into happy-dom with a virtual clock (animation frames
 * included), an optional fake command bridge and an optional fake parent
 * frame, and starts its script.
 */
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { Window } = require("happy-dom");
const overlay = require("../../../frontend/overlay.js");
const { VirtualClock } = require("./virtual-clock.js");

const HTML = fs.readFileSync(path.join(__dirname, "../../../frontend/overlay.html"), "utf8");
const BODY = /<body>([\s\S]*)<\/body>/.exec(HTML)[1];

// Records every bridge call with the virtual time and the stage's phase at that moment.
function fakeBridge(clock, stageOf) {
  const bridge = {
    calls: [],
    handlers: new Map(),
    failures: new Map(),
    listen(name, handler) {
      bridge.calls.push({ name: `listen:${name}`, at: clock.now });
      bridge.handlers.set(name, handler);
      return Promise.resolve(() => bridge.handlers.delete(name));
    },
    invoke(name, args) {
      bridge.calls.push({ name, args, at: clock.now, phase: stageOf()?.dataset.phase });
      const failure = bridge.failures.get(name);
      return failure ? Promise.reject(failure) : Promise.resolve(true);
    },
    emit(name, payload) {
      bridge.handlers.get(name)({ event: name, payload });
    },
    named(name) {
      return bridge.calls.filter((call) => call.name === name);
    },
  };
  return bridge;
}

function loadOverlay({ url = "https://app.test/overlay.html", desktop = false, reduced = false, framed = false } = {}) {
  const clock = new VirtualClock();
  const window = new Window({
    url,
    settings: { device: { prefersReducedMotion: reduced ? "reduce" : "no-preference" } },
  });
  window.document.body.innerHTML = BODY;
  const stage = () => window.document.getElementById("stage");
  const bridge = desktop ? fakeBridge(clock, stage) : null;
  const posted = [];
  const parent = { postMessage: (data, targetOrigin) => posted.push({ data, targetOrigin, at: clock.now }) };
  const logged = [];
  // Animation frames come at once on the virtual clock, unless the test holds
  // them back as a machine too busy to paint would.
  const frames = { held: false, waiting: [] };
  const requestAnimationFrame = (fn) => {
    if (frames.held) frames.waiting.push(fn);
    else clock.setTimeout(() => fn(clock.now), 0);
    return 0;
  };
  const overrides = {
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    requestAnimationFrame,
    __TOVIK__: bridge ?? undefined,
    parent: framed ? parent : undefined,
    console: { error: (...args) => logged.push(args) },
  };
  const view = new Proxy(window, {
    get(target, key) {
      if (key in overrides) return overrides[key] === undefined && key === "parent" ? view : overrides[key];
      const value = Reflect.get(target, key, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
  overlay.startOverlay(view);
  const $ = (id) => window.document.getElementById(id);
  return {
    window,
    clock,
    bridge,
    posted,
    logged,
    $,
    phase: () => stage().dataset.phase,
    post(data, origin = new URL(url).origin) {
      window.dispatchEvent(new window.MessageEvent("message", { data, origin }));
    },
    press() {
      const event = new window.PointerEvent("pointerdown", { bubbles: true, cancelable: true });
      $("sprite").dispatchEvent(event);
      return event.defaultPrevented;
    },
    holdFrames() {
      frames.held = true;
    },
    releaseFrames() {
      frames.held = false;
      for (const fn of frames.waiting.splice(0)) requestAnimationFrame(fn);
    },
    close: () => window.happyDOM.close(),
  };
}

module.exports = { loadOverlay };
