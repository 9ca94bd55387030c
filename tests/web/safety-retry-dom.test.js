/*
 * Account safety after one failure and the user's next click, in happy-dom
 * (the real app.js, desktop mode) against the fake backend: the legacy key
 * upgrade always ends finished with one stored key that works; an enrolment
 * whose reply was lost says that its outcome is unknown, and a sign-out whose
 * only way back is the recovery code first asks whether the user holds it;
 * a sign-out whose reply was lost completes on the next click.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-page.js");

const BETA_CODE = "tovik-beta-pass";
const SAFETY = { accountRecovery: true, legacyCredentialUpgrade: true };
const UNKNOWN = "没有收到服务器的答复，恢复码可能已经创建，但没有显示给你。如果下方显示“恢复码已创建”，你并没有这个恢复码，请不要靠它找回账号，可先绑定邮箱或手机号。";

const backend = useFakeBackend();
const open = (t, options) => openSignedIn(t, backend.fake, options);
const fault = (page, method, path, kind = "status") =>
  page.control("POST", "/__test/faults", { method, path, kind, status: 503, error: "云端维护中", times: 1 });
const apiPaths = async (page) => (await page.log()).map((r) => `${r.method} ${r.path}`);

// Clicks the upgrade button and gives the pass phrase when it is asked for.
async function upgradeClick(page) {
  await page.click("upgradeLegacyCredential");
  if (page.$("secretPrompt").open) await page.secret(BETA_CODE);
}

const DONE = [
  "新密钥已保存，旧密钥已在云端撤销。其他设备需重新导入新密钥。",
  "已完成上次未确认的密钥撤销，请将新密钥同步到其他设备。",
  "此账号已使用可撤销的安全会话，无需再次升级。",
];

test("legacy upgrade: a failure at any step, then one more click, ends finished with the stored key working and the old one revoked", async (t) => {
  const cases = [
    { step: "recovery status", fail: (p) => fault(p, "GET", "/api/account/recovery/status") },
    { step: "upgrade status", fail: (p) => fault(p, "GET", "/api/auth/legacy-upgrade/status") },
    { step: "start refused", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/start") },
    { step: "start's reply lost", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/start", "lost") },
    { step: "start with a short token", short: true },
    { step: "local save", fail: (p) => p.bridge.fail("save_config", "钥匙串已锁定", 1) },
    { step: "commit refused", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/commit") },
    { step: "commit's reply lost", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/commit", "lost") },
  ];
  for (const { step, fail, short } of cases) {
    let shortOnce = short;
    const page = await open(t, {
      capabilities: SAFETY,
      account: { legacy: true, recoveryCode: true },
      answer: (method, path) => {
        if (!shortOnce || path !== "/api/auth/legacy-upgrade/start") return undefined;
        shortOnce = false;
        return Promise.resolve({ status: 200, body: { token: "x".repeat(19) } });
      },
    });
    const old = page.account.token;
    if (fail) await fail(page);
    await upgradeClick(page);
    assert.equal(page.toast().error, true, `${step}: the first click fails`);
    const stored = page.bridge.settings.token;
    assert.equal(await page.tokenWorks(stored), true, `${step}: the stored key works after the failure`);

    await upgradeClick(page);
    assert.equal(page.$("secretPrompt").open, false, step);
    const toast = page.toast();
    assert.ok(DONE.includes(toast.text) && !toast.error, `${step}: ${toast.text}`);
    const fresh = page.bridge.settings.token;
    assert.notEqual(fresh, old, step);
    assert.deepEqual([await page.tokenWorks(old), await page.tokenWorks(fresh)], [false, true], step);
    assert.equal(page.$("myToken").value, fresh, step);
    assert.equal(page.$("legacyUpgradePanel").hidden, true, step);
    // Every commit went out with the new key, never with the legacy one.
    const commits = page.bridge.calls.filter((c) => c.args?.path === "/api/auth/legacy-upgrade/commit");
    assert.ok(commits.length > 0 && commits.every((c) => c.args.token !== old), step);
  }
});

test("legacy upgrade whose new key could not be saved: that key is revoked at once, so no unknown session is left", async (t) => {
  const page = await open(t, { capabilities: SAFETY, account: { legacy: true, recoveryCode: true } });
  page.bridge.fail("save_config", "钥匙串已锁定", 1);
  await upgradeClick(page);
  assert.deepEqual(page.toast(), { text: "新会话未能安全保存，旧访问密钥仍然有效；请检查系统凭证管理器", error: true });
  const start = (await page.log()).find((r) => r.path === "/api/auth/legacy-upgrade/start");
  assert.equal(start.status, 200);
  const started = page.bridge.calls.find((c) => c.args?.path === "/api/auth/logout");
  assert.ok(started, "the unsaved key is signed out");
  assert.equal(await page.tokenWorks(started.args.token), false);
  assert.equal(await page.tokenWorks(page.account.token), true);
});

test("enrolment whose reply was lost: the user is told the outcome is unknown; a sign-out then asks whether the code is at hand", async (t) => {
  const page = await open(t, { capabilities: SAFETY, account: { recoveryCode: false } });
  await fault(page, "POST", "/api/account/recovery/enroll", "lost");
  await page.click("enrollRecoveryCode");
  await page.secret(BETA_CODE);
  assert.deepEqual(page.toast(), { text: UNKNOWN, error: true });
  assert.equal(page.$("recoveryCodeModal").hidden, true, "no code to show");
  assert.equal(page.text("recoveryStatusText"), "恢复码已创建，只能使用你自己保存的副本；服务器无法再次显示原文。", "the backend did enrol");
  assert.equal(page.$("enrollRecoveryCode").hidden, true);
  page.asked.length = 0;

  // Cancelling the question (its button, or Escape) keeps everything.
  for (const cancel of [() => page.holdCode(false), () => page.$("recoveryHoldConfirm").dispatchEvent(new page.window.Event("cancel", { cancelable: true }))]) {
    await page.control("DELETE", "/__test/requests");
    await page.click("revokeCurrentSession");
    assert.equal(page.$("recoveryHoldConfirm").open, true);
    await cancel();
    await page.idle();
    assert.equal(page.$("recoveryHoldConfirm").open, false);
    assert.deepEqual(page.asked, [], "the sign-out question was not reached");
    assert.deepEqual(await apiPaths(page), ["GET /api/account/recovery/status"]);
    assert.equal(page.signedIn(), true);
    assert.equal(page.bridge.settings.token, page.account.token);
    assert.equal(await page.tokenWorks(page.account.token), true);
    assert.equal(page.$("revokeCurrentSession").disabled, false);
  }

  // Saying yes leads on to the sign-out's own question and the sign-out.
  await page.click("revokeCurrentSession");
  await page.holdCode(true);
  assert.equal(page.asked.length, 1);
  assert.equal(page.signedIn(), false);
  assert.equal(await page.tokenWorks(page.account.token), false);
});

test("the recovery-code question comes only when the code is the one way back in", async (t) => {
  const cases = [
    { capabilities: SAFETY, account: { recoveryCode: true }, asks: true },
    { capabilities: { ...SAFETY, emailRegistration: true }, account: { recoveryCode: true, email: "lin@example.com" }, asks: false },
    { capabilities: { ...SAFETY, phoneSmsRegistration: true }, account: { recoveryCode: false, phone: "13800138000" }, asks: false },
    // A linked e-mail address whose sign-in is switched off is no way back.
    { capabilities: { ...SAFETY, phoneSmsRegistration: true }, account: { recoveryCode: true, email: "lin@example.com" }, asks: true },
  ];
  for (const c of cases) {
    const page = await open(t, c);
    page.replies.confirm.push(false);
    await page.click("revokeCurrentSession");
    assert.equal(page.$("recoveryHoldConfirm").open, c.asks, JSON.stringify(c.account));
    if (c.asks) await page.holdCode(true);
    assert.equal(page.asked.length, 1, "then the sign-out's own question");
    assert.equal(page.signedIn(), true);
  }
});

test("sign-out whose reply is lost or answers 401: the key is dead, and the click (or the next) completes the sign-out here", async (t) => {
  const cases = [
    { name: "reply lost", fail: (p) => fault(p, "POST", "/api/auth/logout", "lost"), clicks: 2 },
    { name: "401 from the revocation", fail: (p) => p.control("POST", "/__test/faults", { method: "POST", path: "/api/auth/logout", kind: "status", status: 401, error: "登录已失效，请重新登录", times: 1 }), clicks: 1 },
  ];
  for (const c of cases) {
    const page = await open(t, { capabilities: SAFETY, account: { recoveryCode: true } });
    await c.fail(page);
    await page.click("revokeCurrentSession");
    await page.holdCode(true);
    if (c.clicks === 2) {
      assert.equal(page.toast().error, true, c.name);
      assert.equal(page.signedIn(), true, c.name);
      assert.equal(await page.tokenWorks(page.account.token), false, `${c.name}: the backend did revoke`);
      await page.click("revokeCurrentSession");
    }
    assert.equal(page.$("recoveryHoldConfirm").open, false, c.name);
    assert.equal(page.signedIn(), false, c.name);
    assert.equal(page.bridge.settings.token, "", c.name);
    assert.equal(page.$("myToken").value, "", c.name);
    assert.equal(page.text("connectionStatus"), "● 安全退出成功", c.name);
    assert.deepEqual(page.toast(), { text: "此会话已在服务器撤销，下次请通过恢复码或其他认证方式登录", error: false }, c.name);
  }
});
