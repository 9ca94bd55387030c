/*
 * The periodic refresh in happy-dom against the fake backend: a refresh that
 * brings the same lists changes nothing in the document (no mutation at all),
 * and a changed list replaces only the rows that changed, keeping every other
 * row as the same element. In the desktop program every reply arrives as new
 * objects; an unchanged one still leaves the friends and request lists
 * unvisited.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-page.js");
const { VirtualClock } = require("./support/virtual-clock.js");

const backend = useFakeBackend();
const CAPABILITIES = { publicIdSearch: true, friendRequests: true };

// Every mutation of the document while `work` runs.
async function mutationsDuring(page, work) {
  const records = [];
  const observer = new page.window.MutationObserver((list) => records.push(...list));
  observer.observe(page.window.document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  await work();
  records.push(...observer.takeRecords());
  observer.disconnect();
  return records;
}

const LISTS = ["toFriend", "friendsList", "sentList", "incomingRequests", "outgoingRequests", "achievementList", "friendshipAchievementList"];

async function openWithFriends(t) {
  // The page's other timers (the toast, the update check) stand still: only
  // the refresh the test asks for may touch the document.
  const page = await openSignedIn(t, backend.fake, { capabilities: CAPABILITIES, clock: new VirtualClock() });
  const me = { user: page.account.user, token: page.account.token };
  const friends = [];
  for (const name of ["阿楠", "小满", "本本"]) {
    const friend = await backend.newUser({ name });
    await backend.befriend(me, friend);
    friends.push(friend);
  }
  await backend.post("/api/messages", { to: friends[0].user.id, message: "早安" }, me.token);
  const stranger = await backend.newUser({ name: "路人" });
  await backend.post("/api/friend-requests", { publicId: me.user.publicId, note: "你好" }, stranger.token);
  await page.tick();
  assert.equal(page.$("friendsList").children.length, 3);
  assert.equal(page.$("incomingRequests").children.length, 1);
  return { page, me, friends };
}

test("a refresh that brings the same lists changes nothing in the document", async (t) => {
  const { page } = await openWithFriends(t);
  const records = await mutationsDuring(page, () => page.tick());
  assert.deepEqual(records.map((r) => `${r.type} ${r.target.id || r.target.className || r.target.nodeName}`), []);
  assert.ok((await page.log()).some((r) => r.path === "/api/friends"), "the refresh did run");
});

test("a changed list replaces only the rows that changed", async (t) => {
  const { page, friends } = await openWithFriends(t);
  const before = Object.fromEntries(LISTS.map((id) => [id, [...page.$(id).children]]));
  const renamed = friends[1];
  const reply = await backend.api("PATCH", "/api/me", { token: renamed.token, body: { name: "小满满", bio: "", avatarPreset: "classic", allowRequests: true } });
  assert.equal(reply.status, 200, reply.text);

  const records = await mutationsDuring(page, () => page.tick());
  const after = Object.fromEntries(LISTS.map((id) => [id, [...page.$(id).children]]));
  // The renamed friend's option, row and friendship card are new; every other row is the same element.
  for (const id of ["toFriend", "friendsList", "friendshipAchievementList"]) {
    assert.equal(after[id].length, 3, id);
    assert.deepEqual(after[id].map((row, i) => row === before[id][i]), [true, false, true], id);
    assert.match(after[id][1].textContent, /小满满/, id);
  }
  for (const id of ["sentList", "incomingRequests", "outgoingRequests", "achievementList"]) {
    assert.deepEqual(after[id], before[id], `${id} is untouched`);
  }
  const touched = new Set(records.map((r) => r.target.id));
  assert.deepEqual([...touched].sort(), ["friendsList", "friendshipAchievementList", "toFriend"]);
  // The rows after the renamed one are not moved out and back in (which
  // would drop a focus they hold): each list loses the old row, gains the new.
  for (const id of touched) {
    const of = (kind) => records.filter((r) => r.target.id === id).flatMap((r) => [...r[kind]]);
    const removed = of("removedNodes");
    const added = of("addedNodes");
    assert.ok(removed.length === 1 && removed[0] === before[id][1], `${id}: ${removed.length} rows taken out`);
    assert.ok(added.length === 1 && added[0] === after[id][1], `${id}: ${added.length} rows put in`);
  }
  assert.equal(page.$("toFriend").value, String(friends[0].user.id), "the chosen recipient stays chosen");
});

// Counts the page's reads of `names` on `node` until the answered function runs.
function watchReads(node, names) {
  const seen = { count: 0 };
  for (const name of names) {
    let owner = node;
    while (!Object.getOwnPropertyDescriptor(owner, name)) owner = Object.getPrototypeOf(owner);
    const { get } = Object.getOwnPropertyDescriptor(owner, name);
    Object.defineProperty(node, name, {
      configurable: true,
      get() {
        seen.count += 1;
        return get.call(this);
      },
    });
  }
  return { seen, stop: () => names.forEach((name) => delete node[name]) };
}

test("in the desktop program an unchanged refresh walks no friend or request row, and a changed request is drawn", async (t) => {
  const { page, me } = await openWithFriends(t);
  assert.ok(page.bridge, "desktop mode: the replies come through the command bridge");
  const asker = await backend.newUser({ name: "阿周" });
  await backend.post("/api/friend-requests", { publicId: me.user.publicId, note: "" }, asker.token);
  const asked = await backend.newUser({ name: "等候" });
  await backend.post("/api/friend-requests", { publicId: asked.user.publicId, note: "" }, me.token);
  await page.tick();
  const ids = ["incomingRequests", "outgoingRequests", "friendsList", "toFriend"];
  const rows = () => [...page.$("incomingRequests").children];
  const before = rows();
  assert.equal(before.length, 2);
  assert.equal(page.$("outgoingRequests").children.length, 1);

  const watched = ids.map((id) => watchReads(page.$(id), ["childNodes", "children", "ownerDocument"]));
  const calls = page.bridge.named("api_request").length;
  await page.tick();
  watched.forEach((watch) => watch.stop());
  assert.ok(page.bridge.named("api_request").slice(calls).some((c) => c.args.path === "/api/friend-requests"), "the refresh did read the requests");
  assert.deepEqual(Object.fromEntries(ids.map((id, i) => [id, watched[i].seen.count])), Object.fromEntries(ids.map((id) => [id, 0])));

  const reply = await backend.api("PATCH", "/api/me", { token: asker.token, body: { name: "阿周周", bio: "", avatarPreset: "classic", allowRequests: true } });
  assert.equal(reply.status, 200, reply.text);
  await page.tick();
  const after = rows();
  const renamed = before.findIndex((row) => row.textContent.includes("阿周"));
  assert.deepEqual(after.map((row) => row.textContent.includes("阿周周")), before.map((_, i) => i === renamed));
  assert.deepEqual(after.map((row, i) => row === before[i]), before.map((_, i) => i !== renamed), "only the changed request's row is new");
});
