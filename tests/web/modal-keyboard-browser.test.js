/*
 * The modal layers by keyboard alone, in Chromium against the fake backend:
 * each one takes focus when it opens, Tab and Shift+Tab go round inside it,
 * the page behind is inert, and closing gives focus back to the control that
 * opened it. Covers the first meeting (pending, and replayed from the album
 * the keyboard reaches only after the pending one is closed), the secret
 * prompt followed by the recovery code, and the update confirmation.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-browser.js");
const { until } = require("./support/until.js");
const { launchChromium } = require("./support/chromium.js");
const { prepareDesktop } = require("./support/desktop-bridge.js");
const { focused, openViewByKeyboard, tabTo } = require("./support/keyboard.js");
const { holdDemonstration } = require("./support/held-demonstration.js");

const fake = useFakeBackend();

// Presses `key` `times` times and returns where focus went each time; every
// stop must lie inside the layer.
async function walk(page, layerId, times, key = "Tab") {
  const names = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    const { name, inside } = await focused(page, layerId);
    assert.ok(inside, `${key} ${i + 1} stays in ${layerId}, not on ${name}`);
    names.push(name);
  }
  return names;
}

// The page behind the open layer: which body children are inert.
const inertBehind = (page) =>
  page.evaluate(() => [...document.body.children].filter((n) => n.id && n.inert).map((n) => n.id).sort());

const acks = async (who) =>
  (await fake.control("GET", "/__test/requests")).body.requests.filter(
    (r) => r.method === "POST" && /^\/api\/friendship-events\/[^/]+\/ack$/.test(r.path) && r.userId === who.user.id && r.status === 200,
  );

// The scene's replay button has no id: it goes by its accessible label.
const REPLAY = "再看一遍：重播双Bimo相遇动画";

test("the first meeting holds the keyboard; the album behind it opens only after it is closed, and its replay gives focus back", async (t) => {
  await fake.setClock(null);
  await fake.setCapabilities({ friendRequests: true });
  const me = await fake.newUser({ name: "阿楠" });
  const friend = await fake.newUser({ name: "小林" });
  await fake.befriend(me, friend, { pending: true, lucky: false });

  const page = await openSignedIn(t, fake.fake.origin, me.token);
  const modal = page.locator("#friendshipMeetModal");
  await modal.waitFor({ state: "visible" });
  assert.deepEqual(await focused(page, "friendshipMeetModal"), { name: "friendshipMeetModal", inside: true }, "the layer itself takes focus");
  const behind = ["appShell", "desktopUpdateConfirm", "recoveryCodeModal", "recoveryHoldConfirm", "secretPrompt", "webDemo"];
  assert.deepEqual(await inertBehind(page), behind);

  // Round the three controls (sharing is hidden without a share sheet).
  assert.deepEqual(await walk(page, "friendshipMeetModal", 4), [REPLAY, "saveMeetCard", "closeMeet", REPLAY]);
  assert.deepEqual(await walk(page, "friendshipMeetModal", 2, "Shift+Tab"), ["closeMeet", "saveMeetCard"]);
  // A click on the page behind reaches nothing either.
  await page.mouse.click(112, 300);
  assert.ok((await focused(page, "friendshipMeetModal")).inside);
  assert.equal(await page.isVisible('[data-view-panel="collection"]'), false);

  await tabTo(page, "#closeMeet");
  await page.keyboard.press("Enter");
  await modal.waitFor({ state: "hidden" });
  assert.deepEqual(await inertBehind(page), [], "nothing stays inert");
  await until(async () => (await acks(me)).length > 0);
  assert.equal((await acks(me)).length, 1, "the pending meeting is acknowledged");

  // Now the album: reached and replayed by keyboard, never acknowledged.
  await openViewByKeyboard(page, "collection");
  await page.locator(".friendship-collection").waitFor();
  await tabTo(page, ".friendship-collection-head button");
  await page.keyboard.press("Enter");
  await modal.waitFor({ state: "visible" });
  assert.equal(await page.textContent("#meetTitle"), "重温那次初遇");
  assert.ok((await focused(page, "friendshipMeetModal")).inside);
  await tabTo(page, "#closeMeet");
  await page.keyboard.press("Space");
  await modal.waitFor({ state: "hidden" });
  await page.waitForFunction(() => document.activeElement.matches(".friendship-collection-head button"));
  await page.waitForTimeout(600);
  assert.equal((await acks(me)).length, 1, "the replay sends nothing");
});

test("the secret prompt, then the recovery code: each holds the keyboard, and focus returns to the button that started it", async (t) => {
  await fake.setCapabilities({ accountRecovery: true });
  const me = await fake.newUser({ name: "阿楠", recoveryCode: false });
  const page = await openSignedIn(t, fake.fake.origin, me.token);
  page.on("dialog", (dialog) => dialog.accept());
  await openViewByKeyboard(page, "settings");
  await page.locator("#enrollRecoveryCode").waitFor({ state: "visible" });
  await tabTo(page, "#enrollRecoveryCode");
  await page.keyboard.press("Enter");

  await page.waitForFunction(() => document.getElementById("secretPrompt").open);
  assert.deepEqual(await focused(page, "secretPrompt"), { name: "secretPromptInput", inside: true });
  assert.deepEqual(await inertBehind(page), ["appShell", "desktopUpdateConfirm", "friendshipMeetModal", "recoveryCodeModal", "recoveryHoldConfirm", "webDemo"]);
  assert.deepEqual(await walk(page, "secretPrompt", 4), ["secretPromptCancel", "secretPromptOk", "secretPromptInput", "secretPromptCancel"]);
  assert.deepEqual(await walk(page, "secretPrompt", 2, "Shift+Tab"), ["secretPromptInput", "secretPromptOk"]);
  await page.focus("#secretPromptInput");
  await page.keyboard.type("tovik-beta-pass");
  await page.keyboard.press("Enter");

  const recovery = page.locator("#recoveryCodeModal");
  await recovery.waitFor({ state: "visible" });
  assert.deepEqual(await focused(page, "recoveryCodeModal"), { name: "recoveryCodeDisplay", inside: true });
  assert.deepEqual(await inertBehind(page), ["appShell", "desktopUpdateConfirm", "friendshipMeetModal", "recoveryHoldConfirm", "secretPrompt", "webDemo"]);
  // The close button is disabled until the user confirms saving the code.
  assert.deepEqual(await walk(page, "recoveryCodeModal", 3), ["copyRecoveryCode", "recoverySavedConfirm", "recoveryCodeDisplay"]);
  await tabTo(page, "#recoverySavedConfirm");
  await page.keyboard.press("Space");
  assert.deepEqual(await walk(page, "recoveryCodeModal", 2), ["closeRecoveryCode", "recoveryCodeDisplay"]);
  await tabTo(page, "#closeRecoveryCode");
  await page.keyboard.press("Enter");
  await recovery.waitFor({ state: "hidden" });
  assert.deepEqual(await inertBehind(page), []);
  // The enrolled account no longer offers the button: focus goes to its row, which says so.
  await page.locator("#enrollRecoveryCode").waitFor({ state: "hidden" });
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "recoverySettingsPanel", null, { timeout: 10000 });
});

test("the update confirmation holds the keyboard; Escape cancels and focus returns to the install button", async (t) => {
  const browser = await launchChromium({ width: 1120, height: 810 });
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const offer = { version: "0.6.3-beta.1", currentVersion: "0.6.2-beta.5", notes: "修复" };
  await page.addInitScript(prepareDesktop, { info: { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true }, offer });
  await page.goto(`${fake.fake.origin}/index.html`);
  await page.locator("#installDesktopUpdate").waitFor({ state: "visible" });
  await tabTo(page, "#installDesktopUpdate");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("desktopUpdateConfirm").open);
  assert.deepEqual(await focused(page, "desktopUpdateConfirm"), { name: "cancelDesktopUpdate", inside: true });
  assert.ok((await inertBehind(page)).includes("appShell"));
  assert.deepEqual(await walk(page, "desktopUpdateConfirm", 3), ["confirmDesktopUpdate", "cancelDesktopUpdate", "confirmDesktopUpdate"]);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.getElementById("desktopUpdateConfirm").open);
  assert.deepEqual(await inertBehind(page), []);
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "installDesktopUpdate", null, { timeout: 10000 });
});

test("the demonstration layer holds the keyboard; Escape, also from inside its frame, and its close button end it, and focus returns to the preview button", async (t) => {
  const me = await fake.newUser({ name: "阿楠" });
  // The layer ends only by the keyboard here.
  const page = await openSignedIn(t, fake.fake.origin, me.token, { init: holdDemonstration });
  const demo = page.locator("#webDemo");
  // Ends by `key` pressed where the walk left focus, or by the close button.
  for (const end of ["Escape", "Escape in the frame", "closeWebDemo"]) {
    await tabTo(page, "#btnPreview");
    await page.keyboard.press("Enter");
    await demo.waitFor({ state: "visible" });
    assert.deepEqual(await focused(page, "webDemo"), { name: "closeWebDemo", inside: true }, end);
    assert.deepEqual(await inertBehind(page), ["appShell", "desktopUpdateConfirm", "friendshipMeetModal", "recoveryCodeModal", "recoveryHoldConfirm", "secretPrompt"]);
    // Into the frame and out again: Tab pressed inside the frame comes back to the layer.
    assert.deepEqual(await walk(page, "webDemo", 3), ["demoFrame", "closeWebDemo", "demoFrame"]);
    assert.deepEqual(await walk(page, "webDemo", 1, "Shift+Tab"), ["closeWebDemo"]);
    if (end === "Escape in the frame") await page.keyboard.press("Tab");
    if (end === "closeWebDemo") await page.keyboard.press("Enter");
    else await page.keyboard.press("Escape");
    await demo.waitFor({ state: "hidden" });
    assert.deepEqual(await inertBehind(page), [], end);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === "btnPreview", null, { timeout: 10000 });
  }
});
