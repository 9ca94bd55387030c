/*
 * The main page in Chromium, in desktop mode with a scripted command bridge,
 * of a build made without a backend: desktop_info names the backend a
 * placeholder, and the page says where the user looks (status line, sidebar,
 * account screen) that it cannot sign up or sign in, and sends the core no
 * backend call, not even from the connection report. A configured build's
 * page is unchanged. Screenshot under build/artifacts/no-backend-browser/.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { useBrowserOnFake } = require("./support/browser-on-fake.js");
const { prepareDesktop } = require("./support/desktop-bridge.js");
const { audit } = require("./support/axe.js");
const { faintText } = require("./support/text-contrast.js");
const { until } = require("./support/until.js");

const ARTIFACTS = process.env.ARTIFACTS || path.join(__dirname, "../../build/artifacts/no-backend-browser");
const NO_BACKEND_STATUS = "● 此版本没有设置云端地址，无法注册或登录";
const CONFIGURED = { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true };

const on = useBrowserOnFake({ width: 1120, height: 810 }, ARTIFACTS);

// Every command the page invokes, in order, as {name, path}.
function recordCommands() {
  window.__commands = [];
  const invoke = window.__TOVIK__.invoke;
  window.__TOVIK__.invoke = (name, args) => {
    window.__commands.push({ name, path: args && args.path });
    return invoke(name, args);
  };
}

async function openDesktop(t, info) {
  const page = await on.browser.context.newPage();
  t.after(() => page.close());
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(prepareDesktop, { info, offer: null });
  await page.addInitScript(recordCommands);
  await page.goto(`${on.fake.origin}/index.html`);
  await page.waitForFunction(() => document.getElementById("connectionStatus").textContent !== "● 尚未连接");
  page.errors = errors;
  return page;
}

// The sidebar's dot and the status line's pill, as painted.
const CONNECTED_GREEN = { dot: "rgb(136, 169, 119)", pill: "rgb(231, 240, 223)" };
const statusColours = (page) => page.evaluate(() => ({
  dot: getComputedStyle(document.querySelector(".online-dot")).backgroundColor,
  pill: getComputedStyle(document.getElementById("connectionStatus")).backgroundColor,
}));

const backendCalls = (page) => page.evaluate(() => window.__commands.filter((c) => c.name === "api_request").map((c) => c.path));
// Whether the page has left the element out (it or a box around it hidden);
// a control in a collapsed box counts as offered.
const leftOut = (page, selector) => page.$eval(selector, (e) => e.closest("[hidden]") !== null);

test("a build without a backend says so in the status line and in place of the sign-in forms, and calls no backend", async (t) => {
  const page = await openDesktop(t, { ...CONFIGURED, placeholderBackend: true, placeholderUpdateFeed: true });
  assert.equal(await page.textContent("#connectionStatus"), NO_BACKEND_STATUS);
  assert.equal(await page.textContent("#sidebarStatus"), "未设置云端");
  const colours = await statusColours(page);
  assert.notEqual(colours.dot, CONNECTED_GREEN.dot, "the sidebar's dot is not the connected green");
  assert.notEqual(colours.pill, CONNECTED_GREEN.pill, "the status line is not the connected green");
  assert.ok(await page.locator("#noBackendNotice").isVisible(), "the notice shows");
  assert.match(await page.textContent("#noBackendNotice"), /无法注册或登录/);
  for (const form of ["#legacyCreateBox", "#emailAuthBox", "#phoneAuthBox", "#wechatAuthBox", "#createAccount",
    "#btnImport", "#recoveryLoginBox", "#authMethodSwitch", "#retryConnection", "#dashboard"]) {
    assert.ok(await leftOut(page, form), `${form} is not offered`);
  }
  await page.screenshot({ path: path.join(ARTIFACTS, "account-1120x810.png") });

  // The connection report still comes, without a call to the placeholder.
  await page.locator("details:has(#diagnoseConnectionLogin) > summary").click();
  await page.click("#diagnoseConnectionLogin");
  await page.waitForFunction(() => !document.getElementById("connectionDiagnosticResultLogin").hidden);
  assert.match(await page.textContent("#connectionDiagnosticResultLogin"), /云端配置：这个版本构建时没有设置云端地址/);
  assert.deepEqual(await backendCalls(page), []);
  assert.equal(await page.textContent("#connectionStatus"), NO_BACKEND_STATUS, "the status line keeps saying so");

  // By keyboard: the notice is read in the account screen's flow, and every text reads at WCAG's contrast.
  const { other, contrast, open } = await audit(page);
  assert.deepEqual(other, []);
  assert.deepEqual(await faintText(page, { contrast, open }), []);
  assert.deepEqual(page.errors, []);
});

test("a configured build's page is unchanged: it asks for the capabilities and offers the sign-in forms", async (t) => {
  const page = await openDesktop(t, CONFIGURED);
  assert.ok(await until(async () => (await backendCalls(page)).includes("/api/capabilities")), "the page asked for the capabilities");
  assert.ok(await leftOut(page, "#noBackendNotice"));
  for (const control of ["#createAccount", "#btnImport", "#retryConnection"]) {
    assert.equal(await leftOut(page, control), false, `${control} is offered`);
  }
  assert.notEqual(await page.textContent("#connectionStatus"), NO_BACKEND_STATUS);
  assert.equal(await page.textContent("#sidebarStatus"), "等待连接");
  assert.deepEqual(await statusColours(page), CONNECTED_GREEN);
  assert.deepEqual(page.errors, []);
});
