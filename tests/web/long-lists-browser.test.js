/*
 * The main page's lists with many friends and requests, in Chromium against
 * the fake backend: a refresh that brings one renamed friend leaves the focus
 * where a keyboard user had it, and one that removes the focused row hands
 * focus to the row that took its place; a long list draws only its first
 * rows, says it is a list of its whole length with each row's place in it,
 * and scrolling, a keyboard walk and the "show more" button (also once a
 * shorter list took it away and a longer one brought it back) still reach
 * every row.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { accessibleRoles } = require("./support/accessible-names.js");
const { launchChromium } = require("./support/chromium.js");
const { pauseSoon } = require("./support/page-clock.js");
const { view } = require("./support/main-page-browser.js");
const { until } = require("./support/until.js");

const fake = useFakeBackend();
const REFRESH_MS = 30000;

// Me with `count` friends (named 友000, 友001, ...) and a sent line to each
// of the first `letters` of them.
async function manyFriends(count, letters = 0) {
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const me = await fake.newUser({ name: "小林" });
  const friends = [];
  for (let i = 0; i < count; i++) {
    const friend = await fake.newUser({ name: "友" + String(i).padStart(3, "0") });
    await fake.befriend(me, friend);
    friends.push(friend);
  }
  for (const friend of friends.slice(0, letters)) {
    const reply = await fake.post("/api/messages", { to: friend.user.id, message: "早安" }, me.token);
    assert.equal(reply.status, 201, reply.text);
  }
  return { me, friends };
}

// `incoming` people who ask me to be friends (named 问000, ...) and
// `outgoing` people I ask (named 等000, ...).
async function manyRequests(me, incoming, outgoing) {
  const ask = async (from, to) => {
    const reply = await fake.post("/api/friend-requests", { publicId: to.user.publicId, note: "" }, from.token);
    assert.equal(reply.status, 201, reply.text);
  };
  for (let i = 0; i < incoming; i++) await ask(await fake.newUser({ name: "问" + String(i).padStart(3, "0") }), me);
  for (let i = 0; i < outgoing; i++) await ask(me, await fake.newUser({ name: "等" + String(i).padStart(3, "0") }));
}

// The signed-in page on a clock of its own, so that the test says when the
// periodic refresh runs.
async function openPage(t, token) {
  const browser = await launchChromium({ width: 1120, height: 810 });
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], "no script error on the page"));
  await page.clock.install();
  await page.addInitScript(([serverUrl, session]) => {
    localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl, token: session }));
  }, [fake.fake.origin, token]);
  await page.goto(fake.fake.origin + "/");
  await page.locator("#dashboard").waitFor({ state: "visible" });
  // The first refresh ends with the pending-meeting check.
  assert.ok(await until(async () => (await meetingChecks()) > 0), "the first refresh ran to its end");
  await pauseSoon(page);
  return page;
}

const meetingChecks = async () => (await fake.control("GET", "/__test/requests")).body.requests.filter((r) => r.path === "/api/friendship-events/pending").length;

async function refreshNow(page) {
  const before = await meetingChecks();
  await page.clock.runFor(REFRESH_MS);
  assert.ok(await until(async () => (await meetingChecks()) > before), "the refresh ran to its end");
}

const rows = (page, list) => page.locator(`#${list} > *`).count();

const friendNames = (page) => page.locator("#friendsList .friend-name").allTextContents();

test("a focused row keeps focus across a refresh that renames a friend above it", async (t) => {
  const { me, friends } = await manyFriends(8);
  const page = await openPage(t, me.token);
  await view(page, "friends");
  const below = page.locator("#friendsList .friend-item").nth(5).locator("button");
  await below.focus();
  const reply = await fake.api("PATCH", "/api/me", { token: friends[2].token, body: { name: "改了名", bio: "", avatarPreset: "classic", allowRequests: true } });
  assert.equal(reply.status, 200, reply.text);

  await refreshNow(page);
  assert.ok(await until(async () => (await friendNames(page))[2] === "改了名"), "the new name shows");
  assert.equal(await below.evaluate((button) => document.activeElement === button), true, "focus stayed on the row below");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.closest(".friend-item")?.querySelector(".friend-name").textContent), "友006");
});

test("a long list draws its first rows; a keyboard walk reaches every friend in order", async (t) => {
  const count = 130;
  const { me } = await manyFriends(count);
  const page = await openPage(t, me.token);
  await view(page, "friends");
  const drawn = await rows(page, "friendsList");
  assert.ok(drawn > 0 && drawn < count, `${drawn} of ${count} rows drawn`);
  assert.match(await page.locator("#friendsList + .list-more").textContent(), new RegExp(`还有 ${count - drawn} 项`));
  assert.equal(await page.locator("#toFriend option").count(), count, "the recipient choice offers everyone");

  await refreshNow(page);
  assert.equal(await rows(page, "friendsList"), drawn, "a refresh draws no more rows");

  await page.locator("#friendsList .friend-item button").first().focus();
  const walked = [];
  for (let i = 0; i < count + 1; i++) {
    const name = await page.evaluate(() => document.activeElement.closest(".friend-item")?.querySelector(".friend-name").textContent ?? null);
    if (name === null) break;
    walked.push(name);
    await page.keyboard.press("Tab");
  }
  assert.deepEqual(walked, Array.from({ length: count }, (_, i) => "友" + String(i).padStart(3, "0")));
  assert.equal(await page.locator("#friendsList + .list-more").count(), 0, "every row is drawn");
});

test("scrolling, and the show-more button by keyboard, bring the rest of a long list", async (t) => {
  const count = 130;
  const { me } = await manyFriends(count, 100);
  const page = await openPage(t, me.token);

  await view(page, "collection");
  const sections = () => rows(page, "friendshipAchievementList");
  assert.ok((await sections()) < count, "the collection draws only its first friendships");
  const scrolled = await until(async () => {
    await page.evaluate(() => document.getElementById("main").scrollBy(0, 4000));
    return (await sections()) === count;
  });
  assert.ok(scrolled, `scrolling drew every friendship (${await sections()} of ${count})`);

  await view(page, "history");
  const lines = await rows(page, "sentList");
  assert.ok(lines < 100, `${lines} of 100 sent lines drawn`);
  // Focusing the button scrolls it into sight, which may draw lines before
  // Enter does; focus then goes to the first line drawn after the button got it.
  await page.locator("#sentList + .list-more").focus();
  await page.keyboard.press("Enter");
  assert.ok((await rows(page, "sentList")) > lines, "pressing the button drew more lines");
  const focused = await page.evaluate(() => {
    const row = document.activeElement;
    return { inList: row.parentElement.id, index: [...row.parentElement.children].indexOf(row) };
  });
  assert.deepEqual(focused, { inList: "sentList", index: lines }, "focus went to the first line drawn since");
});

// Draws every row of `list` by scrolling the main column to its end.
async function drawAll(page, list, count) {
  const drawn = await until(async () => {
    await page.evaluate(() => document.getElementById("main").scrollBy(0, 4000));
    return (await rows(page, list)) === count;
  });
  assert.ok(drawn, `every row of ${list} drawn (${await rows(page, list)} of ${count})`);
}

test("a long list is a list of its whole length, and each drawn row says where it stands", async (t) => {
  const { me } = await manyFriends(130);
  await manyRequests(me, 130, 45);
  const page = await openPage(t, me.token);
  await view(page, "friends");
  const cases = [
    { list: "friendsList", size: 130 },
    { list: "incomingRequests", size: 130 },
    { list: "outgoingRequests", size: 45 },
  ];
  for (const { list, size } of cases) {
    const seen = await page.evaluate((id) => {
      const node = document.getElementById(id);
      return {
        role: node.getAttribute("role"),
        rows: [...node.children].map((row) => [row.getAttribute("role"), row.getAttribute("aria-posinset"), row.getAttribute("aria-setsize")].join(" ")),
      };
    }, list);
    const drawn = seen.rows.length;
    assert.ok(drawn > 0 && drawn <= 40, `${list}: ${drawn} of ${size} rows drawn`);
    assert.deepEqual(seen, { role: "list", rows: Array.from({ length: drawn }, (_, i) => `listitem ${i + 1} ${size}`) }, list);
  }
  // What Chromium gives a screen reader: a list, and its rows as items.
  assert.deepEqual([...new Set(await accessibleRoles(page, "#friendsList"))], ["list"]);
  assert.deepEqual([...new Set(await accessibleRoles(page, "#friendsList > *"))], ["listitem"]);
});

// Each case removes one friend from a list of `count`, at `removed`, while
// its row has focus; focus then lands on the row named `lands`.
const REMOVALS = [
  { what: "a row in the middle", count: 200, removed: 100, lands: "友101" },
  { what: "the last row", count: 200, removed: 199, lands: "友198" },
];

for (const { what, count, removed, lands } of REMOVALS) {
  test(`a refresh that removes the focused row (${what}) hands focus to the row that took its place`, async (t) => {
    const { me, friends } = await manyFriends(count);
    const page = await openPage(t, me.token);
    await view(page, "friends");
    await drawAll(page, "friendsList", count);
    await page.locator("#friendsList .friend-item").nth(removed).locator("button").focus();
    // Blocked on another device: the next refresh removes the row.
    const reply = await fake.post(`/api/friends/${friends[removed].user.id}/block`, {}, me.token);
    assert.equal(reply.status, 200, reply.text);

    await refreshNow(page);
    assert.ok(await until(async () => (await rows(page, "friendsList")) === count - 1), "the row is gone");
    const at = () => page.evaluate(() => document.activeElement.closest(".friend-item")?.querySelector(".friend-name").textContent ?? document.activeElement.id);
    assert.equal(await at(), lands, "focus is on the row that took its place");
    // The next Tab goes on from there, not from the top of the list.
    await page.keyboard.press("Tab");
    assert.equal(await at(), lands, "Tab reaches that row's button");
    assert.equal(await page.evaluate(() => document.activeElement.matches(".block-button")), true);
  });
}

test("the show-more button that a shorter list took away comes back with a longer one and still draws the rest", async (t) => {
  const { me, friends } = await manyFriends(45);
  const page = await openPage(t, me.token);
  await view(page, "friends");
  const more = () => page.locator("#friendsList + .list-more").count();
  assert.deepEqual([await rows(page, "friendsList"), await more()], [40, 1]);
  for (const friend of friends.slice(0, 6)) await fake.post(`/api/friends/${friend.user.id}/block`, {}, me.token);
  await refreshNow(page);
  assert.deepEqual([await rows(page, "friendsList"), await more()], [39, 0], "39 friends: all drawn, no button");
  for (let i = 0; i < 6; i++) await fake.befriend(me, await fake.newUser({ name: "新友" + i }));
  await refreshNow(page);
  assert.deepEqual([await rows(page, "friendsList"), await more()], [40, 1], "45 friends: the button is back");
  await drawAll(page, "friendsList", 45);
});
