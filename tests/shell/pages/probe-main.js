// The main test page: exercises the bridge and reports what it sees.
"use strict";
const bridge = window.__TOVIK__;
const report = (what, value) => bridge.invoke("report", { what, value: String(value) });

async function settle(promise) {
  try {
    return "resolved " + JSON.stringify(await promise);
  } catch (error) {
    return "rejected " + error;
  }
}

async function main() {
  await bridge.listen("probe-event", (event) => {
    report("event", JSON.stringify(event.payload));
    // Script dialogs block the page until answered, so they open after the event's turn.
    const dialog = event.payload && event.payload.dialog;
    if (dialog === "confirm") setTimeout(() => report("confirm", confirm("确定要继续吗？")));
    if (dialog === "prompt") setTimeout(() => report("prompt", JSON.stringify(prompt("请输入昵称", "小林"))));
  });
  await bridge.listen("probe-navigate", (event) => {
    location.href = event.payload;
    setTimeout(() => report("after-navigation", location.href), 1500);
  });
  document.addEventListener("click", (event) => report("click", event.clientX + "," + event.clientY));
  await report("echo", await settle(bridge.invoke("echo", { x: 1, text: "你好" })));
  await report("fail", await settle(bridge.invoke("fail", {})));
  await report("unknown", await settle(bridge.invoke("nope", {})));
  await report("worker-answer", await settle(bridge.invoke("worker_answer")));
  const color = getComputedStyle(document.getElementById("styled")).color;
  await report("inline-style", color === "rgb(1, 2, 3)" ? "applied" : "blocked");
  await report("window-open", window.open("http://127.0.0.1:9/") === null ? "refused" : "opened");
  // Messages that did not come through the bridge, with a token of the
  // wrong type among them: each is refused and the program lives on.
  const channel = window.webkit.messageHandlers.tovik;
  const malformed = [{ token: 5, name: "echo", args: "{}" }, { token: null, name: "echo" }, { token: {}, name: "echo" }]
    .map((message) => JSON.stringify(message)).concat([42, null, { token: 1 }, "{\"token\":[]}"]);
  const outcomes = [];
  for (const message of malformed) {
    outcomes.push(await channel.postMessage(message).then(() => "answered", () => "refused"));
  }
  await report("malformed", outcomes.join(","));
  await report("ready", "main");
}

if (bridge) main();
