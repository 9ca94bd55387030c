/* The fake backend's friend, invitation and keepsake routes: their main paths, refusals and rules. */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");

const h = useFakeBackend();
const { get, post, at, refused } = h;
const DAY = 24 * 3600 * 1000;
const lookup = (publicId, token) => get(`/api/users/by-public-id/${encodeURIComponent(publicId)}`, token);

test("friend requests list incoming and outgoing with their status, names and public ids", async () => {
  const [ann, ben] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" })];
  const empty = await get("/api/friend-requests", ann.token);
  assert.deepEqual(empty.body, { incoming: [], outgoing: [] });
  const sent = await post("/api/friend-requests", { publicId: ben.user.publicId.toLowerCase(), note: " 你好呀 " }, ann.token);
  assert.equal(sent.status, 201);
  const outgoing = (await get("/api/friend-requests", ann.token)).body.outgoing;
  const incoming = (await get("/api/friend-requests", ben.token)).body.incoming;
  assert.equal(outgoing.length, 1);
  assert.deepEqual([outgoing[0].status, outgoing[0].to.name, outgoing[0].note], ["pending", "本本", "你好呀"]);
  assert.deepEqual([incoming[0].id, incoming[0].from, incoming[0].status], [outgoing[0].id, { name: "安安", publicId: ann.user.publicId }, "pending"]);
});

test("achievements: a new account holds only its welcome badge; a friendship adds its first meeting", async () => {
  const [ann, ben] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" })];
  const alone = (await get("/api/achievements", ann.token)).body;
  assert.deepEqual(alone, {
    achievements: [{ badge: "welcome", type: "user", unlockedAt: "2026-03-02T04:00:00.000Z" }],
    personal: [{ badge: "welcome", type: "user", unlockedAt: "2026-03-02T04:00:00.000Z" }],
    friendships: [],
  });
  await h.befriend(ann, ben, { lucky: false });
  const { friendships } = (await get("/api/achievements", ann.token)).body;
  assert.deepEqual(friendships, [{
    friend: { id: ben.user.id, name: "本本", publicId: ben.user.publicId },
    since: "2026-03-02T04:00:00.000Z",
    achievements: [{ badge: "first_meeting", type: "friendship", unlockedAt: "2026-03-02T04:00:00.000Z" }],
  }]);
});

test("lookup by public id: strangers who refuse requests stay hidden, friends and oneself are found", async () => {
  const [ann, ben, shy] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" }), await h.newUser({ name: "害羞", allowRequests: false })];
  const found = await lookup(` ${ben.user.publicId.toLowerCase()} `, ann.token);
  assert.deepEqual(found.body.user, { name: "本本", publicId: ben.user.publicId, bio: "", avatarPreset: "classic", avatarData: "" });
  assert.equal(found.body.alreadyFriends, false);
  assert.equal((await lookup(ann.user.publicId, ann.token)).body.alreadyFriends, false);
  for (const publicId of ["QX-AAAA-AAAA", shy.user.publicId, "QX-0000-1111", "%zz"]) {
    const reply = await get(`/api/users/by-public-id/${publicId.startsWith("%") ? publicId : encodeURIComponent(publicId)}`, ann.token);
    assert.equal(reply.status, 404, publicId);
  }
  await h.befriend(ann, shy);
  assert.equal((await lookup(shy.user.publicId, ann.token)).body.alreadyFriends, true);
});

test("friend requests are refused to oneself, friends, repeats, people who refuse requests and long notes", async () => {
  const [ann, ben, cat, shy] = [await h.newUser(), await h.newUser(), await h.newUser(), await h.newUser({ allowRequests: false })];
  await h.befriend(ann, cat);
  await post("/api/friend-requests", { publicId: ben.user.publicId, note: "" }, ann.token);
  const cases = [
    [ann, ann.user.publicId, "", 400, "不能向自己发送好友申请"],
    [ann, cat.user.publicId, "", 409, "你们已经是Bimo友啦"],
    [ann, ben.user.publicId, "", 409, "已经申请过了，等对方回应吧"],
    [ben, ann.user.publicId, "", 409, "对方已经向你发出申请，去“待处理的好友申请”同意吧"],
    [ann, shy.user.publicId, "", 404, "找不到这个Bimo ID"],
    [ann, "QX-2222-2222", "", 404, "找不到这个Bimo ID"],
    [cat, ben.user.publicId, "字".repeat(41), 400, "附言最多40个字"],
  ];
  for (const [from, publicId, note, status, error] of cases) refused(await post("/api/friend-requests", { publicId, note }, from.token), status, error);
  assert.equal((await post("/api/friend-requests", { publicId: ben.user.publicId, note: "字".repeat(40) }, cat.token)).status, 201);
});

test("accepting a request makes friends and one first meeting for both; reject and withdraw end a request", async () => {
  const [ann, ben, cat] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" }), await h.newUser({ name: "猫猫" })];
  const ask = async (from, to) => {
    await post("/api/friend-requests", { publicId: to.user.publicId, note: "" }, from.token);
    return (await get("/api/friend-requests", from.token)).body.outgoing[0].id;
  };
  const first = await ask(ann, ben);
  refused(await post(`/api/friend-requests/${first}/respond`, { action: "maybe" }, ben.token), 400, "请选择同意或拒绝");
  refused(await post(`/api/friend-requests/${first}/respond`, { action: "accept" }, ann.token), 404, "找不到这条好友申请");
  refused(await post(`/api/friend-requests/${first}/cancel`, {}, ben.token), 404, "找不到这条好友申请");
  const accepted = await post(`/api/friend-requests/${first}/respond`, { action: "accept" }, ben.token);
  assert.equal(accepted.status, 200);
  const event = accepted.body.friendshipEvent;
  assert.deepEqual(Object.keys(event).sort(), ["createdAt", "id", "lucky"]);
  assert.equal(event.createdAt, "2026-03-02T04:00:00.000Z");
  refused(await post(`/api/friend-requests/${first}/respond`, { action: "accept" }, ben.token), 409, "这条好友申请已经处理过了");
  assert.deepEqual((await get("/api/friends", ann.token)).body.friends.map((f) => f.name), ["本本"]);
  for (const who of [ann, ben]) assert.deepEqual((await get("/api/friendship-events/pending", who.token)).body.events, [event]);
  const second = await ask(cat, ann);
  await post(`/api/friend-requests/${second}/respond`, { action: "reject" }, ann.token);
  const third = await ask(cat, ben);
  assert.equal((await post(`/api/friend-requests/${third}/cancel`, {}, cat.token)).status, 200);
  const statuses = (await get("/api/friend-requests", cat.token)).body.outgoing.map((r) => r.status);
  assert.deepEqual(statuses, ["cancelled", "rejected"]);
  assert.deepEqual((await get("/api/friends", cat.token)).body.friends, []);
});

test("blocking is for good: the blocked friend's lines stop, waiting ones vanish, and neither side can send", async () => {
  const [ann, ben, cat] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" }), await h.newUser()];
  await h.befriend(ann, ben);
  await post("/api/messages", { to: ann.user.id, message: "在吗" }, ben.token);
  const [waiting] = (await get("/api/inbox", ann.token)).body.messages;
  refused(await post(`/api/friends/${cat.user.id}/block`, {}, ann.token), 404, "找不到这位好友");
  assert.equal((await post(`/api/friends/${ben.user.id}/block`, {}, ann.token)).status, 200);
  assert.deepEqual((await get("/api/friends", ann.token)).body.friends.map((f) => [f.name, f.blocked]), [["本本", true]]);
  assert.deepEqual((await get("/api/inbox", ann.token)).body.messages, []);
  assert.equal((await post(`/api/messages/${waiting.id}/ack`, {}, ann.token)).status, 404);
  await h.setClock(at(DAY));
  refused(await post("/api/messages", { to: ann.user.id, message: "在吗" }, ben.token), 403, "对方暂时无法接收你的Bimo");
  refused(await post("/api/messages", { to: ben.user.id, message: "嗯" }, ann.token), 403, "你已阻止这位Bimo友，不能再给 TA 派Bimo");
  assert.deepEqual((await get("/api/achievements", ann.token)).body.friendships, []);
  assert.equal((await lookup(ann.user.publicId, ben.token)).status, 404);
});

test("invitations: a 32-character link on the caller's origin, valid for 7 days, usable once", async () => {
  const [ann, ben, cat] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" }), await h.newUser({ name: "猫猫" })];
  refused(await post("/api/invites", { message: " " }, ann.token), 400, "一句话需要1到60个字");
  const made = (await post("/api/invites", { message: "来做Bimo友吧", anonymous: false }, ann.token)).body;
  const url = new URL(made.url);
  assert.equal(url.origin, h.fake.origin);
  assert.match(url.pathname, /^\/i\/[A-Za-z0-9_-]{32}$/);
  const code = url.pathname.slice(3);
  refused(await post(`/api/invites/${code}/accept`, {}, ann.token), 400, "不能接受自己发出的邀请");
  const accepted = await post(`/api/invites/${code}/accept`, {}, ben.token);
  assert.deepEqual([accepted.body.friend, accepted.body.welcomeQueued], [{ id: ann.user.id, name: "安安" }, true]);
  assert.match(accepted.body.friendshipEvent.id, /^[A-Za-z0-9_-]+$/);
  refused(await post(`/api/invites/${code}/accept`, {}, cat.token), 410, "这张邀请函已经被使用过了");
  refused(await get(`/api/invites/${code}`), 410, "这张邀请函已经被使用过了");
  refused(await get(`/api/invites/${"x".repeat(32)}`), 404, "找不到这张邀请函");
  const second = (await post("/api/invites", { message: "再来一个" }, ann.token)).body.code;
  refused(await post(`/api/invites/${second}/accept`, {}, ben.token), 409, "你们已经是Bimo友啦");
  await h.setClock(at(7 * DAY - 1000));
  assert.equal((await get(`/api/invites/${second}`)).status, 200);
  await h.setClock(at(7 * DAY));
  refused(await post(`/api/invites/${second}/accept`, {}, cat.token), 410, "邀请链接已过期");
});

test("an invitation withholds its sender and line until release, and its sender while anonymous", async () => {
  const ann = await h.newUser({ name: "安安" });
  const make = async (body) => (await post("/api/invites", body, ann.token)).body.code;
  const later = await make({ message: "晚点见", releaseAt: "2026-03-02T06:00:00.000Z" });
  const hooded = await make({ message: "猜猜我是谁", anonymous: true });
  const read = async (code, token) => (await h.api("GET", `/api/invites/${code}`, { token })).body.invite;
  const expect = (invite, senderName, message, ready, anonymous) =>
    assert.deepEqual([invite.senderName, invite.message, invite.ready, invite.anonymous], [senderName, message, ready, anonymous]);
  expect(await read(later), "", "", false, false);
  assert.equal((await read(later)).releaseAt, "2026-03-02T06:00:00.000Z");
  expect(await read(later, ann.token), "", "", false, false);
  // A token is optional here, but a revoked or unknown one is refused.
  h.refused(await h.api("GET", `/api/invites/${later}`, { token: "revoked-or-unknown-token-xx" }), 401, "登录已失效，请重新登录");
  expect(await read(hooded), "", "猜猜我是谁", true, true);
  await h.setClock("2026-03-02T06:00:00.000Z");
  expect(await read(later), "安安", "晚点见", true, false);
});

test("an accepted invitation queues its line as a welcome delivery at its release moment", async () => {
  const [ann, ben, shy] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" }), await h.newUser({ allowAnonymous: false })];
  const code = (await post("/api/invites", { message: "欢迎你", releaseAt: "2026-03-02T05:00:00.000Z" }, ann.token)).body.code;
  await post(`/api/invites/${code}/accept`, {}, ben.token);
  assert.deepEqual((await get("/api/sent", ann.token)).body.messages.map((m) => m.message), ["欢迎你"]);
  assert.equal((await post("/api/messages", { to: ben.user.id, message: "今天的一句" }, ann.token)).status, 201, "the welcome line is not the day's line");
  assert.deepEqual((await get("/api/inbox", ben.token)).body.messages.map((m) => m.message), ["今天的一句"]);
  await h.setClock("2026-03-02T05:00:00.000Z");
  const inbox = (await get("/api/inbox", ben.token)).body.messages.map((m) => [m.message, m.senderName]);
  assert.deepEqual(inbox, [["今天的一句", "安安"], ["欢迎你", "安安"]]);
  const hooded = (await post("/api/invites", { message: "悄悄的", anonymous: true }, ann.token)).body.code;
  const reply = await post(`/api/invites/${hooded}/accept`, {}, shy.token);
  assert.equal(reply.body.welcomeQueued, false, "an anonymous line goes only to someone who accepts them");
  assert.deepEqual((await get("/api/inbox", shy.token)).body.messages, []);
});

test("first meetings: each person acknowledges their own; the album replays it; luck is kept per pair", async () => {
  const [ann, ben, cat] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" }), await h.newUser({ name: "猫猫" })];
  const { friendshipEvent: event } = await h.befriend(ann, ben, { lucky: true, pending: true });
  assert.equal(event.lucky, true);
  refused(await post("/api/friendship-events/nope/ack", {}, ann.token), 404, "找不到这次初遇");
  refused(await post(`/api/friendship-events/${event.id}/ack`, {}, cat.token), 404, "找不到这次初遇");
  assert.equal((await post(`/api/friendship-events/${event.id}/ack`, {}, ann.token)).status, 200);
  assert.deepEqual((await get("/api/friendship-events/pending", ann.token)).body.events, []);
  assert.deepEqual((await get("/api/friendship-events/pending", ben.token)).body.events, [event]);
  assert.equal((await post(`/api/friendship-events/${event.id}/ack`, {}, ann.token)).status, 200, "again: no change");
  const album = (await get(`/api/friendships/${ben.user.id}/album`, ann.token)).body.album;
  assert.deepEqual(album.friendshipEvent, event);
  assert.equal(album.friend.name, "本本");
  refused(await get(`/api/friendships/${cat.user.id}/album`, ann.token), 404, "找不到这位好友");
  const badges = (await get("/api/achievements", ben.token)).body.friendships[0].achievements.map((b) => b.badge);
  assert.deepEqual(badges, ["first_meeting", "lucky_friendship"]);
  await h.control("POST", "/__test/luck", { lucky: false });
  const seeded = await h.befriend(ann, cat, { pending: true });
  assert.equal(seeded.friendshipEvent.lucky, false);
  assert.deepEqual((await get("/api/friendship-events/pending", cat.token)).body.events.map((e) => e.id), [seeded.friendshipEvent.id]);
  const unseen = await h.befriend(ben, cat);
  assert.deepEqual((await get("/api/friendship-events/pending", cat.token)).body.events.map((e) => e.id), [seeded.friendshipEvent.id], "seeded without pending: met already");
  assert.ok(unseen.friendshipEvent.id);
});

test("the next first meeting made by accepting takes the luck the control set", async () => {
  const [ann, ben] = [await h.newUser(), await h.newUser()];
  await h.control("POST", "/__test/luck", { lucky: true });
  const code = (await post("/api/invites", { message: "你好" }, ann.token)).body.code;
  const accepted = await post(`/api/invites/${code}/accept`, {}, ben.token);
  assert.equal(accepted.body.friendshipEvent.lucky, true);
  assert.equal((await h.control("POST", "/__test/luck", { lucky: "yes" })).status, 400);
});

test("badges follow the lines: first delivery, first pair letter and two-way mail", async () => {
  const [ann, ben] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" })];
  await h.befriend(ann, ben, { lucky: false });
  const line = (await post("/api/messages", { to: ben.user.id, message: "第一句" }, ann.token)).body.id;
  const shared = async () => (await get("/api/achievements", ann.token)).body.friendships[0].achievements.map((b) => [b.badge, b.unlockedAt]);
  assert.deepEqual(await shared(), [["first_meeting", at(0)]]);
  await h.setClock(at(1000));
  await post(`/api/messages/${line}/ack`, {}, ben.token);
  await h.setClock(at(2000));
  await post("/api/messages", { to: ann.user.id, message: "回一句" }, ben.token);
  assert.deepEqual(await shared(), [["first_meeting", at(0)], ["first_pair_letter", at(1000)], ["two_way_mail", at(2000)]]);
  const personal = async (who) => (await get("/api/achievements", who.token)).body.personal.map((b) => b.badge);
  assert.deepEqual(await personal(ann), ["welcome", "first_delivery"]);
  assert.deepEqual(await personal(ben), ["welcome"], "ben's line is not received yet");
});
