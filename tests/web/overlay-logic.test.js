/* The overlay page's pure logic: arrival defaults and cuts, and the timeline's arithmetic. */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { readArrival, cutSenderName, duration, holdAfterTyping, cycleLength } = require("../../frontend/overlay.js");

const fromText = (from) => from.before + from.name + from.after;

test("arrival fields take their defaults when missing or null", () => {
  const cases = [
    { arrival: undefined, id: "demo", text: "有人派我偷偷来找你！", from: "来自 一位Bimo友 的Bimo" },
    { arrival: null, id: "demo", text: "有人派我偷偷来找你！", from: "来自 一位Bimo友 的Bimo" },
    { arrival: { id: null, message: null, senderName: null }, id: "demo", text: "有人派我偷偷来找你！", from: "来自 一位Bimo友 的Bimo" },
    { arrival: { id: "m1", message: "", senderName: "" }, id: "m1", text: "", from: "来自 一位Bimo友 的Bimo" },
    { arrival: { id: "m2", message: "你好", senderName: "小林" }, id: "m2", text: "你好", from: "来自 小林 的Bimo" },
  ];
  for (const c of cases) {
    const line = readArrival(c.arrival);
    assert.equal(line.id, c.id);
    assert.equal(line.codePoints.join(""), c.text);
    assert.equal(fromText(line.from), c.from);
    assert.equal(line.from.name, c.arrival?.senderName || "一位Bimo友");
    assert.equal(line.whisper, "嘘……");
    assert.equal(line.anonymous, false);
  }
});

test("an anonymous arrival hides the sender whatever senderName holds", () => {
  for (const anonymous of [true, 1, "yes"]) {
    const line = readArrival({ id: "x", message: "hi", anonymous, senderName: "小林" });
    assert.equal(line.anonymous, true);
    assert.deepEqual(line.from, { before: "来自一只神秘头套Bimo", name: "", after: "" });
    assert.equal(line.whisper, "别认出我……");
  }
});

test("a sender name is cut to 16 UTF-16 code units without half a surrogate pair", () => {
  const cases = [
    { name: "一二三四五六七八九十一二三四五六七八九十", shown: "一二三四五六七八九十一二三四五六" },
    { name: "abcdefghijklmnop", shown: "abcdefghijklmnop" },
    { name: "abcdefghijklmno😀z", shown: "abcdefghijklmno" },
    { name: "abcdefghijklmn😀z", shown: "abcdefghijklmn😀" },
  ];
  for (const c of cases) assert.equal(cutSenderName(c.name), c.shown, c.name);
});

test("the line keeps its first 130 code points, astral characters counted once", () => {
  const line = readArrival({ message: "😀".repeat(200) });
  assert.equal(line.codePoints.length, 130);
  assert.equal(line.codePoints.join(""), "😀".repeat(130));
});

test("reduced motion caps every wait at 95 ms", () => {
  assert.equal(duration(760, true), 95);
  assert.equal(duration(70, true), 70);
  assert.equal(duration(760, false), 760);
});

test("the hold after typing shrinks with the line but never below 1560 ms", () => {
  assert.deepEqual([0, 10, 60, 117, 118, 130, 500].map(holdAfterTyping), [2500, 2420, 2020, 1564, 1560, 1560, 1560]);
});

test("an uncaught cycle lasts 3695 + 40n + hold, or 815 + 40n under reduced motion", () => {
  const cases = [
    { n: 10, normal: 6515, reduced: 1215 },
    { n: 60, normal: 8115, reduced: 3215 },
    { n: 0, normal: 6195, reduced: 815 },
    { n: 130, normal: 3695 + 5200 + 1560, reduced: 6015 },
  ];
  for (const c of cases) {
    assert.equal(cycleLength(c.n, false), c.normal, `n=${c.n}`);
    assert.equal(cycleLength(c.n, true), c.reduced, `n=${c.n} reduced`);
  }
});
