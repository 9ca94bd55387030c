/*
 * Invitation routes: creating a link that carries a first line (32-character
 * code, valid 7 days, one use), reading it (sender and line withheld until
 * the release moment, the sender also while anonymous) and accepting it,
 * which makes the two friends with a first meeting and queues the line as a
 * welcome delivery.
 */
"use strict";

const { Store } = require("../store.js");
const { Reply, fail, flag, randomToken, iso } = require("../wire.js");
const { lineText, releaseMoment, queueLine } = require("./letters.js");

const LIFETIME_MS = 7 * 24 * 3600 * 1000;

// The invitation under a code that can still be used, or null.
function usableInvite(store, code) {
  const invite = store.invites.get(code);
  return invite && invite.usedBy === null && store.now() < invite.expiresAt ? invite : null;
}

// Like usableInvite, but says why one cannot be used.
function liveInvite(store, code) {
  const invite = store.invites.get(code);
  if (!invite) fail(404, "找不到这张邀请函");
  if (invite.usedBy !== null) fail(410, "这张邀请函已经被使用过了");
  if (store.now() >= invite.expiresAt) fail(410, "邀请链接已过期");
  return invite;
}

function create({ store, uid, body, origin }) {
  const message = lineText(body);
  const anonymous = flag(body, "anonymous", false);
  const releaseAt = releaseMoment(store, body);
  const code = randomToken(24);
  // admitted: the one new account this link let in (POST /api/users).
  const invite = { code, from: uid, message, anonymous, releaseAt, createdAt: store.now(), expiresAt: store.now() + LIFETIME_MS, usedBy: null, admitted: null };
  store.invites.set(code, invite);
  return new Reply(201, { ok: true, url: `${origin}/i/${code}`, code, expiresAt: iso(invite.expiresAt) });
}

function read({ store, params }) {
  const invite = liveInvite(store, params.code);
  const ready = invite.releaseAt <= store.now();
  const sender = store.users.get(invite.from);
  return {
    invite: {
      senderName: ready && !invite.anonymous ? sender.name : "",
      anonymous: invite.anonymous,
      ready,
      releaseAt: iso(invite.releaseAt),
      message: ready ? invite.message : "",
      expiresAt: iso(invite.expiresAt),
    },
  };
}

function accept({ store, uid, params }) {
  const invite = liveInvite(store, params.code);
  if (invite.from === uid) fail(400, "不能接受自己发出的邀请");
  if (store.friendship(uid, invite.from) !== null) fail(409, "你们已经是Bimo友啦");
  invite.usedBy = uid;
  const { event } = store.befriend(invite.from, uid);
  // An anonymous line goes only to someone who accepts anonymous lines.
  const welcomeQueued = !invite.anonymous || store.users.get(uid).allowAnonymous;
  if (welcomeQueued) {
    queueLine(store, { from: invite.from, to: uid, message: invite.message, anonymous: invite.anonymous, releaseAt: invite.releaseAt, welcome: true });
  }
  const friend = store.users.get(invite.from);
  return { ok: true, friend: { id: friend.id, name: friend.name }, welcomeQueued, friendshipEvent: Store.meetingRecord(event) };
}

const routes = [
  { method: "POST", path: "/api/invites", auth: "token", run: create },
  // The invitation page sends its stored token: a revoked one is refused with 401.
  { method: "GET", path: "/api/invites/:code", auth: "link", run: read },
  { method: "POST", path: "/api/invites/:code/accept", auth: "token", run: accept },
];

module.exports = { routes, usableInvite };
