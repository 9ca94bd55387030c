/* The letters views' pure rules: counters, public ids, invitation codes, history pills, request texts. */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");

let logic;
test.before(async () => {
  logic = await import("../../frontend/app-src/letters-logic.js");
});

test("counters count code points as typed; emoji and CJK count once", () => {
  const cases = [
    ["", "0 / 60"],
    ["你好", "2 / 60"],
    ["😀", "1 / 60"],
    ["👍🏽", "2 / 60"], // base and skin-tone modifier are two code points
    ["  a  ", "5 / 60"],
    ["𠀀".repeat(30), "30 / 60"],
    ["再不来图书馆，我就派Bimo去抓你了。", "19 / 60"],
  ];
  for (const [text, label] of cases) assert.equal(logic.lengthLabel(text), label, JSON.stringify(text));
});

test("public ids are trimmed and upper-cased, then must match the pattern", () => {
  const cases = [
    [" qx-7k4p-9q2m ", true],
    ["QX-7K4P-9Q2M", true],
    ["QX-7K4P-9Q2", false],
    ["QX-7K4I-9Q2M", false],
    ["QX-7K4O-9Q2M", false],
    ["QX-7K40-9Q2M", false],
    ["QX-7K41-9Q2M", false],
    ["QY-7K4P-9Q2M", false],
    ["QX-7K4P-9Q2M-", false],
    ["QX 7K4P 9Q2M", false],
  ];
  for (const [typed, ok] of cases) assert.equal(logic.isPublicId(logic.normalizePublicId(typed)), ok, typed);
});

test("the invitation code rule finds the last 32 code characters", () => {
  const code = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";
  assert.equal(code.length, 32);
  const cases = [
    [code, code],
    [`  ${code}\n`, code],
    [`https://x.example/i/${code}`, code],
    [`https://x.example/i/${code}/`, code],
    [`https://x.example/i/${code}/?from=share#top`, code],
    [`https://x.example/i/${code}?a=1`, code],
    [`http://127.0.0.1:8080/i/${code}#x`, code],
    ["12345678" + code, code], // a 40-character run gives its last 32
    [code.slice(1), null], // 31 characters
    [`https://x.example/i/${code}//`, null],
    [`${code}/extra`, null],
    [`${code.slice(0, 20)}.${code.slice(20)}`, null],
    ["", null],
  ];
  for (const [input, expected] of cases) assert.equal(logic.extractInviteCode(input), expected, input);
});

test("history pills take the first state that applies", () => {
  const now = Date.parse("2026-03-01T12:00:00.000Z");
  const cases = [
    [{ ackedAt: "2026-03-01T11:00:00.000Z", releaseAt: "2026-03-02T00:00:00.000Z" }, "已经签收", true],
    [{ ackedAt: "", releaseAt: "2026-03-01T12:00:01.000Z" }, "尚未到预约时间", false],
    [{ releaseAt: "2026-03-01T12:00:00.000Z" }, "已投递服务器 · 等待签收", false],
    [{ ackedAt: null, releaseAt: "2026-02-01T00:00:00+08:00" }, "已投递服务器 · 等待签收", false],
    [{ releaseAt: "not a date" }, "已投递服务器 · 等待签收", false],
  ];
  for (const [message, text, done] of cases) assert.deepEqual(logic.historyStatus(message, now), { text, done }, JSON.stringify(message));
  assert.equal(logic.historyRecipient({ toName: "小林", anonymous: true }), "寄给 小林（匿名）");
  assert.equal(logic.historyRecipient({ toName: "小林", anonymous: false }), "寄给 小林");
});

test("request texts: only pending ones, the badge and the row labels", () => {
  const list = [
    { id: "a", status: "pending", from: { name: "阿楠", publicId: "QX-AAAA-BBBB" } },
    { id: "b", status: "accepted" },
    { id: "c", status: "PENDING" },
    null,
    { id: "d", status: "pending", from: {} },
  ];
  assert.deepEqual(logic.pendingRequests(list).map((r) => r.id), ["a", "d"]);
  assert.deepEqual(logic.pendingRequests(undefined), []);
  assert.equal(logic.requestBadgeText(2), "2 条待处理");
  assert.equal(logic.requestBadgeText(0), "暂时没有新的申请");
  assert.equal(logic.incomingLabel(list[0]), "阿楠 · QX-AAAA-BBBB");
  assert.equal(logic.incomingLabel(list[4]), "一只Bimo · ");
  assert.equal(logic.outgoingLabel({ to: { name: "小林" } }), "等待 小林 同意");
  assert.equal(logic.outgoingLabel({}), "等待 对方 同意");
});

test("the recipient stays chosen while listed, else the first friend", () => {
  const friends = [{ id: "f1", blocked: false }, { id: "f2", blocked: true }, { id: "f3" }];
  const shown = logic.visibleFriends(friends);
  assert.deepEqual(shown.map((f) => f.id), ["f1", "f3"]);
  assert.equal(logic.keptRecipient(shown, "f3"), "f3");
  assert.equal(logic.keptRecipient(shown, "f2"), "f1");
  assert.equal(logic.keptRecipient([], "f1"), "");
});

test("the request button under a found profile", () => {
  const me = { publicId: "QX-AAAA-BBBB" };
  const cases = [
    [{ user: { publicId: "QX-CCCC-DDDD" }, alreadyFriends: false }, false, "发送Bimo友申请 ↗"],
    [{ user: { publicId: "QX-CCCC-DDDD" }, alreadyFriends: true }, true, "已经是Bimo友啦"],
    [{ user: { publicId: "QX-AAAA-BBBB" } }, true, "发送Bimo友申请 ↗"],
  ];
  for (const [reply, disabled, text] of cases) assert.deepEqual(logic.requestButtonState(reply, me), { disabled, text });
});

test("invitation texts and the local-link warning", () => {
  assert.equal(logic.acceptedInviteText({ friend: { name: "阿楠" }, welcomeQueued: true }), "与 \u2068阿楠\u2069 成为Bimo友啦！欢迎Bimo已排队");
  assert.equal(logic.acceptedInviteText({ friend: { name: "\u202eabc" } }), "与 \u2068\u202eabc\u2069 成为Bimo友啦！", "the name's override ends at its isolate");
  const local = ["http://127.0.0.1:4000/i/x", "http://localhost/i/x"];
  const remote = ["https://127.0.0.1/i/x", "https://tovik.example/i/x", "http://example.com/i/x", ""];
  for (const url of local) assert.equal(logic.isLocalInviteLink(url), true, url);
  for (const url of remote) assert.equal(logic.isLocalInviteLink(url), false, url);
});

test("the preview line and its sender", () => {
  assert.deepEqual(logic.previewArrival("  ", false, null),
    { id: "demo", message: "有人让我告诉你：今天也要开心呀！", anonymous: false, senderName: "神秘Bimo友" });
  assert.deepEqual(logic.previewArrival(" 早安 ", true, { name: "小林" }),
    { id: "demo", message: "早安", anonymous: true, senderName: "小林" });
  assert.equal(logic.blockQuestion("小林"), "确定阻止 \u2068小林\u2069 向你派Bimo吗？");
});
