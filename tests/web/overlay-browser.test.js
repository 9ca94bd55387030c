/*
 * The overlay page in Chromium, served by the fake backend with the page
 * policy: the mascot's resting box against the shared hit area file, the
 * sender's name isolated, a catch with a real pointer, reduced motion, an idle
 * page, and no policy violation.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startFakeBackend } = require("../fake-backend/server.js");
const { launchChromium } = require("./support/chromium.js");
const { pauseSoon } = require("./support/page-clock.js");

const HIT_AREA = JSON.parse(fs.readFileSync(path.join(__dirname, "../../config/bimo-hit-area.json"), "utf8"));
const WINDOW = { width: 520, height: 380 };
const LINE = { id: "line-1", message: "今天别摸鱼了", anonymous: false, senderName: "小林" };

// A stand-in for the shell's command bridge: records calls with the phase at the time.
function installBridge() {
  const calls = [];
  const handlers = {};
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  window.__calls = calls;
  window.__emit = (name, payload) => handlers[name]({ event: name, payload });
  window.__TOVIK__ = {
    invoke(name, args) {
      calls.push({ name, args, phase: document.getElementById("stage")?.dataset.phase });
      return Promise.resolve(true);
    },
    listen(name, handler) {
      handlers[name] = handler;
      calls.push({ name: "listen:" + name });
      return Promise.resolve(() => delete handlers[name]);
    },
  };
}

let fake;
let browser;
let context;

test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
  browser = await launchChromium(WINDOW);
  context = browser.context;
});

test.after(async () => {
  await browser?.close();
  await fake?.close();
});

async function openOverlay({ reducedMotion = "no-preference", in: where = context } = {}) {
  const page = await where.newPage();
  await page.emulateMedia({ reducedMotion });
  await page.addInitScript(installBridge);
  await page.goto(`${fake.origin}/overlay.html`);
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "bimo_window_ready"));
  return page;
}

const phaseIs = (page, phase) => page.waitForFunction((p) => document.getElementById("stage").dataset.phase === p, phase);
const completed = (page) => page.waitForFunction(() => window.__calls.some((c) => c.name === "complete_delivery"), null, { timeout: 20000 });

test("at rest the mascot's box is the shared hit area", async (t) => {
  const page = await openOverlay();
  t.after(() => page.close());
  await page.evaluate((line) => window.__emit("bimo-arrival", line), LINE);
  await phaseIs(page, "talking");
  // On a busy machine the reveal's glide can still be ending as talking begins: judge the box at rest.
  await page.waitForFunction(() => document.getElementById("sprite").getAnimations().length === 0);
  const box = await page.evaluate(() => {
    const r = document.getElementById("sprite").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  const expected = {
    width: HIT_AREA.box.width,
    height: HIT_AREA.box.height,
    left: WINDOW.width - HIT_AREA.box.rightInset - HIT_AREA.box.width,
    top: WINDOW.height + HIT_AREA.box.bottomOverhang - HIT_AREA.box.height,
  };
  for (const key of Object.keys(expected)) assert.ok(Math.abs(box[key] - expected[key]) < 0.01, `${key}: ${box[key]} vs ${expected[key]}`);
  await completed(page);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
});

test("a sender name with an open right-to-left override leaves the page's own words after it", async (t) => {
  const page = await openOverlay();
  t.after(() => page.close());
  await page.evaluate((line) => window.__emit("bimo-arrival", line), { ...LINE, senderName: "\u202eabc" });
  await phaseIs(page, "talking");
  const order = await page.$eval("#from bdi", (name) => {
    const after = document.createRange();
    after.selectNodeContents(name.nextSibling);
    return { line: name.parentElement.textContent, name: name.getBoundingClientRect().right, after: after.getBoundingClientRect().left };
  });
  assert.equal(order.line, "来自 \u202eabc 的Bimo");
  assert.ok(order.after >= order.name - 0.5, JSON.stringify(order));
});

test("a real click on the mascot while it talks catches it; one in peek does not", async (t) => {
  // The page's timers move only when the test moves them, so each click meets the phase it
  // means. The clock belongs to a whole browser context, so this test has a browser of its own.
  const own = await launchChromium(WINDOW);
  t.after(() => own.close());
  await own.context.clock.install();
  const page = await openOverlay({ in: own.context });
  await pauseSoon(page);
  const phase = () => page.evaluate(() => document.getElementById("stage").dataset.phase);
  // Transitions run on real time: wait (from here, the page's timers being still) until the mascot stands.
  const standing = async () => {
    for (let i = 0; i < 200; i++) {
      if (await page.evaluate(() => document.getElementById("sprite").getAnimations().length === 0)) return;
      await new Promise((r) => setTimeout(r, 25));
    }
    assert.fail("the mascot never came to rest");
  };
  // The clock's animation frames come every 16 ms of its time, and each phase's time
  // starts with its first frame: the clock is moved on a frame at a time until it holds.
  const runUntil = async (done, what) => {
    for (let ms = 0; ms < 20000; ms += 16) {
      if (await done()) return;
      await page.clock.runFor(16);
    }
    assert.fail(`never ${what}`);
  };
  const reaches = (next) => runUntil(async () => (await phase()) === next, `reached ${next}`);
  await page.evaluate((line) => window.__emit("bimo-arrival", line), LINE);
  await reaches("peek");
  await standing();
  const peekBox = await page.locator("#sprite").boundingBox();
  await page.mouse.click(Math.min(peekBox.x + 40, WINDOW.width - 2), peekBox.y + 200);
  assert.equal(await phase(), "peek");
  for (const next of ["lookout", "reveal", "talking"]) await reaches(next);
  await standing();
  const band = HIT_AREA.bands[2];
  const left = WINDOW.width - HIT_AREA.box.rightInset - HIT_AREA.box.width;
  const top = WINDOW.height + HIT_AREA.box.bottomOverhang - HIT_AREA.box.height;
  await page.mouse.click(left + (band.left + band.right) / 2, top + 200);
  assert.equal(await phase(), "caught");
  assert.equal(await page.textContent("#message"), "哎呀！你逮住我啦！");
  await runUntil(() => page.evaluate(() => window.__calls.some((c) => c.name === "complete_delivery")), "completed");
  const calls = await page.evaluate(() => window.__calls.filter((c) => !c.name.startsWith("listen")));
  assert.deepEqual(calls.map((c) => [c.name, c.args]), [
    ["bimo_window_ready", undefined],
    ["set_bimo_interactive", { interactive: true }],
    ["set_bimo_interactive", { interactive: false }],
    ["complete_delivery", { id: "line-1" }],
  ]);
  assert.equal(calls[2].phase, "caught");
});

test("reduced motion hides the effects and keeps the sprint to 0.16 s", async (t) => {
  const page = await openOverlay({ reducedMotion: "reduce" });
  t.after(() => page.close());
  // The reduced sprint lasts 0.2 s, shorter than a busy machine may take between
  // two calls from here, so the page reads its looks the moment the phase begins.
  await page.evaluate(() => {
    const stage = document.getElementById("stage");
    new MutationObserver(() => {
      if (stage.dataset.phase !== "fleeing" || window.__fleeingLooks) return;
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      window.__fleeingLooks = {
        hidden: [".speed-lines", ".dust", ".sweat", ".caught-stars"].map((s) => style(s).display),
        sprint: [style("#sprite").animationName, style("#sprite").animationDuration],
        pose: style("#bimoPose").animationName,
        leg: style(".leg-left").animationName,
      };
    }).observe(stage, { attributes: true, attributeFilter: ["data-phase"] });
  });
  await page.evaluate((line) => window.__emit("bimo-arrival", line), LINE);
  await completed(page);
  const looks = await page.evaluate(() => window.__fleeingLooks);
  assert.deepEqual(looks, { hidden: ["none", "none", "none", "none"], sprint: ["sprint-translation", "0.16s"], pose: "none", leg: "none" });
});

test("a waiting page runs no animation, before and after a cycle", async (t) => {
  const page = await openOverlay({ reducedMotion: "reduce" });
  t.after(() => page.close());
  assert.equal(await page.evaluate(() => document.getAnimations().length), 0);
  await page.evaluate((line) => window.__emit("bimo-arrival", line), { ...LINE, message: "" });
  await completed(page);
  await page.waitForFunction(() => document.getAnimations().length === 0);
  const sprite = await page.evaluate(() => {
    const style = getComputedStyle(document.getElementById("sprite"));
    return [style.opacity, style.transform];
  });
  assert.deepEqual(sprite, ["0", "matrix(1, 0, 0, 1, 240, 45)"]);
});

test("framed with #preview, the page plays the built-in line and tells its parent", async (t) => {
  const page = await context.newPage();
  t.after(() => page.close());
  await page.emulateMedia({ reducedMotion: "reduce" });
  const parentUrl = `${fake.origin}/__fixture/parent.html`;
  await page.route(parentUrl, (route) => route.fulfill({ contentType: "text/html", body: '<iframe src="/overlay.html#preview"></iframe>' }));
  await page.addInitScript(() => {
    if (window.parent !== window) return;
    window.__finished = [];
    window.addEventListener("message", (e) => window.__finished.push({ origin: e.origin, data: e.data }));
  });
  await page.goto(parentUrl);
  await page.waitForFunction(() => window.__finished.length > 0, null, { timeout: 10000 });
  const finished = await page.evaluate(() => window.__finished);
  assert.deepEqual(finished, [{ origin: fake.origin, data: { type: "bimo-finished", id: "demo" } }]);
  const frame = page.frames().find((f) => f.url().endsWith("#preview"));
  assert.equal(await frame.textContent("#message"), "今天别摸鱼了，真的。");
});
