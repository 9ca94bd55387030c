/*
 * Letter routes: sending a line (friends only, 1 to 60 characters, one per
 * friend per China day, anonymous only where the recipient allows it, held
 * back until its release moment), the sender's history, the recipient's
 * inbox and the receipt. A blocked sender's lines never reach the blocker.
 */
"use strict";

const { Reply, fail, text, flag, length, randomId, iso } = require("../wire.js");

// Days are counted in China Standard Time (UTC+8, no daylight saving).
const DAY_OFFSET_MS = 8 * 3600 * 1000;
const DAY_MS = 24 * 3600 * 1000;
const MAX_LINE = 60;
// An ISO 8601 date-time with its time zone; without one the moment would be ambiguous.
const MOMENT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d{1,9})?)?(?:Z|[+-]\d{2}:\d{2})$/;

const chinaDay = (ms) => Math.floor((ms + DAY_OFFSET_MS) / DAY_MS);

// The line text of a body, trimmed and 1 to 60 characters; shared with invitations.
function lineText(body) {
  const message = text(body, "message");
  const n = length(message);
  if (n < 1 || n > MAX_LINE) fail(400, "一句话需要1到60个字");
  return message;
}

// The release moment of a body: the given moment, or now when there is none.
function releaseMoment(store, body) {
  if (body.releaseAt === undefined || body.releaseAt === null || body.releaseAt === "") return store.now();
  const release = typeof body.releaseAt === "string" && MOMENT.test(body.releaseAt) ? Date.parse(body.releaseAt) : NaN;
  if (Number.isNaN(release)) fail(400, "送达时间格式不正确");
  return release;
}

// Records a line; `welcome` lines come from an accepted invitation and do not use the daily allowance.
function queueLine(store, { from, to, message, anonymous, releaseAt, welcome = false }) {
  const line = { id: randomId("m"), from, to, message, anonymous, releaseAt, sentAt: store.now(), welcome, ackedAt: null };
  store.lines.push(line);
  return line;
}

function send({ store, uid, body }) {
  const to = text(body, "to");
  const friendship = to === "" ? null : store.friendship(uid, to);
  if (friendship === null) fail(404, "找不到这位好友");
  if (friendship.blockedBy.has(uid)) fail(403, "你已阻止这位Bimo友，不能再给 TA 派Bimo");
  if (friendship.blockedBy.has(to)) fail(403, "对方暂时无法接收你的Bimo");
  const message = lineText(body);
  const anonymous = flag(body, "anonymous", false);
  if (anonymous && !store.users.get(to).allowAnonymous) fail(403, "对方没有开启匿名接收");
  const releaseAt = releaseMoment(store, body);
  const today = chinaDay(store.now());
  if (store.lines.some((line) => line.from === uid && line.to === to && !line.welcome && chinaDay(line.sentAt) === today)) {
    fail(429, "今天已经给这位朋友送过一句啦，明天再来吧");
  }
  const line = queueLine(store, { from: uid, to, message, anonymous, releaseAt });
  return new Reply(201, { ok: true, id: line.id });
}

function sent({ store, uid }) {
  const messages = store.lines
    .filter((line) => line.from === uid)
    .reverse()
    .map((line) => ({
      id: line.id,
      toName: store.users.get(line.to).name,
      anonymous: line.anonymous,
      message: line.message,
      releaseAt: iso(line.releaseAt),
      ackedAt: line.ackedAt === null ? "" : iso(line.ackedAt),
    }));
  return { messages };
}

// Lines the recipient may see now: released, and not from someone the recipient blocked.
function deliverable(store, line, uid) {
  return line.to === uid && line.releaseAt <= store.now() && !store.hasBlocked(uid, line.from);
}

// Waiting lines, oldest release first; the sender stays hidden on anonymous lines.
function inbox({ store, uid }) {
  const messages = store.lines
    .filter((line) => line.ackedAt === null && deliverable(store, line, uid))
    .sort((a, b) => a.releaseAt - b.releaseAt)
    .map((line) => ({
      id: line.id,
      message: line.message,
      anonymous: line.anonymous,
      senderName: line.anonymous ? "" : store.users.get(line.from).name,
    }));
  return { messages };
}

// Only the recipient may confirm; a repeated receipt succeeds and changes nothing.
function ack({ store, uid, params }) {
  const line = store.lines.find((candidate) => candidate.id === params.id);
  if (!line || !deliverable(store, line, uid)) fail(404, "找不到这只Bimo");
  if (line.ackedAt === null) line.ackedAt = store.now();
  return { ok: true };
}

const routes = [
  { method: "POST", path: "/api/messages", auth: "token", run: send },
  { method: "GET", path: "/api/sent", auth: "token", run: sent },
  { method: "GET", path: "/api/inbox", auth: "token", run: inbox },
  { method: "POST", path: "/api/messages/:id/ack", auth: "token", run: ack },
];

module.exports = { routes, lineText, releaseMoment, queueLine };
