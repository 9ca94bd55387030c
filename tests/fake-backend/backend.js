/*
 * The fake backend's model: accounts, tokens, friendships, lines and receipts
 * in memory, and the /api/ routes of the main road (sign-up, session,
 * friends, sending, history, inbox, receipts) with the wire rules the pages
 * and the core rely on: JSON bodies, {error} texts, 401 for a missing or
 * revoked token. Time comes from a clock the tests can set.
 */
"use strict";

const crypto = require("node:crypto");

const ERRORS = {
  unauthorized: "登录已失效，请重新登录",
  notFound: "接口不存在",
  badMethod: "不支持的请求方法",
  badJson: "请求格式不正确",
  betaCode: "内测口令不正确",
  name: "昵称需要1到12个字",
  noFriend: "找不到这位好友",
  line: "一句话需要1到60个字",
  anonymousOff: "对方没有开启匿名接收",
  releaseAt: "送达时间格式不正确",
  oncePerDay: "今天已经给这位朋友送过一句啦，明天再来吧",
  noLine: "找不到这只Bimo",
};

const PUBLIC_ID_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Days are counted in China Standard Time (UTC+8, no daylight saving).
const DAY_OFFSET_MS = 8 * 3600 * 1000;
const DAY_MS = 24 * 3600 * 1000;

class HttpError extends Error {
  constructor(status, error) {
    super(error);
    this.status = status;
  }
}

function randomToken(bytes) {
  return crypto.randomBytes(bytes).toString("base64url");
}

function randomPublicId() {
  const group = () => Array.from(crypto.randomBytes(4), (b) => PUBLIC_ID_ALPHABET[b % PUBLIC_ID_ALPHABET.length]).join("");
  return `QX-${group()}-${group()}`;
}

function requireObject(body) {
  if (body === null || typeof body !== "object" || Array.isArray(body)) throw new HttpError(400, ERRORS.badJson);
  return body;
}

class FakeBackend {
  constructor({ betaCode }) {
    this.betaCode = betaCode;
    this.fixedNow = null;
    this.users = new Map(); // id -> user record
    this.sessions = new Map(); // token -> user id
    this.friendships = new Map(); // "a|b" (sorted ids) -> { since }
    this.lines = []; // in sending order
  }

  now() {
    return this.fixedNow === null ? Date.now() : this.fixedNow;
  }

  setClock(ms) {
    this.fixedNow = ms;
  }

  createUser({ name, allowAnonymous = true }) {
    const user = {
      id: "u" + randomToken(12),
      publicId: randomPublicId(),
      name,
      bio: "",
      avatarPreset: "classic",
      avatarData: "",
      allowRequests: true,
      allowAnonymous: Boolean(allowAnonymous),
      emailLinked: false,
      phoneLinked: false,
      wechatLinked: false,
    };
    this.users.set(user.id, user);
    const token = randomToken(32);
    this.sessions.set(token, user.id);
    return { user: { ...user }, token, recoveryCode: randomToken(32) };
  }

  befriend(a, b) {
    if (a === b || !this.users.has(a) || !this.users.has(b)) throw new HttpError(400, ERRORS.noFriend);
    this.friendships.set([a, b].sort().join("|"), { since: new Date(this.now()).toISOString() });
  }

  areFriends(a, b) {
    return this.friendships.has([a, b].sort().join("|"));
  }

  // The user id behind a bearer header, or null.
  userFor(authorization) {
    const match = /^Bearer (\S+)$/.exec(authorization || "");
    return match ? this.sessions.get(match[1]) ?? null : null;
  }

  // Answers { status, body } for one /api/ request; body is the parsed JSON or undefined.
  handle(method, path, authorization, body) {
    try {
      return { status: 200, ...this.route(method, path, authorization, body) };
    } catch (error) {
      if (error instanceof HttpError) return { status: error.status, body: { error: error.message } };
      throw error;
    }
  }

  route(method, path, authorization, body) {
    const routes = [
      ["GET", /^\/api\/health$/, false, () => ({ ok: true })],
      ["GET", /^\/api\/capabilities$/, false, () => this.capabilities()],
      ["POST", /^\/api\/users$/, false, () => this.signUp(requireObject(body))],
      ["GET", /^\/api\/me$/, true, (uid) => ({ user: { ...this.users.get(uid) } })],
      ["POST", /^\/api\/auth\/logout$/, true, () => this.logout(authorization)],
      ["GET", /^\/api\/friends$/, true, (uid) => ({ friends: this.friendsOf(uid) })],
      ["POST", /^\/api\/messages$/, true, (uid) => this.send(uid, requireObject(body))],
      ["GET", /^\/api\/sent$/, true, (uid) => ({ messages: this.sentBy(uid) })],
      ["GET", /^\/api\/inbox$/, true, (uid) => ({ messages: this.inboxOf(uid) })],
      ["POST", /^\/api\/messages\/([A-Za-z0-9_-]+)\/ack$/, true, (uid, id) => this.ack(uid, id)],
    ];
    const matching = routes.filter(([, pattern]) => pattern.test(path));
    if (matching.length === 0) throw new HttpError(404, ERRORS.notFound);
    const route = matching.find(([m]) => m === method);
    if (!route) throw new HttpError(405, ERRORS.badMethod);
    const [, pattern, needsToken, run] = route;
    let uid = null;
    if (needsToken) {
      uid = this.userFor(authorization);
      if (uid === null) throw new HttpError(401, ERRORS.unauthorized);
    }
    const result = run(uid, ...pattern.exec(path).slice(1));
    return "status" in result ? result : { body: result };
  }

  capabilities() {
    return {
      emailRegistration: false,
      phoneSmsRegistration: false,
      wechatLogin: false,
      publicIdSearch: false,
      friendRequests: false,
      legacyCredentialUpgrade: false,
      accountRecovery: false,
    };
  }

  signUp(body) {
    if (typeof body.betaCode !== "string" || body.betaCode.trim() !== this.betaCode) throw new HttpError(403, ERRORS.betaCode);
    const name = typeof body.name === "string" ? body.name.trim() : "";
    const length = Array.from(name).length;
    if (length < 1 || length > 12) throw new HttpError(400, ERRORS.name);
    return { status: 201, body: this.createUser({ name }) };
  }

  logout(authorization) {
    this.sessions.delete(/^Bearer (\S+)$/.exec(authorization)[1]);
    return { ok: true };
  }

  friendsOf(uid) {
    const friends = [];
    for (const key of this.friendships.keys()) {
      const [a, b] = key.split("|");
      if (a !== uid && b !== uid) continue;
      const other = this.users.get(a === uid ? b : a);
      friends.push({ id: other.id, name: other.name, blocked: false, allowAnonymous: other.allowAnonymous });
    }
    return friends;
  }

  send(uid, body) {
    const { to, message, anonymous = false, releaseAt } = body;
    if (typeof to !== "string" || !this.areFriends(uid, to)) throw new HttpError(404, ERRORS.noFriend);
    const text = typeof message === "string" ? message.trim() : "";
    const length = Array.from(text).length;
    if (length < 1 || length > 60) throw new HttpError(400, ERRORS.line);
    if (typeof anonymous !== "boolean") throw new HttpError(400, ERRORS.badJson);
    if (anonymous && !this.users.get(to).allowAnonymous) throw new HttpError(403, ERRORS.anonymousOff);
    const now = this.now();
    let release = now;
    if (releaseAt !== undefined) {
      release = typeof releaseAt === "string" ? Date.parse(releaseAt) : NaN;
      if (Number.isNaN(release)) throw new HttpError(400, ERRORS.releaseAt);
    }
    const day = Math.floor((now + DAY_OFFSET_MS) / DAY_MS);
    if (this.lines.some((line) => line.from === uid && line.to === to && line.sentDay === day)) {
      throw new HttpError(429, ERRORS.oncePerDay);
    }
    const line = { id: "m" + randomToken(12), from: uid, to, message: text, anonymous, releaseAt: release, sentDay: day, ackedAt: null };
    this.lines.push(line);
    return { status: 201, body: { ok: true, id: line.id } };
  }

  sentBy(uid) {
    return this.lines
      .filter((line) => line.from === uid)
      .reverse()
      .map((line) => ({
        id: line.id,
        toName: this.users.get(line.to).name,
        anonymous: line.anonymous,
        message: line.message,
        releaseAt: new Date(line.releaseAt).toISOString(),
        ackedAt: line.ackedAt === null ? "" : new Date(line.ackedAt).toISOString(),
      }));
  }

  released(line) {
    return line.releaseAt <= this.now();
  }

  // Waiting lines, oldest release first; the sender stays hidden on anonymous lines.
  inboxOf(uid) {
    return this.lines
      .filter((line) => line.to === uid && line.ackedAt === null && this.released(line))
      .sort((a, b) => a.releaseAt - b.releaseAt)
      .map((line) => ({
        id: line.id,
        message: line.message,
        anonymous: line.anonymous,
        senderName: line.anonymous ? "" : this.users.get(line.from).name,
      }));
  }

  // Only the recipient may confirm; a repeated receipt succeeds and changes nothing.
  ack(uid, id) {
    const line = this.lines.find((candidate) => candidate.id === id);
    if (!line || line.to !== uid || !this.released(line)) throw new HttpError(404, ERRORS.noLine);
    if (line.ackedAt === null) line.ackedAt = this.now();
    return { ok: true };
  }
}

module.exports = { FakeBackend, ERRORS };
