// The command bridge, injected before any page script into the top-level
// page of the program's own origin. `invoke(name, args)` sends one command
// with one object of arguments and answers a promise that settles with the
// command's value or rejects with its one failure text; `listen(event,
// handler)` calls handler({event, payload}) for every emission of the event
// and answers a promise of the function that stops listening.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.tovik;
  // Filled in by the shell for each run: only this script knows it, so a
  // frame that did not get the bridge cannot speak on the channel.
  const token = "__CHANNEL_TOKEN__";
  const listeners = new Map();

  function argumentsOf(args) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return { bytes: Array.from(view) };
    }
    return { args: JSON.stringify(args === undefined ? {} : args) };
  }

  function invoke(name, args) {
    let message;
    try {
      message = JSON.stringify({ token, name: String(name), ...argumentsOf(args) });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function listen(event, handler) {
    const name = String(event);
    const entry = { handler };
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return Promise.resolve(() => { listeners.get(name).delete(entry); });
  }

  window.addEventListener("tovik-event-" + token, (event) => {
    const [name, payloadText] = event.detail;
    const entries = listeners.get(name);
    if (!entries || entries.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const entry of [...entries]) {
      try {
        entry.handler({ event: name, payload });
      } catch (error) {
        console.error(error);
      }
    }
  });

  Object.defineProperty(window, "__TOVIK__", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
