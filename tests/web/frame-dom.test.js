/*
 * The main page frame in happy-dom (the real app.js on the real index.html)
 * against the fake backend: the signed-in start with its counters, the
 * backend switch, the blocked start, the silent sign-in's failures, the
 * capabilities merge, signed-out navigation, the refresh that only the
 * latest run writes and that leaves unchanged texts alone, backend text
 * kept as text, and browser mode's storage.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { startFakeBackend } = require("../fake-backend/server.js");
const { request } = require("./support/fake-client.js");
const { loadMainPage } = require("./support/main-page.js");

const NEVER_QUIET = { quietStart: "00:00", quietEnd: "00:00" };
const LISTENING = "● 桌面监听中：待签收Bimo将陆续出现";

let fake;
test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
});
test.after(() => fake.close());

const control = (method, path, body) => request(fake, method, path, { body });
async function account(name = "小林") {
  return (await control("POST", "/__test/users", { name })).body;
}
async function open(t, options) {
  const page = await loadMainPage({ fake, ...options });
  t.after(page.close);
  await page.idle();
  return page;
}
const apiCalls = (page) => page.bridge.named("api_request").map((c) => `${c.args.method} ${c.args.path}`);

test("a stored session signs in: saved once, names, status and counters filled", async (t) => {
  const me = await account("小林");
  const friend = await account("小满");
  const other = await account("阿周");
  await control("POST", "/__test/friendships", { a: me.user.id, b: friend.user.id });
  await control("POST", "/__test/friendships", { a: me.user.id, b: other.user.id });
  await request(fake, "POST", "/api/messages", { token: me.token, body: { to: friend.user.id, message: "早安" } });
  const seen = await request(fake, "POST", "/api/messages", { token: me.token, body: { to: other.user.id, message: "晚安" } });
  await request(fake, "POST", `/api/messages/${seen.body.id}/ack`, { token: other.token, body: {} });
  const page = await open(t, { settings: { token: me.token, ...NEVER_QUIET } });
  assert.equal(page.$("dashboard").hidden, false);
  assert.equal(page.$("accountSection").hidden, true);
  assert.equal(page.text("connectionStatus"), LISTENING);
  assert.equal(page.text("sidebarName"), "小林");
  assert.equal(page.text("myName"), "小林");
  assert.equal(page.text("sidebarStatus"), "连接到云端");
  assert.equal(page.$("myToken").value, me.token);
  assert.deepEqual([page.text("friendCount"), page.text("sentCount"), page.text("waitingCount")], ["2", "2", "1"]);
  assert.match(page.text("todayDate"), / · ONE LINE A DAY$/);
  assert.deepEqual(page.bridge.saves, [{ serverUrl: page.origin, token: me.token, paused: false, ...NEVER_QUIET }]);
  assert.ok(page.$("browserInboxPanel").hidden, "desktop mode has no browser inbox");
  assert.deepEqual(apiCalls(page).slice(0, 2), ["GET /api/capabilities", "GET /api/me"]);
  assert.equal(page.bridge.named("api_request")[0].args.token, null, "capabilities go without credential");
});

test("backend text reaches the page as text", async (t) => {
  const me = await account("<img src=x>小林");
  const page = await open(t, { settings: { token: me.token, ...NEVER_QUIET } });
  assert.equal(page.text("sidebarName"), "<img src=x>小林");
  assert.equal(page.window.document.querySelector("#sidebarName img, #myName img"), null);
});

test("the backend switch at start-up", async (t) => {
  const me = await account();
  const origin = (await loadMainPage({ fake })).origin;
  const cases = [
    { stored: origin + "/", kept: true },
    { stored: origin + "///", kept: true },
    { stored: "https://old.tovik.example", kept: false },
  ];
  for (const { stored, kept } of cases) {
    await t.test(stored, async (t) => {
      const page = await open(t, { settings: { serverUrl: stored, token: me.token, ...NEVER_QUIET } });
      const switched = { serverUrl: origin, token: kept ? me.token : "", paused: false, ...NEVER_QUIET };
      assert.deepEqual(page.bridge.saves[0], switched);
      if (kept) {
        assert.equal(page.text("sidebarName"), "小林");
      } else {
        assert.deepEqual(page.toast(), { text: "已自动启用新的Tovik，原测试账号不迁移，请重新创建账号。", error: false });
        assert.equal(page.$("accountSection").hidden, false);
        assert.equal(page.text("connectionStatus"), "● 等待创建账号");
      }
    });
  }
});

test("a blocked start saves nothing and keeps away from the network", async (t) => {
  const me = await account();
  const cases = [
    { name: "get_config fails", options: { getConfigError: "本地账号已被阻止：凭证与服务器不符" }, text: "本地账号已被阻止：凭证与服务器不符" },
    { name: "the switch cannot be saved", options: { settings: { serverUrl: "https://old.tovik.example", token: me.token } }, fail: "磁盘已满", text: "云端切换未能安全保存，旧账号仍在本机保留：磁盘已满" },
  ];
  for (const { name, options, fail, text } of cases) {
    await t.test(name, async (t) => {
      const page = await loadMainPage({ fake, ...options });
      t.after(page.close);
      if (fail) page.bridge.fail("save_config", fail);
      await page.idle();
      assert.equal(page.text("connectionStatus"), "● 本地安全配置读取失败，已阻止网络连接");
      assert.deepEqual(page.toast(), { text: "无法安全读取本地账号配置。请重启软件或联系开发者，原账号未清除：" + text, error: true });
      assert.equal(page.$("accountSection").hidden, false);
      assert.equal(page.$("dashboard").hidden, true);
      assert.equal(page.$("serverUrl").value, "");
      assert.equal(page.text("todayDate"), "A BEAUTIFUL DAY TO SAY HELLO");
      assert.deepEqual(apiCalls(page), []);
      assert.equal(page.bridge.saves.length, 0);
      assert.equal(page.intervals.length, 0, "no periodic refresh");
      await page.click("retryConnection");
      assert.equal(page.text("connectionStatus"), "● 连接失败，账号已保留");
      assert.deepEqual(page.toast(), { text: "连接诊断：服务器必须是有效的 HTTPS 地址", error: true });
      assert.equal(page.bridge.saves.length, 0);
    });
  }
});

test("the silent sign-in tells an expired session from an outage and keeps the token", async (t) => {
  const me = await account();
  const cases = [
    { name: "401", token: "unknown-token-unknown-token", status: "● 登录需要重新验证（本地凭证已保留）", toast: "访问密钥失效，请通过邮箱重新验证；原凭证仍保留直到你主动更换" },
    { name: "500", token: me.token, fault: { path: "/api/me", kind: "status", status: 500, times: 1 }, status: "● 暂时离线，账号已安全保留", toast: "云端暂不可用，请在「网络连接帮助」中点「重新连接」；不会清空账号" },
    { name: "dropped", token: me.token, fault: { path: "/api/me", kind: "drop", times: 1 }, status: "● 暂时离线，账号已安全保留", toast: "云端暂不可用，请在「网络连接帮助」中点「重新连接」；不会清空账号" },
    { name: "save fails", token: me.token, failSave: "钥匙串已锁定", status: "● 暂时离线，账号已安全保留", toast: "云端暂不可用，请在「网络连接帮助」中点「重新连接」；不会清空账号" },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      if (c.fault) await control("POST", "/__test/faults", c.fault);
      const page = await loadMainPage({ fake, settings: { token: c.token } });
      t.after(page.close);
      if (c.failSave) page.bridge.fail("save_config", c.failSave);
      await page.idle();
      await control("DELETE", "/__test/faults");
      assert.equal(page.text("connectionStatus"), c.status);
      assert.deepEqual(page.toast(), { text: c.toast, error: true });
      assert.equal(page.$("accountSection").hidden, false);
      assert.equal(page.bridge.settings.token, c.token, "the stored token stays");
      assert.ok(page.bridge.saves.every((saved) => saved.token === c.token));
      await page.tick();
      assert.ok(!apiCalls(page).includes("GET /api/friends"), "no refresh while signed out");
    });
  }
});

test("capabilities: a flag left out keeps its value, a failure shows only the pass-phrase box", async (t) => {
  const replies = [
    { emailRegistration: true, wechatLogin: 1, accountRecovery: true, friendRequests: false },
    { friendRequests: false },
    null,
  ];
  let asked = 0;
  const answer = async (method, path) => {
    if (path !== "/api/capabilities") return undefined;
    const body = replies[Math.min(asked++, replies.length - 1)];
    return body ? { status: 200, body } : { status: 503, body: { error: "维护中" } };
  };
  const me = await account();
  const page = await loadMainPage({ fake, answer, settings: { token: me.token, ...NEVER_QUIET } });
  t.after(page.close);
  await page.idle();
  // Start-up and the refresh that follows the sign-in have both asked.
  assert.equal(asked, 2);
  const shown = () => ["authMethodSwitch", "emailAuthBox", "phoneAuthBox", "wechatAuthBox", "legacyCreateBox", "recoveryLoginBox", "recoverySettingsPanel", "revokeCurrentSession", "bindEmailPanel"]
    .filter((id) => !page.$(id).hidden);
  assert.deepEqual(shown(), ["emailAuthBox", "wechatAuthBox", "recoveryLoginBox", "recoverySettingsPanel", "revokeCurrentSession", "bindEmailPanel"]);
  await page.tick();
  assert.deepEqual(shown(), ["legacyCreateBox"]);
  assert.equal(page.text("connectionStatus"), LISTENING, "the refresh's inbox step writes the summary after the failed read");
});

test("navigation while signed out only asks to sign in", async (t) => {
  const page = await open(t, {});
  assert.equal(page.text("connectionStatus"), "● 等待创建账号");
  page.window.document.querySelector('[data-view="history"]').click();
  assert.deepEqual(page.toast(), { text: "请先开通或恢复你的云端Tovik。", error: false });
  assert.equal(page.$("dashboard").hidden, true);
  assert.equal(page.text("currentViewLabel"), "收信首页");
  assert.ok(page.window.document.querySelector('[data-view="home"]').classList.contains("selected"));
  await page.tick();
  assert.deepEqual(apiCalls(page), ["GET /api/capabilities"], "the periodic refresh does nothing signed out");
});

test("signed in, a view opens with its label and selection, unknown views mean home", async (t) => {
  const me = await account();
  const page = await open(t, { settings: { token: me.token, ...NEVER_QUIET } });
  const doc = page.window.document;
  doc.querySelector('.nav-item[data-view="history"]').click();
  assert.equal(page.text("currentViewLabel"), "投递记录");
  const visible = () => [...doc.querySelectorAll("[data-view-panel]")].filter((p) => !p.hidden).map((p) => p.dataset.viewPanel);
  assert.deepEqual(visible(), ["history"]);
  assert.deepEqual([...doc.querySelectorAll("[aria-current]")].map((e) => e.dataset.view), ["history"]);
  doc.querySelector('[data-go="invite"]').click();
  assert.deepEqual(visible(), ["invite"]);
  doc.querySelector('[data-view="history"]').dataset.view = "nowhere";
  doc.querySelector('[data-view="nowhere"]').click();
  assert.deepEqual(visible(), ["home"]);
  assert.equal(page.text("currentViewLabel"), "收信首页");
});

test("only the latest refresh writes the counters", async (t) => {
  const me = await account();
  const friend = await account("小满");
  let slow = false;
  const answer = async (method, path) => {
    if (path !== "/api/friends" || !slow) return undefined;
    slow = false;
    await new Promise((resolve) => setTimeout(resolve, 150));
    return { status: 200, body: { friends: [] } };
  };
  const page = await open(t, { answer, settings: { token: me.token, ...NEVER_QUIET } });
  await control("POST", "/__test/friendships", { a: me.user.id, b: friend.user.id });
  slow = true;
  page.intervals[0].fn(); // an older refresh, whose friends answer comes late
  await page.tick(); // a newer refresh
  assert.equal(page.text("friendCount"), "1");
});

test("a refresh rewrites only the status and counters that changed", async (t) => {
  const me = await account();
  const friend = await account("小满");
  const page = await open(t, { settings: { token: me.token, ...NEVER_QUIET } });
  const shown = ["connectionStatus", "friendCount", "sentCount", "waitingCount"];
  // Writing a text replaces the element's text node, even with the same text.
  const nodes = () => shown.map((id) => page.$(id).firstChild);
  const before = nodes();
  await page.tick();
  assert.deepEqual(nodes(), before, "nothing changed, nothing written");
  await control("POST", "/__test/friendships", { a: me.user.id, b: friend.user.id });
  await page.tick();
  const after = nodes();
  assert.notEqual(after[1], before[1], "the friend count was written");
  assert.equal(page.text("friendCount"), "1");
  assert.deepEqual([after[0], after[2], after[3]], [before[0], before[2], before[3]]);
});

test("a failed refresh keeps the session and says so", async (t) => {
  const me = await account();
  const page = await open(t, { settings: { token: me.token, ...NEVER_QUIET } });
  await control("POST", "/__test/faults", { path: "/api/sent", kind: "status", status: 502, error: "网关超时", times: 1 });
  await page.tick();
  assert.equal(page.text("connectionStatus"), "● 服务器暂不可用");
  assert.deepEqual(page.toast(), { text: "网关超时", error: true });
  assert.equal(page.$("dashboard").hidden, false);
  await page.tick();
  assert.equal(page.text("connectionStatus"), LISTENING);
});

test("browser mode: unparsable settings, then a normal start on the defaults", async (t) => {
  const cases = ["{not json", "[1,2]"];
  for (const stored of cases) {
    await t.test(stored, async (t) => {
      const page = await open(t, { mode: "browser", stored });
      assert.equal(page.toast().error, true);
      assert.match(page.toast().text, /^读取本地配置失败：./);
      assert.equal(page.text("connectionStatus"), "● 浏览器测试：不会自动弹出Bimo");
      assert.equal(page.$("serverUrl").value, fake.origin);
      assert.equal(page.stored(), stored, "nothing overwrote what was stored");
    });
  }
});

test("browser mode: a stored session signs in, keeps unknown keys, and shows the inbox", async (t) => {
  const me = await account();
  const friend = await account("小满");
  await control("POST", "/__test/friendships", { a: me.user.id, b: friend.user.id });
  await request(fake, "POST", "/api/messages", { token: friend.token, body: { to: me.user.id, message: "你好" } });
  const stored = JSON.stringify({ serverUrl: fake.origin, token: me.token, theme: "sage" });
  const page = await open(t, { mode: "browser", stored });
  assert.deepEqual(JSON.parse(page.stored()), { serverUrl: fake.origin, token: me.token, paused: false, quietStart: "23:00", quietEnd: "08:00", theme: "sage" });
  assert.equal(page.$("browserInboxPanel").hidden, false);
  assert.equal(page.text("browserInboxCount"), "1 只Bimo等待签收");
  assert.equal(page.$("receiveWebInbox").disabled, false);
  assert.equal(page.text("connectionStatus"), "● 浏览器测试：不会自动弹出Bimo");
  const sent = page.network.requests.find((r) => r.url.endsWith("/api/inbox"));
  assert.deepEqual(sent.headers, { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer " + me.token });
  assert.equal(sent.body, undefined, "a GET sends no body");
});
