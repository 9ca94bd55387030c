/* The pass-phrase registration and the WeChat attempt as state machines, with a fake backend and a virtual clock. */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { VirtualClock } = require("./support/virtual-clock.js");

const loadRegistration = () => import("../../frontend/app-src/registration.js");
const loadWechat = () => import("../../frontend/app-src/wechat-flow.js");

const BASE = "https://api.tovik.example";
const TOKEN = "t".repeat(32);
const RECOVERY = "r".repeat(43);
const USER = { id: "u1", publicId: "QX-ABCD-EFGH", name: "小林" };

// Records every backend call; `answer(call)` gives the reply or throws.
function fakeApi(answer, clock) {
  const calls = [];
  const api = async (method, path, body, token, base) => {
    const call = { method, path, body, token, base, at: clock?.now };
    calls.push(call);
    return answer(call);
  };
  api.calls = calls;
  api.paths = () => calls.map((c) => c.path);
  return api;
}

function registration(mod, { answer, signIn, form } = {}) {
  const log = [];
  const state = { registrationState: "IDLE", pendingRegistration: null };
  const api = fakeApi(answer ?? (() => ({ user: USER, token: TOKEN, recoveryCode: RECOVERY })));
  const deps = {
    state, api,
    signIn: signIn ?? (async (...args) => log.push(["signIn", ...args])),
    showOneTimeRecoveryCode: (code, publicId) => {
      if (!/^[-A-Za-z0-9_]{43}$/.test(code)) throw new Error("bad code");
      log.push(["show", code, publicId]);
    },
    toast: (text, bad) => log.push(["toast", text, Boolean(bad)]),
    render: (s) => log.push(["render", s]),
    readForm: () => ({ address: BASE + "/", nickname: " 小林 ", betaCode: " 口令 ", ...form }),
  };
  return { ...mod.makeRegistration(deps), state, api, log };
}

test("registration: the code is shown before the local save, and the account is saved under the checked address", async () => {
  const mod = await loadRegistration();
  const r = registration(mod);
  await r.createAccount();
  assert.deepEqual(r.api.calls, [{ method: "POST", path: "/api/users", body: { name: "小林", betaCode: "口令" }, token: "", base: BASE, at: undefined }]);
  assert.deepEqual(r.log, [
    ["render", "REQUESTING"], ["render", "SERVER_CREATED"], ["show", RECOVERY, USER.publicId],
    ["render", "SAVING_LOCALLY"], ["signIn", USER, TOKEN, BASE], ["render", "SUCCESS"], ["toast", "你的Tovik开张啦！", false],
  ]);
  assert.equal(r.state.pendingRegistration, null);
  assert.equal(JSON.stringify(r.state).includes("口令"), false);
});

test("registration: a failed local save is retried by the next click without a second account", async () => {
  const mod = await loadRegistration();
  let saves = 0;
  const r = registration(mod, { signIn: async () => { if (++saves === 1) throw new Error("钥匙串不可用"); } });
  await assert.rejects(r.createAccount(), { message: mod.REGISTRATION_TEXTS.saveFailed });
  assert.equal(r.state.registrationState, "SAVE_FAILED");
  assert.deepEqual(r.state.pendingRegistration, { user: USER, token: TOKEN, serverUrl: BASE });
  await r.createAccount();
  assert.equal(r.state.registrationState, "SUCCESS");
  assert.deepEqual(r.api.paths(), ["/api/users"]);
  assert.equal(saves, 2);
  // After a later sign-out a click registers anew.
  await r.createAccount();
  assert.deepEqual(r.api.paths(), ["/api/users", "/api/users"]);
});

test("registration: a reply without a usable recovery code leaves the account to be saved by the next click", async () => {
  const mod = await loadRegistration();
  for (const [recoveryCode, message] of [[undefined, mod.REGISTRATION_TEXTS.noRecoveryCode], ["short", "bad code"]]) {
    const r = registration(mod, { answer: () => ({ user: USER, token: TOKEN, recoveryCode }) });
    await assert.rejects(r.createAccount(), { message });
    assert.equal(r.state.registrationState, "SERVER_CREATED");
    assert.equal(r.log.some(([kind]) => kind === "signIn"), false);
    await r.createAccount();
    assert.equal(r.state.registrationState, "SUCCESS");
    assert.deepEqual(r.api.paths(), ["/api/users"]);
  }
});

test("registration: refusals before the request, a failed request back to IDLE, busy states refused", async () => {
  const mod = await loadRegistration();
  const refusals = [
    [{ address: "http://api.tovik.example" }, "远程服务器必须使用HTTPS；HTTP仅限本机测试。"],
    [{ nickname: "   " }, "先给自己起一个昵称"],
  ];
  for (const [form, message] of refusals) {
    const r = registration(mod, { form });
    await assert.rejects(r.createAccount(), { message });
    assert.equal(r.api.calls.length, 0);
    assert.equal(r.state.registrationState, "IDLE");
  }
  const failing = registration(mod, { answer: () => { throw new Error("内测口令不正确"); } });
  await assert.rejects(failing.createAccount(), { message: "内测口令不正确" });
  assert.equal(failing.state.registrationState, "IDLE");
  assert.equal(failing.state.pendingRegistration, null);
  for (const busy of ["REQUESTING", "SAVING_LOCALLY"]) {
    const r = registration(mod);
    r.state.registrationState = busy;
    await assert.rejects(r.createAccount(), { message: "注册正在处理中，请稍候" });
    assert.equal(r.api.calls.length, 0);
  }
  const r = registration(mod);
  await assert.rejects(r.savePendingRegistration(), { message: "没有待保存的注册结果，请不要重复创建账号" });
});

test("registration view: each state's button text and status line", async () => {
  const { REGISTRATION_VIEW, REGISTRATION_STATES } = await loadRegistration();
  assert.deepEqual(Object.keys(REGISTRATION_VIEW), [...REGISTRATION_STATES]);
  assert.equal(REGISTRATION_VIEW.IDLE.button, "开启我的Tovik ↗");
  assert.equal(REGISTRATION_VIEW.SAVING_LOCALLY.button, "正在保存本地登录信息…");
  assert.equal(REGISTRATION_VIEW.SUCCESS.button, "账号已创建");
  assert.equal(REGISTRATION_VIEW.SAVE_FAILED.button, "重新保存本地登录信息");
  assert.equal(REGISTRATION_VIEW.SAVE_FAILED.line,
    "账号已创建，但本机登录信息尚未保存。请保持恢复码在安全位置，点击上方按钮重试本地保存；不会再次创建账号。");
  for (const s of ["REQUESTING", "SERVER_CREATED"]) assert.deepEqual(REGISTRATION_VIEW[s], { button: null, line: null });
  for (const s of ["IDLE", "SUCCESS"]) assert.equal(REGISTRATION_VIEW[s].line, "");
});

const AUTH_URL = "https://open.weixin.qq.com/connect/qrconnect?appid=wx0123456789abcdef&redirect_uri="
  + encodeURIComponent(`${BASE}/api/auth/wechat/callback`) + `&response_type=code&scope=snsapi_login&state=${"s".repeat(32)}#wechat_redirect`;
const START = { requestId: "req1", pollSecret: "sec1", authorizationUrl: AUTH_URL };

/*
 * A WeChat flow on a virtual clock. `polls` answers successive polls (a value,
 * or a function that may throw); `delay` makes every backend call take that long.
 */
function wechat(mod, { start = START, polls = [], claim, isNative = false, invokeFails = false, delay = 0, signIn, me, cancelFails = false } = {}) {
  const clock = new VirtualClock();
  const log = [];
  let poll = 0;
  const state = { wechatFlow: null, wechatPollTimer: null, cfg: { serverUrl: BASE, token: TOKEN }, me: me ?? null };
  const reply = (call) => {
    if (call.path === "/api/auth/wechat/start") return typeof start === "function" ? start() : start;
    if (call.path === "/api/auth/wechat/poll") {
      const next = polls[Math.min(poll++, polls.length - 1)] ?? { status: "pending" };
      return typeof next === "function" ? next() : next;
    }
    if (call.path === "/api/auth/wechat/claim") return claim ? claim() : { user: USER, token: TOKEN };
    if (call.path === "/api/auth/wechat/cancel") {
      if (cancelFails) throw new Error("网络请求失败：x");
      return {};
    }
    throw new Error(`unexpected ${call.path}`);
  };
  const api = fakeApi((call) => (delay
    ? new Promise((resolve, reject) => clock.setTimeout(() => { try { resolve(reply(call)); } catch (e) { reject(e); } }, delay))
    : reply(call)), clock);
  const invoked = [];
  const flow = mod.makeWechatFlow({
    state, api,
    clock: { now: () => clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout },
    authOrigin: () => BASE,
    isNative,
    invoke: async (name, args) => { invoked.push([name, args]); if (invokeFails) throw new Error("无法启动浏览器：x"); },
    signIn: signIn ?? (async (...args) => log.push(["signIn", ...args])),
    syncProfile: () => log.push(["syncProfile"]),
    toast: (text, bad) => log.push(["toast", text, Boolean(bad)]),
    view: {
      status: (bind, text) => log.push(["status", bind, text]),
      link: (bind, href) => log.push(["link", bind, href]),
      running: (bind) => log.push(["running", bind]),
    },
  });
  const statuses = () => log.filter(([k]) => k === "status").map(([, , text]) => text);
  return { ...flow, clock, state, api, log, invoked, statuses };
}

test("WeChat sign-in approved: polls 2500 ms apart, claims without credential, ends with signIn on the attempt's base", async () => {
  const mod = await loadWechat();
  const w = wechat(mod, { polls: [{ status: "pending" }, { status: "approved" }] });
  await w.startWechatLogin(false);
  assert.equal(w.state.wechatFlow.deadline, 300000);
  assert.deepEqual(w.log.slice(0, 3), [["running", false], ["link", false, new URL(AUTH_URL).href], ["status", false, mod.WECHAT_TEXTS.openBrowser]]);
  await w.clock.until(() => w.state.wechatFlow === null);
  assert.deepEqual(w.api.calls.map((c) => [c.path, c.at, c.token, c.base]), [
    ["/api/auth/wechat/start", 0, "", BASE],
    ["/api/auth/wechat/poll", 2500, "", BASE],
    ["/api/auth/wechat/poll", 5000, "", BASE],
    ["/api/auth/wechat/claim", 5000, "", BASE],
  ]);
  assert.deepEqual(w.api.calls[3].body, { requestId: "req1", pollSecret: "sec1" });
  assert.deepEqual(w.statuses(), [mod.WECHAT_TEXTS.openBrowser, mod.WECHAT_TEXTS.waiting, "微信扫码登录成功"]);
  assert.deepEqual(w.log.slice(-2), [["signIn", USER, TOKEN, BASE], ["toast", "微信扫码登录成功", false]]);
  assert.equal(w.clock.pending, 0);
  assert.equal(w.invoked.length, 0);
});

test("WeChat polls never overlap: the next one follows 2500 ms after the previous one finished", async () => {
  const mod = await loadWechat();
  const w = wechat(mod, { delay: 1000, polls: [{ status: "pending" }, { status: "pending" }, { status: "denied" }] });
  const started = w.startWechatLogin(false);
  await w.clock.advance(1000);
  await started;
  await w.clock.until(() => w.state.wechatFlow === null);
  assert.deepEqual(w.api.calls.map((c) => c.at), [0, 3500, 7000, 10500]);
  assert.equal(w.statuses().at(-1), "微信授权未完成或账号绑定冲突，请重新扫码");
  assert.equal(w.clock.pending, 0);
});

test("WeChat attempt whose polls keep failing shows each failure and is cancelled at 300000 ms", async () => {
  const mod = await loadWechat();
  const w = wechat(mod, { polls: [() => { throw new Error("网络请求失败：x"); }] });
  await w.startWechatLogin(false);
  await w.clock.until(() => w.state.wechatFlow === null, 400000);
  const polls = w.api.calls.filter((c) => c.path === "/api/auth/wechat/poll");
  assert.equal(polls.length, 119);
  assert.equal(polls.at(-1).at, 297500);
  const last = w.api.calls.at(-1);
  assert.deepEqual([last.path, last.at, last.token, last.body], ["/api/auth/wechat/cancel", 300000, "", { requestId: "req1", pollSecret: "sec1" }]);
  const texts = w.statuses();
  assert.equal(texts.filter((t) => t === "正在等待微信授权；暂时无法查询状态：网络请求失败：x").length, 119);
  assert.equal(texts.at(-1), "本次微信扫码已超时，请重新发起");
  assert.equal(w.clock.pending, 0);
});

test("WeChat cancel: ends locally at once, tells the backend without credential, drops a poll still on its way", async () => {
  const mod = await loadWechat();
  const w = wechat(mod, { delay: 1000, polls: [{ status: "approved" }] });
  const started = w.startWechatLogin(false);
  await w.clock.advance(1000);
  await started;
  await w.clock.advance(3000); // the first poll is on its way
  const cancelled = w.cancelWechatFlow();
  assert.equal(w.state.wechatFlow, null);
  await w.clock.advance(20000);
  await cancelled;
  assert.deepEqual(w.api.calls.map((c) => [c.path, c.token]), [
    ["/api/auth/wechat/start", ""], ["/api/auth/wechat/poll", ""], ["/api/auth/wechat/cancel", ""]]);
  assert.equal(w.statuses().at(-1), "本次扫码已取消");
  assert.deepEqual(w.log.filter(([k]) => k === "running" || k === "link").slice(-2), [["running", null], ["link", null, null]]);
  assert.equal(w.log.some(([k]) => k === "signIn"), false);
  assert.equal(w.clock.pending, 0);

  const unconfirmed = wechat(mod, { cancelFails: true });
  await unconfirmed.startWechatLogin(false);
  await unconfirmed.cancelWechatFlow();
  assert.equal(unconfirmed.state.wechatFlow, null);
  assert.deepEqual(unconfirmed.log.at(-1), ["toast", "本地已停止等待；服务器取消状态尚未确认，请勿继续旧扫码", true]);
  // Without an attempt, cancelling sends nothing.
  const idle = wechat(mod);
  await idle.cancelWechatFlow();
  assert.equal(idle.api.calls.length, 0);
});

test("WeChat start refusals: an incomplete reply starts nothing; a bad address cancels the attempt", async () => {
  const mod = await loadWechat();
  for (const start of [{ ...START, pollSecret: 7 }, { requestId: "r", pollSecret: "p" }, null]) {
    const w = wechat(mod, { start });
    await assert.rejects(w.startWechatLogin(false), { message: "服务器没有返回有效的微信授权信息" });
    assert.equal(w.state.wechatFlow, null);
    assert.equal(w.clock.pending, 0);
  }
  const bad = wechat(mod, { start: { ...START, authorizationUrl: AUTH_URL.replace("open.weixin.qq.com", "open.weixin.qq.com:8443") }, isNative: true });
  await assert.rejects(bad.startWechatLogin(false), { message: "微信授权链接不符合官方域名或回调校验" });
  assert.equal(bad.state.wechatFlow, null);
  assert.equal(bad.statuses().at(-1), "微信官方授权链接校验失败");
  assert.deepEqual(bad.api.paths(), ["/api/auth/wechat/start", "/api/auth/wechat/cancel"]);
  assert.equal(bad.invoked.length, 0);
  assert.equal(bad.log.some(([k, , href]) => k === "link" && href), false);
  assert.equal(bad.clock.pending, 0);
});

test("WeChat in desktop mode hands the checked address and base to the core; a failed hand-off keeps polling", async () => {
  const mod = await loadWechat();
  for (const invokeFails of [false, true]) {
    const w = wechat(mod, { isNative: true, invokeFails, polls: [{ status: "approved" }] });
    await w.startWechatLogin(false);
    assert.deepEqual(w.invoked, [["open_wechat_authorization", { authorizationUrl: new URL(AUTH_URL).href, baseUrl: BASE }]]);
    assert.equal(w.statuses().at(-1), invokeFails ? "系统浏览器未能自动打开，请点击上方经过校验的官方链接重试。" : mod.WECHAT_TEXTS.openBrowser);
    // A link click hands the address over again instead of navigating.
    await w.openLinkOfRunningFlow(new URL(AUTH_URL).href);
    assert.equal(w.invoked.length, 2);
    if (invokeFails) assert.deepEqual(w.log.at(-1), ["toast", "无法打开官方微信网页，请确认系统默认浏览器可用", true]);
    await w.clock.until(() => w.state.wechatFlow === null);
    assert.equal(w.log.some(([k]) => k === "signIn"), true);
    await w.openLinkOfRunningFlow(new URL(AUTH_URL).href);
    assert.equal(w.invoked.length, 2);
  }
});

test("WeChat linking: token on start and claim only; the reply must name the signed-in account", async () => {
  const mod = await loadWechat();
  const me = { id: "u1", publicId: "QX-ABCD-EFGH" };
  const linked = { ...USER, wechatLinked: true };
  const w = wechat(mod, { me, polls: [{ status: "approved" }], claim: () => ({ bound: true, user: linked }) });
  await w.startWechatLogin(true);
  await w.clock.until(() => w.state.wechatFlow === null);
  assert.deepEqual(w.api.calls.map((c) => [c.path, c.token]), [
    ["/api/auth/wechat/start", TOKEN], ["/api/auth/wechat/poll", ""], ["/api/auth/wechat/claim", TOKEN]]);
  assert.equal(w.state.me, linked);
  assert.equal(w.statuses().at(-1), "微信账号绑定成功");
  assert.deepEqual(w.log.slice(-2), [["syncProfile"], ["toast", "微信绑定成功，以后可以用微信扫码登录", false]]);

  const replies = [{ bound: "true", user: linked }, { bound: true, user: { ...linked, id: "u2" } }, { bound: true, user: { id: "u1" } }];
  for (const reply of replies) {
    const m = wechat(mod, { me, polls: [{ status: "approved" }], claim: () => reply });
    await m.startWechatLogin(true);
    await m.clock.advance(2500);
    const expected = reply.user.publicId ? "微信绑定身份与当前账号不匹配，请重新加载账号状态" : "微信认证响应缺少账号信息";
    assert.equal(m.statuses().at(-1), "正在等待微信授权；暂时无法查询状态：" + expected);
    assert.equal(m.state.me, me);
    assert.notEqual(m.state.wechatFlow, null);
    assert.equal(m.clock.pending, 1);
  }
});

test("WeChat: a new start cancels the running attempt; a claim without session or a failed signIn", async () => {
  const mod = await loadWechat();
  const w = wechat(mod);
  await w.startWechatLogin(false);
  const first = w.state.wechatFlow;
  await w.startWechatLogin(false);
  assert.notEqual(w.state.wechatFlow, first);
  assert.deepEqual(w.api.paths(), ["/api/auth/wechat/start", "/api/auth/wechat/cancel", "/api/auth/wechat/start"]);
  assert.equal(w.clock.pending, 1);

  const noSession = wechat(mod, { polls: [{ status: "approved" }], claim: () => ({ user: USER, token: null }) });
  await noSession.startWechatLogin(false);
  await noSession.clock.advance(2500);
  assert.equal(noSession.statuses().at(-1), "正在等待微信授权；暂时无法查询状态：微信登录响应缺少有效会话");

  const refused = wechat(mod, { polls: [{ status: "approved" }], signIn: async () => { throw new Error("登录响应缺少有效身份或会话，已拒绝覆盖原账号"); } });
  await refused.startWechatLogin(false);
  await refused.clock.advance(2500);
  assert.equal(refused.state.wechatFlow, null);
  assert.deepEqual(refused.log.at(-1), ["toast", "登录响应缺少有效身份或会话，已拒绝覆盖原账号", true]);
  assert.equal(refused.clock.pending, 0);
});
