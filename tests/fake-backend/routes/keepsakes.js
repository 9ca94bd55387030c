/*
 * Keepsake routes: badges, pending first meetings with their acknowledgement,
 * and a friendship's album. Badges follow from the records: "welcome" when
 * the account opens, "first_delivery" at the first receipt of one's own
 * line; per friendship "first_meeting" when it starts, "first_pair_letter"
 * at the first receipt between the two, "two_way_mail" once both have sent
 * a line, "lucky_friendship" when the first meeting was lucky.
 */
"use strict";

const { Store } = require("../store.js");
const { fail, iso } = require("../wire.js");

const badge = (name, type, at) => ({ badge: name, type, unlockedAt: iso(at) });
const earliest = (values) => (values.length === 0 ? null : Math.min(...values));

function personalBadges(store, uid) {
  const user = store.users.get(uid);
  const list = [badge("welcome", "user", user.createdAt)];
  const firstReceipt = earliest(store.lines.filter((l) => l.from === uid && l.ackedAt !== null).map((l) => l.ackedAt));
  if (firstReceipt !== null) list.push(badge("first_delivery", "user", firstReceipt));
  return list;
}

function sharedBadges(store, friendship) {
  const { a, b } = friendship;
  const between = store.lines.filter((l) => (l.from === a && l.to === b) || (l.from === b && l.to === a));
  const list = [badge("first_meeting", "friendship", friendship.since)];
  const firstReceipt = earliest(between.filter((l) => l.ackedAt !== null).map((l) => l.ackedAt));
  if (firstReceipt !== null) list.push(badge("first_pair_letter", "friendship", firstReceipt));
  const firstFrom = (who) => earliest(between.filter((l) => l.from === who).map((l) => l.sentAt));
  const [fromA, fromB] = [firstFrom(a), firstFrom(b)];
  if (fromA !== null && fromB !== null) list.push(badge("two_way_mail", "friendship", Math.max(fromA, fromB)));
  if (store.events.get(friendship.eventId)?.lucky) list.push(badge("lucky_friendship", "friendship", friendship.since));
  return list;
}

function achievements({ store, uid }) {
  const personal = personalBadges(store, uid);
  const friendships = store.friendshipsOf(uid)
    .filter((f) => !f.blockedBy.has(uid))
    .map((f) => {
      const friend = store.users.get(Store.other(f, uid));
      return { friend: { id: friend.id, name: friend.name, publicId: friend.publicId }, since: iso(f.since), achievements: sharedBadges(store, f) };
    });
  return { achievements: [...personal, ...friendships.flatMap((f) => f.achievements)], personal, friendships };
}

function pending({ store, uid }) {
  const events = [...store.events.values()]
    .filter((e) => e.pendingFor.has(uid))
    .sort((x, y) => x.createdAt - y.createdAt)
    .map(Store.meetingRecord);
  return { events };
}

// Acknowledging a meeting one has already seen succeeds and changes nothing.
function ackMeeting({ store, uid, params }) {
  const event = store.events.get(params.id);
  if (!event || !event.pair.includes(uid)) fail(404, "找不到这次初遇");
  event.pendingFor.delete(uid);
  return { ok: true };
}

function album({ store, uid, params }) {
  const friendship = params.friendId === uid ? null : store.friendship(uid, params.friendId);
  if (friendship === null) fail(404, "找不到这位好友");
  const friend = store.users.get(params.friendId);
  const event = store.events.get(friendship.eventId);
  return {
    album: {
      friend: { id: friend.id, name: friend.name, publicId: friend.publicId },
      since: iso(friendship.since),
      achievements: sharedBadges(store, friendship),
      ...(event ? { friendshipEvent: Store.meetingRecord(event) } : {}),
    },
  };
}

const routes = [
  { method: "GET", path: "/api/achievements", auth: "token", run: achievements },
  { method: "GET", path: "/api/friendship-events/pending", auth: "token", run: pending },
  { method: "POST", path: "/api/friendship-events/:id/ack", auth: "token", run: ackMeeting },
  { method: "GET", path: "/api/friendships/:friendId/album", auth: "token", run: album },
];

module.exports = { routes };
