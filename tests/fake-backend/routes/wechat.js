/*
 * WeChat QR sign-in and linking: start answers an authorization address of
 * WeChat's QR-login page whose redirect is this backend's callback on the
 * caller's origin; the page polls with the request's secret; a test control
 * stands in for the person scanning and approves or denies; a claim (once)
 * signs in, or links when made with a token; cancel ends the attempt.
 * Attempts run out after 5 minutes on the backend's clock.
 */
"use strict";

const crypto = require("node:crypto");
const { fail, text, randomId, randomToken } = require("../wire.js");

const QR_LOGIN = "https://open.weixin.qq.com/connect/qrconnect";
const APP_ID = "wx5f3c9a1b7e2d4c60";
const LIFETIME_MS = 300000;
const GONE = "扫码请求不存在或已失效";

function authorizationUrl(origin, state) {
  const query = new URLSearchParams({
    appid: APP_ID,
    redirect_uri: `${origin}/api/auth/wechat/callback`,
    response_type: "code",
    scope: "snsapi_login",
    state,
  });
  return `${QR_LOGIN}?${query}#wechat_redirect`;
}

function start({ store, uid, origin }) {
  if (store.capabilities.wechatLogin !== true) fail(403, "此服务器暂未开放微信登录");
  const attempt = {
    requestId: randomId("w"),
    pollSecret: randomToken(24),
    state: randomToken(30),
    status: "pending",
    bindUserId: uid,
    expiresAt: store.now() + LIFETIME_MS,
    wechatId: null,
  };
  store.wechat.set(attempt.requestId, attempt);
  return { requestId: attempt.requestId, pollSecret: attempt.pollSecret, authorizationUrl: authorizationUrl(origin, attempt.state) };
}

// The attempt a body names, provided it carries the attempt's secret; its status brought up to date.
function attemptOf(store, body) {
  const attempt = store.wechat.get(text(body, "requestId"));
  const secret = Buffer.from(text(body, "pollSecret"));
  if (!attempt || secret.length !== attempt.pollSecret.length || !crypto.timingSafeEqual(secret, Buffer.from(attempt.pollSecret))) fail(404, GONE);
  if ((attempt.status === "pending" || attempt.status === "approved") && store.now() >= attempt.expiresAt) attempt.status = "expired";
  return attempt;
}

function poll({ store, body }) {
  return { status: attemptOf(store, body).status };
}

function claim({ store, user, body }) {
  const attempt = attemptOf(store, body);
  if (attempt.status === "claimed") fail(409, "本次扫码已使用，请重新发起");
  if (attempt.status === "expired") fail(410, "本次微信扫码已超时，请重新发起");
  if (attempt.status !== "approved") fail(409, "微信授权尚未完成");
  const owner = [...store.users.values()].find((u) => u.wechatId === attempt.wechatId) ?? null;
  if (user !== null) {
    if (attempt.bindUserId !== user.id) fail(403, "扫码请求与当前账号不符");
    if (owner !== null && owner.id !== user.id) fail(409, "该微信已绑定其他账号");
    attempt.status = "claimed";
    user.wechatId = attempt.wechatId;
    return { ok: true, bound: true, user: store.publicUser(user) };
  }
  if (attempt.bindUserId !== null) fail(403, "这次扫码用于绑定账号，请登录后完成");
  attempt.status = "claimed";
  if (owner !== null) return store.signInReply(owner);
  const { user: created } = store.createUser({ name: "新Bimo友", withRecoveryCode: false });
  created.wechatId = attempt.wechatId;
  return { ...store.signInReply(created), created: true };
}

function cancel({ store, body }) {
  const attempt = attemptOf(store, body);
  if (attempt.status === "pending" || attempt.status === "approved") attempt.status = "cancelled";
  return { ok: true };
}

const routes = [
  { method: "POST", path: "/api/auth/wechat/start", auth: "link", run: start },
  { method: "POST", path: "/api/auth/wechat/poll", auth: "none", run: poll },
  { method: "POST", path: "/api/auth/wechat/claim", auth: "link", run: claim },
  { method: "POST", path: "/api/auth/wechat/cancel", auth: "none", run: cancel },
];

module.exports = { routes };
