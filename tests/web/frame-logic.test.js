/*
 * The frame's pure decisions, on the source modules: quiet hours and the
 * status summary, which sessions a sign-in accepts (and that a refused or
 * unsaved one changes nothing), the start-up backend switch, path segments,
 * the seam, and the refresh's shared reads (the value of before for the same
 * text) with the comparison that tells a desktop reply unchanged.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");

const load = () => Promise.all([
  import("../../frontend/app-src/frame.js"),
  import("../../frontend/app-src/state.js"),
  import("../../frontend/app-src/api.js"),
  import("../../frontend/app-src/seam.js"),
]);

const TOKEN = "a".repeat(20);
const USER = { id: "u1", publicId: "QX-ABCD-EFGH", name: "小林" };

test("quiet hours compare the local time as text", async () => {
  const [{ quietAt, clockText }] = await load();
  const cases = [
    ["23:00", "08:00", "23:00", true],
    ["23:00", "08:00", "07:59", true],
    ["23:00", "08:00", "00:00", true],
    ["23:00", "08:00", "08:00", false],
    ["23:00", "08:00", "22:59", false],
    ["08:00", "23:00", "08:00", true],
    ["08:00", "23:00", "22:59", true],
    ["08:00", "23:00", "23:00", false],
    ["08:00", "23:00", "07:59", false],
    ["12:00", "12:00", "12:00", false],
    ["00:00", "00:00", "03:00", false],
  ];
  for (const [start, end, time, quiet] of cases) assert.equal(quietAt(time, start, end), quiet, `${start}-${end} at ${time}`);
  assert.equal(clockText(new Date(2025, 0, 1, 7, 5)), "07:05");
  assert.equal(clockText(new Date(2025, 0, 1, 23, 59)), "23:59");
});

test("the status summary takes the first row that applies", async () => {
  const [{ summaryFor }] = await load();
  const cases = [
    [{ native: false, paused: true, quiet: true }, "● 浏览器测试：不会自动弹出Bimo"],
    [{ native: true, paused: true, quiet: true }, "● 桌面突袭已暂停"],
    [{ native: true, paused: false, quiet: true }, "● 免打扰时段：收信暂缓，结束后补收"],
    [{ native: true, paused: false, quiet: false }, "● 桌面监听中：待签收Bimo将陆续出现"],
  ];
  for (const [input, text] of cases) assert.equal(summaryFor(input), text, JSON.stringify(input));
});

test("a sign-in needs a public id, a text id and a well-formed token", async () => {
  const [{ acceptsSession }] = await load();
  const cases = [
    [USER, TOKEN, true],
    [USER, "a".repeat(100), true],
    [USER, "A-z_09".repeat(4), true],
    [USER, "a".repeat(19), false],
    [USER, "a".repeat(101), false],
    [USER, "a".repeat(19) + ".", false],
    [USER, "a".repeat(19) + " ", false],
    [USER, "a".repeat(19) + "令", false],
    [USER, null, false],
    [{ ...USER, publicId: "" }, TOKEN, false],
    [{ id: "u1", name: "x" }, TOKEN, false],
    [{ ...USER, id: 7 }, TOKEN, false],
    [null, TOKEN, false],
    [undefined, TOKEN, false],
  ];
  for (const [user, token, accepted] of cases) assert.equal(acceptsSession(user, token), accepted, `${JSON.stringify(user)} ${token}`);
});

test("signIn refuses before saving, and restores everything after a failed save", async (t) => {
  const [{ signIn }, { state }] = await load();
  const before = { serverUrl: "https://api.tovik.example", token: "old-token-old-token-1", paused: true, quietStart: "22:00", quietEnd: "07:00" };
  state.cfg = { ...before };
  state.me = null;
  let saves = 0;
  globalThis.localStorage = {
    setItem() {
      saves += 1;
      throw new Error("存储空间已满");
    },
  };
  t.after(() => delete globalThis.localStorage);
  await assert.rejects(signIn({ ...USER, id: 1 }, TOKEN), { message: "登录响应缺少有效身份或会话，已拒绝覆盖原账号" });
  assert.equal(saves, 0);
  assert.deepEqual(state.cfg, before);
  await assert.rejects(signIn(USER, TOKEN), (error) => error === "存储空间已满");
  assert.equal(saves, 1);
  assert.deepEqual(state.cfg, before);
  assert.equal(state.me, null);
});

test("the start-up switch keeps a token only for the built-in origin", async () => {
  const [{ switchBackend }, { OFFICIAL_BETA_ORIGIN }] = await load();
  const base = { token: TOKEN, paused: false, quietStart: "23:00", quietEnd: "08:00", extra: 1 };
  assert.equal(switchBackend({ ...base, serverUrl: OFFICIAL_BETA_ORIGIN }), null);
  const cases = [
    [OFFICIAL_BETA_ORIGIN + "/", TOKEN, false],
    [OFFICIAL_BETA_ORIGIN + "///", TOKEN, false],
    ["https://old.tovik.example", "", true],
    [OFFICIAL_BETA_ORIGIN + "/api", "", true],
    [OFFICIAL_BETA_ORIGIN + " ", "", true],
    ["", "", true],
  ];
  for (const [serverUrl, token, dropped] of cases) {
    const switched = switchBackend({ ...base, serverUrl });
    assert.deepEqual(switched, { cfg: { ...base, serverUrl: OFFICIAL_BETA_ORIGIN, token }, dropped }, serverUrl);
  }
  assert.equal(switchBackend({ ...base, token: "", serverUrl: "https://old.tovik.example" }).dropped, false);
});

test("an id becomes a path segment only when it cannot leave its route", async () => {
  const [, , { pathSegment }] = await load();
  for (const good of ["m1", "AbC-_09", "x".repeat(128)]) assert.equal(pathSegment(good), good);
  for (const bad of ["", "..", "a/b", "a?x=1", "a#b", "%2e%2e", "x".repeat(129), 12, null]) {
    assert.throws(() => pathSegment(bad), { message: "标识格式不正确，已拒绝请求" }, String(bad));
  }
});

test("the seam's entries do nothing until filled, and only known entries fill", async () => {
  const [, , , { seam, fill }] = await load();
  assert.equal(seam.renderFriends([1]), undefined);
  const seen = [];
  fill("renderFriends", (list) => seen.push(list));
  seam.renderFriends([1]);
  assert.deepEqual(seen, [[1]]);
  assert.throws(() => fill("renderFriend", () => {}), /renderFriend/);
});

test("browser mode's defaults follow the page global; desktop mode starts without an address", async () => {
  const [, { configDefaults, OFFICIAL_BETA_ORIGIN, VIEWS }] = await load();
  assert.equal(configDefaults(true, "https://x.example").serverUrl, "");
  assert.equal(configDefaults(false, "https://x.example").serverUrl, "https://x.example");
  assert.equal(configDefaults(false, "").serverUrl, OFFICIAL_BETA_ORIGIN);
  assert.deepEqual(configDefaults(false), { serverUrl: OFFICIAL_BETA_ORIGIN, token: "", paused: false, quietStart: "23:00", quietEnd: "08:00" });
  assert.deepEqual(Object.keys(VIEWS), ["home", "compose", "invite", "friends", "history", "collection", "settings"]);
});

test("a call without a reply went out as the core's gateway says: its prefixes are the gateway's own", async () => {
  const fs = require("node:fs");
  const path = require("node:path");
  const [, , { CORE_PREFIXES, NoReplyError, ApiError, mayHaveReached }] = await load();
  const header = fs.readFileSync(path.join(__dirname, "../../src/lib/gateway.h"), "utf8");
  const constant = (name) => new RegExp(`${name}\\[\\] = "([^"]*)";`).exec(header)?.[1];
  assert.equal(constant("kGatewaySendFailedPrefix"), CORE_PREFIXES.notSent);
  assert.equal(constant("kGatewayNoReplyPrefix"), CORE_PREFIXES.noReply);
  const cases = [
    [new NoReplyError("云端连接失败：error sending request for url (x)", false), false],
    [new NoReplyError("云端没有答复：error sending request for url (x)", true), true],
    [new NoReplyError("网络请求失败：请检查服务器地址和网络", null), true],
    [new ApiError("登录已失效", 401), false],
    [new Error("anything else"), true],
  ];
  for (const [error, reached] of cases) assert.equal(mayHaveReached(error), reached, error.message);
});

test("a shared read answers its value of before while the backend sends the same text, and parses anew otherwise", async (t) => {
  const [, { state }, { readShared, api }] = await load();
  const saved = { ...state.cfg };
  const realFetch = globalThis.fetch;
  t.after(() => {
    state.cfg = saved;
    globalThis.fetch = realFetch;
  });
  const list = (names) => JSON.stringify({ friends: names.map((name) => ({ id: name, name })) });
  let reply = { status: 200, text: list(["阿楠", "小满"]) };
  const sent = [];
  globalThis.fetch = async (address, init) => {
    sent.push([address, init.headers.Authorization]);
    return new Response(reply.text, { status: reply.status });
  };
  state.cfg = { ...state.cfg, serverUrl: "https://backend.test/", token: TOKEN };

  const first = await readShared("/api/friends");
  assert.deepEqual(first.friends.map((f) => f.name), ["阿楠", "小满"]);
  assert.equal(await readShared("/api/friends"), first, "the same text: the value of before");
  assert.notEqual(await api("GET", "/api/friends"), first, "an ordinary call always parses");

  reply = { status: 200, text: list(["阿楠", "小满满"]) };
  const renamed = await readShared("/api/friends");
  assert.deepEqual(renamed.friends.map((f) => f.name), ["阿楠", "小满满"]);
  assert.equal(await readShared("/api/friends"), renamed);

  // Another key never takes the value another key read.
  state.cfg = { ...state.cfg, token: "b".repeat(20) };
  const other = await readShared("/api/friends");
  assert.notEqual(other, renamed);
  assert.deepEqual(other, renamed);

  // A failure in between answers the failure; the same text after it, the value of before.
  reply = { status: 500, text: JSON.stringify({ error: "服务器维护中" }) };
  await assert.rejects(readShared("/api/friends"), { message: "服务器维护中", status: 500 });
  reply = { status: 200, text: list(["阿楠", "小满满"]) };
  assert.equal(await readShared("/api/friends"), other);
  assert.equal(sent.length, 8, "every read went out");
  assert.deepEqual(sent[0], ["https://backend.test/api/friends", "Bearer " + TOKEN]);
});

test("a reply is the same as before only when every value in it is", async () => {
  const { sameJson } = await import("../../frontend/app-src/same-json.js");
  const record = () => ({ id: "r1", status: "pending", from: { name: "阿周", publicId: "QX-1" }, note: null, tags: [1, true] });
  const changed = (change) => {
    const value = record();
    change(value);
    return value;
  };
  const cases = [
    ["alike, built anew", record(), true],
    ["keys in another order", { tags: [1, true], note: null, from: { publicId: "QX-1", name: "阿周" }, status: "pending", id: "r1" }, true],
    ["a nested text", changed((r) => (r.from.name = "阿周周")), false],
    ["null against an object", changed((r) => (r.note = {})), false],
    ["null against a missing key", changed((r) => delete r.note), false],
    ["a key more", changed((r) => (r.extra = 0)), false],
    ["a key swapped for another", changed((r) => { delete r.note; r.other = null; }), false],
    ["a number for its text", changed((r) => (r.tags[0] = "1")), false],
    ["an item more", changed((r) => r.tags.push(false)), false],
    ["an object for an array", changed((r) => (r.tags = { 0: 1, 1: true })), false],
  ];
  for (const [name, other, same] of cases) {
    assert.equal(sameJson(record(), other), same, name);
    assert.equal(sameJson(other, record()), same, name + ", the other way");
  }
  assert.equal(sameJson([record(), record()], [record(), record()]), true);
  assert.equal(sameJson([record()], [record(), record()]), false);
});
