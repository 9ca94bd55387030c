// A framed page of our own origin: it must get no bridge, and the channel
// must refuse it.
"use strict";
(async () => {
  const parentBridge = window.parent.__TOVIK__;
  const channel = window.webkit && window.webkit.messageHandlers.tovik;
  let direct = "no channel";
  if (channel) {
    try {
      await channel.postMessage(JSON.stringify({ token: "guess", name: "echo", args: "{}" }));
      direct = "answered";
    } catch (error) {
      direct = "refused";
    }
  }
  await parentBridge.invoke("report", { what: "frame", value: "bridge " + ("__TOVIK__" in window) + " direct " + direct });
})();
