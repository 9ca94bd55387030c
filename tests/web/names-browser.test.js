/*
 * Hostile names in Chromium against the fake backend: a 160-character name
 * without spaces, 120 CJK characters and a name holding an unterminated
 * right-to-left override, on the screens that show names, at the
 * breakpoints. Nothing scrolls sideways, the home title stays one line, the
 * collection keeps its icons and one-line buttons, the page's own words stay
 * in their order around a name, interface glyphs are drawn without the
 * colour emoji font while people's lines keep it, and a long failure text
 * does not grow the toast past its cap; each row's block, request and replay
 * button names its person on the accessibility tree. Screenshots under
 * tests/artifacts/names-browser/.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-browser.js");
const { view } = require("./support/main-page-browser.js");
const { sidewaysOverflow } = require("./support/overflow.js");
const { accessibleNames } = require("./support/accessible-names.js");
const { fontsOf, drawnInColour } = require("./support/drawn-fonts.js");

const ARTIFACTS = process.env.ARTIFACTS || path.join(__dirname, "../artifacts/names-browser");
const LONG = "W".repeat(160);
const CJK = "测".repeat(120);
const OVERRIDE = "\u202eabc";
const WIDTHS = [1120, 1050, 880, 800, 760, 630, 580];
const VIEWS = ["home", "friends", "history", "collection"];

const fake = useFakeBackend();

test.before(() => fs.mkdirSync(ARTIFACTS, { recursive: true }));

// An account named `name` with friends of every hostile name, an anonymous
// line to each, and requests both ways from and to long names.
async function hostileAccount(name) {
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const me = await fake.newUser({ name });
  for (const friendName of [CJK, OVERRIDE, LONG]) {
    const friend = await fake.newUser({ name: friendName });
    await fake.befriend(me, friend);
    await fake.post("/api/messages", { to: friend.user.id, message: "早安 😀 " + "长".repeat(50), anonymous: true }, me.token);
  }
  const asker = await fake.newUser({ name: OVERRIDE + LONG });
  await fake.post("/api/friend-requests", { publicId: me.user.publicId, note: "N".repeat(40) }, asker.token);
  const asked = await fake.newUser({ name: OVERRIDE });
  await fake.post("/api/friend-requests", { publicId: asked.user.publicId, note: "" }, me.token);
  return me;
}

// Whether the element's content takes a single line: its inner height is
// less than one and a half of its line height.
const oneLine = (page, selector) =>
  page.$$eval(selector, (all) =>
    all.map((e) => {
      const style = getComputedStyle(e);
      const inner = e.getBoundingClientRect().height - ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"].reduce((sum, k) => sum + parseFloat(style[k]), 0);
      const line = parseFloat(style.lineHeight) || 1.5 * parseFloat(style.fontSize); // "normal"
      return inner < 1.5 * line;
    }),
  );

test("long and CJK names keep every screen's layout at every breakpoint", async (t) => {
  const me = await hostileAccount(LONG);
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  await page.locator("#friendshipAchievementList .friendship-collection").nth(2).waitFor({ state: "attached" });
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 810 });
    for (const key of VIEWS) {
      await view(page, key);
      await page.screenshot({ path: path.join(ARTIFACTS, `${key}-${width}.png`) });
      assert.deepEqual(await sidewaysOverflow(page), [], `${key} at ${width}`);
    }
    await view(page, "home");
    assert.deepEqual(await oneLine(page, ".home-title"), [true], `home title on one line at ${width}`);
    const title = await page.$eval(".home-title", (e) => [e.getBoundingClientRect().right, e.parentElement.getBoundingClientRect().right]);
    assert.ok(title[0] <= title[1] + 0.5, `home title inside its block at ${width}: ${title}`);

    await view(page, "collection");
    await page.locator("#friendshipAchievementList").scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(ARTIFACTS, `collection-friends-${width}.png`) });
    const icons = await page.$$eval("#friendshipAchievementList .collection-bimo-icon", (all) => all.map((e) => Math.round(e.getBoundingClientRect().width)));
    assert.deepEqual(icons, [26, 26, 26], `icons keep their size at ${width}`);
    const buttons = await oneLine(page, "#friendshipAchievementList .friendship-collection-head .button");
    assert.deepEqual(buttons, [true, true, true], `replay buttons on one line at ${width}`);
  }
});

test("a name with an unterminated right-to-left override leaves the page's own words in order", async (t) => {
  const me = await hostileAccount(OVERRIDE);
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  await page.locator("#outgoingRequests .request-item").waitFor({ state: "attached" });
  // For each place: the page's text after the name starts right of the name.
  const places = [
    ["home", "#myName"],
    ["history", `#sentList .history-to bdi`],
    ["friends", "#outgoingRequests .request-name bdi"],
  ];
  for (const [key, selector] of places) {
    await view(page, key);
    const order = await page.$$eval(selector, (names) =>
      names.filter((name) => name.textContent.includes("\u202e")).map((name) => {
        const after = name.nextSibling;
        const range = document.createRange();
        range.selectNodeContents(after);
        return { text: after.textContent, name: name.getBoundingClientRect().right, after: range.getBoundingClientRect().left };
      }),
    );
    assert.ok(order.length > 0, selector);
    for (const place of order) assert.ok(place.after >= place.name - 0.5, `${key}: "${place.text}" after the name ${JSON.stringify(place)}`);
  }
  await view(page, "home");
  await page.screenshot({ path: path.join(ARTIFACTS, "override-home-1120.png") });
});

test("interface glyphs are drawn as text, people's emoji in colour; a long failure text keeps the toast small", async (t) => {
  const me = await hostileAccount("小林");
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  // Fonts are known only for drawn text: the account screen and the boxes that hold ✉ are shown for the measurement.
  await page.evaluate(() => ["accountSection", "authMethodSwitch", "inviteResult"].forEach((id) => (document.getElementById(id).hidden = false)));
  const glyphs = {
    invite: ['.nav-item[data-view="settings"] .nav-icon', "#chooseEmailAuth .ui-glyph", "#inviteResult .ui-glyph", ".letter-stamp .ui-glyph", "#accountSection .eyebrow .ui-glyph"],
    compose: [".illustration-head .ui-glyph"],
  };
  for (const [key, selectors] of Object.entries(glyphs)) {
    await view(page, key);
    assert.deepEqual(await drawnInColour(page), [], `${key}: nothing of the interface in colour emoji`);
    for (const selector of selectors) {
      const fonts = await fontsOf(page, selector);
      assert.ok(fonts.length > 0 && !fonts.some((family) => /emoji/i.test(family)), `${selector}: ${fonts}`);
    }
  }
  await view(page, "history");
  assert.ok((await fontsOf(page, "#sentList .history-line")).some((family) => /emoji/i.test(family)), "the line's 😀 stays in colour");

  await fake.control("POST", "/__test/faults", { path: "/api/users/by-public-id/*", kind: "status", status: 500, error: "故障".repeat(1000), times: 1 });
  await view(page, "friends");
  await page.fill("#friendPublicId", me.user.publicId);
  await page.click("#idSearchForm button[type=submit]");
  await page.locator("#toast.active.error").waitFor();
  const box = await page.$eval("#toast", (e) => ({ height: e.getBoundingClientRect().height, inside: e.scrollHeight }));
  assert.ok(box.height <= 180 && box.inside > box.height, `the toast is capped and scrolls: ${JSON.stringify(box)}`);
});

test("every row's block, request and replay button names its person after its visible words", async (t) => {
  const me = await hostileAccount("小林");
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  await page.locator("#friendshipAchievementList .friendship-collection").nth(2).waitFor({ state: "attached" });
  await page.locator("#outgoingRequests .request-item").waitFor({ state: "attached" });
  const isolate = (name) => "\u2068" + name + "\u2069";
  const friends = [CJK, OVERRIDE, LONG];
  await view(page, "friends");
  const block = await accessibleNames(page, "#friendsList .friend-item button");
  assert.deepEqual(block.sort(), friends.map((name) => "拉黑 " + isolate(name)).sort());
  const requests = [
    { buttons: "#incomingRequests .request-item button", names: ["同意", "拒绝"].map((words) => words + " " + isolate(OVERRIDE + LONG)) },
    { buttons: "#outgoingRequests .request-item button", names: ["撤回 " + isolate(OVERRIDE)] },
  ];
  for (const { buttons, names } of requests) assert.deepEqual(await accessibleNames(page, buttons), names, buttons);
  await view(page, "collection");
  const replay = await accessibleNames(page, "#friendshipAchievementList .friendship-collection-head button");
  assert.deepEqual(replay.sort(), friends.map((name) => "回看初遇 · 保存纪念 " + isolate(name) + "：重新观看初遇并主动保存纪念卡").sort());
});
