/*
 * Desktop mode or browser mode: the shell's command bridge, when present at
 * script start, makes this a desktop page for the rest of its life.
 */

const bridge = typeof window === "undefined" ? undefined : window.__TOVIK__;

export const isNative = Boolean(bridge && typeof bridge.invoke === "function");

// Calls one native command with one object of arguments.
export function invoke(command, params = {}) {
  return bridge.invoke(command, params);
}

// Listens to one native event; answers a promise of the function that stops
// listening.
export function listen(event, handler) {
  return bridge.listen(event, handler);
}
