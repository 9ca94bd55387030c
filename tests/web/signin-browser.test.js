/*
 * The account screen in Chromium, browser mode, against the fake backend that
 * serves the page with the page policy: a registration whose first local save
 * fails (one account, not two) and the WeChat attempt approved, denied,
 * cancelled and timed out on Playwright's clock; no policy violation.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchChromium } = require("./support/chromium.js");
const { pauseSoon } = require("./support/page-clock.js");
const { startFakeBackend } = require("../fake-backend/server.js");
const { request } = require("./support/fake-client.js");

const STORAGE_KEY = "tovik-desktop-v3";

let fake;
let browser;

test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
  browser = await launchChromium({ width: 1120, height: 810 });
});

test.after(async () => {
  await browser?.close();
  await fake?.close();
});

const control = (method, p, body) => request(fake, method, p, { body });
const backendCalls = async (p) => (await control("GET", "/__test/requests")).body.requests.filter((r) => r.path === p);

// Opens the page signed out, pointed at the fake backend; `failSaves` makes that many settings saves throw.
async function openPage(t, { capabilities, failSaves = 0, clock = false } = {}) {
  await control("POST", "/__test/reset");
  await control("POST", "/__test/capabilities", capabilities);
  const page = await browser.context.newPage();
  t.after(() => page.close());
  if (clock) await page.clock.install();
  await page.addInitScript(({ key, origin, failures }) => {
    localStorage.clear();
    localStorage.setItem(key, JSON.stringify({ serverUrl: origin }));
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
    let left = failures;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (name, value) {
      if (name === key && left > 0) {
        left -= 1;
        throw new Error("存储空间已满");
      }
      return setItem.call(this, name, value);
    };
  }, { key: STORAGE_KEY, origin: fake.origin, failures: failSaves });
  await page.goto(fake.origin + "/index.html");
  await page.waitForFunction(() => document.getElementById("connectionStatus").textContent !== "● 尚未连接");
  page.text = (id) => page.locator("#" + id).textContent();
  page.signedIn = () => page.locator("#dashboard").isVisible();
  page.waitText = (id, text) => page.waitForFunction(([i, x]) => document.getElementById(i).textContent === x, [id, text]);
  // From here the page's time moves only when a test runs the clock, so a
  // slow step on a busy machine cannot bring a timer early.
  if (clock) await pauseSoon(page);
  return page;
}

test("registration whose first local save fails: the next click saves it, and the backend made one account", async (t) => {
  const page = await openPage(t, { capabilities: {}, failSaves: 1 });
  await page.fill("#nickname", "阿周");
  await page.fill("#betaCode", "tovik-beta-pass");
  await page.click("#createAccount");
  await page.waitText("createAccount", "重新保存本地登录信息");
  assert.equal(await page.locator("#recoveryCodeModal").isVisible(), true);
  const code = await page.inputValue("#recoveryCodeDisplay");
  assert.match(code, /^[-A-Za-z0-9_]{43}$/);
  assert.equal(await page.locator("#registrationSaveStatus").isVisible(), true);
  // The modal closes only once its box is ticked.
  assert.equal(await page.locator("#closeRecoveryCode").isDisabled(), true);
  await page.check("#recoverySavedConfirm");
  await page.click("#closeRecoveryCode");
  assert.equal(await page.locator("#recoveryCodeModal").isVisible(), false);
  assert.equal(await page.inputValue("#recoveryCodeDisplay"), "");

  await page.click("#createAccount");
  await page.waitText("createAccount", "账号已创建");
  assert.equal(await page.signedIn(), true);
  assert.equal((await backendCalls("/api/users")).length, 1);
  const stored = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), STORAGE_KEY));
  assert.match(stored.token, /^[-A-Za-z0-9_]{20,100}$/);
  assert.equal(JSON.stringify(stored).includes("tovik-beta-pass"), false);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
});

async function startWechat(t) {
  const page = await openPage(t, { capabilities: { wechatLogin: true }, clock: true });
  await page.click("#startWechatLogin");
  await page.waitText("wechatScanStatus", "请在系统浏览器查看微信官方二维码，用手机微信扫一扫并确认授权。");
  const link = page.locator("#wechatScanLink");
  assert.equal(await link.isVisible(), true);
  assert.deepEqual([await link.getAttribute("target"), await link.getAttribute("rel")], ["_blank", "noopener noreferrer"]);
  assert.equal(await page.locator("#startWechatLogin").isDisabled(), true);
  return page;
}

test("WeChat approved: the poll 2500 ms later sees it and signs in", async (t) => {
  const page = await startWechat(t);
  await page.clock.runFor(2000);
  assert.equal((await backendCalls("/api/auth/wechat/poll")).length, 0);
  await control("POST", "/__test/wechat/approve", {});
  await page.clock.runFor(500);
  await page.waitForFunction(() => !document.getElementById("dashboard").hidden);
  assert.equal(await page.text("wechatScanStatus"), "微信扫码登录成功");
  assert.equal((await backendCalls("/api/auth/wechat/claim")).length, 1);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
});

test("WeChat denied: the attempt ends with the denial and polls no more", async (t) => {
  const page = await startWechat(t);
  await page.clock.runFor(2500);
  await page.waitText("wechatScanStatus", "等待手机微信扫码并确认授权（最多 5 分钟）……");
  await control("POST", "/__test/wechat/deny", {});
  await page.clock.runFor(2500);
  await page.waitText("wechatScanStatus", "微信授权未完成或账号绑定冲突，请重新扫码");
  await page.clock.runFor(10000);
  assert.equal((await backendCalls("/api/auth/wechat/poll")).length, 2);
  assert.equal(await page.locator("#startWechatLogin").isDisabled(), false);
  assert.equal(await page.locator("#wechatScanLink").isVisible(), false);
  assert.equal(await page.signedIn(), false);
});

test("WeChat cancelled: ends at once, tells the backend, no poll follows", async (t) => {
  const page = await startWechat(t);
  assert.equal(await page.locator("#cancelWechatLogin").isVisible(), true);
  await page.click("#cancelWechatLogin");
  assert.equal(await page.text("wechatScanStatus"), "本次扫码已取消");
  assert.equal(await page.locator("#cancelWechatLogin").isVisible(), false);
  await page.clock.runFor(10000);
  assert.equal((await backendCalls("/api/auth/wechat/poll")).length, 0);
  const [cancel] = await backendCalls("/api/auth/wechat/cancel");
  assert.equal(cancel.status, 200);
  assert.equal(cancel.userId ?? null, null, "cancel goes without credential");
});

test("WeChat timed out: the poll due after 300000 ms cancels the attempt instead of asking", async (t) => {
  const page = await startWechat(t);
  await page.clock.runFor(2500);
  await page.waitText("wechatScanStatus", "等待手机微信扫码并确认授权（最多 5 分钟）……");
  await page.clock.fastForward(300000);
  await page.waitText("wechatScanStatus", "本次微信扫码已超时，请重新发起");
  assert.equal((await backendCalls("/api/auth/wechat/poll")).length, 1);
  assert.equal((await backendCalls("/api/auth/wechat/cancel")).length, 1);
  assert.equal(await page.locator("#startWechatLogin").isDisabled(), false);
});
