/*
 * Account safety in happy-dom (the real app.js on the real index.html, desktop
 * mode) against the fake backend: the rows that the recovery state shows,
 * enrolment with the pass phrase asked in the password dialog, the legacy key
 * upgrade and the safe sign-out with a fault injected at every step (each
 * leaves a key that works and is the one stored, and the user's next click
 * finishes what the failure interrupted), an enrolment whose reply was lost,
 * the question whether the recovery code is at hand before a sign-out that
 * leaves no other way back, the export file, deletion by e-mail, SMS and
 * recovery code with its refusals, a first meeting that waits while the
 * pass-phrase dialog is open, the screen after a lost or repeated reply
 * (enrolment sent twice, deletion without reply, refused before sending or
 * answered 401) and the periodic refresh, a reload after a deletion in
 * doubt, and the enrolment notices' binding hints.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-page.js");
const { loadMainPage } = require("./support/main-page.js");

const BETA_CODE = "tovik-beta-pass";
const SAFETY = { accountRecovery: true, legacyCredentialUpgrade: true };

const backend = useFakeBackend();

const open = (t, options) => openSignedIn(t, backend.fake, options);
const fault = (page, method, path, extra = {}) =>
  page.control("POST", "/__test/faults", { method, path, kind: "status", status: 503, error: "云端维护中", times: 1, ...extra });
const apiPaths = async (page) => (await page.log()).map((r) => `${r.method} ${r.path}`);
const shown = (page, ids) => ids.filter((id) => !page.$(id).hidden);
// Shown on screen: neither the element nor a box around it is hidden.
const onScreen = (page, ids) => ids.filter((id) => !page.$(id).closest("[hidden]"));
const ROWS = ["recoverySettingsPanel", "enrollRecoveryCode", "legacyUpgradePanel", "revokeCurrentSession"];

test("opening the settings reads the recovery state and shows the rows that follow from it", async (t) => {
  const cases = [
    { account: {}, rows: ["recoverySettingsPanel", "enrollRecoveryCode", "revokeCurrentSession"], text: "还没有独立恢复码。建议先设置，防止会话失效后无法找回。", recoveryCode: false },
    { account: {}, rows: ["recoverySettingsPanel", "revokeCurrentSession"], text: "恢复码已创建，只能使用你自己保存的副本；服务器无法再次显示原文。" },
    { account: { legacy: true }, rows: ["recoverySettingsPanel", "enrollRecoveryCode", "legacyUpgradePanel"] },
  ];
  for (const { account, rows, text, recoveryCode } of cases) {
    const page = await open(t, { capabilities: SAFETY, account: { ...account, ...(recoveryCode === false ? { recoveryCode } : {}) } });
    assert.deepEqual(shown(page, ROWS), rows, JSON.stringify(account));
    if (text) assert.equal(page.text("recoveryStatusText"), text);
  }
  // Without the recovery flag nothing is read and the rows stay hidden.
  const off = await open(t, { capabilities: {} });
  assert.deepEqual(shown(off, ["recoverySettingsPanel", "legacyUpgradePanel", "revokeCurrentSession"]), []);
});

test("enrolment: the pass phrase goes in the password dialog as typed; the code is shown once; a cancelled dialog sends nothing", async (t) => {
  const page = await open(t, { capabilities: SAFETY, account: { legacy: true } });
  page.replies.confirm.push(false);
  await page.click("enrollRecoveryCode");
  assert.deepEqual(page.asked, ["恢复码将只显示一次，必须与账号访问密钥分开保存。旧账号创建恢复码后，24 小时内不能用它执行永久注销。继续吗？"]);
  assert.equal(page.$("secretPrompt").open, false);

  await page.click("enrollRecoveryCode");
  assert.equal(await page.secret(null), "请输入当前 Beta 内测口令确认首次设置恢复码（不会保存）：");
  assert.deepEqual(await apiPaths(page), []);
  // Escape closes the dialog by itself: also a cancel.
  await page.click("enrollRecoveryCode");
  page.$("secretPromptInput").value = BETA_CODE;
  page.$("secretPrompt").close();
  await page.idle();
  assert.deepEqual(await apiPaths(page), []);
  assert.equal(page.$("enrollRecoveryCode").disabled, false);

  await page.click("enrollRecoveryCode");
  await page.secret(" wrong ");
  assert.deepEqual(page.toast(), { text: "内测口令不正确", error: true });
  assert.deepEqual((await page.log()).map((r) => r.body), [{ betaCode: " wrong " }], "sent as typed, untrimmed");

  await page.click("enrollRecoveryCode");
  await page.secret(BETA_CODE);
  assert.equal(page.$("recoveryCodeModal").hidden, false);
  assert.match(page.$("recoveryCodeDisplay").value, /^[-A-Za-z0-9_]{43}$/);
  assert.equal(page.text("recoveryModalPublicId"), page.account.user.publicId);
  assert.equal(page.$("enrollRecoveryCode").hidden, true, "the state is read again");
  assert.equal(page.$("secretPromptInput").value, "", "the dialog keeps nothing");
  assert.equal(JSON.stringify(page.bridge.saves).includes(BETA_CODE), false);
});

// The upgrade with the step that fails; after each, the stored key works.
const UPGRADE_FAULTS = [
  { step: "recovery status", fail: (p) => fault(p, "GET", "/api/account/recovery/status"), text: "云端维护中", secret: false },
  { step: "upgrade status", fail: (p) => fault(p, "GET", "/api/auth/legacy-upgrade/status"), text: "云端维护中", secret: false },
  { step: "start", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/start"), text: "云端维护中" },
  { step: "start with a short token", answer: "/api/auth/legacy-upgrade/start", text: "服务器没有返回有效的新会话，旧密钥未更改" },
  { step: "local save", fail: (p) => p.bridge.fail("save_config", "钥匙串已锁定", 1), text: "新会话未能安全保存，旧访问密钥仍然有效；请检查系统凭证管理器" },
];

test("legacy upgrade: a failure at any step before the commit leaves the old key stored and working", async (t) => {
  for (const { step, fail, answer, text, secret = true } of UPGRADE_FAULTS) {
    const page = await open(t, {
      capabilities: SAFETY,
      account: { legacy: true, recoveryCode: true },
      answer: (method, path) => (path === answer ? Promise.resolve({ status: 200, body: { token: "x".repeat(19) } }) : undefined),
    });
    const old = page.account.token;
    if (fail) await fail(page);
    await page.click("upgradeLegacyCredential");
    if (secret) await page.secret(BETA_CODE);
    assert.deepEqual(page.toast(), { text, error: true }, step);
    assert.equal(page.bridge.settings.token, old, step);
    assert.equal(page.$("myToken").value, old, step);
    assert.equal(await page.tokenWorks(old), true, step);
    assert.equal(page.signedIn(), true, step);
  }
});

test("legacy upgrade in order: status, start, save, commit with the new key; the old key is then revoked", async (t) => {
  const page = await open(t, { capabilities: { ...SAFETY, emailRegistration: true }, account: { legacy: true, email: "lin@example.com" } });
  const old = page.account.token;
  await page.click("upgradeLegacyCredential");
  assert.equal(await page.secret(BETA_CODE), "请输入当前 Beta 内测口令确认升级（不会被保存）：");
  const log = await page.log();
  assert.deepEqual(log.map((r) => `${r.method} ${r.path}`), [
    "GET /api/account/recovery/status",
    "GET /api/auth/legacy-upgrade/status",
    "POST /api/auth/legacy-upgrade/start",
    "POST /api/auth/legacy-upgrade/commit",
  ]);
  const fresh = page.bridge.settings.token;
  assert.notEqual(fresh, old);
  const commit = page.bridge.calls.findLastIndex((c) => c.args?.path === "/api/auth/legacy-upgrade/commit");
  const save = page.bridge.calls.findLastIndex((c) => c.name === "save_config");
  assert.ok(save < commit, "saved before the commit");
  assert.equal(page.bridge.calls[commit].args.token, fresh, "the commit carries the new key");
  assert.equal(page.$("myToken").value, fresh);
  assert.deepEqual(page.toast(), { text: "新密钥已保存，旧密钥已在云端撤销。其他设备需重新导入新密钥。", error: false });
  assert.equal(page.$("legacyUpgradePanel").hidden, true);
  assert.deepEqual([await page.tokenWorks(old), await page.tokenWorks(fresh)], [false, true]);
  assert.equal(page.asked[0], "升级后，原来复制到其他电脑的旧访问密钥将失效。新密钥会保存在本机，需要你自行备份并更新其他设备；新会话 90 天后过期，目前内测账号未必能自动找回。确认继续吗？");
});

test("legacy upgrade whose commit fails: the new key is stored; the next click commits without the pass phrase", async (t) => {
  const page = await open(t, { capabilities: SAFETY, account: { legacy: true, recoveryCode: true } });
  const old = page.account.token;
  await fault(page, "POST", "/api/auth/legacy-upgrade/commit");
  await page.click("upgradeLegacyCredential");
  await page.secret(BETA_CODE);
  assert.deepEqual(page.toast(), { text: "新密钥已保存，但旧密钥暂未确认撤销。网络恢复后再次点击“完成撤销”；请勿删除本机凭证。", error: true });
  const fresh = page.bridge.settings.token;
  assert.notEqual(fresh, old);
  assert.equal(page.$("myToken").value, fresh);
  assert.deepEqual([await page.tokenWorks(old), await page.tokenWorks(fresh)], [true, true]);

  await page.click("upgradeLegacyCredential");
  assert.equal(page.$("secretPrompt").open, false, "no pass phrase the second time");
  assert.deepEqual(page.toast(), { text: "已完成上次未确认的密钥撤销，请将新密钥同步到其他设备。", error: false });
  assert.deepEqual([await page.tokenWorks(old), await page.tokenWorks(fresh)], [false, true]);
  assert.equal(page.$("legacyUpgradePanel").hidden, true);
});

test("legacy upgrade whose lost commit had succeeded reports that nothing is left to do", async (t) => {
  const page = await open(t, { capabilities: SAFETY, account: { legacy: true, recoveryCode: true } });
  await page.control("POST", "/__test/faults", { method: "POST", path: "/api/auth/legacy-upgrade/commit", kind: "drop", times: 1 });
  await page.click("upgradeLegacyCredential");
  await page.secret(BETA_CODE);
  assert.equal(page.toast().error, true);
  // The commit arrives after all (its reply lost on the way back).
  assert.equal((await backend.post("/api/auth/legacy-upgrade/commit", {}, page.bridge.settings.token)).status, 200);
  await page.click("upgradeLegacyCredential");
  assert.deepEqual(page.toast(), { text: "此账号已使用可撤销的安全会话，无需再次升级。", error: false });
  assert.equal(await page.tokenWorks(page.bridge.settings.token), true);
});

test("legacy upgrade refusals: no way back in, not the legacy device, switched off", async (t) => {
  const bare = await open(t, { capabilities: SAFETY, account: { legacy: true, wechatId: "wx-lin" } });
  await bare.click("upgradeLegacyCredential");
  assert.deepEqual(bare.toast(), { text: "请先在“独立账号恢复码”中创建并保存恢复码，再升级旧密钥，以防新会话到期后失去账号", error: true });
  assert.deepEqual(bare.asked, []);

  const modern = await open(t, { capabilities: SAFETY, account: { recoveryCode: true } });
  await modern.click("upgradeLegacyCredential");
  assert.deepEqual(modern.toast(), { text: "此账号已使用可撤销的安全会话，无需再次升级。", error: false });

  const off = await open(t, { capabilities: { accountRecovery: true }, account: { legacy: true } });
  off.$("legacyUpgradePanel").hidden = false;
  await off.click("upgradeLegacyCredential");
  assert.deepEqual(off.toast(), { text: "当前服务器尚未开放旧密钥安全升级", error: true });
});

test("safe sign-out: the status is read again first; a legacy key or no way back in is refused", async (t) => {
  const legacy = await open(t, { capabilities: SAFETY, account: { legacy: true, recoveryCode: true } });
  assert.equal(legacy.$("revokeCurrentSession").hidden, true);
  legacy.$("revokeCurrentSession").hidden = false;
  await legacy.click("revokeCurrentSession");
  assert.deepEqual(legacy.toast(), { text: "当前使用的是长期旧密钥；请先设置独立恢复码并升级到可撤销会话", error: true });

  // Only WeChat linked, or an e-mail address whose sign-in this backend has switched off: no way back in.
  const cases = [
    [SAFETY, { wechatId: "wx-lin", recoveryCode: false }],
    [{ ...SAFETY, phoneSmsRegistration: true }, { email: "lin@example.com", recoveryCode: false }],
  ];
  for (const [capabilities, account] of cases) {
    const page = await open(t, { capabilities, account });
    await page.click("revokeCurrentSession");
    assert.deepEqual(page.toast(), { text: "请先设置独立恢复码或验证邮箱/手机号，避免退出后无法找回", error: true });
    assert.deepEqual(await apiPaths(page), ["GET /api/account/recovery/status"]);
    assert.equal(await page.tokenWorks(page.account.token), true);
  }
  // A linked e-mail address that can sign in is a way back: the question is asked.
  const linked = await open(t, { capabilities: { ...SAFETY, emailRegistration: true }, account: { email: "lin@example.com", recoveryCode: false } });
  linked.replies.confirm.push(false);
  await linked.click("revokeCurrentSession");
  assert.deepEqual(linked.asked, ["这会立即撤销当前登录密钥；使用同一密钥的其他设备也会退出。请确保已经单独保存恢复码或绑定了可验证的联系方式。确定吗？"]);
});

test("safe sign-out: the backend revokes, then the key is cleared here; declined or failed calls change nothing", async (t) => {
  const cases = [
    { name: "declined", confirm: false, revoked: false },
    { name: "status fails", fail: (p) => fault(p, "GET", "/api/account/recovery/status"), revoked: false, toast: "云端维护中", asks: false },
    { name: "logout fails", fail: (p) => fault(p, "POST", "/api/auth/logout"), revoked: false, toast: "云端维护中" },
    { name: "local save fails", fail: (p) => p.bridge.fail("save_config", "钥匙串已锁定", 1), revoked: true, toast: "云端会话已成功撤销，但本机凭证清理失败。旧凭证已失效，请使用恢复码再次登录" },
    { name: "success", revoked: true, toast: "此会话已在服务器撤销，下次请通过恢复码或其他认证方式登录", status: "● 安全退出成功" },
  ];
  for (const c of cases) {
    const page = await open(t, { capabilities: SAFETY, account: { recoveryCode: true } });
    const token = page.account.token;
    if (c.fail) await c.fail(page);
    if (c.confirm === false) page.replies.confirm.push(false);
    const before = page.text("connectionStatus");
    await page.click("revokeCurrentSession");
    // The recovery code is this account's only way back: the page asks whether the user holds it.
    if (c.asks !== false) await page.holdCode(true);
    assert.equal(await page.tokenWorks(token), !c.revoked, c.name);
    assert.equal(page.signedIn(), !c.revoked, c.name);
    if (c.toast) assert.deepEqual(page.toast(), { text: c.toast, error: c.status === undefined }, c.name);
    assert.equal(page.text("connectionStatus"), c.status ?? before, c.name);
    if (!c.revoked) {
      assert.equal(page.bridge.settings.token, token, c.name);
      assert.equal(page.$("myToken").value, token, c.name);
      continue;
    }
    // What the backend revoked stays revoked here: signed out in memory, the key field emptied.
    assert.equal(page.$("myToken").value, "", c.name);
    assert.equal(page.bridge.settings.token, c.name === "success" ? "" : token, c.name);
    page.window.document.querySelector('[data-view="settings"]').click();
    assert.equal(page.toast().text, "请先开通或恢复你的云端Tovik。", c.name);
  }
});

// This backend offers no e-mail or phone sign-in: no binding is suggested.
const UNKNOWN = "没有收到服务器的答复，恢复码可能已经创建，但没有显示给你。如果下方显示“恢复码已创建”，你并没有这个恢复码，请不要靠它找回账号。";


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
    { step: "start's reply lost", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/start", { kind: "lost" }) },
    { step: "start with a short token", short: true },
    { step: "local save", fail: (p) => p.bridge.fail("save_config", "钥匙串已锁定", 1) },
    { step: "commit refused", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/commit") },
    { step: "commit's reply lost", fail: (p) => fault(p, "POST", "/api/auth/legacy-upgrade/commit", { kind: "lost" }) },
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
  await fault(page, "POST", "/api/account/recovery/enroll", { kind: "lost" });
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
    { name: "reply lost", fail: (p) => fault(p, "POST", "/api/auth/logout", { kind: "lost" }), clicks: 2 },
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

const HAS_CODE = "恢复码已创建，只能使用你自己保存的副本；服务器无法再次显示原文。";
const REPEATED = "服务器表示这个账号已经有恢复码，但这次没有显示给你，可能是网络把请求重复发送了一次。如果你没有自己保存过这个恢复码，就并不拥有它，请不要靠它找回账号。";
const DELETE_UNKNOWN = "没有收到服务器的答复，账号可能已经注销。请检查网络后再次操作，本机会确认结果。";
const DELETED_PROBABLY = "服务器已不再接受当前登录。注销请求没有得到确认，但账号很可能已经删除，本机已退出登录；如果账号仍在，请重新登录。";
const DELETE_REFUSED = "服务器不再接受当前登录，注销没有得到确认：账号可能已经注销，也可能仍在。本机已退出登录，重新登录即可确认。";
const ENDED_UNSAVED = "本机已退出登录，但本机凭证清理失败，请检查系统凭证管理器。账号可能已经注销，也可能仍在，重新登录即可确认。";
const NOT_SENT = "云端连接失败：error sending request for url (https://api.tovik.example/api/account/delete)";
// Signed out after the deletion's outcome stayed open, then a 401.
const PROBABLY_GONE = { status: "● 账号可能已注销", toast: { text: DELETED_PROBABLY, error: false } };
const REFUSED = { status: "● 登录已失效，注销结果未知", toast: { text: DELETE_REFUSED, error: false } };

async function enrol(page) {
  await page.click("enrollRecoveryCode");
  await page.secret(BETA_CODE);
}

async function reopenSettings(page) {
  page.window.document.querySelector('[data-view="home"]').click();
  page.window.document.querySelector('[data-view="settings"]').click();
  await page.idle();
}

// A deletion by recovery code whose request meets the fake backend's fault
// `kind`: "lost" deletes and drops the reply, "drop" drops the connection
// before the backend acts, none lets it through.
async function deleteByRecoveryCode(page, kind = "lost") {
  if (kind) await page.control("POST", "/__test/faults", { method: "POST", path: "/api/account/delete", kind, times: 1 });
  page.replies.prompt.push(page.account.user.publicId);
  await page.click("deleteAccount");
  await page.secret(page.account.recoveryCode);
}

// The key is revoked elsewhere (another device signs it out).
const revokeElsewhere = (page) => backend.post("/api/auth/logout", {}, page.account.token);
// The account still signs in with its recovery code.
const accountExists = async (page) =>
  (await backend.post("/api/auth/recover", { publicId: page.account.user.publicId, recoveryCode: page.account.recoveryCode })).status === 200;

async function deleteAgain(page) {
  page.replies.prompt.push(page.account.user.publicId);
  await page.click("deleteAccount");
}

// After one lost or repeated reply: what the first step says, then what the
// screen shows after the user's next step and again after a 30-second refresh.
const AFTER_FAULTS = [
  {
    name: "enrolment whose reply was lost",
    account: { recoveryCode: false },
    act: async (p) => {
      await fault(p, "POST", "/api/account/recovery/enroll", { kind: "lost" });
      await enrol(p);
    },
    said: { text: UNKNOWN, error: true },
    // The sign-out asks whether the user holds the code; the user does not.
    next: (p) => p.click("revokeCurrentSession").then(() => p.holdCode(false)),
    rows: ["recoverySettingsPanel", "revokeCurrentSession"],
    text: HAS_CODE,
  },
  {
    name: "enrolment the network sent twice",
    account: { recoveryCode: false },
    twice: "/api/account/recovery/enroll",
    act: enrol,
    said: { text: REPEATED, error: true },
    next: (p) => p.click("revokeCurrentSession").then(() => p.holdCode(false)),
    rows: ["recoverySettingsPanel", "revokeCurrentSession"],
    text: HAS_CODE,
  },
  {
    name: "legacy key",
    account: { legacy: true, recoveryCode: true },
    next: reopenSettings,
    rows: ["recoverySettingsPanel", "legacyUpgradePanel"],
    text: HAS_CODE,
  },
  {
    name: "finished upgrade, then the state read again",
    account: { legacy: true, recoveryCode: true },
    act: upgradeClick,
    said: { text: "新密钥已保存，旧密钥已在云端撤销。其他设备需重新导入新密钥。", error: false },
    next: reopenSettings,
    rows: ["recoverySettingsPanel", "revokeCurrentSession"],
    text: HAS_CODE,
  },
  {
    name: "finished upgrade where the recovery state is never read",
    capabilities: { legacyCredentialUpgrade: true, emailRegistration: true },
    account: { legacy: true, email: "lin@example.com" },
    act: upgradeClick,
    said: { text: "新密钥已保存，旧密钥已在云端撤销。其他设备需重新导入新密钥。", error: false },
    next: reopenSettings,
    rows: [],
  },
  {
    name: "finished upgrade, the rows at once",
    account: { legacy: true, recoveryCode: true },
    act: upgradeClick,
    said: { text: "新密钥已保存，旧密钥已在云端撤销。其他设备需重新导入新密钥。", error: false },
    next: async () => {},
    rows: ["recoverySettingsPanel", "revokeCurrentSession"],
    text: HAS_CODE,
  },
  {
    name: "deletion whose reply was lost, then the deletion again",
    account: { recoveryCode: true },
    act: deleteByRecoveryCode,
    said: { text: DELETE_UNKNOWN, error: true },
    next: deleteAgain,
    gone: PROBABLY_GONE,
  },
  {
    name: "deletion whose reply was lost, then the sign-out",
    account: { recoveryCode: true },
    act: deleteByRecoveryCode,
    said: { text: DELETE_UNKNOWN, error: true },
    next: (p) => p.click("revokeCurrentSession"),
    gone: PROBABLY_GONE,
  },
  {
    name: "deletion whose reply was lost, then the refresh",
    account: { recoveryCode: true },
    act: deleteByRecoveryCode,
    said: { text: DELETE_UNKNOWN, error: true },
    next: (p) => p.tick(),
    gone: PROBABLY_GONE,
  },
  {
    name: "deletion whose reply was lost, then two buttons in one task",
    account: { recoveryCode: true },
    act: deleteByRecoveryCode,
    said: { text: DELETE_UNKNOWN, error: true },
    next: async (p) => {
      p.$("revokeCurrentSession").click();
      p.$("exportAccount").click();
      await p.idle();
    },
    gone: PROBABLY_GONE,
  },
  {
    name: "deletion whose reply was lost, then the local key cannot be cleared",
    account: { recoveryCode: true },
    act: deleteByRecoveryCode,
    said: { text: DELETE_UNKNOWN, error: true },
    next: (p) => {
      p.bridge.fail("save_config", "钥匙串已锁定");
      return p.tick();
    },
    gone: { status: "● 账号可能已注销", toast: { text: ENDED_UNSAVED, error: true }, stored: true },
  },
  {
    name: "deletion the network sent twice",
    account: { recoveryCode: true },
    twice: "/api/account/delete",
    act: (p) => deleteByRecoveryCode(p, null),
    // The second copy's 401 is the deletion's own: this sign-in is over, the outcome unknown.
    said: REFUSED.toast,
    next: (p) => p.click("deleteAccount"),
    gone: REFUSED,
  },
  {
    name: "deletion answered 401 while the account stays",
    account: { recoveryCode: true },
    act: async (p) => {
      await fault(p, "POST", "/api/account/delete", { status: 401, error: "登录已失效，请重新登录" });
      await deleteByRecoveryCode(p, null);
    },
    said: REFUSED.toast,
    next: (p) => p.tick(),
    gone: { ...REFUSED, exists: true },
  },
  {
    name: "deletion refused before reaching the backend, then a 401 from a revocation",
    account: { recoveryCode: true },
    refuse: "/api/account/delete",
    act: (p) => deleteByRecoveryCode(p, null),
    said: { text: NOT_SENT, error: true },
    next: async (p) => {
      await revokeElsewhere(p);
      await p.tick();
    },
    alive: true,
  },
  {
    name: "deletion dropped before the backend acted, a successful call, then a 401 from a revocation",
    account: { recoveryCode: true },
    act: (p) => deleteByRecoveryCode(p, "drop"),
    said: { text: DELETE_UNKNOWN, error: true },
    next: async (p) => {
      await p.tick();
      await revokeElsewhere(p);
      await p.tick();
    },
    alive: true,
  },
];

test("after a lost or repeated reply the account screen shows what the backend holds, after the next step and after a refresh", async (t) => {
  for (const flags of [{}, { publicIdSearch: true, friendRequests: true }]) {
    for (const c of AFTER_FAULTS) {
      const name = `${c.name}, search and requests ${flags.friendRequests ? "on" : "off"}`;
      let twice = c.twice;
      let refuse = c.refuse;
      const page = await open(t, {
        capabilities: { ...(c.capabilities ?? SAFETY), ...flags },
        account: c.account,
        // The same request reaches the backend once before the page's own
        // copy; or the page's copy finds no connection.
        answer: async (method, path) => {
          if (path === refuse) {
            refuse = undefined;
            throw NOT_SENT;
          }
          if (path !== twice) return undefined;
          twice = undefined;
          const sent = page.bridge.calls.at(-1).args;
          assert.equal(sent.path, path);
          await backend.post(sent.path, sent.body, sent.token);
          return undefined;
        },
      });
      if (c.act) {
        await c.act(page);
        assert.deepEqual(page.toast(), c.said, name);
      }
      const token = page.bridge.settings.token;
      await c.next(page);
      for (const moment of ["after the next step", "after a refresh"]) {
        if (moment === "after a refresh") await page.tick();
        const where = `${name}: ${moment}`;
        if (c.alive) {
          // Nothing says the account is or may be deleted, and the key stays stored.
          assert.equal(page.text("connectionStatus").includes("注销"), false, `${where}: ${page.text("connectionStatus")}`);
          assert.equal(page.toast().text.includes("注销"), false, `${where}: ${page.toast().text}`);
          assert.equal(page.bridge.settings.token, token, where);
          assert.equal(page.bridge.settings.deletionUnconfirmed, undefined, where);
          continue;
        }
        assert.equal(page.signedIn(), !c.gone, where);
        if (c.gone) {
          assert.equal(page.text("connectionStatus"), c.gone.status, where);
          assert.deepEqual(page.toast(), c.gone.toast, where);
          assert.equal(page.bridge.settings.token, c.gone.stored ? token : "", where);
          assert.equal(page.$("myToken").value, "", where);
          assert.equal(await page.tokenWorks(token), false, `${where}: the key is dead`);
          continue;
        }
        assert.deepEqual(onScreen(page, ROWS), c.rows, where);
        if (c.text) assert.equal(page.text("recoveryStatusText"), c.text, where);
        assert.equal(page.bridge.settings.token, token, where);
        assert.equal(page.toast().error && page.toast().text !== c.said.text, false, `${where}: ${page.toast().text}`);
      }
      if (c.gone || c.alive) assert.equal(await accountExists(page), Boolean(c.alive || c.gone.exists), `${name}: the account on the backend`);
    }
  }
});

test("a reload after a deletion in doubt says what the running page said; a key that still works drops the mark", async (t) => {
  const DELETE_UNKNOWN_BROWSER = "没有收到服务器的答复，也无法确定注销请求是否送达：账号可能已经注销，也可能仍在。请检查网络后再次操作，本机会确认结果。";
  const GONE_UNKNOWN = "服务器已不再接受当前登录。之前的注销请求没有得到确认，也无法确定是否送达：账号可能已经注销，也可能仍在。本机已退出登录，重新登录即可确认。";
  const cases = [
    { mode: "desktop", kind: "lost", said: DELETE_UNKNOWN, gone: DELETED_PROBABLY },
    { mode: "desktop", kind: "drop", said: DELETE_UNKNOWN },
    // A browser cannot tell a request that never went out from a lost reply.
    { mode: "browser", kind: "lost", said: DELETE_UNKNOWN_BROWSER, gone: GONE_UNKNOWN },
    { mode: "browser", kind: "drop", said: DELETE_UNKNOWN_BROWSER },
  ];
  const storedOf = (page) => (page.bridge ? page.bridge.settings : JSON.parse(page.stored()));
  for (const c of cases) {
    const name = `${c.mode}, ${c.kind}`;
    const page = await open(t, { capabilities: SAFETY, account: { recoveryCode: true }, mode: c.mode });
    await deleteByRecoveryCode(page, c.kind);
    assert.deepEqual(page.toast(), { text: c.said, error: true }, name);
    assert.equal(storedOf(page).deletionUnconfirmed, true, `${name}: the mark is stored with the key`);
    page.close();

    const again = await loadMainPage({ fake: backend.fake, mode: c.mode, settings: page.bridge?.settings, stored: page.stored() });
    t.after(again.close);
    await again.idle();
    const stored = storedOf(again);
    if (c.gone) {
      assert.equal(again.$("dashboard").hidden, true, name);
      assert.equal(again.text("connectionStatus"), "● 账号可能已注销", name);
      assert.deepEqual(again.toast(), { text: c.gone, error: false }, name);
      assert.equal(stored.token, "", name);
      assert.equal(stored.deletionUnconfirmed, undefined, name);
    } else {
      assert.equal(again.$("dashboard").hidden, false, `${name}: the account is there, signed in`);
      assert.equal(stored.token, page.account.token, name);
      assert.equal(stored.deletionUnconfirmed, undefined, `${name}: the working key drops the mark`);
    }
  }
});

test("a program ended while its deletion is on the way: the mark was stored before the request went out", async (t) => {
  let sent = null;
  const page = await open(t, {
    capabilities: SAFETY,
    account: { recoveryCode: true },
    // The backend deletes; the answer never comes back before the end.
    answer: (method, path) => {
      if (path !== "/api/account/delete") return undefined;
      sent = backend.post(path, page.bridge.calls.at(-1).args.body, page.bridge.calls.at(-1).args.token);
      return sent.then(() => new Promise(() => {}));
    },
  });
  page.replies.prompt.push(page.account.user.publicId);
  await page.click("deleteAccount");
  page.$("secretPromptInput").value = page.account.recoveryCode;
  page.$("secretPromptOk").click();
  // Bounded only so that a page that never sends cannot hang the run.
  for (const end = Date.now() + 60000; sent === null; await new Promise((resolve) => setTimeout(resolve, 5))) {
    if (Date.now() > end) assert.fail("the deletion was never sent");
  }
  assert.equal((await sent).status, 200);
  assert.equal(page.bridge.settings.deletionUnconfirmed, true);
  assert.equal(page.bridge.settings.token, page.account.token);
  page.close();

  const again = await loadMainPage({ fake: backend.fake, settings: page.bridge.settings });
  t.after(again.close);
  await again.idle();
  assert.equal(again.text("connectionStatus"), "● 账号可能已注销");
  assert.deepEqual(again.toast(), { text: DELETED_PROBABLY, error: false });
  assert.equal(again.bridge.settings.token, "");
});

test("the enrolment's notices suggest only the bindings this backend offers and this account lacks", async (t) => {
  const cases = [
    { capabilities: {}, account: {}, hint: "" },
    { capabilities: { emailRegistration: true, phoneSmsRegistration: true }, account: {}, hint: "，可先绑定邮箱或手机号" },
    { capabilities: { emailRegistration: true }, account: {}, hint: "，可先绑定邮箱" },
    { capabilities: { emailRegistration: true, phoneSmsRegistration: true }, account: { email: "lin@example.com" }, hint: "，可先绑定手机号" },
    { capabilities: { phoneSmsRegistration: true }, account: { phone: "13800138000" }, hint: "" },
  ];
  for (const c of cases) {
    const page = await open(t, { capabilities: { ...SAFETY, ...c.capabilities }, account: { recoveryCode: false, ...c.account } });
    await fault(page, "POST", "/api/account/recovery/enroll", { kind: "lost" });
    await enrol(page);
    assert.deepEqual(page.toast(), { text: UNKNOWN.replace(/。$/, c.hint + "。"), error: true }, JSON.stringify(c));
    const panels = ["bindEmailPanel", "bindPhonePanel"].filter((id) => !page.$(id).hidden);
    assert.equal(c.hint === "", panels.length === 0, `a binding is suggested exactly when its panel shows: ${panels}`);
  }
});

// The page's object addresses and the links it clicks, caught before the
// engine would download them.
function catchDownloads(page) {
  const made = [];
  const released = [];
  page.window.URL.createObjectURL = (blob) => {
    made.push({ blob });
    return "blob:export-" + made.length;
  };
  page.window.URL.revokeObjectURL = (address) => released.push(address);
  const clicked = [];
  page.window.document.addEventListener("click", (event) => {
    if (event.target.tagName === "A") clicked.push([event.target.getAttribute("href"), event.target.download]);
    event.preventDefault();
  }, true);
  return { made, released, clicked };
}

test("export: two-space JSON named after the public id, offered as a download", async (t) => {
  const page = await open(t, { capabilities: SAFETY });
  const { made, clicked } = catchDownloads(page);
  await page.click("exportAccount");
  assert.deepEqual(clicked, [["blob:export-1", `tovik-account-${page.account.user.publicId}.json`]]);
  assert.equal(made[0].blob.type, "application/json");
  const text = await made[0].blob.text();
  const archive = JSON.parse(text);
  assert.equal(text, JSON.stringify(archive, null, 2));
  assert.equal(archive.account.publicId, page.account.user.publicId);
  assert.equal(page.window.document.querySelectorAll("a[download]").length, 0, "the temporary link is gone");
});

test("export in the program: done only once the shell reports the file written; a failed download is said and the button comes back", async (t) => {
  const path = "/home/lin/下载/tovik-account.json";
  const cases = [
    { report: { outcome: "finished", destination: path }, toast: { text: "个人数据已导出，请妥善保管。文件位置：" + path, error: false } },
    { report: { outcome: "failed", reason: "destination", destination: path }, toast: { text: `个人数据未能保存：无法写入 ${path}。请确认下载文件夹存在且可以写入，然后重试`, error: true } },
    { report: { outcome: "failed", reason: "destination", destination: "" }, toast: { text: "个人数据未能保存：无法写入下载文件夹。请确认下载文件夹存在且可以写入，然后重试", error: true } },
    { report: { outcome: "failed", reason: "no_space", destination: path }, toast: { text: "个人数据未能保存：下载文件夹所在的磁盘空间不足。请释放磁盘空间，然后重试", error: true } },
    { report: { outcome: "failed", reason: "cancelled", destination: "" }, toast: { text: "个人数据导出已取消，没有保存文件", error: true } },
    { report: { outcome: "failed", reason: "network", destination: path }, toast: { text: "个人数据未能保存，请重试", error: true } },
  ];
  for (const c of cases) {
    const page = await open(t, { capabilities: SAFETY });
    const { released, clicked } = catchDownloads(page);
    const button = page.$("exportAccount");
    await page.click("exportAccount");
    assert.equal(clicked.length, 1, "the file is handed to the engine");
    const address = clicked[0][0];
    assert.equal(page.text("toast"), "", "nothing is said while the file is being written");
    assert.equal(button.disabled, true, "the button waits for the download");
    assert.deepEqual(released, [], "the address outlives a slow engine");
    // Another download's report is not this one's.
    page.bridge.emit("tovik-download", { ...c.report, address: "blob:keepsake-card" });
    await page.idle();
    assert.equal(button.disabled, true, JSON.stringify(c.report));
    page.bridge.emit("tovik-download", { ...c.report, address });
    await page.idle();
    assert.deepEqual(page.toast(), c.toast, JSON.stringify(c.report));
    assert.equal(button.disabled, false, "the button comes back");
    assert.deepEqual(released, [address]);
    assert.equal(page.bridge.listening("tovik-download"), 0, "the page stops listening");
  }
});

test("export in a browser: the browser keeps the download, the page says it handed the file over", async (t) => {
  const page = await open(t, { capabilities: SAFETY, mode: "browser" });
  const { clicked } = catchDownloads(page);
  await page.click("exportAccount");
  assert.equal(clicked.length, 1);
  assert.deepEqual(page.toast(), { text: "个人数据已导出，请妥善保管", error: false });
  assert.equal(page.$("exportAccount").disabled, false);
});

test("deletion: the typed id must match exactly; the method follows the linked ways and the switches", async (t) => {
  const ALL = { ...SAFETY, emailRegistration: true, phoneSmsRegistration: true };
  const cases = [
    { account: { email: "lin@example.com", phone: "13800138000" }, capabilities: ALL, first: "最后确认：将永久删除账号、好友关系和相关消息。继续吗？", start: {} },
    { account: { email: "lin@example.com", phone: "13800138000" }, capabilities: { ...ALL, emailRegistration: false }, first: "最后确认：将永久删除账号、好友关系和相关消息。继续吗？", phone: "13800138000" },
    { account: { wechatId: "wx-lin", recoveryCode: false }, capabilities: ALL, refusal: "当前账号尚未绑定可验证的邮箱、手机号或独立恢复码。请先配置恢复码；旧账号的恢复码设置后需等待24小时才能用于注销。" },
  ];
  for (const c of cases) {
    const page = await open(t, { capabilities: c.capabilities, account: c.account });
    const id = page.account.user.publicId;
    page.replies.prompt.push(id.toLowerCase());
    await page.click("deleteAccount");
    assert.deepEqual(page.toast(), { text: "已取消注销", error: false });
    assert.equal(page.asked[0], `删除不可恢复。请输入你的Bimo ID ${id} 确认：`);
    page.asked.length = 0;
    page.replies.prompt.push(id, c.phone ?? null, null);
    page.replies.confirm.push(true);
    await page.click("deleteAccount");
    if (c.refusal) {
      assert.deepEqual(page.toast(), { text: c.refusal, error: true });
      continue;
    }
    assert.equal(page.asked[1], c.first);
    const start = (await page.log()).find((r) => r.path === "/api/account/delete/start");
    assert.deepEqual(start.body, c.phone ? { phone: c.phone } : {});
    assert.equal(await page.tokenWorks(page.account.token), true, "a cancelled code prompt deletes nothing");
  }
});

test("deletion by e-mail and SMS code: a malformed code is refused, the right one deletes and signs out", async (t) => {
  const cases = [
    { account: { email: "lin@example.com" }, capabilities: { emailRegistration: true }, to: "lin@example.com", ask: "请输入邮箱里的注销验证码（10 分钟有效）：" },
    { account: { phone: "13800138000" }, capabilities: { phoneSmsRegistration: true }, to: "13800138000", phone: " 13800138000 ", ask: "请输入手机短信中的注销验证码（5 分钟有效）：" },
  ];
  for (const c of cases) {
    const page = await open(t, { capabilities: c.capabilities, account: c.account });
    const id = page.account.user.publicId;
    // Every start sends a new code; it is read as the start's reply passes by, before the page asks for it.
    let fresh = null;
    const invoke = page.bridge.invoke;
    page.bridge.invoke = async (name, args) => {
      const result = await invoke(name, args);
      if (name === "api_request" && args.path === "/api/account/delete/start") {
        fresh = (await page.control("GET", `/__test/codes?to=${c.to}`)).body.code;
      }
      return result;
    };
    let codeAnswer = () => "12345";
    const ownPrompt = page.window.prompt;
    page.window.prompt = (text) => (text === c.ask ? (page.asked.push(text), codeAnswer()) : ownPrompt(text));
    const remove = async () => {
      page.replies.prompt.push(id, ...(c.phone ? [c.phone] : []));
      await page.click("deleteAccount");
    };

    await remove();
    assert.deepEqual(page.toast(), { text: "请输入6位数字验证码", error: true });
    assert.equal(page.asked.at(-1), c.ask);
    if (c.phone) {
      page.replies.prompt.push(id, "  ");
      await page.click("deleteAccount");
      assert.deepEqual(page.toast(), { text: "请填写绑定的手机号", error: true });
    }
    assert.equal(page.signedIn(), true);

    codeAnswer = () => ` ${fresh} `;
    await remove();
    const body = (await page.log()).filter((r) => r.path === "/api/account/delete").at(-1).body;
    assert.deepEqual(body, { confirm: id, code: fresh, ...(c.phone ? { phone: c.phone.trim() } : {}) });
    assert.equal(page.signedIn(), false);
    assert.deepEqual(page.toast(), { text: "账号与关联数据已删除", error: false });
    assert.equal(page.text("connectionStatus"), "● 账号已注销");
    assert.equal(page.bridge.settings.token, "");
    assert.equal(await page.tokenWorks(page.account.token), false);
  }
});

test("deletion by recovery code: too soon after enrolment is refused before the code is asked; then the code deletes", async (t) => {
  const page = await open(t, { capabilities: SAFETY, account: { legacy: true } });
  await page.click("enrollRecoveryCode");
  await page.secret(BETA_CODE);
  const code = page.$("recoveryCodeDisplay").value;
  const id = page.account.user.publicId;

  page.replies.prompt.push(id);
  await page.click("deleteAccount");
  assert.deepEqual(page.toast(), { text: "旧账号新绑定的恢复码需要等待24小时后才能用于永久注销", error: true });
  assert.equal(page.$("secretPrompt").open, false);

  await page.control("POST", "/__test/clock", { now: "2026-03-03T04:00:01.000Z" });
  page.replies.prompt.push(id);
  await page.click("deleteAccount");
  assert.equal(await page.secret(code.slice(2)), "请输入你单独保存的43位账号恢复码，确认永久删除账号：");
  assert.deepEqual(page.toast(), { text: "恢复码格式不正确", error: true });

  // The keychain stays locked: neither the mark before the deletion nor the
  // cleared key after it can be saved.
  page.bridge.fail("save_config", "钥匙串已锁定", 2);
  page.replies.prompt.push(id);
  page.asked.length = 0;
  await page.click("deleteAccount");
  await page.secret(`  ${code} `);
  assert.deepEqual(page.asked.slice(1), ["最终确认：这将永久删除账号、好友关系及相关消息，不能撤销。继续吗？"]);
  const body = (await page.log()).filter((r) => r.path === "/api/account/delete").at(-1).body;
  assert.deepEqual(Object.keys(body).sort(), ["confirm", "method", "recoveryCode"]);
  assert.equal(body.method, "recovery");
  // The save failed, yet the deletion stands: said in the system's words, signed out, nothing restored.
  assert.deepEqual(page.toast(), { text: "账号已在服务器注销，但本机凭证清理失败。旧凭证已失效，请检查系统凭证管理器", error: true });
  assert.equal(page.text("connectionStatus"), "● 账号已注销");
  assert.equal(page.signedIn(), false);
  assert.equal(await page.tokenWorks(page.account.token), false);
});

test("a first meeting that comes while the pass-phrase dialog is open waits until it closes", async (t) => {
  const page = await open(t, { capabilities: { ...SAFETY, friendRequests: true }, account: { recoveryCode: false } });
  const friend = await backend.newUser({ name: "小满" });
  await page.click("enrollRecoveryCode");
  assert.equal(page.$("secretPrompt").open, true);
  await backend.befriend(page.account, friend, { pending: true, lucky: false });
  await page.tick();
  assert.equal(page.$("friendshipMeetModal").hidden, true, "the dialog keeps the keyboard");
  assert.ok(page.$("appShell").hasAttribute("inert"));
  await page.secret(null);
  await page.tick();
  assert.equal(page.$("friendshipMeetModal").hidden, false, "the meeting follows at the next refresh");
  assert.equal(page.$("secretPrompt").hasAttribute("inert"), true, "the closed dialog lies behind the meeting");
  assert.equal(page.$("appShell").hasAttribute("inert"), true);
});
