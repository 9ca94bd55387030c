/*
 * axe-core over every screen and state of the main page in Chromium against
 * the fake backend: signed out and signed in, every view at the wide, the
 * icon-only sidebar and the phone width, the collapsed boxes open, and each
 * modal layer. No serious or critical violation is allowed but colour
 * contrast, and contrast only between colours of the page's own palette
 * (PALETTE_CONTRAST below); every case found is written with its ratio to
 * $TOVIK_ARTIFACTS/contrast.json, next to a screenshot of each screen. The
 * small lines (SMALL_LINES) also read at 4.5:1 against the darkest pixel
 * behind them, on the gradients that axe leaves open too.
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
const { contrastBehind } = require("./support/contrast-behind.js");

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

// Foreground on background pairs that the page's palette sets and that
// fall short of the contrast axe asks for; any other pair fails the test.
const PALETTE_CONTRAST = new Set([
  "#a9aca0 on #fbfaf5", // 2.20: Tovik › 收信首页
  "#a5ab9d on #fbfaf3", // 2.25: 可匿名
  "#a5ab9d on #fffef9", // 2.33: 这里是浏览器测试模式，不会在 Mac 桌面自动弹
  "#a5ab9d on #fffefa", // 2.33: 仅显示这一次。恢复码可以在忘记访问密钥时找回账号
  "#a5ab9d on #ffffff", // 2.35: 将安装 0.6.3-beta.1。完成后应用会重
  "#9fa99b on #fffef9", // 2.41: 暂无待收的Bimo
  "#8b9788 on #e5e9db", // 2.47: 把想说的话交给Bimo
  "#8b9788 on #f2f1e7", // 2.69: 等待连接
  "#8b9788 on #fcfbf4", // 2.94: QX-2HA8-WC9G · 相识于 3月2日 
  "#8b9788 on #fffefa", // 3.02: 我的Bimo友
  "#8b9788 on #fffef9", // 3.02: 消息仍可接收，但Bimo暂不弹出
  "#9d803e on #f5ebc7", // 3.14: 已投递服务器 · 等待签收
  "#5f8e62 on #e5f2df", // 3.27: 已经签收
  "#6e8664 on #e9f0df", // 3.42: ✦ 已连接 · 小范围内测
  "#9d803e on #fffdf6", // 3.69: ✳ BIMO EXPRESS
  "#637b6b on #eef4ee", // 4.11: ▣ 手机短信
  "#567a58 on #e7f0df", // 4.14: ● 浏览器测试：不会自动弹出Bimo
]);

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
  const { other, contrast } = await audit(page);
  await page.screenshot({ path: path.join(ARTIFACTS, screen.replace(/[^a-z0-9-]+/gi, "-") + ".png") });
  assert.deepEqual(other, [], `${screen}: no serious or critical violation`);
  for (const found of contrast) {
    const pair = `${found.fg} on ${found.bg}`;
    const seen = contrastSeen.get(pair) || { pair, ratio: found.ratio, fontSize: found.fontSize, texts: [], screens: [] };
    if (!seen.texts.includes(found.text) && seen.texts.length < 6) seen.texts.push(found.text);
    if (!seen.screens.includes(screen)) seen.screens.push(screen);
    contrastSeen.set(pair, seen);
  }
  const strange = contrast.filter((found) => !PALETTE_CONTRAST.has(`${found.fg} on ${found.bg}`));
  assert.deepEqual(strange, [], `${screen}: contrast only within the palette`);
  const faint = (await contrastBehind(page, SMALL_LINES)).filter((line) => line.ratio < 4.5);
  assert.deepEqual(faint, [], `${screen}: small lines read at 4.5:1 over what lies behind them`);
}

async function openPage(t, viewport, { token, desktop } = {}) {
  const browser = await launchChromium(viewport);
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], "no script error on the page"));
  page.on("dialog", (dialog) => dialog.accept());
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

test("the modal layers: the meeting (both runs), the secret prompt, the recovery code, the demonstration", async (t) => {
  const me = await populated();
  const page = await openPage(t, WIDTHS[0], { token: me.token });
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

  await view(page, "home");
  await page.click("#btnPreview");
  await page.locator("#webDemo").waitFor({ state: "visible" });
  await check(page, "layer-demonstration");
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
