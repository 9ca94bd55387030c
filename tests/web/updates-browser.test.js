/*
 * The connection report and the update panel in Chromium, on the page that
 * the fake backend serves with the page policy. Browser mode: the report
 * module loads on first use, the probes reach the backend without
 * credential, the report is shown beside the clicked button and copied, and
 * holds no token, path, query or error text. Desktop mode, with a scripted
 * command bridge: the report's version from desktop_info or its stand-in,
 * and the panel's look when offered, confirming and downloading
 * (screenshots under build/artifacts/updates-browser/).
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { request } = require("./support/fake-client.js");
const { useBrowserOnFake } = require("./support/browser-on-fake.js");
const { prepareDesktop } = require("./support/desktop-bridge.js");

const ARTIFACTS = process.env.ARTIFACTS || path.join(__dirname, "../../build/artifacts/updates-browser");
const HEAD = "Tovik · 本地连接诊断（不含密码/访问密钥）";
const TAIL = "注意：本报告没有发送至开发者；仅在你主动粘贴时分享。";

const on = useBrowserOnFake({ width: 1120, height: 810 }, ARTIFACTS);

const control = (method, route, body) => request(on.fake, method, route, { body });

// Browser mode against the fake backend, with a stored session when given.
function prepareBrowser({ origin, token }) {
  window.TOVIK_SERVER_URL = origin;
  localStorage.clear();
  if (token) localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl: origin, token, quietStart: "00:00", quietEnd: "00:00" }));
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
}

async function openPage(t, prepare, argument) {
  const page = await on.browser.context.newPage();
  t.after(() => page.close());
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(prepare, argument);
  await page.goto(`${on.fake.origin}/index.html`);
  await page.waitForFunction(() => document.getElementById("connectionStatus").textContent !== "● 尚未连接");
  page.errors = errors;
  return page;
}

// Opens the collapsed box holding `button`, clicks it and answers the report.
async function makeReport(page, button, output) {
  await page.locator(`details:has(#${button}) > summary`).click();
  await page.click(`#${button}`);
  await page.waitForFunction((id) => !document.getElementById(id).hidden, output);
  return page.$eval(`#${output}`, (e) => e.textContent);
}

const probeLines = (report) => report.split("\n").slice(7, -1);

test("browser mode, signed out: a report with a failed probe, shown and copied", async (t) => {
  await control("POST", "/__test/faults", { method: "GET", path: "/api/capabilities", kind: "status", status: 503, error: "token=abc 内部错误", times: 50 });
  t.after(() => control("DELETE", "/__test/faults"));
  const page = await openPage(t, prepareBrowser, { origin: on.fake.origin });
  const report = await makeReport(page, "diagnoseConnectionLogin", "connectionDiagnosticResultLogin");
  const lines = report.split("\n");
  assert.equal(lines.length, 10);
  assert.equal(lines[0], HEAD);
  assert.match(lines[1], /^时间：\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(lines[2], "客户端版本：Web preview");
  assert.match(lines[3], /^运行平台：[A-Za-z0-9_. -]*$/);
  assert.equal(lines[4], "客户端离线状态：未报告离线");
  assert.equal(lines[5], "服务器域名：" + new URL(on.fake.origin).host);
  assert.equal(lines[6], "本机是否有登录会话：否");
  assert.match(lines[7], /^健康检查：成功（HTTP 200），耗时 \d+ms$/);
  assert.match(lines[8], /^服务能力：服务器返回 HTTP 503，耗时 \d+ms$/);
  assert.equal(lines[9], TAIL);
  assert.ok(!report.includes("token=abc") && !report.includes("内部错误"), "the backend's error text stays out");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), report);
  assert.equal(await page.$eval("#toast", (e) => e.textContent), "脱敏连接报告已生成并复制，可以发给开发者排查。");
  assert.equal(await page.$eval("#connectionDiagnosticResult", (e) => e.hidden), true, "the settings area stays empty");
  const probes = (await control("GET", "/__test/requests")).body.requests
    .filter((r) => r.path === "/api/health");
  assert.ok(probes.length >= 1);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.errors, []);
});

test("browser mode, signed in: the settings report says a session exists and holds no token", async (t) => {
  const me = (await control("POST", "/__test/users", { name: "小林" })).body;
  const page = await openPage(t, prepareBrowser, { origin: on.fake.origin, token: me.token });
  await page.waitForFunction(() => !document.getElementById("dashboard").hidden);
  await page.click('[data-view="settings"]');
  const report = await makeReport(page, "diagnoseConnectionLogged", "connectionDiagnosticResult");
  assert.ok(report.includes("本机是否有登录会话：是"));
  assert.ok(!report.includes(me.token), "no token in the report");
  assert.deepEqual(probeLines(report).map((line) => line.replace(/\d+ms$/, "Nms")), [
    "健康检查：成功（HTTP 200），耗时 Nms",
    "服务能力：成功（HTTP 200），耗时 Nms",
  ]);
  assert.equal(await page.$eval("#connectionDiagnosticResultLogin", (e) => e.hidden), true);
  const requests = (await control("GET", "/__test/requests")).body.requests;
  const probe = requests.filter((r) => r.path === "/api/health").at(-1);
  assert.ok(probe && !probe.authorized, "the probe went without credential");
  assert.deepEqual(page.errors, []);
});

test("desktop mode: the version and a build's placeholders come from desktop_info, or its stand-in when it fails", async (t) => {
  const configured = { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true };
  const placeholderLines = [
    "云端配置：这个版本构建时没有设置云端地址，用的是占位地址，连不上任何服务器；注册、登录和收信都不能用",
    "更新配置：这个版本构建时没有设置更新地址，用的是占位地址，检查不到更新",
  ];
  const cases = [
    { name: "desktop_info answers", info: configured, version: "0.6.2-beta.5", said: [] },
    {
      name: "a build without a real backend",
      info: { ...configured, placeholderBackend: true, placeholderUpdateFeed: true },
      version: "0.6.2-beta.5",
      said: placeholderLines,
    },
    { name: "desktop_info fails", info: null, version: "桌面端（版本未知）", said: [] },
  ];
  for (const { name, info, version, said } of cases) {
    await t.test(name, async (t) => {
      const page = await openPage(t, prepareDesktop, { info, offer: null });
      const report = await makeReport(page, "diagnoseConnectionLogin", "connectionDiagnosticResultLogin");
      const lines = report.split("\n");
      assert.equal(lines[2], "客户端版本：" + version);
      assert.equal(lines[5], "服务器域名：api.tovik.example");
      assert.deepEqual(lines.slice(6, 6 + said.length), said);
      assert.equal(lines[6 + said.length], "本机是否有登录会话：否");
      assert.deepEqual(lines.slice(7 + said.length, -1).map((line) => line.replace(/\d+ms$/, "Nms")), [
        "健康检查：连接异常（未包含隐私错误详情），耗时 Nms",
        "服务能力：连接异常（未包含隐私错误详情），耗时 Nms",
      ]);
      assert.ok(!report.includes("s3cr3t") && !report.includes("error sending"), "the core's text stays out");
      assert.equal(await page.$eval("#desktopUpdatePanel", (e) => e.hidden), !info);
    });
  }
});

test("desktop mode: the panel offered, confirming and downloading", async (t) => {
  const offer = { version: "0.6.3-beta.1", currentVersion: "0.6.2-beta.5", notes: "修复了投递动画的位置\n<b>不是标记</b>" };
  const page = await openPage(t, prepareDesktop, { info: { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true }, offer });
  await page.waitForFunction(() => !document.getElementById("installDesktopUpdate").hidden, null, { timeout: 10000 });
  const panel = page.locator("#desktopUpdatePanel");
  await panel.scrollIntoViewIfNeeded();
  assert.equal(await page.$eval("#desktopUpdateNotes", (e) => e.textContent), offer.notes);
  assert.equal(await page.$$eval("#desktopUpdateNotes b", (found) => found.length), 0);
  await page.screenshot({ path: path.join(ARTIFACTS, "panel-offered.png") });
  await page.click("#installDesktopUpdate");
  await page.waitForFunction(() => document.getElementById("desktopUpdateConfirm").open);
  await page.screenshot({ path: path.join(ARTIFACTS, "panel-confirm.png") });
  await page.click("#confirmDesktopUpdate");
  await page.evaluate(() => {
    window.__emit({ phase: "started", contentLength: 1000 });
    window.__emit({ phase: "progress", chunkLength: 300 });
    window.__emit({ phase: "progress", chunkLength: 300 });
  });
  assert.equal(await page.$eval("#desktopUpdateProgress", (e) => e.value), 60);
  assert.equal(await page.$eval("#desktopUpdateStatus", (e) => e.textContent), "下载更新中 60%");
  await panel.scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(ARTIFACTS, "panel-progress.png") });
  assert.deepEqual(page.errors, []);
});
