/*
 * axe-core over every screen and state of the main page in Chromium against
 * the fake backend: signed out and signed in, every view at the wide, the
 * icon-only sidebar and the phone width, the collapsed boxes open, and each
 * modal layer. No serious or critical violation is allowed, and every text
 * (also one below the fold of a scrolling column, which the audit scrolls
 * into view) reads at WCAG's contrast (4.5:1, 3:1 when large) on what lies
 * behind it:
 * axe's verdict, and the pixels under the text where axe leaves gradients
 * and pictures open; the small lines (SMALL_LINES) are measured so always.
 * Every case found is written with its ratio to
 * $TOVIK_ARTIFACTS/contrast.json, next to a screenshot of each screen.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { launchChromium } = require("./support/chromium.js");
const { prepareDesktop } = require("./support/desktop-bridge.js");
const { audit } = require("./support/axe.js");
const { faintText } = require("./support/text-contrast.js");
const { holdDemonstration } = require("./support/held-demonstration.js");

const fake = useFakeBackend();
const ARTIFACTS = process.env.TOVIK_ARTIFACTS || path.join(__dirname, "../artifacts/accessibility");
const CAPABILITIES = {
  emailRegistration: true,
  phoneSmsRegistration: true,
  wechatLogin: true,
  accountRecovery: true,
  publicIdSearch: true,
  friendRequests: true,
  legacyCredentialUpgrade: true,
};
const WIDTHS = [
  { width: 1120, height: 810 },
  { width: 760, height: 810 },
  { width: 390, height: 844 },
];
const VIEWS = ["home", "compose", "invite", "friends", "history", "collection", "settings"];

// The small green-grey lines: eyebrows, section indices, feature labels and the sidebar's captions.
const SMALL_LINES = ".eyebrow, .feature-small, .section-index, .nav-caption, .brand-line";

const contrastSeen = new Map();

test.before(() => fs.mkdirSync(ARTIFACTS, { recursive: true }));
test.after(() => {
  const cases = [...contrastSeen.values()].sort((a, b) => a.ratio - b.ratio);
  fs.writeFileSync(path.join(ARTIFACTS, "contrast.json"), JSON.stringify(cases, null, 2) + "\n");
});

// Audits the page as shown and keeps a screenshot named after the screen.
async function check(page, screen) {
  const { other, contrast, open } = await audit(page);
  await page.screenshot({ path: path.join(ARTIFACTS, screen.replace(/[^a-z0-9-]+/gi, "-") + ".png") });
  assert.deepEqual(other, [], `${screen}: no serious or critical violation`);
  const faint = await faintText(page, { contrast, open }, [SMALL_LINES]);
  for (const found of faint) {
    const pair = `${found.fg} on ${found.bg}`;
    const seen = contrastSeen.get(pair) || { pair, ratio: found.ratio, texts: [], screens: [] };
    if (!seen.texts.includes(found.text) && seen.texts.length < 6) seen.texts.push(found.text);
    if (!seen.screens.includes(screen)) seen.screens.push(screen);
    contrastSeen.set(pair, seen);
  }
  assert.deepEqual(faint, [], `${screen}: every text reads at 4.5:1 (3:1 when large) on what lies behind it`);
}

async function openPage(t, viewport, { token, desktop, beforeScripts } = {}) {
  const browser = await launchChromium(viewport);
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], "no script error on the page"));
  page.on("dialog", (dialog) => dialog.accept());
  if (beforeScripts) await page.addInitScript(beforeScripts);
  if (desktop) await page.addInitScript(prepareDesktop, desktop);
  else {
    await page.addInitScript(
      ([serverUrl, session]) => {
        window.TOVIK_SERVER_URL = serverUrl;
        localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl, token: session || "" }));
      },
      [fake.fake.origin, token],
    );
  }
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(fake.fake.origin + "/");
  await page.waitForFunction(() => document.getElementById("connectionStatus").textContent !== "● 尚未连接");
  return page;
}

const openAll = (page, scope) =>
  page.evaluate((selector) => {
    for (const box of document.querySelectorAll(selector + " details")) box.open = true;
  }, scope);

// A signed-in account with something on every view.
async function populated() {
  await fake.setCapabilities(CAPABILITIES);
  const me = await fake.newUser({ name: "阿楠", recoveryCode: false });
  const lin = await fake.newUser({ name: "小林" });
  const man = await fake.newUser({ name: "小满" });
  const asker = await fake.newUser({ name: "阿青" });
  await fake.befriend(me, lin, { lucky: true });
  await fake.befriend(me, man, { lucky: false });
  const sent = await fake.post("/api/messages", { to: lin.user.id, message: "早安" }, me.token);
  await fake.post(`/api/messages/${sent.body.id}/ack`, {}, lin.token);
  await fake.post("/api/messages", { to: man.user.id, message: "晚安" }, me.token);
  await fake.post("/api/friend-requests", { publicId: me.user.publicId, note: "你好" }, asker.token);
  return me;
}

async function view(page, key) {
  await page.click(`.nav-item[data-view="${key}"]`);
  await page.locator(`[data-view-panel="${key}"]`).waitFor({ state: "visible" });
}

for (const viewport of WIDTHS) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`signed out at ${size}: the account screen, with its boxes closed and open`, async (t) => {
    await fake.setCapabilities(CAPABILITIES);
    const page = await openPage(t, viewport);
    await page.locator("#accountSection").waitFor({ state: "visible" });
    await check(page, `signed-out-${size}`);
    await openAll(page, "#accountSection");
    await check(page, `signed-out-open-${size}`);
  });

  test(`signed in at ${size}: every view, and the settings' boxes open`, async (t) => {
    const me = await populated();
    const page = await openPage(t, viewport, { token: me.token });
    await page.locator("#dashboard").waitFor({ state: "visible" });
    await page.locator("#incomingRequests .request-item").waitFor({ state: "attached" });
    for (const key of VIEWS) {
      await view(page, key);
      if (key === "collection") await page.locator(".friendship-collection").nth(1).waitFor();
      await check(page, `view-${key}-${size}`);
    }
    await openAll(page, '[data-view-panel="settings"]');
    await check(page, `view-settings-open-${size}`);
  });
}

test("a new account's collection, its badges still locked", async (t) => {
  await fake.setCapabilities(CAPABILITIES);
  const me = await fake.newUser({ name: "阿楠", recoveryCode: false });
  const page = await openPage(t, WIDTHS[0], { token: me.token });
  await view(page, "collection");
  await page.locator(".badge-item.locked").first().waitFor();
  await check(page, "view-collection-locked");
});

test("the modal layers: the meeting (both runs), the secret prompt, the recovery code, the demonstration", async (t) => {
  const me = await populated();
  const page = await openPage(t, WIDTHS[0], { token: me.token, beforeScripts: holdDemonstration });
  await view(page, "collection");
  for (const [index, variant] of [[0, "lucky"], [1, "normal"]]) {
    await page.locator(".friendship-collection-head button").nth(index).click();
    await page.locator(`#friendshipMeetModal .meet-stage.meet-finished[data-meet-variant="${variant}"]`).waitFor();
    await check(page, `modal-meeting-${variant}`);
    await page.click("#closeMeet");
    await page.locator("#friendshipMeetModal").waitFor({ state: "hidden" });
  }

  await view(page, "settings");
  await page.click("#enrollRecoveryCode");
  await page.waitForFunction(() => document.getElementById("secretPrompt").open);
  await check(page, "modal-secret-prompt");
  await page.fill("#secretPromptInput", "tovik-beta-pass");
  await page.click("#secretPromptOk");
  await page.locator("#recoveryCodeModal").waitFor({ state: "visible" });
  await check(page, "modal-recovery-code");
  await page.check("#recoverySavedConfirm");
  await page.click("#closeRecoveryCode");

  // The demonstration would close its layer once the Bimo has run off, which
  // a slow machine's audit outlasts; the page holds it (holdDemonstration).
  await view(page, "home");
  await page.click("#btnPreview");
  await page.locator("#webDemo").waitFor({ state: "visible" });
  await check(page, "layer-demonstration");
  assert.ok(await page.locator("#webDemo").isVisible(), "the layer judged was still open");
});

test("the update confirmation in desktop mode", async (t) => {
  const offer = { version: "0.6.3-beta.1", currentVersion: "0.6.2-beta.5", notes: "修复了投递动画的位置" };
  const page = await openPage(t, WIDTHS[0], { desktop: { info: { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true }, offer } });
  await page.locator("#installDesktopUpdate").waitFor({ state: "visible" });
  await check(page, "update-offered");
  await page.click("#installDesktopUpdate");
  await page.waitForFunction(() => document.getElementById("desktopUpdateConfirm").open);
  await check(page, "modal-update-confirm");
});
