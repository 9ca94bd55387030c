/*
 * The test controls under /__test/: they set up and inspect the fake
 * backend's state from outside the API (accounts, friendships, luck, clock,
 * capabilities, allow lists, sent codes, WeChat approvals, faults and the
 * request log). server.js lists them all in its header.
 */
"use strict";

const { Store, DEFAULT_CAPABILITIES } = require("./store.js");
const { normalEmail, normalPhone } = require("./routes/codes.js");

class ControlError extends Error {
  constructor(message, status = 400) {
    super(message);
    this.status = status;
  }
}

const need = (condition, message, status) => {
  if (!condition) throw new ControlError(message, status);
};

function makeUser(store, body) {
  const legacy = body.legacy === true;
  const { user, recoveryCode } = store.createUser({
    name: typeof body.name === "string" ? body.name : "测试用户",
    allowAnonymous: body.allowAnonymous ?? true,
    allowRequests: body.allowRequests ?? true,
    withRecoveryCode: body.recoveryCode ?? !legacy,
  });
  if (body.email !== undefined) user.email = normalEmail(String(body.email));
  if (body.phone !== undefined) user.phone = normalPhone(String(body.phone));
  if (body.wechatId !== undefined) user.wechatId = String(body.wechatId);
  const token = store.issueSession(user.id, legacy ? "legacy" : "session");
  return { user: store.publicUser(user), token, ...(recoveryCode ? { recoveryCode } : {}) };
}

function befriend(store, body) {
  need(typeof body.a === "string" && typeof body.b === "string", "a and b must be user ids");
  need(store.friendship(body.a, body.b) === null, "they are friends already");
  need(body.lucky === undefined || typeof body.lucky === "boolean", "lucky must be true or false");
  // Seeded friendships have met already unless the test wants the meeting pending.
  const { event } = store.befriend(body.a, body.b, { pendingFor: body.pending === true ? [body.a, body.b] : [], lucky: body.lucky });
  return { ok: true, friendshipEvent: Store.meetingRecord(event) };
}

function setClock(store, body) {
  const ms = body.now === null ? null : typeof body.now === "number" ? body.now : Date.parse(body.now);
  need(ms === null || Number.isFinite(ms), "now must be a moment, milliseconds or null");
  store.fixedNow = ms;
  return clock(store);
}

const clock = (store) => ({ now: new Date(store.now()).toISOString(), fixed: store.fixedNow !== null });

function lastCode(store, query) {
  const to = query.get("to") || "";
  const found = store.lastCodes.get(to.includes("@") ? normalEmail(to) : normalPhone(to));
  need(found, `no code was sent to ${to}`, 404);
  return found;
}

// The attempt a WeChat control acts on: the given one, else the latest still waiting.
function wechatAttempt(store, body) {
  if (typeof body.requestId === "string") {
    const attempt = store.wechat.get(body.requestId);
    need(attempt, "no such WeChat request");
    return attempt;
  }
  const waiting = [...store.wechat.values()].filter((a) => a.status === "pending");
  need(waiting.length > 0, "no WeChat request is waiting");
  return waiting[waiting.length - 1];
}

function wechatList(store) {
  return {
    requests: [...store.wechat.values()].map((a) => ({ requestId: a.requestId, status: a.status, linking: a.bindUserId !== null })),
  };
}

function setAllowList(store, body) {
  const list = (value, normal) => {
    if (value === undefined || value === null) return null;
    need(Array.isArray(value), "allow lists are arrays or null");
    return value.map((entry) => normal(String(entry)));
  };
  store.allowList = { emails: list(body.emails, normalEmail), phones: list(body.phones, normalPhone) };
  return { ok: true };
}

// Answers { status, body } for one control request.
function handleControl(state, method, path, query, body) {
  try {
    return { status: method === "POST" && path === "/__test/users" ? 201 : 200, body: run(state, method, path, query, body) };
  } catch (error) {
    return { status: error.status ?? 400, body: { error: error.message } };
  }
}

function run({ store, faults, log }, method, path, query, body) {
  switch (`${method} ${path}`) {
    case "POST /__test/reset":
      store.reset();
      faults.clear();
      log.entries = [];
      return { ok: true };
    case "POST /__test/users":
      return makeUser(store, body);
    case "POST /__test/friendships":
      return befriend(store, body);
    case "POST /__test/luck":
      need(body.lucky === null || typeof body.lucky === "boolean", "lucky must be true, false or null");
      store.nextLucky = body.lucky;
      return { ok: true };
    case "GET /__test/clock":
      return clock(store);
    case "POST /__test/clock":
      return setClock(store, body);
    case "GET /__test/capabilities":
      return store.capabilities;
    case "POST /__test/capabilities":
      need(body !== null && typeof body === "object" && !Array.isArray(body), "capabilities are a JSON object");
      store.capabilities = body;
      return store.capabilities;
    case "DELETE /__test/capabilities":
      store.capabilities = { ...DEFAULT_CAPABILITIES };
      return store.capabilities;
    case "POST /__test/allow-list":
      return setAllowList(store, body);
    case "GET /__test/codes":
      return lastCode(store, query);
    case "GET /__test/wechat":
      return wechatList(store);
    case "POST /__test/wechat/approve": {
      const attempt = wechatAttempt(store, body);
      need(attempt.status === "pending", `the WeChat request is ${attempt.status}`);
      attempt.status = "approved";
      attempt.wechatId = typeof body.wechatId === "string" ? body.wechatId : `wx-${attempt.requestId}`;
      return { ok: true, requestId: attempt.requestId, wechatId: attempt.wechatId };
    }
    case "POST /__test/wechat/deny": {
      const attempt = wechatAttempt(store, body);
      need(attempt.status === "pending", `the WeChat request is ${attempt.status}`);
      attempt.status = "denied";
      return { ok: true, requestId: attempt.requestId };
    }
    case "GET /__test/requests":
      return { requests: log.entries };
    case "DELETE /__test/requests":
      log.entries = [];
      return { ok: true };
    case "POST /__test/faults":
      faults.add(body);
      return { ok: true };
    case "DELETE /__test/faults":
      faults.clear();
      return { ok: true };
    default:
      throw new ControlError(`no test control ${method} ${path}`, 404);
  }
}

module.exports = { handleControl };
