// The overlay test page: paints one red box on a transparent page and
// reports events and clicks.
"use strict";
const bridge = window.__TOVIK__;
const report = (what, value) => bridge.invoke("report", { what, value: String(value) });

(async () => {
  await bridge.listen("probe-event", (event) => report("event", JSON.stringify(event.payload)));
  document.addEventListener("click", (event) => report("click", event.clientX + "," + event.clientY));
  document.addEventListener("keydown", () => report("key", "bimo"));
  await report("ready", "bimo");
})();
