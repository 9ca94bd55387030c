/*
 * Keepsakes in desktop mode in happy-dom (the real app.js on the real
 * index.html, the fake command bridge, the fake backend): the badge lists in
 * their fixed orders for a table of badge replies, and the first-meeting
 * flow: pending meetings one after the other, a failed acknowledgement, an
 * id that may not become a path, replays that are never acknowledged and
 * count as shown. The meeting scene itself is not loaded here.
 */
"use strict";

process.env.TZ = "Asia/Shanghai";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { loadMainPage } = require("./support/main-page.js");

const fake = useFakeBackend();
const ACK = /^\/api\/friendship-events\/[^/]+\/ack$/;
const ACK_FAILED = "初遇已关闭，但展示回执未同步；联网后会重试。";

// A signed-in page of `person`; `standIns` maps "METHOD path" to a reply
// body that answers instead of the backend (changeable during the test).
async function openAs(t, person, standIns = new Map()) {
  const page = await loadMainPage({
    fake: fake.fake,
    settings: { token: person.token },
    answer: (method, p) => {
      const key = `${method} ${p}`;
      return standIns.has(key) ? Promise.resolve({ status: 200, body: standIns.get(key) }) : undefined;
    },
  });
  t.after(page.close);
  await page.idle();
  return page;
}

const modalOpen = (page) => !page.$("friendshipMeetModal").hidden;
const apiCalls = (page, method, pattern) =>
  page.bridge.named("api_request").filter((c) => c.args.method === method && pattern.test(c.args.path));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function closeMeet(page) {
  await page.click("closeMeet");
}

// Each badge card as "key state: small line".
const cards = (root) =>
  [...root.querySelectorAll(".badge-item")].map((card) => {
    const state = card.classList.contains("unlocked") ? "unlocked" : "locked";
    return `${card.dataset.badge} ${state} ${card.querySelector(".badge-art").textContent}: ${card.querySelector("small").textContent}`;
  });

const badge = (name, type, unlockedAt = "2026-03-02T04:00:00.000Z") => ({ badge: name, type, unlockedAt });
const friend = { id: "u_friend1", name: "<b>小林</b>", publicId: "QX-AB12-CD34" };

test("badges are drawn in their fixed orders, earned or not, from every form of the badge reply", async (t) => {
  await fake.setCapabilities({ friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const standIns = new Map();
  const page = await openAs(t, me, standIns);
  const LOCKED_PERSONAL = ["welcome locked ✧: 尚未解锁", "first_delivery locked ✧: 尚未解锁"];
  const cases = [
    {
      name: "personal list given; shared badges in any order",
      reply: {
        personal: [badge("first_delivery", "user", "2026-03-01T15:30:00.000Z")],
        achievements: [badge("welcome", "user")],
        friendships: [{ friend, since: "2026-02-28T01:05:00.000Z", achievements: [badge("lucky_friendship", "friendship"), badge("first_meeting", "friendship", "2026-02-28T01:05:00.000Z")] }],
      },
      personal: ["welcome locked ✧: 尚未解锁", "first_delivery unlocked ✧: 第一次派Bimo成功签收 · 3月1日 23:30"],
      shared: [[
        "first_meeting unlocked ✧: 我们成为Bimo友啦 · 2月28日 09:05",
        "first_pair_letter locked ✧: 尚未解锁",
        "two_way_mail locked ✧: 尚未解锁",
        "lucky_friendship unlocked ✦: 5% 稀有初遇，只属于我们 · 3月2日 12:00",
      ]],
    },
    {
      name: "no personal list: the user-type badges of all",
      reply: { achievements: [badge("first_delivery", "friendship"), badge("welcome", "user")], friendships: [] },
      personal: ["welcome unlocked ✧: 自己的邮局开张啦 · 3月2日 12:00", "first_delivery locked ✧: 尚未解锁"],
      shared: [],
    },
    { name: "an empty reply", reply: {}, personal: LOCKED_PERSONAL, shared: [] },
    {
      name: "an entry without its badge list stops the drawing after the entries before it",
      reply: { friendships: [{ friend, since: "2026-02-28T01:05:00.000Z", achievements: [] }, { friend: { ...friend, id: "u_friend2" }, since: "2026-02-28T01:05:00.000Z" }] },
      personal: LOCKED_PERSONAL,
      shared: [["first_meeting locked ✧: 尚未解锁", "first_pair_letter locked ✧: 尚未解锁", "two_way_mail locked ✧: 尚未解锁", "lucky_friendship locked ✦: 尚未解锁"]],
      toast: "服务器返回异常",
    },
  ];
  for (const c of cases) {
    standIns.set("GET /api/achievements", c.reply);
    await page.tick();
    assert.deepEqual(cards(page.$("achievementList")), c.personal, c.name);
    const sections = [...page.$("friendshipAchievementList").querySelectorAll(".friendship-collection")];
    assert.deepEqual(sections.map(cards), c.shared, c.name);
    if (c.shared.length === 0) {
      assert.equal(page.text("friendshipAchievementList"), "还没有共同纪念。添加第一位Bimo友后，就会有属于你们的「初遇」。", c.name);
    }
    if (c.toast) assert.deepEqual(page.toast(), { text: c.toast, error: true }, c.name);
  }

  // The friendship's head, with the backend's text as text.
  standIns.set("GET /api/achievements", cases[0].reply);
  await page.tick();
  const section = page.$("friendshipAchievementList").querySelector(".friendship-collection");
  assert.equal(section.dataset.friendId, "u_friend1");
  const head = section.querySelector(".friendship-collection-head");
  assert.equal(head.querySelector("strong").textContent, " 我和 <b>小林</b>");
  assert.ok(head.querySelector("strong img[aria-hidden=true]"), "a mascot icon before the name");
  assert.equal(head.querySelector("small").textContent, "QX-AB12-CD34 · 相识于 2月28日 09:05");
  const replay = head.querySelector("button");
  assert.deepEqual([replay.className, replay.textContent, replay.getAttribute("aria-label")],
    ["button outline", "回看初遇 · 保存纪念", "回看初遇 · 保存纪念 \u2068<b>小林</b>\u2069：重新观看初遇并主动保存纪念卡"]);
});

test("pending meetings show one at a time: the next follows its predecessor's acknowledgement", async (t) => {
  await fake.setCapabilities({ friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const first = (await fake.befriend(me, await fake.newUser({ name: "小林" }), { pending: true, lucky: false })).friendshipEvent;
  await fake.setClock(fake.at(60000));
  const second = (await fake.befriend(me, await fake.newUser({ name: "小满" }), { pending: true, lucky: true })).friendshipEvent;
  const page = await openAs(t, me);

  assert.ok(modalOpen(page), "the first pending meeting shows at sign-in");
  assert.deepEqual([page.text("meetKind"), page.text("meetTitle"), page.text("meetDesc")],
    ["FIRST MEETING", "你们成为Bimo友啦！", "以后每天，都可以派一只Bimo去找 TA。"]);
  assert.equal(page.$("friendshipMeetModal").dataset.meetingAt, first.createdAt);
  await page.tick();
  assert.equal(apiCalls(page, "POST", ACK).length, 0, "a refresh while it is open neither acknowledges nor replaces it");

  await closeMeet(page);
  assert.deepEqual(apiCalls(page, "POST", ACK).map((c) => [c.args.path, c.args.body]), [[`/api/friendship-events/${first.id}/ack`, {}]]);
  assert.equal(modalOpen(page), false, "the next meeting waits for the re-check");
  await sleep(600);
  await page.idle();
  assert.ok(modalOpen(page), "the second meeting follows");
  const modal = page.$("friendshipMeetModal");
  assert.deepEqual([page.text("meetKind"), page.text("meetTitle"), page.text("meetDesc"), modal.classList.contains("lucky"), modal.dataset.meetingAt],
    ["✦ LUCKY FRIENDSHIP · RARE", "你们解锁了幸运Bimo友！", "只有 5% 的初遇会获得这枚共同勋章。", true, second.createdAt]);
  await closeMeet(page);
  await sleep(600);
  await page.idle();
  assert.equal(modalOpen(page), false);
  assert.equal(apiCalls(page, "POST", ACK).length, 2);
  assert.deepEqual((await fake.get("/api/friendship-events/pending", me.token)).body, { events: [] });
});

test("a failed acknowledgement closes the meeting with a warning; it shows again at the next refresh", async (t) => {
  await fake.setCapabilities({ friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const { friendshipEvent } = await fake.befriend(me, await fake.newUser({ name: "小林" }), { pending: true });
  const page = await openAs(t, me);
  assert.ok(modalOpen(page));
  await fake.control("POST", "/__test/faults", { method: "POST", path: "/api/friendship-events/*/ack", kind: "status", status: 503, times: 1 });
  await closeMeet(page);
  assert.deepEqual(page.toast(), { text: ACK_FAILED, error: true });
  await sleep(600);
  await page.idle();
  assert.equal(modalOpen(page), false, "not again at once");
  await page.tick();
  assert.ok(modalOpen(page), "again at the next refresh while still pending");
  await closeMeet(page);
  assert.equal(apiCalls(page, "POST", ACK).at(-1).args.path, `/api/friendship-events/${friendshipEvent.id}/ack`);
});

test("a meeting id that is not one path segment never reaches a path", async (t) => {
  await fake.setCapabilities({ friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const standIns = new Map([["GET /api/friendship-events/pending", { events: [{ id: "e1/../../messages/m1", createdAt: "2026-03-02T04:00:00.000Z", lucky: false }] }]]);
  const page = await openAs(t, me, standIns);
  assert.ok(modalOpen(page));
  await closeMeet(page);
  assert.deepEqual(apiCalls(page, "POST", /./), [], "nothing was posted");
  assert.deepEqual(page.toast(), { text: ACK_FAILED, error: true });
});

test("replays from the album are never acknowledged, count as shown, and yield to an open meeting", async (t) => {
  await fake.setCapabilities({ friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const lin = await fake.newUser({ name: "小林" });
  const { friendshipEvent } = await fake.befriend(me, lin, { pending: true, lucky: true });
  // The first pending check fails quietly, so the meeting is still unseen.
  await fake.control("POST", "/__test/faults", { method: "GET", path: "/api/friendship-events/pending", kind: "status", status: 500, times: 1 });
  const standIns = new Map();
  const page = await openAs(t, me, standIns);
  assert.equal(modalOpen(page), false);
  assert.equal(page.toast().text, "", "a failed pending check says nothing");

  const replay = () => page.$("friendshipAchievementList").querySelector(`[data-friend-id="${lin.user.id}"] button`);
  replay().click();
  await page.idle();
  assert.ok(modalOpen(page));
  assert.deepEqual([page.text("meetKind"), page.text("meetTitle")], ["✦ LUCKY FRIENDSHIP · RARE", "重温幸运的第一次见面！"]);
  assert.equal(page.$("friendshipMeetModal").dataset.meetingAt, friendshipEvent.createdAt);
  await closeMeet(page);
  await page.tick();
  assert.equal(modalOpen(page), false, "the pending check skips a meeting replayed in this page's life");
  assert.deepEqual(apiCalls(page, "POST", ACK), []);

  // A meeting open: a replay is ignored silently.
  const zhou = await fake.newUser({ name: "阿周" });
  const pending = (await fake.befriend(me, zhou, { pending: true, lucky: false })).friendshipEvent;
  await page.tick();
  assert.ok(modalOpen(page));
  replay().click();
  await page.idle();
  assert.deepEqual([page.text("meetTitle"), page.$("friendshipMeetModal").dataset.meetingAt], ["你们成为Bimo友啦！", pending.createdAt]);
  assert.equal(page.$("toast").classList.contains("error"), false);
  await closeMeet(page);
  assert.deepEqual(apiCalls(page, "POST", ACK).map((c) => c.args.path), [`/api/friendship-events/${pending.id}/ack`]);

  // An album without a first meeting.
  standIns.set(`GET /api/friendships/${lin.user.id}/album`, { album: {} });
  replay().click();
  await page.idle();
  assert.deepEqual(page.toast(), { text: "这段友情还没有可回看的初遇纪念", error: true });
  assert.equal(modalOpen(page), false);
});
