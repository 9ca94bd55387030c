/*
 * Friend routes: the friend list, blocking (for good; the blocked friend's
 * lines stop reaching the blocker), looking a user up by public id (people
 * who refuse requests are found only by their friends) and friend requests:
 * send, accept or reject, withdraw. Accepting makes the friendship and its
 * first meeting, which the reply carries.
 */
"use strict";

const { Store } = require("../store.js");
const { Reply, fail, text, length, randomId, iso, PUBLIC_ID } = require("../wire.js");

const NOT_FOUND = "找不到这个Bimo ID";
const MAX_NOTE = 40;

function friends({ store, uid }) {
  const list = store.friendshipsOf(uid).map((friendship) => {
    const other = store.users.get(Store.other(friendship, uid));
    return { id: other.id, name: other.name, blocked: friendship.blockedBy.has(uid), allowAnonymous: other.allowAnonymous };
  });
  return { friends: list };
}

function block({ store, uid, params }) {
  const friendship = store.friendship(uid, params.friendId);
  if (friendship === null || params.friendId === uid) fail(404, "找不到这位好友");
  friendship.blockedBy.add(uid);
  return { ok: true };
}

// The user a searcher may see under a public id, or null.
function visibleUser(store, uid, publicId) {
  const target = store.userByPublicId(publicId);
  if (target === null) return null;
  if (target.id === uid) return target;
  const friendship = store.friendship(uid, target.id);
  if (friendship !== null) return friendship.blockedBy.has(target.id) ? null : target;
  return target.allowRequests ? target : null;
}

function lookup({ store, uid, params }) {
  const publicId = params.publicId.trim().toUpperCase();
  const target = PUBLIC_ID.test(publicId) ? visibleUser(store, uid, publicId) : null;
  if (target === null) fail(404, NOT_FOUND);
  return {
    user: { name: target.name, publicId: target.publicId, bio: target.bio, avatarPreset: target.avatarPreset, avatarData: target.avatarData },
    alreadyFriends: store.friendship(uid, target.id) !== null,
  };
}

function requestRecord(store, request) {
  const from = store.users.get(request.from);
  const to = store.users.get(request.to);
  return {
    id: request.id,
    status: request.status,
    from: { name: from.name, publicId: from.publicId },
    to: { name: to.name, publicId: to.publicId },
    note: request.note,
    createdAt: iso(request.createdAt),
  };
}

function listRequests({ store, uid }) {
  const mine = (key) => store.requests.filter((r) => r[key] === uid).reverse().map((r) => requestRecord(store, r));
  return { incoming: mine("to"), outgoing: mine("from") };
}

function sendRequest({ store, uid, body }) {
  const publicId = text(body, "publicId").toUpperCase();
  const note = text(body, "note");
  if (length(note) > MAX_NOTE) fail(400, "附言最多40个字");
  const target = visibleUser(store, uid, publicId);
  if (target === null) fail(404, NOT_FOUND);
  if (target.id === uid) fail(400, "不能向自己发送好友申请");
  if (store.friendship(uid, target.id) !== null) fail(409, "你们已经是Bimo友啦");
  const pending = (from, to) => store.requests.some((r) => r.status === "pending" && r.from === from && r.to === to);
  if (pending(uid, target.id)) fail(409, "已经申请过了，等对方回应吧");
  if (pending(target.id, uid)) fail(409, "对方已经向你发出申请，去“待处理的好友申请”同意吧");
  const request = { id: randomId("r"), from: uid, to: target.id, note, status: "pending", createdAt: store.now() };
  store.requests.push(request);
  return new Reply(201, { ok: true, request: requestRecord(store, request) });
}

function pendingRequest(store, id, key, uid) {
  const request = store.requests.find((r) => r.id === id && r[key] === uid);
  if (!request) fail(404, "找不到这条好友申请");
  if (request.status !== "pending") fail(409, "这条好友申请已经处理过了");
  return request;
}

function respond({ store, uid, body, params }) {
  const action = text(body, "action");
  if (action !== "accept" && action !== "reject") fail(400, "请选择同意或拒绝");
  const request = pendingRequest(store, params.id, "to", uid);
  if (action === "reject") {
    request.status = "rejected";
    return { ok: true };
  }
  request.status = "accepted";
  // The one who accepts sees the meeting from this reply; the sender finds it pending.
  // People who became friends meanwhile (by an invitation) have met already.
  const { event } = store.befriend(request.from, request.to);
  return event === null ? { ok: true } : { ok: true, friendshipEvent: Store.meetingRecord(event) };
}

function cancel({ store, uid, params }) {
  pendingRequest(store, params.id, "from", uid).status = "cancelled";
  return { ok: true };
}

const routes = [
  { method: "GET", path: "/api/friends", auth: "token", run: friends },
  { method: "POST", path: "/api/friends/:friendId/block", auth: "token", run: block },
  { method: "GET", path: "/api/users/by-public-id/:publicId", auth: "token", run: lookup },
  { method: "GET", path: "/api/friend-requests", auth: "token", run: listRequests },
  { method: "POST", path: "/api/friend-requests", auth: "token", run: sendRequest },
  { method: "POST", path: "/api/friend-requests/:id/respond", auth: "token", run: respond },
  { method: "POST", path: "/api/friend-requests/:id/cancel", auth: "token", run: cancel },
];

module.exports = { routes };
