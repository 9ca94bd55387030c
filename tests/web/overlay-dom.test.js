/*
 * The overlay page in happy-dom with a virtual clock: the command order of
 * desktop mode against a fake bridge, the catch, dropped arrivals, the texts
 * the page writes, and frame mode's origin filter and #preview.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadOverlay } = require("./support/overlay-page.js");

const LINE = { id: "line-1", message: "一二三四五六七八九十", anonymous: false, senderName: "小林" };

test("desktop mode subscribes, then reports ready, once", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  assert.deepEqual(page.bridge.calls.map((c) => c.name), ["listen:bimo-arrival", "bimo_window_ready"]);
  assert.equal(page.bridge.calls[1].args, undefined);
  assert.equal(page.clock.pending, 0, "a waiting page keeps no timer");
});

test("an uncaught cycle runs every phase on time and completes once", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  const phases = [];
  const observer = new page.window.MutationObserver(() => phases.push([page.phase(), page.clock.now]));
  observer.observe(page.$("stage"), { attributes: true, attributeFilter: ["data-phase"] });
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.until(() => page.bridge.named("complete_delivery").length > 0);
  await page.clock.advance(0);
  assert.deepEqual(phases.map(([phase]) => phase), ["hidden", "peek", "lookout", "reveal", "talking", "windup", "fleeing", "hidden"]);
  assert.deepEqual(phases.map(([, at]) => at), [0, 70, 830, 1650, 2185, 2185 + 10 + 400 + 2420, 5015 + 380, 5395 + 1060]);
  const commands = page.bridge.calls.slice(2).map((c) => [c.name, c.args, c.at]);
  assert.deepEqual(commands, [
    ["set_bimo_interactive", { interactive: true }, 1650],
    ["set_bimo_interactive", { interactive: false }, 5015],
    ["complete_delivery", { id: "line-1" }, 6515],
  ]);
  assert.equal(page.$("message").textContent, LINE.message);
  assert.equal(page.$("from").textContent, "来自 小林 的Bimo");
  assert.equal(page.clock.pending, 0, "no timer is left once the cycle ends");
});

test("a phase's time starts once it is painted: a stalled paint delays the visit instead of skipping it", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  const phases = [];
  const observer = new page.window.MutationObserver(() => phases.push([page.phase(), page.clock.now]));
  observer.observe(page.$("stage"), { attributes: true, attributeFilter: ["data-phase"] });

  // No frame at all after the reveal: the visit has not begun.
  page.holdFrames();
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.advance(30000);
  assert.equal(page.phase(), "hidden");
  assert.equal(page.bridge.named("set_bimo_interactive").length, 0);
  assert.equal(page.bridge.named("complete_delivery").length, 0);
  page.releaseFrames();
  await page.clock.until(() => page.phase() === "reveal");
  assert.equal(page.clock.now, 30000 + 1650, "the visit starts with its first frame");

  // The paint stalls while the line is typed: its hold after typing counts
  // only from when the whole line is on screen.
  await page.clock.until(() => page.phase() === "talking");
  await page.clock.advance(0);
  assert.equal(page.clock.now, 30000 + 2185);
  page.holdFrames();
  await page.clock.advance(20000);
  assert.equal(page.phase(), "talking");
  assert.equal(page.$("message").textContent, LINE.message);
  assert.equal(page.bridge.named("complete_delivery").length, 0);
  const releasedAt = page.clock.now;
  page.releaseFrames();
  await page.clock.until(() => page.bridge.named("complete_delivery").length > 0);
  assert.equal(page.bridge.named("complete_delivery")[0].at, releasedAt + 2420 + 380 + 1060 + 60);
  assert.deepEqual(phases.map(([phase]) => phase), ["hidden", "peek", "lookout", "reveal", "talking", "windup", "fleeing", "hidden"]);
});

test("reduced motion shortens the cycle to 815 + 40n ms", async (t) => {
  const page = loadOverlay({ desktop: true, reduced: true });
  t.after(page.close);
  await page.clock.advance(0);
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.until(() => page.bridge.named("complete_delivery").length > 0);
  assert.equal(page.bridge.named("complete_delivery")[0].at, 815 + 400);
});

test("the bubble is busy while the line is typed and not afterwards", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.advance(2185 + 10 + 40 * 3);
  assert.equal(page.$("bubble").getAttribute("aria-busy"), "true");
  assert.equal(page.$("message").textContent, "一二三四");
  await page.clock.advance(40 * 6);
  assert.equal(page.$("message").textContent, LINE.message);
  assert.equal(page.$("bubble").getAttribute("aria-busy"), "true", "busy until the last character's wait");
  await page.clock.advance(40);
  assert.equal(page.$("bubble").hasAttribute("aria-busy"), false);
});

test("a press catches only in reveal and talking", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.advance(100);
  assert.equal(page.phase(), "peek");
  assert.equal(page.press(), false);
  await page.clock.advance(800);
  assert.equal(page.phase(), "lookout");
  assert.equal(page.press(), false);
  await page.clock.advance(1300);
  assert.equal(page.phase(), "talking");
  assert.equal(page.press(), true, "the catch prevents the default action");
  assert.equal(page.phase(), "caught");
  assert.equal(page.$("from").textContent, "Bimo本人 · 被逮住了");
  assert.equal(page.$("message").textContent, "哎呀！你逮住我啦！");
  assert.equal(page.$("whisper").textContent, "糟糕！");
  assert.equal(page.$("bubble").hasAttribute("aria-busy"), false);
  await page.clock.advance(0);
  const caughtAt = page.clock.now;
  assert.deepEqual(page.bridge.named("set_bimo_interactive").map((c) => c.args.interactive), [true, false]);
  assert.equal(page.press(), false, "a second press is ignored");
  await page.clock.until(() => page.phase() === "windup");
  assert.equal(page.clock.now - caughtAt, 850);
  await page.clock.until(() => page.bridge.named("complete_delivery").length > 0);
  assert.equal(page.bridge.named("complete_delivery").length, 1);
  assert.equal(page.$("message").textContent, "哎呀！你逮住我啦！", "typing stops at the catch");
});

test("a press during the reveal skips the talking phase", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.until(() => page.phase() === "reveal");
  page.press();
  await page.clock.until(() => page.bridge.named("complete_delivery").length > 0);
  assert.equal(page.bridge.named("set_bimo_interactive").length, 2);
  assert.equal(page.bridge.named("complete_delivery")[0].at, 1650 + 850 + 380 + 1060 + 60);
});

test("an arrival during a cycle is dropped without a completion", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.advance(3000);
  page.bridge.emit("bimo-arrival", { ...LINE, id: "line-2", senderName: "别人" });
  await page.clock.advance(20000);
  assert.deepEqual(page.bridge.named("complete_delivery").map((c) => c.args.id), ["line-1"]);
  assert.equal(page.$("from").textContent, "来自 小林 的Bimo");
  page.bridge.emit("bimo-arrival", { id: "line-3" });
  await page.clock.advance(20000);
  assert.deepEqual(page.bridge.named("complete_delivery").map((c) => c.args.id), ["line-1", "line-3"]);
  assert.deepEqual(page.bridge.named("set_bimo_interactive").map((c) => c.args.interactive), [true, false, true, false]);
});

test("an anonymous arrival wears the hood; an arrival without id completes as demo", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  page.bridge.emit("bimo-arrival", { message: "<b>hi</b>", anonymous: true, senderName: "小林" });
  await page.clock.advance(100);
  assert.equal(page.$("sprite").classList.contains("anonymous"), true);
  assert.equal(page.$("from").textContent, "来自一只神秘头套Bimo");
  assert.equal(page.$("whisper").textContent, "别认出我……");
  await page.clock.advance(20000);
  assert.equal(page.$("message").textContent, "<b>hi</b>", "backend text stays text");
  assert.equal(page.$("message").children.length, 0);
  assert.deepEqual(page.bridge.named("complete_delivery").map((c) => c.args), [{ id: "demo" }]);
  page.bridge.emit("bimo-arrival", { id: "n", message: "x", anonymous: false, senderName: "" });
  await page.clock.advance(100);
  assert.equal(page.$("sprite").classList.contains("anonymous"), false);
  assert.equal(page.$("from").textContent, "来自 一位Bimo友 的Bimo");
});

test("a rejected completion is logged and the next arrival still plays", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  page.bridge.failures.set("complete_delivery", "消息已结束或与当前Bimo不符");
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.advance(20000);
  assert.deepEqual(page.logged.map((args) => args[0]), ["Delivery ack failed"]);
  page.bridge.emit("bimo-arrival", { ...LINE, id: "line-2" });
  await page.clock.advance(20000);
  assert.equal(page.bridge.named("complete_delivery").length, 2);
});

test("pointer over the mascot makes it fidget only while catchable", async (t) => {
  const page = loadOverlay({ desktop: true });
  t.after(page.close);
  await page.clock.advance(0);
  const enter = () => page.$("sprite").dispatchEvent(new page.window.PointerEvent("pointerenter"));
  page.bridge.emit("bimo-arrival", LINE);
  await page.clock.advance(100);
  enter();
  assert.equal(page.$("stage").classList.contains("noticed"), false);
  await page.clock.until(() => page.phase() === "talking");
  enter();
  assert.equal(page.$("stage").classList.contains("noticed"), true);
  page.$("sprite").dispatchEvent(new page.window.PointerEvent("pointerleave"));
  assert.equal(page.$("stage").classList.contains("noticed"), false);
  enter();
  await page.clock.until(() => page.phase() === "windup");
  assert.equal(page.$("stage").classList.contains("noticed"), false, "the next phase clears it");
});

test("frame mode plays only same-origin bimo-arrival messages and answers its parent", async (t) => {
  const page = loadOverlay({ framed: true, reduced: true });
  t.after(page.close);
  page.post({ type: "bimo-arrival", message: LINE }, "https://evil.test");
  page.post({ type: "other", message: LINE });
  page.post("bimo-arrival");
  await page.clock.advance(5000);
  assert.equal(page.phase(), "hidden");
  assert.deepEqual(page.posted, []);
  page.post({ type: "bimo-arrival", message: LINE });
  await page.clock.advance(100);
  assert.equal(page.phase(), "peek");
  await page.clock.advance(5000);
  assert.deepEqual(page.posted.map((p) => [p.data, p.targetOrigin]), [[{ type: "bimo-finished", id: "line-1" }, "https://app.test"]]);
  page.post({ type: "bimo-arrival" });
  await page.clock.advance(5000);
  assert.deepEqual(page.posted[1].data, { type: "bimo-finished", id: "demo" });
  assert.equal(page.$("message").textContent, "有人派我偷偷来找你！");
});

test("frame mode with #preview plays the built-in line at once", async (t) => {
  const page = loadOverlay({ url: "https://app.test/overlay.html#preview", framed: true, reduced: true });
  t.after(page.close);
  await page.clock.advance(0);
  assert.equal(page.$("from").textContent, "来自 你的一位朋友 的Bimo");
  await page.clock.advance(5000);
  assert.equal(page.$("message").textContent, "今天别摸鱼了，真的。");
  assert.deepEqual(page.posted.map((p) => p.data), [{ type: "bimo-finished", id: "demo" }]);
});

test("a page with neither bridge nor parent completes nothing", async (t) => {
  const page = loadOverlay({ url: "https://app.test/overlay.html#preview", reduced: true });
  t.after(page.close);
  await page.clock.advance(5000);
  assert.equal(page.phase(), "hidden");
  assert.equal(page.$("message").textContent, "今天别摸鱼了，真的。");
  assert.deepEqual(page.posted, []);
});
