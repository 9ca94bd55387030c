/*
 * The meeting scene in Chromium under the page policy: both runs against
 * their timelines on Playwright's clock, a replay and a close in the middle,
 * the end taken from the motion and not the timers (each held still in turn
 * while the other runs on), the reduced-motion still and a change of that
 * setting, the scene at its peak (screenshots), and the keepsake card saved
 * as a real PNG and shared through a stand-in share sheet.
 *
 * The timers run on Playwright's clock, the actors' animations on the
 * document timeline, which the tests hold still through the DevTools
 * protocol and move on themselves.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launchBrowser } = require("./support/browser-home.js");
const { startFakeBackend } = require("../fake-backend/server.js");
const { meetModalPage } = require("./support/meet-modal-page.js");
const { keyframes, RUN_MS } = require("../../frontend/meet-motion.js");

const FIXTURE = meetModalPage();
const POLICY = JSON.parse(fs.readFileSync(path.join(__dirname, "../../config/page-policy.json"), "utf8"))
  .map(({ directive, sources }) => [directive, ...sources].join(" "))
  .join("; ");
// Screenshots to look at; the card the test reads back goes to a fresh folder of its own.
const ARTIFACTS = process.env.TOVIK_ARTIFACTS || path.join(__dirname, "../../build/artifacts/meet-motion");
const START = new Date("2026-03-02T04:00:00.000Z");

let fake;
let browser;
// Each page's protocol session, which keeps the rate of its document timeline.
const sessions = new WeakMap();

test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
  browser = await launchBrowser({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});

test.after(async () => {
  await browser?.close();
  await fake?.close();
});

// A stand-in share sheet: `__shareMode` picks its answer, `__shared` records what it was given.
function installShareSheet() {
  window.__shareMode = "complete";
  window.__shared = [];
  navigator.canShare = (data) => window.__shareMode !== "refuse" && Array.isArray(data.files);
  navigator.share = async (data) => {
    window.__shared.push({ title: data.title, files: data.files.map((f) => ({ name: f.name, type: f.type, size: f.size })) });
    if (window.__shareMode === "abort") throw new DOMException("Share canceled", "AbortError");
    if (window.__shareMode === "fail") throw new DOMException("Permission denied", "NotAllowedError");
  };
}

function watchPage() {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  window.__revoked = [];
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.revokeObjectURL = (address) => {
    window.__revoked.push(address);
    revoke(address);
  };
}

// A page holding the meeting modal, on the fake backend's origin so the scene's files load from frontend/.
async function openScene(t, { reducedMotion = "no-preference", timezoneId = "Asia/Shanghai", share = false, viewport } = {}) {
  const context = await browser.newContext({
    ignoreHTTPSErrors: true,
    acceptDownloads: true,
    timezoneId,
    viewport: viewport || { width: 900, height: 760 },
  });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.emulateMedia({ reducedMotion });
  await page.addInitScript(watchPage);
  if (share) await page.addInitScript(installShareSheet);
  await page.clock.install({ time: START });
  const url = `${fake.origin}/meet-modal.html`;
  await page.route(url, (route) => route.fulfill({
    status: 200,
    headers: { "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": POLICY },
    body: FIXTURE,
  }));
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById("friendshipMeetModal").classList.contains("motion-v62"));
  await page.evaluate(() => Promise.all([...document.images].map((img) => img.decode())));
  await page.clock.pauseAt(new Date(START.getTime() + 60000));
  const session = await context.newCDPSession(page);
  await session.send("Animation.enable");
  sessions.set(page, session);
  await motionRate(page, 0);
  return page;
}

// Plays the page's animations at `rate` times real time; 0 holds them still.
const motionRate = (page, rate) => sessions.get(page).send("Animation.setPlaybackRate", { playbackRate: rate });

// Moves the timers and the held actors' motion on together by `ms`.
async function advance(page, ms) {
  await page.clock.runFor(ms);
  await page.evaluate((ms) => {
    for (const actor of document.querySelectorAll(".meet-actor")) {
      for (const animation of actor.getAnimations()) animation.currentTime += ms;
    }
  }, ms);
}

// The scene's observer runs as a microtask, before this evaluation answers; the paused clock does not matter.
const open = (page, { lucky = false, meetingAt = "" } = {}) => page.evaluate(async ({ lucky, meetingAt }) => {
  const modal = document.getElementById("friendshipMeetModal");
  modal.classList.toggle("lucky", lucky);
  modal.dataset.meetingAt = meetingAt;
  modal.hidden = false;
  await Promise.resolve();
}, { lucky, meetingAt });

// Polls on an interval: animation frames are held by the paused clock.
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { polling: 20, timeout: 10000 });

const sceneState = (page) => page.evaluate(() => {
  const stage = document.querySelector(".meet-stage");
  const actors = [...document.querySelectorAll(".meet-actor")];
  return {
    caption: document.querySelector(".meet-stage-caption").textContent,
    actors: actors.map((a) => ["is-smiling", "is-laughing"].filter((c) => a.classList.contains(c)).join(" ")),
    stage: ["meet-laughing", "meet-burst", "meet-finished"].filter((c) => stage.classList.contains(c)),
  };
});

const violations = (page) => page.evaluate(() => window.__violations);

// From now on, records the scene and both actors' pose at the moment `meet-finished` appears, in `window.__end`.
const watchEnd = (page) => page.evaluate(() => {
  const stage = document.querySelector(".meet-stage");
  window.__endWatch?.disconnect();
  window.__end = null;
  window.__endWatch = new MutationObserver(() => {
    if (window.__end || !stage.classList.contains("meet-finished")) return;
    window.__end = {
      caption: document.querySelector(".meet-stage-caption").textContent,
      stage: ["meet-laughing", "meet-burst", "meet-finished"].filter((c) => stage.classList.contains(c)),
      actors: [...document.querySelectorAll(".meet-actor")].map((actor) => {
        const style = getComputedStyle(actor);
        const m = new DOMMatrix(style.transform);
        return {
          matrix: [m.a, m.b, m.c, m.d, m.e, m.f],
          turn: Math.round((Math.atan2(m.b, m.a) * 180) / Math.PI),
          mirrored: m.a * m.d - m.b * m.c < 0,
          opacity: style.opacity,
        };
      }),
    };
  });
  window.__endWatch.observe(stage, { attributes: true, attributeFilter: ["class"] });
});

// The 2D matrices of both actors' last keyframe.
const endMatrices = (page, variant) => page.evaluate((transforms) => transforms.map((transform) => {
  const m = new DOMMatrix(transform);
  return [m.a, m.b, m.c, m.d, m.e, m.f];
}), ["left", "right"].map((side) => keyframes(variant, side).at(-1).transform));

const near = (actual, expected, tolerance) => actual.length === expected.length && actual.every((v, i) => Math.abs(v - expected[i]) <= tolerance);

// Runs timers and motion to each checkpoint (ms after opening) and compares the scene there.
async function followTimeline(page, checkpoints) {
  let now = 0;
  for (const [at, expected] of checkpoints) {
    await advance(page, at - now);
    now = at;
    assert.deepEqual(await sceneState(page), expected, `at ${at} ms`);
  }
}

const state = (caption, actors, stage) => ({ caption, actors: [actors, actors], stage });

test("the normal run follows its timeline and its actors play one 4900 ms animation", async (t) => {
  const page = await openScene(t);
  await open(page);
  const timing = await page.evaluate(() => [...document.querySelectorAll(".meet-actor")].map((actor) => {
    const [animation, ...rest] = actor.getAnimations();
    const { duration, easing, fill, iterations } = animation.effect.getTiming();
    const frames = animation.effect.getKeyframes();
    return { extra: rest.length, duration, easing, fill, iterations, offsets: frames.map((f) => f.offset), easings: [...new Set(frames.map((f) => f.easing))] };
  }));
  for (const actor of timing) {
    assert.deepEqual(actor, {
      extra: 0, duration: 4900, easing: "linear", fill: "both", iterations: 1,
      offsets: [0, 0.15, 0.27, 0.38, 0.48, 0.59, 0.66, 0.76, 0.88, 1],
      easings: ["cubic-bezier(0.18, 0.78, 0.28, 1)", "cubic-bezier(0.44, 0, 0.44, 1)"],
    });
  }
  assert.equal(await page.evaluate(() => document.querySelector(".meet-stage").dataset.meetVariant), "normal");
  await followTimeline(page, [
    [0, state("嘿，你也在这里？", "", [])],
    [949, state("嘿，你也在这里？", "", [])],
    [950, state("两只Bimo互相打量……", "", [])],
    [1449, state("两只Bimo互相打量……", "", [])],
    [1450, state("两只Bimo互相打量……", "is-smiling", [])],
    [1900, state("好像有点合得来！", "is-smiling", [])],
    [2449, state("好像有点合得来！", "is-smiling", [])],
    [2450, state("好像有点合得来！", "is-smiling", ["meet-laughing"])],
    [2900, state("好像有点合得来！", "is-smiling", ["meet-laughing", "meet-burst"])],
    [3100, state("好朋友，打个招呼！", "is-smiling", ["meet-laughing", "meet-burst"])],
    [4500, state("✦ 初遇，值得纪念。", "is-smiling", ["meet-laughing", "meet-burst"])],
    [4899, state("✦ 初遇，值得纪念。", "is-smiling", ["meet-laughing", "meet-burst"])],
    [4900, state("✦ 初遇，值得纪念。", "is-smiling", ["meet-burst", "meet-finished"])],
    [20000, state("✦ 初遇，值得纪念。", "is-smiling", ["meet-burst", "meet-finished"])],
  ]);
  assert.deepEqual(await violations(page), []);
});

test("the lucky run lasts 7900 ms with the laugh and the fall", async (t) => {
  const page = await openScene(t);
  await watchEnd(page);
  await open(page, { lucky: true });
  const durations = await page.evaluate(() => [...document.querySelectorAll(".meet-actor")].map((a) => a.getAnimations()[0].effect.getTiming().duration));
  assert.deepEqual(durations, [7900, 7900]);
  assert.equal(await page.evaluate(() => document.querySelector(".meet-stage").dataset.meetVariant), "lucky");
  await followTimeline(page, [
    [0, state("有些友谊，从一个意外开始……", "", [])],
    [950, state("两只Bimo互相打量……", "", [])],
    [1450, state("两只Bimo互相打量……", "is-smiling", [])],
    [1900, state("怎么突然忍不住笑了？", "is-smiling", [])],
    [2080, state("怎么突然忍不住笑了？", "is-smiling", ["meet-laughing"])],
    [2300, state("怎么突然忍不住笑了？", "is-laughing", ["meet-laughing"])],
    [3100, state("笑得肚子都疼啦！", "is-laughing", ["meet-laughing"])],
    [4500, state("哎呀，要站不稳了！", "is-laughing", ["meet-laughing"])],
    [4900, state("哎呀，要站不稳了！", "is-laughing", ["meet-laughing"])],
    [5100, state("哎呀，要站不稳了！", "is-laughing", ["meet-laughing", "meet-burst"])],
    [5850, state("扑通！两只Bimo一起笑倒了。", "is-laughing", ["meet-laughing", "meet-burst"])],
    [7350, state("✦ Lucky Friendship 已解锁！", "is-laughing", ["meet-laughing", "meet-burst"])],
    [7899, state("✦ Lucky Friendship 已解锁！", "is-laughing", ["meet-laughing", "meet-burst"])],
    [7900, state("✦ Lucky Friendship 已解锁！", "is-laughing", ["meet-burst", "meet-finished"])],
  ]);
  // Left at the end: both tipped 73° away from the middle, and still visible.
  const ends = (await page.evaluate(() => window.__end)).actors.map(({ turn, mirrored, opacity }) => ({ turn, mirrored, opacity }));
  assert.deepEqual(ends, [{ turn: 107, mirrored: true, opacity: "1" }, { turn: 73, mirrored: false, opacity: "1" }]);
});

test("the run is finished when its motion ends, whichever of timers and motion runs ahead, and then in its end pose", async (t) => {
  const page = await openScene(t);
  const cases = [
    // Timers far past the run while the motion stands still, then the motion plays.
    ["normal", "motion held"],
    ["lucky", "motion held"],
    // The motion plays through while the timers stand still: their steps come with the end.
    ["normal", "timers held"],
    ["lucky", "timers held"],
  ];
  const last = { normal: ["✦ 初遇，值得纪念。", "is-smiling"], lucky: ["✦ Lucky Friendship 已解锁！", "is-laughing"] };
  for (const [variant, held] of cases) {
    const name = `${variant}, ${held}`;
    await watchEnd(page);
    await open(page, { lucky: variant === "lucky" });
    if (held === "motion held") await page.clock.runFor(RUN_MS[variant] + 5000);
    await motionRate(page, 4);
    await page.waitForFunction(() => window.__end, null, { polling: 20, timeout: 60000 });
    await motionRate(page, 0);
    const end = await page.evaluate(() => window.__end);
    const expected = await endMatrices(page, variant);
    end.actors.forEach((actor, i) => {
      assert.ok(near(actor.matrix.slice(0, 4), expected[i].slice(0, 4), 0.01) && near(actor.matrix.slice(4), expected[i].slice(4), 0.05),
        `${name}: actor ${i} at ${actor.matrix.map((v) => v.toFixed(2))} when finished, its end is ${expected[i].map((v) => v.toFixed(2))}`);
      assert.equal(actor.opacity, "1", name);
    });
    assert.deepEqual([end.caption, end.stage], [last[variant][0], ["meet-burst", "meet-finished"]], name);
    // Timers that lagged behind have nothing left to do.
    await page.clock.runFor(RUN_MS[variant] + 5000);
    assert.deepEqual(await sceneState(page), state(last[variant][0], last[variant][1], ["meet-burst", "meet-finished"]), name);
    await page.evaluate(() => { document.getElementById("friendshipMeetModal").hidden = true; });
    await page.clock.runFor(10);
  }
});

test("a replay restarts the run and closing stops it; no step of an earlier run acts", async (t) => {
  const page = await openScene(t);
  await open(page);
  await page.clock.runFor(3000);
  assert.deepEqual(await sceneState(page), state("好像有点合得来！", "is-smiling", ["meet-laughing", "meet-burst"]));
  await page.click(".meet-replay");
  await followTimeline(page, [
    [0, state("嘿，你也在这里？", "", [])],
    [100, state("嘿，你也在这里？", "", [])],
    [1900, state("好像有点合得来！", "is-smiling", [])],
    [4899, state("✦ 初遇，值得纪念。", "is-smiling", ["meet-laughing", "meet-burst"])],
  ]);
  await page.evaluate(() => { document.getElementById("friendshipMeetModal").hidden = true; });
  await page.clock.runFor(10);
  assert.deepEqual(await sceneState(page), state("✦ 初遇，值得纪念。", "", []));
  const idle = await page.evaluate(() => document.querySelectorAll(".meet-actor")[0].getAnimations().length);
  assert.equal(idle, 0);
  await page.clock.runFor(10000);
  assert.deepEqual(await sceneState(page), state("✦ 初遇，值得纪念。", "", []));
  await open(page);
  assert.equal((await sceneState(page)).caption, "嘿，你也在这里？");
});

test("reduced motion opens on the still: both smiling at rest, final caption, nothing moving", async (t) => {
  const page = await openScene(t, { reducedMotion: "reduce" });
  for (const [lucky, caption] of [[false, "你们成为Bimo友啦！"], [true, "Lucky Friendship · 你们共同解锁了幸运勋章"]]) {
    await open(page, { lucky });
    assert.deepEqual(await sceneState(page), state(caption, "is-smiling", ["meet-finished"]));
    const still = await page.evaluate(() => ({
      actors: [...document.querySelectorAll(".meet-actor")].map((a) => [a.style.transform, a.style.opacity, a.getAnimations().filter((x) => !(x instanceof CSSTransition)).length]),
      reaction: getComputedStyle(document.querySelector(".meet-actor-reaction")).display,
    }));
    assert.deepEqual(still, {
      actors: [
        ["translate3d(-4px, 0px, 0px) rotate(0deg) scaleX(-1) scale(1)", "1", 0],
        ["translate3d(4px, 0px, 0px) rotate(0deg) scaleX(1) scale(1)", "1", 0],
      ],
      reaction: "none",
    });
    await page.evaluate(() => { document.getElementById("friendshipMeetModal").hidden = true; });
    await page.clock.runFor(10);
  }
  // Turning reduced motion off while the modal is open starts the run.
  await open(page);
  await page.emulateMedia({ reducedMotion: "no-preference" });
  await until(page, () => document.querySelector(".meet-stage-caption").textContent === "嘿，你也在这里？");
  assert.equal(await page.evaluate(() => document.querySelector(".meet-actor").getAnimations().length), 1);
  await advance(page, 4900);
  assert.deepEqual(await sceneState(page), state("✦ 初遇，值得纪念。", "is-smiling", ["meet-burst", "meet-finished"]));
  // Under reduced motion the burst's effects do not animate.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await until(page, () => document.querySelector(".meet-stage-caption").textContent === "你们成为Bimo友啦！");
  const effects = await page.evaluate(() => {
    document.querySelector(".meet-stage").classList.add("meet-burst", "meet-laughing");
    return [".meet-particle", ".meet-sparkle", ".meet-actor-reaction"].map((s) => getComputedStyle(document.querySelector(s)).animationName);
  });
  assert.deepEqual(effects, ["none", "none", "none"]);
});

// Freezes every animation at the given moment of the run so the screenshot shows that moment.
const freezeAt = (page, runMs, burstMs) => page.evaluate(({ runMs, burstMs }) => {
  for (const animation of document.getAnimations()) {
    animation.pause();
    const target = animation.effect.target;
    if (target.classList.contains("meet-actor")) animation.currentTime = runMs;
    else if (animation instanceof CSSTransition) animation.finish();
    else animation.currentTime = burstMs;
  }
}, { runMs, burstMs });

test("at its peak the scene shows both mascots, their mouths and the burst (screenshots)", async (t) => {
  const page = await openScene(t, { viewport: { width: 900, height: 760 } });
  for (const [lucky, runMs, burstMs, name] of [[false, 3250, 620, "meet-peak-normal.png"], [true, 5650, 620, "meet-peak-lucky.png"]]) {
    await open(page, { lucky });
    await page.clock.runFor(runMs);
    await freezeAt(page, runMs, burstMs);
    const look = await page.evaluate(() => {
      const style = (el) => getComputedStyle(el);
      const actors = [...document.querySelectorAll(".meet-actor")];
      const mouth = document.querySelector(document.querySelector(".meet-actor").classList.contains("is-laughing") ? ".actor-left .mouth-laugh" : ".actor-left .mouth-smile");
      const stage = document.querySelector(".meet-stage").getBoundingClientRect();
      return {
        actorsVisible: actors.map((a) => style(a).opacity === "1"),
        mouthVisible: style(mouth).opacity === "1",
        particlesShowing: [...document.querySelectorAll(".meet-particle")].filter((p) => Number(style(p).opacity) > 0.5).length,
        stage: [Math.round(stage.height), style(document.querySelector(".meet-stage")).overflow],
      };
    });
    assert.deepEqual(look.actorsVisible, [true, true]);
    assert.ok(look.mouthVisible);
    assert.ok(look.particlesShowing >= 6, `particles showing: ${look.particlesShowing}`);
    assert.deepEqual(look.stage, [305, "hidden"]);
    const file = path.join(ARTIFACTS, name);
    await page.locator(".meet-card").screenshot({ path: file });
    t.diagnostic(`screenshot: ${file}`);
    await page.evaluate(() => { document.getElementById("friendshipMeetModal").hidden = true; });
    await page.clock.runFor(10);
  }
  assert.deepEqual(await violations(page), []);
});

// The width and height in a PNG's header chunk.
function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(bytes.toString("latin1", 12, 16), "IHDR");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test("saving makes a 1200 × 1600 PNG named by the meeting's local date", async (t) => {
  const page = await openScene(t, { timezoneId: "Pacific/Kiritimati" });
  await open(page, { meetingAt: "2024-03-09T22:30:00Z" });
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#saveMeetCard")]);
  assert.equal(download.suggestedFilename(), "tovik-first-meeting-20240310.png");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-meet-card-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, "keepsake-card.png");
  await download.saveAs(file);
  const bytes = fs.readFileSync(file);
  assert.deepEqual(pngSize(bytes), { width: 1200, height: 1600 });

  // Decoded by the browser: its size and a few pixels of the layout.
  const decoded = await page.evaluate(async (base64) => {
    const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([raw], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
    return { size: [bitmap.width, bitmap.height], panel: at(80, 800), rule: at(600, 1386), corner: at(2, 2), disc: at(600, 1250) };
  }, bytes.toString("base64"));
  const near = (actual, hex) => {
    const expected = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) <= 3), `${actual} vs ${hex}`);
  };
  assert.deepEqual(decoded.size, [1200, 1600]);
  near(decoded.panel, "#fffdf4");
  near(decoded.rule, "#acb5a2");
  near(decoded.corner, "#fdf8e6");
  near(decoded.disc, "#ecf3e5");

  assert.deepEqual(await page.evaluate(() => ({
    status: document.querySelector(".meet-share-status").textContent,
    disabled: [...document.querySelectorAll(".meet-card-save")].map((b) => b.disabled),
    links: document.querySelectorAll("a[download]").length,
    revoked: window.__revoked.length,
  })), { status: "纪念卡已生成，请在下载目录查看 PNG 图片。", disabled: [false, false], links: 0, revoked: 0 });
  await page.clock.runFor(29000);
  assert.equal(await page.evaluate(() => window.__revoked.length), 0);
  await page.clock.runFor(1100);
  assert.deepEqual(await page.evaluate(() => window.__revoked.map((a) => a.startsWith("blob:"))), [true]);
});

test("the card's failures show in the status line and the buttons come back", async (t) => {
  const page = await openScene(t);
  await open(page, { lucky: true, meetingAt: "not a date" });
  await page.click("#saveMeetCard");
  await until(page, () => document.querySelector(".meet-share-status").textContent.startsWith("生成失败："));
  assert.deepEqual(await page.evaluate(() => [
    document.querySelector(".meet-share-status").textContent,
    document.getElementById("saveMeetCard").disabled,
  ]), ["生成失败：Invalid card date", false]);
  // With the right date the lucky card is made and named for the server's day in the local zone.
  await page.evaluate(() => { document.getElementById("friendshipMeetModal").dataset.meetingAt = "2024-03-09T22:30:00Z"; });
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#saveMeetCard")]);
  assert.equal(download.suggestedFilename(), "tovik-lucky-20240310.png");
  assert.equal(await page.evaluate(() => document.getElementById("shareMeetCard").hidden), true);
});

test("sharing hands the PNG to the share sheet and reports each outcome without downloading", async (t) => {
  const page = await openScene(t, { share: true });
  await open(page, { meetingAt: "2025-11-20T08:00:00+08:00" });
  assert.equal(await page.evaluate(() => document.getElementById("shareMeetCard").hidden), false);
  let downloads = 0;
  page.on("download", () => { downloads += 1; });
  const cases = [
    ["complete", "分享已完成。", 1],
    ["abort", "已取消分享，纪念卡没有被发送。", 1],
    ["refuse", "系统不支持直接分享图片，请使用保存功能。", 0],
    ["fail", "生成失败：Permission denied", 1],
  ];
  for (const [mode, status, shared] of cases) {
    const during = await page.evaluate((mode) => {
      window.__shareMode = mode;
      window.__shared = [];
      document.querySelector(".meet-share-status").textContent = "";
      document.getElementById("shareMeetCard").click();
      return [document.querySelector(".meet-share-status").textContent, document.getElementById("saveMeetCard").disabled];
    }, mode);
    await until(page, () => !document.getElementById("shareMeetCard").disabled);
    const result = await page.evaluate(() => ({
      status: document.querySelector(".meet-share-status").textContent,
      shared: window.__shared,
      enabled: !document.getElementById("saveMeetCard").disabled,
    }));
    result.during = during;
    assert.deepEqual(result.during, ["正在本地生成纪念卡…", true], mode);
    assert.equal(result.status, status, mode);
    assert.equal(result.enabled, true, mode);
    assert.equal(result.shared.length, shared, mode);
    if (shared) {
      assert.equal(result.shared[0].title, "Tovik · 友情纪念卡");
      assert.deepEqual(result.shared[0].files.map((f) => [f.name, f.type]), [["tovik-first-meeting-20251120.png", "image/png"]]);
      assert.ok(result.shared[0].files[0].size > 10000);
    }
  }
  assert.equal(downloads, 0);
  assert.deepEqual(await violations(page), []);
});
