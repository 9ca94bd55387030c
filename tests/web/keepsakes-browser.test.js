/*
 * Keepsakes in browser mode in Chromium against the fake backend, with the
 * meeting scene loaded as the main page loads it: accepting a request plays
 * the first meeting once and acknowledges it on closing; the sender finds it
 * pending; a reload shows it to neither again; the album replays it without
 * an acknowledgement. Both runs end with both mascots whole inside the
 * stage, from 1120 x 810 down to a phone's width. Screenshots of the
 * collection view and the finished meetings go to $TOVIK_ARTIFACTS
 * (tests/artifacts/keepsakes by default).
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-browser.js");
const { until } = require("./support/until.js");

const fake = useFakeBackend();
const ARTIFACTS = process.env.TOVIK_ARTIFACTS || path.join(__dirname, "../artifacts/keepsakes");
const NORMAL_RUN = ["嘿，你也在这里？", "两只Bimo互相打量……", "好像有点合得来！", "好朋友，打个招呼！", "✦ 初遇，值得纪念。"];

test.before(() => fs.mkdirSync(ARTIFACTS, { recursive: true }));

// Records every caption the scene shows in `__captions`. The scene builds
// its caption before the page starts, which fires after this listener.
function recordCaptions() {
  window.__captions = [];
  document.addEventListener("DOMContentLoaded", () => {
    const caption = document.querySelector(".meet-stage-caption");
    if (!caption) return; // the demonstration frame
    new MutationObserver(() => window.__captions.push(caption.textContent)).observe(caption, { childList: true, characterData: true, subtree: true });
  });
}

async function openAs(t, person) {
  const page = await openSignedIn(t, fake.fake.origin, person.token, { init: recordCaptions });
  t.after(async () => assert.deepEqual(await page.evaluate(() => window.__violations).catch(() => []), []));
  return page;
}

async function view(page, key) {
  await page.click(`.nav-item[data-view="${key}"]`);
  await page.locator(`[data-view-panel="${key}"]`).waitFor({ state: "visible" });
}

const acks = async (who) =>
  (await fake.control("GET", "/__test/requests")).body.requests.filter(
    (r) => r.method === "POST" && /^\/api\/friendship-events\/[^/]+\/ack$/.test(r.path) && r.userId === who.user.id,
  );
const pendingChecks = async (who) =>
  (await fake.control("GET", "/__test/requests")).body.requests.filter(
    (r) => r.path === "/api/friendship-events/pending" && r.userId === who.user.id && r.status === 200,
  ).length;

// The acknowledgements of `who` once there are `count` of them (they go out after the modal closes).
async function acksOnceThere(who, count) {
  for (let i = 0; i < 100; i++) {
    const list = await acks(who);
    if (list.length >= count) return list;
    await new Promise((r) => setTimeout(r, 50));
  }
  return acks(who);
}

async function untilFinished(page) {
  await page.locator("#friendshipMeetModal .meet-stage.meet-finished").waitFor({ timeout: 15000 });
}

// The meeting the layer holds (null when it is hidden), when it is not
// `before`; false while it still is.
function meetingOtherThan(before) {
  const box = document.getElementById("friendshipMeetModal");
  const now = box.hidden ? null : `${box.dataset.meetingAt} ${box.classList.contains("lucky")}`;
  return now !== before && { now };
}

// Closes the meeting shown. A pending one that follows it may open the
// layer again soon after, which a poll for its being hidden can miss on a
// busy machine: so this waits until the layer is hidden or holds another
// meeting.
async function closeMeet(page) {
  const { now: closed } = await page.evaluate(meetingOtherThan, undefined);
  await page.click("#closeMeet");
  await page.waitForFunction(meetingOtherThan, closed);
}

// Reloads and waits until the page's own pending check has answered.
async function reloadSettled(page, who) {
  const before = await pendingChecks(who);
  await page.reload();
  await page.locator("#dashboard").waitFor({ state: "visible" });
  assert.ok(await until(async () => (await pendingChecks(who)) > before), "the page checked for pending meetings");
  await page.waitForTimeout(300);
}

test("a new friendship's first meeting plays once for each of the two, is acknowledged, and replays from the album unacknowledged", async (t) => {
  await fake.setClock(null);
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  await fake.control("POST", "/__test/luck", { lucky: false });
  const a = await fake.newUser({ name: "阿楠" });
  const b = await fake.newUser({ name: "小林" });
  await fake.post("/api/friend-requests", { publicId: b.user.publicId, note: "" }, a.token);

  // The one who accepts sees it from the accept reply.
  const pageB = await openAs(t, b);
  await view(pageB, "friends");
  await pageB.locator("#incomingRequests .request-item button", { hasText: "同意" }).click();
  await pageB.locator("#friendshipMeetModal").waitFor({ state: "visible" });
  assert.equal(await pageB.textContent("#meetTitle"), "你们成为Bimo友啦！");
  await untilFinished(pageB);
  assert.deepEqual(await pageB.evaluate(() => window.__captions), NORMAL_RUN, "the scene played once, start to end");
  await pageB.screenshot({ path: path.join(ARTIFACTS, "meeting-finished-1120x810.png") });
  assert.deepEqual(await acks(b), [], "nothing is acknowledged before closing");
  await closeMeet(pageB);
  const [ackB] = await acksOnceThere(b, 1);
  assert.equal(ackB && ackB.status, 200);
  await reloadSettled(pageB, b);
  assert.equal(await pageB.isVisible("#friendshipMeetModal"), false, "not again after a reload");

  // The sender finds it pending.
  const pageA = await openAs(t, a);
  await pageA.locator("#friendshipMeetModal").waitFor({ state: "visible" });
  await untilFinished(pageA);
  assert.deepEqual(await pageA.evaluate(() => window.__captions), NORMAL_RUN);
  await closeMeet(pageA);
  assert.deepEqual((await acksOnceThere(a, 1)).map((r) => [r.path, r.status]), [[ackB.path, 200]], "the same meeting, acknowledged by each");
  await reloadSettled(pageA, a);
  assert.equal(await pageA.isVisible("#friendshipMeetModal"), false);

  // The album replays it; closing sends nothing.
  await view(pageB, "collection");
  const section = pageB.locator(`.friendship-collection[data-friend-id="${a.user.id}"]`);
  assert.deepEqual(await section.locator(".badge-item").evaluateAll((cards) => cards.map((c) => c.dataset.badge + " " + c.className)), [
    "first_meeting badge-item unlocked",
    "first_pair_letter badge-item locked",
    "two_way_mail badge-item locked",
    "lucky_friendship badge-item locked",
  ]);
  await pageB.evaluate(() => (window.__captions = []));
  await section.locator("button", { hasText: "回看初遇 · 保存纪念" }).click();
  await pageB.locator("#friendshipMeetModal").waitFor({ state: "visible" });
  assert.equal(await pageB.textContent("#meetTitle"), "重温那次初遇");
  await untilFinished(pageB);
  assert.deepEqual(await pageB.evaluate(() => window.__captions), NORMAL_RUN);
  await closeMeet(pageB);
  await pageB.waitForTimeout(600);
  assert.equal((await acks(b)).length, 1, "a replay is never acknowledged");
  assert.equal(await pageB.isVisible("#friendshipMeetModal"), false);
});

test("the collection view at 1120 x 810: the lucky feature, personal badges and one card per friendship", async (t) => {
  await fake.setCapabilities({ friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const lin = await fake.newUser({ name: "小林" });
  const man = await fake.newUser({ name: "小满" });
  await fake.befriend(me, lin, { lucky: true });
  await fake.befriend(me, man, { lucky: false });
  // A line each way with me and 小林, the one to 小林 signed for.
  const sent = await fake.post("/api/messages", { to: lin.user.id, message: "早安" }, me.token);
  await fake.post(`/api/messages/${sent.body.id}/ack`, {}, lin.token);
  await fake.post("/api/messages", { to: me.user.id, message: "晚安" }, lin.token);

  const page = await openAs(t, me);
  await view(page, "collection");
  await page.locator(".friendship-collection").nth(1).waitFor();
  assert.deepEqual(await page.locator("#achievementList .badge-item").evaluateAll((cards) => cards.map((c) => c.dataset.badge + " " + c.className)),
    ["welcome badge-item unlocked", "first_delivery badge-item unlocked"]);
  const linCards = page.locator(`.friendship-collection[data-friend-id="${lin.user.id}"] .badge-item`);
  assert.deepEqual(await linCards.evaluateAll((cards) => cards.map((c) => c.className)), Array(4).fill("badge-item unlocked"));
  await page.screenshot({ path: path.join(ARTIFACTS, "collection-1120x810-top.png") });
  await page.evaluate(() => document.getElementById("main").scrollTo(0, 1e6));
  await page.screenshot({ path: path.join(ARTIFACTS, "collection-1120x810-friendships.png") });
});

// Where each mascot ends against the stage's inner box: how far each side of
// its drawn box stays inside (negative: cut off by the stage's clipping).
function endPose() {
  const stage = document.querySelector("#friendshipMeetModal .meet-stage");
  const box = stage.getBoundingClientRect();
  const inner = { left: box.left + stage.clientLeft, top: box.top + stage.clientTop };
  inner.right = inner.left + stage.clientWidth;
  const room = (selector) => {
    const actor = stage.querySelector(selector).getBoundingClientRect();
    return { left: Math.floor(actor.left - inner.left), right: Math.floor(inner.right - actor.right), top: Math.floor(actor.top - inner.top) };
  };
  return { variant: stage.dataset.meetVariant, stageWidth: stage.clientWidth, left: room(".actor-left"), right: room(".actor-right") };
}

const POSE_WINDOWS = [
  { width: 1120, height: 810 },
  { width: 660, height: 760 },
  { width: 640, height: 760 },
  { width: 390, height: 844 },
];

test("both runs end with both mascots whole inside the stage, at every width", async (t) => {
  await fake.setCapabilities({ friendRequests: true });
  for (const viewport of POSE_WINDOWS) {
    await t.test(`${viewport.width} x ${viewport.height}`, async (t) => {
      await fake.control("POST", "/__test/reset");
      await fake.setCapabilities({ friendRequests: true });
      const me = await fake.newUser({ name: "阿楠" });
      await fake.befriend(me, await fake.newUser({ name: "小林" }), { pending: true, lucky: true });
      await fake.befriend(me, await fake.newUser({ name: "小满" }), { pending: true, lucky: false });
      const page = await openSignedIn(t, fake.fake.origin, me.token, { viewport });
      for (const variant of ["lucky", "normal"]) {
        await page.locator(`#friendshipMeetModal .meet-stage.meet-finished[data-meet-variant="${variant}"]`).waitFor({ timeout: 20000 });
        const pose = await page.evaluate(endPose);
        for (const side of ["left", "right"]) {
          for (const [edge, room] of Object.entries(pose[side])) {
            assert.ok(room >= 0, `${variant} at ${viewport.width}: the ${side} mascot's ${edge} is ${-room} px outside the ${pose.stageWidth} px stage`);
          }
        }
        await page.screenshot({ path: path.join(ARTIFACTS, `meeting-${variant}-end-${viewport.width}x${viewport.height}.png`) });
        await closeMeet(page);
      }
    });
  }
});
