/*
 * The main page in Chromium, served by the fake backend with the page
 * policy, in browser mode: the frame's widths and breakpoints (screenshots
 * under build/artifacts/frame-browser/), hidden beating a component's own
 * display, reduced motion, the browser-mode inbox played in the real
 * overlay frame with its receipt, and no page-policy violation.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startFakeBackend } = require("../fake-backend/server.js");
const { request } = require("./support/fake-client.js");
const { launchChromium } = require("./support/chromium.js");
const { sidewaysOverflow } = require("./support/overflow.js");

const ARTIFACTS = process.env.ARTIFACTS || path.join(__dirname, "../../build/artifacts/frame-browser");

let fake;
let browser;

test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
  browser = await launchChromium({ width: 1120, height: 810 });
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});
test.after(async () => {
  await browser?.close();
  await fake?.close();
});

const control = (method, path, body) => request(fake, method, path, { body });
async function account(name) {
  return (await control("POST", "/__test/users", { name })).body;
}

// Points browser mode at the fake backend, stores a session, and records
// page-policy violations and script errors.
function prepare({ origin, token }) {
  window.TOVIK_SERVER_URL = origin;
  if (!sessionStorage.getItem("prepared")) {
    localStorage.clear();
    if (token) localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl: origin, token, quietStart: "00:00", quietEnd: "00:00" }));
    sessionStorage.setItem("prepared", "1");
  }
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
}

async function openPage(t, { token, viewport, reducedMotion = "no-preference" } = {}) {
  const page = await browser.context.newPage();
  t.after(() => page.close());
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("response", (response) => {
    if (response.status() >= 400 && !response.url().endsWith("/favicon.ico")) errors.push(`${response.status()} ${response.url()}`);
  });
  if (viewport) await page.setViewportSize(viewport);
  await page.emulateMedia({ reducedMotion });
  await page.addInitScript(prepare, { origin: fake.origin, token });
  await page.goto(`${fake.origin}/index.html`);
  await page.waitForFunction(() => document.getElementById("connectionStatus").textContent !== "● 尚未连接");
  page.errors = errors;
  return page;
}

const width = (page, selector) => page.$eval(selector, (e) => Math.round(e.getBoundingClientRect().width));
const shown = (page, selector) => page.$eval(selector, (e) => getComputedStyle(e).display !== "none" && e.getBoundingClientRect().width > 0);

test("the frame at each width: sidebar, labels, navigation; no policy violation", async (t) => {
  const me = await account("小林");
  const friend = await account("小满");
  await control("POST", "/__test/friendships", { a: me.user.id, b: friend.user.id });
  await request(fake, "POST", "/api/messages", { token: me.token, body: { to: friend.user.id, message: "早安" } });
  const page = await openPage(t, { token: me.token });
  await page.waitForFunction(() => document.getElementById("sentCount").textContent === "1");
  const cases = [
    { size: [1120, 810], sidebar: 224, labels: true },
    { size: [900, 650], sidebar: 196, labels: true },
    { size: [800, 650], sidebar: 66, labels: false },
    { size: [600, 700], sidebar: 58, labels: false },
  ];
  for (const { size: [w, h], sidebar, labels } of cases) {
    await page.setViewportSize({ width: w, height: h });
    assert.equal(await width(page, ".sidebar"), sidebar, `sidebar at ${w}`);
    assert.equal(await shown(page, '.nav-item[data-view="friends"] .nav-label'), labels, `labels at ${w}`);
    assert.equal(await shown(page, ".nav-item .nav-icon"), true);
    await page.screenshot({ path: path.join(ARTIFACTS, `home-${w}x${h}.png`) });
    assert.deepEqual(await sidewaysOverflow(page), [], `nothing scrolls sideways at ${w}`);
  }
  await page.click('.nav-item[data-view="history"]');
  assert.equal(await page.textContent("#currentViewLabel"), "投递记录");
  assert.equal(await page.isVisible('[data-view-panel="history"]'), true);
  assert.equal(await page.isVisible('[data-view-panel="home"]'), false);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.errors, []);
});

// Where the mascot's face is drawn in its box (eyes, cheek and mouth; it
// looks to the left): from a fifth to half of its width, in the top quarter.
function noteOverFace() {
  const mascot = document.querySelector(".feature-bimo").getBoundingClientRect();
  const note = document.querySelector(".feature-note").getBoundingClientRect();
  const face = { left: mascot.left + mascot.width * 0.2, right: mascot.left + mascot.width * 0.5, top: mascot.top, bottom: mascot.top + mascot.height * 0.25 };
  return note.right > face.left && note.left < face.right && note.bottom > face.top && note.top < face.bottom;
}

test("home: the feature note leaves the mascot's face free; the top bar is opaque", async (t) => {
  const me = await account("小林");
  const page = await openPage(t, { token: me.token });
  await page.locator("#dashboard").waitFor({ state: "visible" });
  for (const w of [1120, 1050, 900, 875, 840, 801, 764, 700, 631, 600, 500, 390, 360, 340, 320]) {
    await page.setViewportSize({ width: w, height: 810 });
    assert.equal(await page.evaluate(noteOverFace), false, `note beside the face at ${w}`);
  }
  // The program's main view draws no backdrop blur: the bar itself hides what scrolls under it.
  assert.equal(await page.$eval(".window-topbar", (e) => getComputedStyle(e).backgroundColor), "rgb(251, 250, 245)");
});

test("signed out: the account screen, and hidden wins over a component's display", async (t) => {
  const page = await openPage(t, {});
  assert.equal(await page.textContent("#connectionStatus"), "● 浏览器测试：不会自动弹出Bimo");
  assert.equal(await page.isVisible("#accountSection"), true);
  for (const id of ["authMethodSwitch", "recoveryCodeModal", "webDemo", "dashboard"]) {
    assert.equal(await page.$eval(`#${id}`, (e) => getComputedStyle(e).display), "none", id);
  }
  await page.screenshot({ path: path.join(ARTIFACTS, "account-1120x810.png") });
  await page.click('.nav-item[data-view="friends"]');
  assert.equal(await page.textContent("#toast"), "请先开通或恢复你的云端Tovik。");
  assert.equal(await page.isVisible("#accountSection"), true);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
});

test("reduced motion: the toast and buttons do not move", async (t) => {
  const page = await openPage(t, { reducedMotion: "reduce" });
  const looks = await page.evaluate(() => {
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return [style(".toast").transitionDuration, style(".nav-item").transitionDuration, style("#retryConnection").transitionDuration];
  });
  assert.deepEqual(looks, ["0s", "0s", "0s"]);
  await page.hover('.nav-item[data-view="invite"]');
  assert.equal(await page.$eval('.nav-item[data-view="invite"]', (e) => getComputedStyle(e).transform), "none");
});

const acks = async (id) => (await control("GET", "/__test/requests")).body.requests
  .filter((r) => r.method === "POST" && r.path === `/api/messages/${id}/ack`);

test("browser inbox: a line plays in the demonstration frame and is acknowledged only when it ends", async (t) => {
  const me = await account("小林");
  const friend = await account("小满");
  await control("POST", "/__test/friendships", { a: me.user.id, b: friend.user.id });
  const sent = await request(fake, "POST", "/api/messages", { token: friend.token, body: { to: me.user.id, message: "周末见" } });
  const id = sent.body.id;
  // Full motion: the line plays for seconds, the time the foreign message
  // below has to arrive while it plays.
  const page = await openPage(t, { token: me.token });
  await page.waitForFunction(() => document.getElementById("browserInboxCount").textContent === "1 只Bimo等待签收");

  // Closed before the end: no receipt, the line waits again.
  await page.click("#receiveWebInbox");
  await page.waitForSelector("#webDemo", { state: "visible" });
  await page.click("#closeWebDemo");
  assert.equal(await page.isVisible("#webDemo"), false);
  await page.waitForTimeout(2500);
  assert.deepEqual(await acks(id), []);
  assert.equal(await page.isEnabled("#receiveWebInbox"), true);

  // Played to the end: one receipt; a message from another window is ignored.
  // Where the frame stood when the line was put away: an order of events,
  // which holds however slowly a busy machine plays the animation or this
  // test. Watched from before the line starts, so a line that ends before
  // the foreign message arrives is still seen ending. The frame says it
  // finished only after the whole line was typed and it hid again.
  await page.evaluate(() => {
    const demo = document.getElementById("webDemo");
    new MutationObserver(() => {
      if (!demo.hidden || window.__frameAtHide) return;
      const frameDocument = document.getElementById("demoFrame").contentDocument;
      window.__frameAtHide = {
        phase: frameDocument.querySelector("[data-phase]")?.getAttribute("data-phase"),
        message: frameDocument.getElementById("message").textContent,
      };
    }).observe(demo, { attributes: true, attributeFilter: ["hidden"] });
  });
  await page.click("#receiveWebInbox");
  await page.waitForSelector("#webDemo", { state: "visible" });
  assert.equal(await page.isEnabled("#receiveWebInbox"), false, "no second line while one plays");
  await page.evaluate((lineId) => window.postMessage({ type: "bimo-finished", id: lineId }, location.origin), id);
  // The whole animation on real time: a generous deadline that ends as soon as it is over.
  await page.waitForSelector("#webDemo", { state: "hidden", timeout: 90000 });
  assert.deepEqual(await page.evaluate(() => window.__frameAtHide), { phase: "hidden", message: "周末见" },
    "the page's own window cannot end the line");
  await page.waitForFunction(() => document.getElementById("toast").textContent === "Bimo签收成功！与这位Bimo友的共同勋章也会同步更新。");
  assert.equal((await acks(id)).length, 1);
  assert.deepEqual((await acks(id))[0].body, {});
  await page.waitForFunction(() => document.getElementById("browserInboxCount").textContent === "暂无待收的Bimo");
  assert.equal(await page.isEnabled("#receiveWebInbox"), false);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.errors, []);
});
