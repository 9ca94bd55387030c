/*
 * The account screen in happy-dom (the real app.js on the real index.html)
 * in desktop mode against the fake backend: which boxes the capabilities
 * show, e-mail and SMS sign-in with their refusals and an expired code, the
 * pass-phrase registration whose first local save fails, the recovery code
 * modal, recovery-code sign-in, restoring an access key (also a revoked
 * one), and WeChat handed to the system browser.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const https = require("node:https");
const { startFakeBackend } = require("../fake-backend/server.js");
const { request } = require("./support/fake-client.js");
const { loadMainPage } = require("./support/main-page.js");

const BETA_CODE = "tovik-beta-pass";
const ALL = { emailRegistration: true, phoneSmsRegistration: true, wechatLogin: true, accountRecovery: true };

let fake;
test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
});
test.after(() => fake.close());
test.beforeEach(async () => {
  await control("POST", "/__test/reset");
  await control("POST", "/__test/clock", { now: "2026-03-02T04:00:00.000Z" });
});

const control = (method, path, body) => request(fake, method, path, { body });
const codeFor = async (to) => (await control("GET", `/__test/codes?to=${encodeURIComponent(to)}`)).body.code;
const backendCalls = async (method, path) =>
  (await control("GET", "/__test/requests")).body.requests.filter((r) => r.method === method && r.path === path);

async function open(t, { capabilities = ALL, ...options } = {}) {
  await control("POST", "/__test/capabilities", capabilities);
  const page = await loadMainPage({ fake, ...options });
  t.after(page.close);
  await page.idle();
  page.type = (id, value) => { page.$(id).value = value; };
  page.signedIn = () => !page.$("dashboard").hidden && page.$("accountSection").hidden;
  page.authCalls = () => page.bridge.named("api_request").filter((c) => c.args.path.startsWith("/api/auth/") || c.args.path === "/api/users");
  return page;
}

const BOXES = ["authMethodSwitch", "emailAuthBox", "phoneAuthBox", "wechatAuthBox", "legacyCreateBox", "recoveryLoginBox"];

test("the capabilities decide the boxes; the method switch shows one code box at a time", async (t) => {
  const cases = [
    [{ wechatLogin: true }, ["wechatAuthBox"]],
    [{}, ["legacyCreateBox"]],
    [{ phoneSmsRegistration: true, accountRecovery: true }, ["phoneAuthBox", "recoveryLoginBox"]],
    [ALL, ["authMethodSwitch", "emailAuthBox", "wechatAuthBox", "recoveryLoginBox"]],
  ];
  for (const [capabilities, shown] of cases) {
    const page = await open(t, { capabilities });
    assert.deepEqual(BOXES.filter((id) => !page.$(id).hidden), shown, JSON.stringify(capabilities));
  }
  const page = await open(t);
  const pressed = () => [page.$("chooseEmailAuth").getAttribute("aria-pressed"), page.$("choosePhoneAuth").getAttribute("aria-pressed")];
  assert.deepEqual(pressed(), ["true", "false"]);
  await page.click("choosePhoneAuth");
  assert.deepEqual([page.$("emailAuthBox").hidden, page.$("phoneAuthBox").hidden, ...pressed()], [true, false, "false", "true"]);
  await page.click("chooseEmailAuth");
  assert.deepEqual([page.$("emailAuthBox").hidden, page.$("phoneAuthBox").hidden, ...pressed()], [false, true, "true", "false"]);
  // A method whose flag is off is ignored.
  const emailOnly = await open(t, { capabilities: { emailRegistration: true } });
  await emailOnly.click("choosePhoneAuth");
  assert.deepEqual([emailOnly.$("emailAuthBox").hidden, emailOnly.$("phoneAuthBox").hidden], [false, true]);
});

test("e-mail sign-up: the code from the mail signs in without credential and saves the session; an expired code does not", async (t) => {
  const page = await open(t);
  await page.click("sendEmailCode");
  assert.deepEqual(page.toast(), { text: "请输入邮箱", error: true });
  assert.equal(page.authCalls().length, 0);

  page.type("loginEmail", "  xiaolin@example.com ");
  page.type("loginNickname", " 小林 ");
  await page.click("sendEmailCode");
  assert.deepEqual(page.toast(), { text: "验证码已发送，请查看邮箱（10 分钟内有效）", error: false });
  await control("POST", "/__test/clock", { now: "2026-03-02T04:10:01.000Z" });
  page.type("loginCode", ` ${await codeFor("xiaolin@example.com")} `);
  await page.click("verifyEmailCode");
  assert.deepEqual(page.toast(), { text: "验证码不正确或已过期，请重新获取", error: true }, "the backend's text, unchanged");
  assert.equal(page.signedIn(), false);
  assert.equal(page.bridge.saves.length, 0);

  await page.click("sendEmailCode");
  page.type("loginCode", ` ${await codeFor("xiaolin@example.com")} `);
  await page.click("verifyEmailCode");
  assert.equal(page.signedIn(), true);
  assert.deepEqual(page.toast(), { text: "Bimo记住你啦！", error: false });
  assert.equal(page.text("sidebarName"), "小林");
  const verify = page.authCalls().at(-1).args;
  assert.deepEqual([verify.path, verify.token, verify.baseUrl, verify.body.email, verify.body.name],
    ["/api/auth/email/verify", null, page.origin, "xiaolin@example.com", "小林"]);
  assert.ok(page.authCalls().every((c) => c.args.token === null), "sign-in calls carry no credential");
  assert.match(page.bridge.saves.at(-1).token, /^[-A-Za-z0-9_]{20,100}$/);
});

test("SMS sign-in: a code of five or seven digits or with a letter is refused before any request", async (t) => {
  const page = await open(t, { capabilities: { phoneSmsRegistration: true } });
  await page.click("sendPhoneCode");
  assert.deepEqual(page.toast(), { text: "请输入中国大陆手机号", error: true });
  page.type("loginPhone", " 138 0013 8000 ");
  await page.click("sendPhoneCode");
  assert.deepEqual(page.toast(), { text: "短信发送请求已受理；验证码 5 分钟内有效，请勿泄露给任何人", error: false });
  const sent = page.authCalls().length;
  for (const code of ["12345", "1234567", "12345a"]) {
    page.type("loginPhoneCode", code);
    await page.click("verifyPhoneCode");
    assert.deepEqual(page.toast(), { text: "请输入 6 位短信验证码", error: true }, code);
  }
  assert.equal(page.authCalls().length, sent);
  page.type("loginPhoneCode", await codeFor("13800138000"));
  await page.click("verifyPhoneCode");
  assert.equal(page.signedIn(), true);
  assert.deepEqual(page.toast(), { text: "手机号验证成功，欢迎来到Tovik！", error: false });
  assert.equal(page.authCalls().at(-1).args.body.name, "");
});

test("registration whose local save fails: the code is shown first, the next click only saves; one account", async (t) => {
  const page = await open(t, { capabilities: {} });
  page.type("nickname", " 阿周 ");
  page.type("betaCode", ` ${BETA_CODE} `);
  page.bridge.fail("save_config", "钥匙串暂不可用", 1);
  await page.click("createAccount");
  assert.deepEqual(page.toast(), {
    text: "账号已创建，但本地登录信息保存失败；请保管好恢复码并点击“重新保存本地登录信息”重试。", error: true });
  assert.equal(page.text("createAccount"), "重新保存本地登录信息");
  assert.equal(page.$("registrationSaveStatus").hidden, false);
  assert.equal(page.text("registrationSaveStatus"),
    "账号已创建，但本机登录信息尚未保存。请保持恢复码在安全位置，点击上方按钮重试本地保存；不会再次创建账号。");
  assert.equal(page.$("recoveryCodeModal").hidden, false);
  const code = page.$("recoveryCodeDisplay").value;
  assert.match(code, /^[-A-Za-z0-9_]{43}$/);
  assert.match(page.text("recoveryModalPublicId"), /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
  assert.equal(page.signedIn(), false);
  // Secrets stay out of the toast and the status line.
  for (const secret of [code, BETA_CODE]) {
    assert.equal(page.text("toast").includes(secret) || page.text("connectionStatus").includes(secret), false);
  }

  await page.click("createAccount");
  assert.equal(page.signedIn(), true);
  assert.equal(page.text("createAccount"), "账号已创建");
  assert.equal(page.$("registrationSaveStatus").hidden, true);
  assert.equal((await backendCalls("POST", "/api/users")).length, 1);
  assert.equal(page.bridge.saves.length, 1);
  assert.equal(JSON.stringify(page.bridge.saves).includes(BETA_CODE), false);
});

test("the recovery code modal closes only with its box ticked, and closing empties the code", async (t) => {
  const page = await open(t, { capabilities: {} });
  page.type("nickname", "阿周");
  page.type("betaCode", BETA_CODE);
  await page.click("createAccount");
  assert.equal(page.signedIn(), true);
  assert.deepEqual(page.toast(), { text: "你的Tovik开张啦！", error: false });
  assert.equal(page.$("closeRecoveryCode").disabled, true);
  assert.equal(page.window.document.activeElement, page.$("recoveryCodeDisplay"));
  page.$("closeRecoveryCode").disabled = false; // even a forced click does nothing while unticked
  await page.click("closeRecoveryCode");
  assert.equal(page.$("recoveryCodeModal").hidden, false);
  const box = page.$("recoverySavedConfirm");
  box.click();
  assert.equal(page.$("closeRecoveryCode").disabled, false);
  box.click();
  assert.equal(page.$("closeRecoveryCode").disabled, true);
  box.click();
  await page.click("closeRecoveryCode");
  assert.deepEqual([page.$("recoveryCodeModal").hidden, page.$("recoveryCodeDisplay").value, box.checked, page.$("closeRecoveryCode").disabled],
    [true, "", false, true]);
});

test("recovery sign-in: refusals and a declined question send nothing; success empties the code and revokes old keys", async (t) => {
  const old = (await control("POST", "/__test/users", { name: "小满", recoveryCode: true })).body;
  const page = await open(t);
  const answers = [];
  page.window.confirm = (text) => { answers.push(text); return answers.length > 1; };
  const refusals = [["QX-ABCO-EFGH", old.recoveryCode], [old.user.publicId, old.recoveryCode.slice(1)]];
  for (const [id, code] of refusals) {
    page.type("recoveryPublicId", id);
    page.type("recoveryLoginSecret", code);
    await page.click("recoverAccount");
    assert.deepEqual(page.toast(), { text: "请输入合法的Bimo ID 和完整的独立恢复码", error: true });
  }
  page.type("recoveryPublicId", `  ${old.user.publicId.toLowerCase()} `);
  page.type("recoveryLoginSecret", old.recoveryCode);
  await page.click("recoverAccount");
  assert.equal(page.authCalls().length, 0, "declined: nothing sent");
  assert.equal(answers[0], "使用恢复码找回账号将立即撤销该账号在其他电脑上的旧访问密钥。你需要在其他设备重新登录，继续吗？");
  await page.click("recoverAccount");
  assert.deepEqual(page.authCalls().map((c) => [c.args.path, c.args.token, c.args.body.publicId]), [["/api/auth/recover", null, old.user.publicId]]);
  assert.equal(page.signedIn(), true);
  assert.equal(page.$("recoveryLoginSecret").value, "");
  assert.deepEqual(page.toast(), { text: "账号已安全找回，其他设备的旧会话已经撤销。", error: false });
  assert.equal((await request(fake, "GET", "/api/me", { token: old.token })).status, 401);

  // The revoked key can no longer be restored; nothing is saved.
  const other = await open(t);
  other.type("importToken", old.token);
  await other.click("btnImport");
  assert.equal(other.signedIn(), false);
  assert.equal(other.toast().error, true);
  assert.equal(other.bridge.saves.length, 0);
});

test("restoring an access key: empty refused, a valid key signs in with that key", async (t) => {
  const user = (await control("POST", "/__test/users", { name: "老王" })).body;
  const page = await open(t);
  await page.click("btnImport");
  assert.deepEqual(page.toast(), { text: "请粘贴访问密钥", error: true });
  page.type("importToken", ` ${user.token} `);
  await page.click("btnImport");
  assert.equal(page.signedIn(), true);
  assert.deepEqual(page.toast(), { text: "欢迎回来！", error: false });
  assert.equal(page.bridge.saves.at(-1).token, user.token);
  const me = page.bridge.named("api_request").find((c) => c.args.path === "/api/me").args;
  assert.deepEqual([me.token, me.baseUrl], [user.token, page.origin]);
});

// The WeChat start as the backend answers it on the built-in origin (the host the core would name).
function startOnOrigin(origin) {
  return new Promise((resolve, reject) => {
    const req = https.request({ host: "127.0.0.1", port: fake.port, method: "POST", path: "/api/auth/wechat/start", ca: fake.ca,
      headers: { Host: new URL(origin).host, "Content-Type": "application/json" } }, (res) => {
      let text = "";
      res.on("data", (c) => { text += c; });
      res.on("end", () => resolve({ status: res.statusCode, body: JSON.parse(text) }));
    });
    req.on("error", reject);
    req.end("{}");
  });
}

test("WeChat in desktop mode: the checked address goes to the system browser, approval signs in", async (t) => {
  const page = await open(t, {
    capabilities: { wechatLogin: true },
    answer: (method, path) => (path === "/api/auth/wechat/start" ? startOnOrigin(page.origin) : undefined),
  });
  await page.click("startWechatLogin");
  const [open1] = page.bridge.named("open_wechat_authorization");
  assert.equal(open1.args.baseUrl, page.origin);
  assert.match(open1.args.authorizationUrl, /^https:\/\/open\.weixin\.qq\.com\/connect\/qrconnect\?/);
  assert.equal(page.$("wechatScanLink").hidden, false);
  assert.equal(page.$("wechatScanLink").getAttribute("href"), open1.args.authorizationUrl);
  assert.equal(page.$("startWechatLogin").disabled, true);
  assert.equal(page.$("cancelWechatLogin").hidden, false);
  assert.equal(page.text("wechatScanStatus"), "请在系统浏览器查看微信官方二维码，用手机微信扫一扫并确认授权。");
  // A click on the link hands it over again instead of navigating; a failed hand-off is told.
  page.bridge.fail("open_wechat_authorization", "无法启动浏览器：x", 1);
  await page.click("wechatScanLink");
  assert.equal(page.bridge.named("open_wechat_authorization").length, 2);
  assert.deepEqual(page.toast(), { text: "无法打开官方微信网页，请确认系统默认浏览器可用", error: true });
  assert.equal(page.window.location.href, "https://tovik.localhost/index.html");

  await control("POST", "/__test/wechat/approve", {});
  await new Promise((resolve) => setTimeout(resolve, 2700));
  await page.idle();
  assert.equal(page.signedIn(), true);
  assert.equal(page.text("wechatScanStatus"), "微信扫码登录成功");
  assert.deepEqual(page.toast(), { text: "微信扫码登录成功", error: false });
  assert.equal(page.$("startWechatLogin").disabled, false);
  assert.equal(page.$("wechatScanLink").hidden, true);
});
