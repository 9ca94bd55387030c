/* The fake backend's friend, invitation and keepsake routes: their main paths, refusals and rules. */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");

const h = useFakeBackend();

test("friend requests list incoming and outgoing with their status, names and public ids", async () => {
  const [ann, ben] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" })];
  const empty = await h.api("GET", "/api/friend-requests", { token: ann.token });
  assert.deepEqual(empty.body, { incoming: [], outgoing: [] });
  const sent = await h.api("POST", "/api/friend-requests", { token: ann.token, body: { publicId: ben.user.publicId.toLowerCase(), note: " 你好呀 " } });
  assert.equal(sent.status, 201);
  const outgoing = (await h.api("GET", "/api/friend-requests", { token: ann.token })).body.outgoing;
  const incoming = (await h.api("GET", "/api/friend-requests", { token: ben.token })).body.incoming;
  assert.equal(outgoing.length, 1);
  assert.deepEqual([outgoing[0].status, outgoing[0].to.name, outgoing[0].note], ["pending", "本本", "你好呀"]);
  assert.deepEqual([incoming[0].id, incoming[0].from, incoming[0].status], [outgoing[0].id, { name: "安安", publicId: ann.user.publicId }, "pending"]);
});

test("achievements: a new account holds only its welcome badge; a friendship adds its first meeting", async () => {
  const [ann, ben] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" })];
  const alone = (await h.api("GET", "/api/achievements", { token: ann.token })).body;
  assert.deepEqual(alone, {
    achievements: [{ badge: "welcome", type: "user", unlockedAt: "2026-03-02T04:00:00.000Z" }],
    personal: [{ badge: "welcome", type: "user", unlockedAt: "2026-03-02T04:00:00.000Z" }],
    friendships: [],
  });
  await h.befriend(ann, ben, { lucky: false });
  const { friendships } = (await h.api("GET", "/api/achievements", { token: ann.token })).body;
  assert.deepEqual(friendships, [{
    friend: { id: ben.user.id, name: "本本", publicId: ben.user.publicId },
    since: "2026-03-02T04:00:00.000Z",
    achievements: [{ badge: "first_meeting", type: "friendship", unlockedAt: "2026-03-02T04:00:00.000Z" }],
  }]);
});
