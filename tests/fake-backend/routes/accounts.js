/*
 * Account routes: sign-up with the beta pass phrase or an invitation code
 * (each invitation admits one new account), reading the own account, sign-out (revokes the current token), and sign-in
 * with the public id and the recovery code (revokes every other session).
 */
"use strict";

const { Reply, fail, text, length, RECOVERY_CODE, PUBLIC_ID } = require("../wire.js");
const { usableInvite } = require("./invites.js");

const DEFAULT_NAME = "新Bimo友";
const INVITE_SPENT = "这张邀请函已经创建过一个新账号";

// A nickname of 1 to 12 characters; an empty one takes the default when allowed.
function nickname(body, { allowEmpty }) {
  const name = text(body, "name");
  if (name === "" && allowEmpty) return DEFAULT_NAME;
  const n = length(name);
  if (n < 1 || n > 12) fail(400, "昵称需要1到12个字");
  return name;
}

function signUp({ store, body }) {
  const betaCode = text(body, "betaCode");
  const inviteCode = text(body, "inviteCode");
  // A valid invitation admits one new account in place of the pass phrase.
  const invite = betaCode === store.betaCode || inviteCode === "" ? null : usableInvite(store, inviteCode);
  if (betaCode !== store.betaCode && invite === null) fail(403, inviteCode !== "" && betaCode === "" ? "邀请链接无效或已过期" : "内测口令不正确");
  if (invite !== null && invite.admitted !== null) fail(409, INVITE_SPENT);
  const name = nickname(body, { allowEmpty: false });
  const { user, recoveryCode } = store.createUser({ name });
  if (invite !== null) invite.admitted = user.id;
  return new Reply(201, { ...store.signInReply(user), recoveryCode });
}

function me({ store, user }) {
  return { user: store.publicUser(user) };
}

function logout({ store, token }) {
  store.sessions.delete(token);
  return { ok: true };
}

function recover({ store, body }) {
  const publicId = text(body, "publicId").toUpperCase();
  const code = text(body, "recoveryCode");
  const user = PUBLIC_ID.test(publicId) && RECOVERY_CODE.test(code) ? store.userByPublicId(publicId) : null;
  if (user === null || !store.recoveryMatches(user, code)) fail(403, "Bimo ID 或恢复码不正确");
  store.revokeSessions(user.id);
  return store.signInReply(user);
}

const routes = [
  { method: "POST", path: "/api/users", auth: "none", run: signUp },
  { method: "GET", path: "/api/me", auth: "token", run: me },
  { method: "POST", path: "/api/auth/logout", auth: "token", run: logout },
  { method: "POST", path: "/api/auth/recover", auth: "none", run: recover },
];

module.exports = { routes, nickname };
