/*
 * The main page's layout in narrow and zoomed windows, in Chromium against
 * the fake backend, signed in with friends, requests, a line and a
 * friendship keepsake so that every list shows its controls: on every view
 * at 320 to 500 px and at 560 x 405 (a 1120 x 810 window at 200 % zoom)
 * nothing scrolls sideways and every control takes a click at its centre,
 * and so on the account screen signed out;
 * in a window 405 px tall every control of the sidebar can be scrolled to
 * and clicked. Screenshots under build/artifacts/layout-browser/.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { launchChromium } = require("./support/chromium.js");
const { openSignedIn } = require("./support/signed-in-browser.js");
const { view } = require("./support/main-page-browser.js");
const { sidewaysOverflow } = require("./support/overflow.js");
const { coveredControls } = require("./support/hit-test.js");

const ARTIFACTS = process.env.ARTIFACTS || path.join(__dirname, "../../build/artifacts/layout-browser");
const SIZES = [[320, 810], [340, 810], [360, 810], [390, 810], [500, 810], [560, 405]];
const VIEWS = ["home", "compose", "invite", "friends", "collection", "history", "settings"];

const fake = useFakeBackend();

test.before(() => fs.mkdirSync(ARTIFACTS, { recursive: true }));

// An account with two friends (one line sent to each, so the collection
// holds their keepsakes) and a friend request each way.
async function busyAccount() {
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const me = await fake.newUser({ name: "小林" });
  for (const name of ["小满", "阿澈"]) {
    const friend = await fake.newUser({ name });
    await fake.befriend(me, friend);
    await fake.post("/api/messages", { to: friend.user.id, message: "早安" }, me.token);
  }
  const asker = await fake.newUser({ name: "路过的人" });
  await fake.post("/api/friend-requests", { publicId: me.user.publicId, note: "认识一下" }, asker.token);
  const asked = await fake.newUser({ name: "想认识的人" });
  await fake.post("/api/friend-requests", { publicId: asked.user.publicId, note: "" }, me.token);
  return me;
}

// What keeps the screen `scope` (a selector) from working at this size:
// sideways scroll anywhere, and controls of the top bar or the screen,
// with its collapsible boxes open, that a click at their centre misses.
async function layoutProblems(page, name, scope) {
  const { width, height } = page.viewportSize();
  await page.$$eval(`${scope} details`, (all) => all.forEach((d) => (d.open = true)));
  await page.evaluate(() => (document.getElementById("main").scrollTop = 0));
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}-${width}x${height}.png`) });
  const at = `${name} at ${width}x${height}:`;
  return [
    ...(await sidewaysOverflow(page)).map((wide) => `${at} scrolls sideways: ${wide}`),
    ...(await coveredControls(page, `.window-topbar, ${scope}`)).map((covered) => `${at} ${covered}`),
  ];
}

test("every view at narrow and zoomed sizes: nothing scrolls sideways, every control takes a click at its centre", async (t) => {
  const me = await busyAccount();
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  await page.locator("#friendshipAchievementList .friendship-collection").nth(1).waitFor({ state: "attached" });
  await page.locator("#incomingRequests .request-item").waitFor({ state: "attached" });
  const problems = [];
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    for (const key of VIEWS) {
      await view(page, key);
      problems.push(...(await layoutProblems(page, key, `[data-view-panel="${key}"]`)));
    }
  }
  assert.deepEqual(problems, []);
});

test("signed out: the account screen at narrow and zoomed sizes", async (t) => {
  const browser = await launchChromium({ width: 1120, height: 810 });
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  await page.addInitScript((origin) => (window.TOVIK_SERVER_URL = origin), fake.fake.origin);
  await page.goto(fake.fake.origin + "/");
  await page.locator("#accountSection").waitFor({ state: "visible" });
  const problems = [];
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    problems.push(...(await layoutProblems(page, "account", "#accountSection")));
  }
  assert.deepEqual(problems, []);
});

// The sidebar's controls and its profile row, each as "shown" when the
// whole of it lies inside the window.
const sidebarParts = (page) =>
  page.$$eval(".sidebar .nav-item, .sidebar .profile-row", (all) =>
    all.map((e) => {
      const box = e.getBoundingClientRect();
      return { name: e.dataset.view || "profile", shown: box.top >= 0 && box.bottom <= innerHeight && box.height > 0 };
    }),
  );

test("a window 405 px tall: every control of the sidebar can be scrolled to with the wheel and clicked", async (t) => {
  const me = await fake.newUser({ name: "小林" });
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  for (const [width, height] of [[560, 405], [900, 405]]) {
    await page.setViewportSize({ width, height });
    const box = await page.locator(".sidebar").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -5000);
    await page.screenshot({ path: path.join(ARTIFACTS, `sidebar-top-${width}x${height}.png`) });
    const reached = new Set((await sidebarParts(page)).filter((p) => p.shown).map((p) => p.name));
    // Wheel events are handled after the call returns: wait for the scroll itself.
    await page.mouse.wheel(0, 5000);
    await page.waitForFunction(() => {
      const s = document.querySelector(".sidebar");
      return s.scrollTop + s.clientHeight >= s.scrollHeight - 1;
    }, null, { timeout: 60000 }).catch(() => {});
    await page.screenshot({ path: path.join(ARTIFACTS, `sidebar-bottom-${width}x${height}.png`) });
    for (const part of await sidebarParts(page)) if (part.shown) reached.add(part.name);
    assert.deepEqual([...reached].sort(), ["collection", "compose", "friends", "history", "home", "invite", "profile", "settings"], `every part of the sidebar shown at ${width}x${height}`);

    const settings = await page.locator('.nav-item[data-view="settings"]').boundingBox();
    await page.mouse.click(settings.x + settings.width / 2, settings.y + settings.height / 2);
    await page.locator('[data-view-panel="settings"]').waitFor({ state: "visible" });
    await view(page, "home");
    assert.deepEqual(await page.evaluate(() => [document.documentElement.scrollTop, document.body.scrollTop]), [0, 0], "the document itself never scrolls");
  }
});
