/*
 * Sign-in and linking by one-time code: an e-mail code (10 minutes) or a
 * mainland-China SMS code (5 minutes), each usable once. Without a token a
 * verified address signs in, making a new account for an unknown address;
 * with a token it is linked to that account. The capability flags and the
 * beta allow lists decide who may ask for a code.
 */
"use strict";

const { fail, text } = require("../wire.js");
const { nickname } = require("./accounts.js");

const normalEmail = (value) => value.trim().toLowerCase();
// 11 digits, without spaces, dashes or the +86 country code.
const normalPhone = (value) => value.replace(/[\s-]/g, "").replace(/^(?:\+?86)(?=1\d{10}$)/, "");

const CHANNELS = {
  email: {
    field: "email",
    key: "email",
    capability: "emailRegistration",
    normal: normalEmail,
    valid: (v) => v.length <= 254 && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(v),
    texts: {
      off: "此服务器暂未开放邮箱验证码登录",
      invalid: "请输入有效的邮箱地址",
      notAllowed: "该邮箱暂未获得内测资格",
      taken: "该邮箱已绑定其他账号",
    },
  },
  phone: {
    field: "phone",
    key: "phone",
    capability: "phoneSmsRegistration",
    normal: normalPhone,
    valid: (v) => /^1[3-9]\d{9}$/.test(v),
    texts: {
      off: "此服务器暂未开放短信验证码登录",
      invalid: "请输入有效的中国大陆手机号",
      notAllowed: "该手机号暂未获得内测资格",
      taken: "该手机号已绑定其他账号",
    },
  },
};

// The checked, normalised address of a body for a channel.
function address(store, channel, body) {
  const spec = CHANNELS[channel];
  if (store.capabilities[spec.capability] !== true) fail(403, spec.texts.off);
  const value = spec.normal(text(body, spec.field));
  if (!spec.valid(value)) fail(400, spec.texts.invalid);
  const allowed = store.allowList[channel === "email" ? "emails" : "phones"];
  if (allowed !== null && !allowed.includes(value)) fail(403, spec.texts.notAllowed);
  return value;
}

const start = (channel) => ({ store, body }) => {
  store.issueCode(channel, channel, address(store, channel, body));
  return { ok: true };
};

const verify = (channel) => ({ store, user, body }) => {
  const spec = CHANNELS[channel];
  const value = address(store, channel, body);
  const name = user === null ? nickname(body, { allowEmpty: true }) : null;
  store.consumeCode(channel, value, text(body, "code"));
  const owner = [...store.users.values()].find((u) => u[spec.key] === value) ?? null;
  if (user !== null) {
    if (owner !== null && owner.id !== user.id) fail(409, spec.texts.taken);
    user[spec.key] = value;
    return { ok: true, bound: true, user: store.publicUser(user) };
  }
  if (owner !== null) return store.signInReply(owner);
  const { user: created } = store.createUser({ name, withRecoveryCode: false });
  created[spec.key] = value;
  return { ...store.signInReply(created), created: true };
};

const routes = [
  { method: "POST", path: "/api/auth/email/start", auth: "link", run: start("email") },
  { method: "POST", path: "/api/auth/email/verify", auth: "link", run: verify("email") },
  { method: "POST", path: "/api/auth/phone/start", auth: "link", run: start("phone") },
  { method: "POST", path: "/api/auth/phone/verify", auth: "link", run: verify("phone") },
];

module.exports = { routes, CHANNELS, address, normalEmail, normalPhone };
