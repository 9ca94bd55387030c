/*
 * Account safety routes: the recovery-code status and its later enrolment
 * (such a code deletes the account only after 24 hours), the upgrade of a
 * legacy access key to a 90-day session (start answers the new token, the
 * commit made with it revokes the legacy keys and may be repeated), the
 * data export, and deletion confirmed by the typed public id plus an e-mail
 * code, an SMS code to the linked number, or the recovery code.
 */
"use strict";

const { Store } = require("../store.js");
const { fail, text, iso, RECOVERY_CODE } = require("../wire.js");
const { normalPhone } = require("./codes.js");

const WRONG_BETA_CODE = "内测口令不正确";

function recoveryStatus({ store, user, session }) {
  return {
    hasRecoveryCode: user.recoveryHash !== null,
    legacyKey: session.kind === "legacy",
    pendingLegacyUpgrade: user.legacyUpgrade !== null,
    canDeleteWithRecovery: store.canDeleteWithRecovery(user),
  };
}

// The pass phrase as typed; surrounding blanks are forgiven.
const betaCodeMatches = (store, body) => text(body, "betaCode") === store.betaCode;

function enroll({ store, user, body }) {
  if (store.capabilities.accountRecovery !== true) fail(403, "此服务器尚未开放独立恢复码");
  if (!betaCodeMatches(store, body)) fail(403, WRONG_BETA_CODE);
  if (user.recoveryHash !== null) fail(409, "这个账号已经有恢复码了；服务器无法再次显示原文");
  return { recoveryCode: store.setRecoveryCode(user, true) };
}

const legacySessions = (store, uid) => [...store.sessions.entries()].filter(([token, s]) => s.userId === uid && s.kind === "legacy" && store.session(token));

function upgradeStatus({ store, user, session }) {
  return {
    legacyCredentialsPresent: legacySessions(store, user.id).length > 0,
    pending: user.legacyUpgrade !== null,
    legacyCurrent: session.kind === "legacy",
  };
}

function upgradeStart({ store, user, session, body }) {
  if (store.capabilities.legacyCredentialUpgrade !== true) fail(403, "当前服务器尚未开放旧密钥安全升级");
  if (session.kind !== "legacy") fail(409, "当前会话不是旧密钥，无需升级");
  if (!betaCodeMatches(store, body)) fail(403, WRONG_BETA_CODE);
  // A repeated start (its reply lost) issues another session; each stays valid until it is revoked.
  const token = store.issueUpgradeSession(user.id);
  user.legacyUpgrade = { startedAt: store.now() };
  return { token };
}

function upgradeCommit({ store, user, session }) {
  if (session.kind === "legacy") fail(409, "请使用升级后的新密钥完成撤销");
  if (user.legacyUpgrade === null) {
    if (legacySessions(store, user.id).length > 0) fail(409, "还没有开始升级旧密钥");
    return { ok: true }; // done already: the earlier commit's reply was lost
  }
  store.revokeSessions(user.id, (_token, s) => s.kind !== "legacy");
  user.legacyUpgrade = null;
  return { ok: true };
}

function exportAccount({ store, user }) {
  const name = (id) => store.users.get(id).name;
  const { recoveryHash, legacyUpgrade, createdAt, recoveryEnrolledAt, ...profile } = user;
  const lineRecord = (l) => ({ id: l.id, message: l.message, anonymous: l.anonymous, releaseAt: iso(l.releaseAt), sentAt: iso(l.sentAt), ackedAt: l.ackedAt === null ? null : iso(l.ackedAt) });
  return {
    archive: {
      format: "tovik-account-export",
      exportedAt: iso(store.now()),
      account: { ...profile, createdAt: iso(createdAt), hasRecoveryCode: recoveryHash !== null },
      friends: store.friendshipsOf(user.id).map((f) => {
        const other = store.users.get(Store.other(f, user.id));
        return { id: other.id, name: other.name, publicId: other.publicId, since: iso(f.since), blocked: f.blockedBy.has(user.id) };
      }),
      sent: store.lines.filter((l) => l.from === user.id).map((l) => ({ ...lineRecord(l), to: name(l.to) })),
      received: store.lines.filter((l) => l.to === user.id && l.ackedAt !== null).map((l) => ({ ...lineRecord(l), from: l.anonymous ? "" : name(l.from) })),
      invites: [...store.invites.values()].filter((i) => i.from === user.id).map((i) => ({ message: i.message, anonymous: i.anonymous, createdAt: iso(i.createdAt), expiresAt: iso(i.expiresAt), used: i.usedBy !== null })),
    },
  };
}

// Where a deletion code goes: the linked number (which the body must repeat) or the linked e-mail address.
function deletionTarget(user, body) {
  if (body.phone !== undefined) {
    if (user.phone === null) fail(400, "这个账号没有绑定手机号");
    if (normalPhone(text(body, "phone")) !== user.phone) fail(400, "手机号与账号绑定的号码不一致");
    return { purpose: "delete-phone", channel: "phone", address: user.phone };
  }
  if (user.email === null) fail(400, "这个账号没有绑定邮箱");
  return { purpose: "delete-email", channel: "email", address: user.email };
}

function deleteStart({ store, user, body }) {
  const { purpose, channel, address } = deletionTarget(user, body);
  store.issueCode(purpose, channel, address);
  return { ok: true };
}

function deleteAccount({ store, user, body }) {
  if (text(body, "confirm") !== user.publicId) fail(400, "确认的Bimo ID 与账号不一致");
  if (body.method === "recovery") {
    const code = text(body, "recoveryCode");
    if (user.recoveryHash === null) fail(403, "这个账号还没有独立恢复码");
    if (!RECOVERY_CODE.test(code) || !store.recoveryMatches(user, code)) fail(403, "恢复码不正确");
    if (!store.canDeleteWithRecovery(user)) fail(403, "旧账号新绑定的恢复码需要等待24小时后才能用于永久注销");
  } else {
    const { purpose, address } = deletionTarget(user, body);
    store.consumeCode(purpose, address, text(body, "code"));
  }
  store.deleteUser(user.id);
  return { ok: true };
}

const routes = [
  { method: "GET", path: "/api/account/recovery/status", auth: "token", run: recoveryStatus },
  { method: "POST", path: "/api/account/recovery/enroll", auth: "token", run: enroll },
  { method: "GET", path: "/api/auth/legacy-upgrade/status", auth: "token", run: upgradeStatus },
  { method: "POST", path: "/api/auth/legacy-upgrade/start", auth: "token", run: upgradeStart },
  { method: "POST", path: "/api/auth/legacy-upgrade/commit", auth: "token", run: upgradeCommit },
  { method: "GET", path: "/api/account/export", auth: "token", run: exportAccount },
  { method: "POST", path: "/api/account/delete/start", auth: "token", run: deleteStart },
  { method: "POST", path: "/api/account/delete", auth: "token", run: deleteAccount },
];

module.exports = { routes };
