/*
 * Where focus lands after a keyboard action, in Chromium against the fake
 * backend: back on the control that acted, or, when the action hid or
 * removed it, on the row that took its place, or on the list or panel that
 * held it; with nothing of it left, on the view; never on the document.
 * Covers the actions that disable their own button (sending a line, a
 * search, a friend request, blocking), accepting a request that opens the
 * first meeting, a meeting that opened by itself at start-up, the secret
 * prompt and the recovery-code question cancelled while their opener
 * waits, presses on a layer's backdrop, and
 * the account screen that a sign-out or a deletion shows (its heading names
 * the place focus takes), and the view a sign-in from there opens.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { launchChromium } = require("./support/chromium.js");
const { openSignedIn } = require("./support/signed-in-browser.js");
const { openViewByKeyboard, tabTo } = require("./support/keyboard.js");
const { accessibleNames } = require("./support/accessible-names.js");
const { until } = require("./support/until.js");

const fake = useFakeBackend();

// Waits until the focused element matches `selector`; a failure says where focus is.
async function focusLands(page, selector, step) {
  const held = await until(() => page.evaluate((s) => document.activeElement.matches(s), selector));
  const at = await page.evaluate(() => {
    const node = document.activeElement;
    return node === document.body ? "the document" : node.outerHTML.slice(0, 120);
  });
  assert.ok(held, `${step}: focus on ${selector}, not on ${at}`);
}

test("after sending a line, searching, asking, blocking and accepting, focus is on the control or on what held it", async (t) => {
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const [lin, yu] = [await fake.newUser({ name: "小林" }), await fake.newUser({ name: "小雨" })];
  await fake.befriend(me, lin);
  await fake.befriend(me, yu);
  const stranger = await fake.newUser({ name: "小满" });
  const asker = await fake.newUser({ name: "阿木" });
  await fake.post("/api/friend-requests", { publicId: me.user.publicId, note: "" }, asker.token);
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  page.on("dialog", (dialog) => dialog.accept());

  // The line is sent and the history that shows it takes focus.
  await openViewByKeyboard(page, "compose");
  await tabTo(page, "#friendMessage");
  await page.keyboard.type("早安");
  await tabTo(page, '#messageForm button[type="submit"]');
  await page.keyboard.press("Enter");
  await focusLands(page, '[data-view-panel="history"]', "sending a line");

  // The search button has focus again once the profile shows.
  await openViewByKeyboard(page, "friends");
  await tabTo(page, "#friendPublicId");
  await page.keyboard.type(stranger.user.publicId);
  await tabTo(page, '#idSearchForm button[type="submit"]');
  // A search whose answer never comes in time: while it runs, the part of
  // its form around the disabled button holds focus; when the page gives
  // up, its button has focus again.
  await fake.control("POST", "/__test/faults", { method: "GET", path: "/api/users/by-public-id/*", kind: "delay", times: 1 });
  await page.keyboard.press("Enter");
  await focusLands(page, "#idSearchForm :not(button)", "a search under way");
  await focusLands(page, '#idSearchForm button[type="submit"]:enabled', "a search that timed out");
  await page.keyboard.press("Enter");
  await page.locator("#foundProfile").waitFor({ state: "visible" });
  await focusLands(page, '#idSearchForm button[type="submit"]', "a search");

  // The request hides the profile with its button: its panel takes focus.
  await tabTo(page, "#sendFriendRequest");
  await page.keyboard.press("Enter");
  await page.locator("#foundProfile").waitFor({ state: "hidden" });
  await focusLands(page, ".panel:has(#foundProfile)", "a friend request");

  // The blocked friend's row goes: the row that took its place takes focus
  // (the row, not its button, which Enter would press).
  await tabTo(page, "#friendsList .friend-item:first-child .block-button");
  const blocked = await page.textContent("#friendsList .friend-item:first-child .friend-name");
  await page.keyboard.press("Enter");
  await page.locator("#friendsList .friend-item", { hasText: blocked }).waitFor({ state: "detached" });
  await focusLands(page, "#friendsList > .friend-item:first-child", "blocking");

  // Accepting opens the first meeting; its row is gone when the meeting
  // closes, and the note that took its place holds focus.
  await tabTo(page, "#incomingRequests .request-item .button.dark");
  await page.keyboard.press("Enter");
  await page.locator("#friendshipMeetModal").waitFor({ state: "visible" });
  await tabTo(page, "#closeMeet");
  await page.keyboard.press("Enter");
  await page.locator("#friendshipMeetModal").waitFor({ state: "hidden" });
  await focusLands(page, "#incomingRequests > .empty-note", "the meeting after accepting");
  // The next Tab goes on from there, not from the top of the page.
  await page.keyboard.press("Tab");
  assert.ok(await page.evaluate(() => document.activeElement.closest('[data-view-panel="friends"]') !== null), "Tab goes on inside the friends view");
});

test("a meeting pending when the page signs in, once closed, leaves focus on the view", async (t) => {
  const me = await fake.newUser({ name: "阿楠" });
  await fake.befriend(me, await fake.newUser({ name: "小林" }), { pending: true });
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  await page.locator("#friendshipMeetModal").waitFor({ state: "visible" });
  await tabTo(page, "#closeMeet");
  await page.keyboard.press("Enter");
  await page.locator("#friendshipMeetModal").waitFor({ state: "hidden" });
  await focusLands(page, '[data-view-panel="home"]', "closing the meeting");
  await page.keyboard.press("Tab");
  assert.ok(await page.evaluate(() => document.activeElement.closest('[data-view-panel="home"]') !== null), "Tab goes on inside the view");
});

test("a stand-in that held focus when a layer opened takes it back when the layer ends", async (t) => {
  // The refresh that removes an accepted request's row may come before its
  // meeting opens: the note that took the row's place then holds focus as a
  // stand-in, and gives up its tabindex when the meeting takes focus.
  const browser = await launchChromium({ width: 800, height: 600 });
  t.after(browser.close);
  const page = await browser.context.newPage();
  await page.goto(fake.fake.origin + "/app-src/package.json");
  const back = await page.evaluate(async () => {
    const { focusStandIn, giveFocusBack, takeFocusPlace } = await import("/app-src/focus-return.js");
    const list = document.createElement("div");
    const note = document.createElement("p");
    note.textContent = "今天还没有新的好友申请。";
    list.append(note);
    const layer = document.createElement("button");
    document.body.append(list, layer);
    focusStandIn(note);
    const place = takeFocusPlace();
    layer.focus();
    layer.remove();
    giveFocusBack(place);
    return document.activeElement === note ? "the note" : document.activeElement.tagName;
  });
  assert.equal(back, "the note");
});

test("the secret prompt and the recovery-code question, cancelled while their opener waits, and presses on a backdrop keep focus", async (t) => {
  await fake.setCapabilities({ accountRecovery: true });
  const me = await fake.newUser({ name: "阿楠", recoveryCode: false });
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  page.on("dialog", (dialog) => dialog.accept());
  await openViewByKeyboard(page, "settings");
  await page.locator("#enrollRecoveryCode").waitFor({ state: "visible" });

  // Cancelled by its button and by Escape: back on the enrolment button.
  for (const cancel of ["button", "Escape"]) {
    await tabTo(page, "#enrollRecoveryCode");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("secretPrompt").open);
    if (cancel === "button") {
      await tabTo(page, "#secretPromptCancel");
      await page.keyboard.press("Enter");
    } else {
      await page.keyboard.press("Escape");
    }
    await focusLands(page, "#enrollRecoveryCode", `the secret prompt cancelled by ${cancel}`);
  }

  // The recovery code: a press on its backdrop or on its text leaves focus in the layer.
  await tabTo(page, "#enrollRecoveryCode");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("secretPrompt").open);
  await page.keyboard.type("tovik-beta-pass");
  await page.keyboard.press("Enter");
  await page.locator("#recoveryCodeModal").waitFor({ state: "visible" });
  await focusLands(page, "#recoveryCodeDisplay", "the recovery code opens");
  await page.mouse.click(4, 4);
  await focusLands(page, "#recoveryCodeDisplay", "a press on the recovery code's backdrop");
  await page.click("#recoveryCodeTitle");
  await focusLands(page, "#recoveryCodeModal, #recoveryCodeModal *", "a press on the recovery code's title");
  await tabTo(page, "#recoverySavedConfirm");
  await page.keyboard.press("Space");
  await tabTo(page, "#closeRecoveryCode");
  await page.keyboard.press("Enter");
  await page.locator("#recoveryCodeModal").waitFor({ state: "hidden" });

  // The account now holds a code: signing out asks whether the user has it.
  await page.locator("#revokeCurrentSession").waitFor({ state: "visible" });
  for (const cancel of ["button", "Escape"]) {
    await tabTo(page, "#revokeCurrentSession");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("recoveryHoldConfirm").open);
    await focusLands(page, "#cancelRecoveryHold", "the question opens");
    await page.mouse.click(4, 4);
    await focusLands(page, "#cancelRecoveryHold", "a press on the question's backdrop");
    if (cancel === "button") await page.keyboard.press("Enter");
    else await page.keyboard.press("Escape");
    await focusLands(page, "#revokeCurrentSession", `the question cancelled by ${cancel}`);
  }
  assert.ok(await page.isVisible("#dashboard"), "still signed in");
});

// Ways out of the account from the settings view by keyboard, each with the
// answers its dialogs get.
const SIGN_OUTS = [
  { way: "signing out", button: "#revokeCurrentSession", answer: () => "" },
  {
    way: "deleting the account",
    button: "#deleteAccount",
    answer: async (dialog, me) =>
      dialog.message().includes("Bimo ID") ? me.user.publicId : (await fake.control("GET", "/__test/codes?to=anan%40example.org")).body.code,
  },
];

for (const { way, button, answer } of SIGN_OUTS) {
  test(`after ${way}, the account screen holds focus under its heading's name, and a sign-in from there hands it to the view`, async (t) => {
    await fake.setCapabilities({ accountRecovery: true, emailRegistration: true });
    const me = await fake.newUser({ name: "阿楠", email: "anan@example.org" });
    const page = await openSignedIn(t, fake.fake.origin, me.token);
    page.on("dialog", async (dialog) => dialog.accept(dialog.type() === "prompt" ? await answer(dialog, me) : undefined));
    await openViewByKeyboard(page, "settings");
    await page.locator(button).waitFor({ state: "visible" });
    await tabTo(page, button);
    await page.keyboard.press("Enter");
    await page.locator("#accountSection").waitFor({ state: "visible" });
    await focusLands(page, "#accountSection", way);
    assert.deepEqual(await accessibleNames(page, ":focus"), await accessibleNames(page, "#accountSection h1"), `${way}: the focused place is named by the account screen's heading`);

    // Back in with a saved key: the view that opens takes focus.
    const lin = await fake.newUser({ name: "小林" });
    await tabTo(page, "details:has(#importToken) > summary");
    await page.keyboard.press("Enter");
    await tabTo(page, "#importToken");
    await page.keyboard.type(lin.token);
    await tabTo(page, "#btnImport");
    await page.keyboard.press("Enter");
    await page.locator("#dashboard").waitFor({ state: "visible" });
    await focusLands(page, '[data-view-panel="settings"]', `signing in after ${way}`);
    assert.deepEqual(await accessibleNames(page, ":focus"), ["让Bimo懂你的边界。"], `signing in after ${way}: the focused view is named by its heading`);
  });
}
