/*
 * The fake backend's shared in-memory model: the settable clock, the service
 * settings (pass phrase, capabilities, allow lists), accounts with their
 * sessions, one-time codes, friendships with their first meetings, and the
 * other records the route modules keep here (lines, requests, invitations,
 * WeChat sign-ins). Route modules hold the rules; this file holds the state
 * and the few operations several of them share.
 */
"use strict";

const crypto = require("node:crypto");
const { fail, randomId, randomToken, randomPublicId, sixDigits, hash, iso } = require("./wire.js");

const MINUTE_MS = 60 * 1000;
const DAY_MS = 24 * 3600 * 1000;
const LEGACY_UPGRADE_SESSION_MS = 90 * DAY_MS;
const LUCKY_SHARE = 0.05;
const MAX_CODE_ATTEMPTS = 5;

const DEFAULT_CAPABILITIES = Object.freeze({
  emailRegistration: false,
  phoneSmsRegistration: false,
  wechatLogin: false,
  publicIdSearch: false,
  friendRequests: false,
  legacyCredentialUpgrade: false,
  accountRecovery: false,
});

const AVATAR_PRESETS = ["classic", "smile", "shy", "wink", "surprised", "hood", "happy", "curious"];

class Store {
  constructor({ betaCode }) {
    this.betaCode = betaCode;
    this.reset();
  }

  // Forgets every record and setting made since start (the pass phrase stays).
  reset() {
    this.fixedNow = null;
    this.capabilities = { ...DEFAULT_CAPABILITIES };
    this.allowList = { emails: null, phones: null }; // null: every address may sign in
    this.users = new Map(); // id -> account
    this.sessions = new Map(); // token -> { userId, kind: "session" | "legacy", expiresAt }
    this.codes = new Map(); // "purpose|address" -> { code, expiresAt, attempts }
    this.lastCodes = new Map(); // address -> { code, purpose, expiresAt }, for the test control
    this.friendships = new Map(); // pair key -> { a, b, since, eventId, blockedBy: Set }
    this.pairLuck = new Map(); // pair key -> lucky, decided once per pair for good
    this.nextLucky = null; // forced luck of the next first meeting, or null for chance
    this.events = new Map(); // id -> { id, pair, createdAt, lucky, pendingFor: Set }
    this.lines = []; // in sending order
    this.requests = []; // friend requests in sending order
    this.invites = new Map(); // code -> invitation
    this.wechat = new Map(); // request id -> WeChat sign-in attempt
  }

  now() {
    return this.fixedNow === null ? Date.now() : this.fixedNow;
  }

  // --- accounts and sessions

  createUser({ name, allowAnonymous = true, allowRequests = true, withRecoveryCode = true }) {
    const user = {
      id: randomId("u"),
      publicId: this.unusedPublicId(),
      name,
      bio: "",
      avatarPreset: "classic",
      avatarData: "",
      allowRequests,
      allowAnonymous,
      email: null,
      phone: null,
      wechatId: null,
      recoveryHash: null,
      recoveryEnrolledAt: null, // set for codes enrolled later: those wait a day before deleting
      createdAt: this.now(),
      legacyUpgrade: null, // { newToken } while an upgrade awaits its commit
    };
    this.users.set(user.id, user);
    const recoveryCode = withRecoveryCode ? this.setRecoveryCode(user, false) : undefined;
    return { user, recoveryCode };
  }

  unusedPublicId() {
    const taken = new Set([...this.users.values()].map((u) => u.publicId));
    let id;
    do id = randomPublicId(); while (taken.has(id));
    return id;
  }

  // A new recovery code, kept only as its hash; answers the code itself once.
  setRecoveryCode(user, enrolledLater) {
    const code = randomToken(32);
    user.recoveryHash = hash(code);
    user.recoveryEnrolledAt = enrolledLater ? this.now() : null;
    return code;
  }

  recoveryMatches(user, code) {
    if (user.recoveryHash === null) return false;
    return crypto.timingSafeEqual(Buffer.from(user.recoveryHash), Buffer.from(hash(code)));
  }

  canDeleteWithRecovery(user) {
    return user.recoveryHash !== null && (user.recoveryEnrolledAt === null || this.now() >= user.recoveryEnrolledAt + DAY_MS);
  }

  userByPublicId(publicId) {
    return [...this.users.values()].find((u) => u.publicId === publicId) ?? null;
  }

  // The user record as the pages read it.
  publicUser(user) {
    return {
      id: user.id,
      publicId: user.publicId,
      name: user.name,
      bio: user.bio,
      avatarPreset: user.avatarPreset,
      avatarData: user.avatarData,
      allowRequests: user.allowRequests,
      allowAnonymous: user.allowAnonymous,
      emailLinked: user.email !== null,
      phoneLinked: user.phone !== null,
      wechatLinked: user.wechatId !== null,
    };
  }

  issueSession(userId, kind = "session", lifetimeMs = null) {
    const token = randomToken(32);
    this.sessions.set(token, { userId, kind, expiresAt: lifetimeMs === null ? null : this.now() + lifetimeMs });
    return token;
  }

  issueUpgradeSession(userId) {
    return this.issueSession(userId, "session", LEGACY_UPGRADE_SESSION_MS);
  }

  // The live session behind a token, or null (unknown, revoked, expired).
  session(token) {
    const found = token ? this.sessions.get(token) : undefined;
    if (!found || (found.expiresAt !== null && this.now() >= found.expiresAt)) return null;
    return found;
  }

  revokeSessions(userId, keep = () => false) {
    for (const [token, found] of this.sessions) {
      if (found.userId === userId && !keep(token, found)) this.sessions.delete(token);
    }
  }

  // The sign-in reply of a new or returning account.
  signInReply(user) {
    return { user: this.publicUser(user), token: this.issueSession(user.id) };
  }

  deleteUser(userId) {
    this.users.delete(userId);
    this.revokeSessions(userId);
    for (const [key, friendship] of this.friendships) {
      if (friendship.a === userId || friendship.b === userId) this.friendships.delete(key);
    }
    for (const [id, event] of this.events) {
      if (event.pair.includes(userId)) this.events.delete(id);
    }
    this.lines = this.lines.filter((line) => line.from !== userId && line.to !== userId);
    this.requests = this.requests.filter((r) => r.from !== userId && r.to !== userId);
    for (const [code, invite] of this.invites) if (invite.from === userId) this.invites.delete(code);
    for (const [id, attempt] of this.wechat) if (attempt.bindUserId === userId) this.wechat.delete(id);
  }

  // --- one-time codes

  static codeLifetime(channel) {
    return channel === "phone" ? 5 * MINUTE_MS : 10 * MINUTE_MS;
  }

  // Sends (records) a new six-digit code; it replaces any earlier one for the same use.
  issueCode(purpose, channel, address) {
    const code = sixDigits();
    const expiresAt = this.now() + Store.codeLifetime(channel);
    this.codes.set(`${purpose}|${address}`, { code, expiresAt, attempts: 0 });
    this.lastCodes.set(address, { code, purpose, expiresAt: iso(expiresAt) });
  }

  // Uses up a matching code; refuses a wrong, expired or used one. Too many wrong tries void the code.
  consumeCode(purpose, address, code) {
    const key = `${purpose}|${address}`;
    const found = this.codes.get(key);
    if (!found || this.now() >= found.expiresAt) {
      this.codes.delete(key);
      fail(400, "验证码不正确或已过期，请重新获取");
    }
    if (found.code !== code) {
      found.attempts += 1;
      if (found.attempts >= MAX_CODE_ATTEMPTS) this.codes.delete(key);
      fail(400, "验证码不正确或已过期，请重新获取");
    }
    this.codes.delete(key);
  }

  // --- friendships and first meetings

  static pairKey(a, b) {
    return [a, b].sort().join("|");
  }

  friendship(a, b) {
    return this.friendships.get(Store.pairKey(a, b)) ?? null;
  }

  // Whether `by` has blocked `other`.
  hasBlocked(by, other) {
    const friendship = this.friendship(by, other);
    return friendship !== null && friendship.blockedBy.has(by);
  }

  // Makes a and b friends with their first meeting; `pendingFor` lists who has still to see it.
  // A pair's luck is drawn at its first meeting only: `lucky`, else the control's choice, else chance.
  befriend(a, b, { pendingFor = [a, b], lucky } = {}) {
    if (a === b || !this.users.has(a) || !this.users.has(b)) fail(400, "找不到这位Bimo友");
    const key = Store.pairKey(a, b);
    if (this.friendships.has(key)) return { friendship: this.friendships.get(key), event: null };
    if (!this.pairLuck.has(key)) {
      this.pairLuck.set(key, lucky ?? this.nextLucky ?? crypto.randomInt(1000000) < LUCKY_SHARE * 1000000);
      if (lucky === undefined) this.nextLucky = null;
    }
    const event = { id: randomId("e"), pair: [a, b], createdAt: this.now(), lucky: this.pairLuck.get(key), pendingFor: new Set(pendingFor) };
    this.events.set(event.id, event);
    const friendship = { a, b, since: this.now(), eventId: event.id, blockedBy: new Set() };
    this.friendships.set(key, friendship);
    return { friendship, event };
  }

  // The other person of a friendship of uid.
  static other(friendship, uid) {
    return friendship.a === uid ? friendship.b : friendship.a;
  }

  friendshipsOf(uid) {
    return [...this.friendships.values()].filter((f) => f.a === uid || f.b === uid);
  }

  static meetingRecord(event) {
    return { id: event.id, createdAt: iso(event.createdAt), lucky: event.lucky };
  }
}

module.exports = { Store, DEFAULT_CAPABILITIES, AVATAR_PRESETS };
