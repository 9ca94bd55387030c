/*
 * The meeting scene in happy-dom with a virtual clock: what set-up builds
 * around the modal's markup, the keyframes and poses, a run against its
 * timeline that ends with its motion (brought to its end by the test, early
 * or late against the timers), and the run counter that voids an earlier
 * run's timers even when they can no longer be cancelled.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { Window } = require("happy-dom");
const scene = require("../../frontend/meet-motion.js");
const { VirtualClock } = require("./support/virtual-clock.js");
const { meetModalPage } = require("./support/meet-modal-page.js");

const FIXTURE = meetModalPage();
const BODY = /<body>([\s\S]*)<\/body>/.exec(FIXTURE)[1];

function loadScene({ body = BODY, share = false, cancelTimers = true } = {}) {
  const clock = new VirtualClock();
  const window = new Window({ url: "https://app.test/index.html" });
  window.document.body.innerHTML = body;
  const navigator = share ? { share: async () => {}, canShare: () => true } : {};
  const overrides = {
    setTimeout: clock.setTimeout,
    // Off: every timer fires, as one already queued at a restart would.
    clearTimeout: cancelTimers ? clock.clearTimeout : () => {},
    navigator,
  };
  const view = new Proxy(window, {
    get(target, key) {
      if (key in overrides) return overrides[key];
      const value = Reflect.get(target, key, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
  scene.startMeetScene(view);
  const doc = window.document;
  const modal = doc.getElementById("friendshipMeetModal");
  const stage = doc.querySelector(".meet-stage");
  return {
    window,
    doc,
    clock,
    modal,
    stage,
    caption: () => doc.querySelector(".meet-stage-caption").textContent,
    actorClasses: () => [...doc.querySelectorAll(".meet-actor")].map((a) => [...a.classList].filter((c) => c.startsWith("is-")).join(" ")),
    stageClasses: () => ["meet-laughing", "meet-burst", "meet-finished"].filter((c) => stage.classList.contains(c)),
    async open({ lucky = false } = {}) {
      modal.classList.toggle("lucky", lucky);
      modal.hidden = false;
      await clock.advance(0);
    },
    // Brings both actors' motion to its end, as the page's own timeline would.
    async endMotion() {
      for (const actor of doc.querySelectorAll(".meet-actor")) for (const animation of actor.getAnimations()) animation.finish();
      await clock.advance(0);
    },
    close: () => window.happyDOM.close(),
  };
}

test("set-up wraps the pictures in actors and builds the stage's layers and the action row", async (t) => {
  const s = loadScene();
  t.after(s.close);
  const { doc, modal, stage } = s;
  assert.ok(modal.classList.contains("motion-v62"));

  const children = [...stage.children].map((c) => c.className);
  assert.deepEqual(children, [
    "meet-aura", "meet-floor", "meet-actor actor-left", "meet-sparkle", "meet-actor actor-right",
    "meet-particles", "meet-stage-caption",
  ]);
  for (const [side, alt] of [["left", "左边的Bimo"], ["right", "右边的Bimo"]]) {
    const actor = stage.querySelector(".actor-" + side);
    const [picture, smile, laugh, reaction] = actor.children;
    assert.equal(picture.getAttribute("alt"), alt);
    assert.ok(picture.classList.contains("bimo-" + side));
    for (const [mouth, kind] of [[smile, "smile"], [laugh, "laugh"]]) {
      assert.equal(mouth.className, "meet-mouth-layer mouth-" + kind);
      assert.equal(mouth.getAttribute("src"), `assets/tovik-v62-mouth-${kind}.webp`);
      assert.equal(mouth.getAttribute("alt"), "");
      assert.equal(mouth.getAttribute("draggable"), "false");
      assert.equal(mouth.getAttribute("aria-hidden"), "true");
    }
    assert.equal(reaction.className, "meet-actor-reaction");
    assert.equal(reaction.textContent, "✦");
    assert.equal(reaction.getAttribute("aria-hidden"), "true");
  }
  for (const decorative of [".meet-aura", ".meet-floor"]) {
    assert.equal(stage.querySelector(decorative).getAttribute("aria-hidden"), "true");
  }

  const particles = [...stage.querySelectorAll(".meet-particles > .meet-particle")];
  const expectedX = [-151, -109, -53, 0, 62, 126, 171, -168, -77, 79, 161, -10];
  const expectedY = [-100, -169, -124, -182, -145, -162, -100, -28, -211, -210, -10, -125];
  assert.equal(particles.length, 12);
  particles.forEach((p, i) => {
    assert.equal(p.className, `meet-particle particle-${i % 3}`);
    assert.equal(p.style.getPropertyValue("--tx"), `${expectedX[i]}px`);
    assert.equal(p.style.getPropertyValue("--ty"), `${expectedY[i]}px`);
    assert.equal(p.style.getPropertyValue("--delay"), `${(i % 4) * 58}ms`);
  });

  const caption = stage.querySelector(".meet-stage-caption");
  assert.equal(caption.textContent, "它们正在认识彼此……");
  assert.equal(caption.getAttribute("aria-live"), "polite");

  const card = doc.querySelector(".meet-card");
  const row = card.querySelector(".meet-actions");
  assert.deepEqual([...row.children].map((b) => [b.id, b.className, b.textContent, b.getAttribute("aria-label"), b.hidden]), [
    ["", "meet-replay", "↻ 再看一遍", "再看一遍：重播双Bimo相遇动画", false],
    ["saveMeetCard", "meet-card-save", "↓ 保存纪念卡", "保存纪念卡：保存不包含私人信息的 PNG 友情纪念卡", false],
    ["shareMeetCard", "meet-card-save", "↗ 系统分享", null, true],
    ["closeMeet", "button dark", "收下这份友谊 →", null, false],
  ]);
  assert.ok([...row.querySelectorAll("button")].every((b) => b.type === "button"));
  assert.deepEqual([...card.children].slice(-4).map((c) => c.className), [
    "meet-disclaimer", "meet-actions", "meet-share-privacy", "meet-share-status",
  ]);
  assert.equal(card.querySelector(".meet-share-privacy").textContent,
    "仅保存初遇纪念和日期（优先采用服务器记录的初遇日）；不会包含昵称、邮箱、账号 ID 或聊天内容。");
  const status = card.querySelector(".meet-share-status");
  assert.deepEqual([status.textContent, status.getAttribute("role"), status.getAttribute("aria-live")], ["", "status", "polite"]);
  assert.equal(s.clock.pending, 0, "nothing runs while the modal is hidden");
});

test("the share button shows only where the web view offers sharing", async (t) => {
  const s = loadScene({ share: true });
  t.after(s.close);
  assert.equal(s.doc.getElementById("shareMeetCard").hidden, false);
});

test("without the stage or a picture the modal is left untouched", async (t) => {
  const variants = [
    BODY.replace('class="meet-bimo bimo-right"', 'class="meet-bimo"'),
    BODY.replace('class="meet-stage"', 'class="stage"'),
    BODY.replace('id="friendshipMeetModal"', 'id="otherModal"'),
  ];
  for (const body of variants) {
    const s = loadScene({ body });
    t.after(s.close);
    assert.equal(s.modal?.classList.contains("motion-v62") ?? false, false);
    assert.equal(s.doc.querySelectorAll(".meet-actor, .meet-particles, .meet-stage-caption, .meet-actions").length, 0);
    assert.equal(s.doc.getElementById("closeMeet").parentElement.className, "meet-card");
  }
});

test("keyframes: both actors mirror each other's path with the two easings", () => {
  const { keyframes, poseTransform, POSES } = scene;
  for (const variant of ["normal", "lucky"]) {
    const left = keyframes(variant, "left");
    const right = keyframes(variant, "right");
    assert.equal(left.length, POSES[variant].offset.length);
    assert.deepEqual(left.map((k) => k.easing), [
      "cubic-bezier(.18,.78,.28,1)", ...Array(left.length - 1).fill("cubic-bezier(.44,0,.44,1)"),
    ]);
    assert.deepEqual(right.map((k) => [k.offset, k.opacity]), left.map((k) => [k.offset, k.opacity]));
  }
  const normal = keyframes("normal", "left");
  assert.deepEqual(normal[0], {
    offset: 0, opacity: 0, easing: "cubic-bezier(.18,.78,.28,1)",
    transform: "translate3d(-190px, 20px, 0) rotate(-10deg) scaleX(-1) scale(0.9)",
  });
  assert.equal(keyframes("normal", "right")[0].transform, "translate3d(190px, 20px, 0) rotate(10deg) scaleX(1) scale(0.9)");
  // The ends: upright 4 px further out for a normal run, tipped 73° away from the middle when lucky.
  assert.equal(normal.at(-1).transform, "translate3d(-4px, 0px, 0) rotate(0deg) scaleX(-1) scale(1)");
  assert.equal(keyframes("normal", "right").at(-1).transform, "translate3d(4px, 0px, 0) rotate(0deg) scaleX(1) scale(1)");
  assert.equal(keyframes("lucky", "left").at(-1).transform, "translate3d(45px, -9px, 0) rotate(-73deg) scaleX(-1) scale(0.99)");
  assert.equal(keyframes("lucky", "right").at(-1).transform, "translate3d(-45px, -9px, 0) rotate(73deg) scaleX(1) scale(0.99)");
  assert.deepEqual(keyframes("lucky", "left").map((k) => k.offset), [0, 0.12, 0.23, 0.33, 0.43, 0.5, 0.57, 0.65, 0.74, 0.86, 1]);
  assert.equal(poseTransform({ x: 0, y: 0, rot: 0, scale: 1 }, "right"), "translate3d(0px, 0px, 0) rotate(0deg) scaleX(1) scale(1)");
});

test("opening plays the run: actors animated, captions and classes on time, then finished", async (t) => {
  const s = loadScene();
  t.after(s.close);
  await s.open();
  const animations = [...s.doc.querySelectorAll(".meet-actor")].map((a) => a.getAnimations());
  assert.deepEqual(animations.map((list) => list.length), [1, 1]);
  assert.equal(s.stage.dataset.meetVariant, "normal");
  assert.equal(s.caption(), "嘿，你也在这里？");
  const checkpoints = [
    [949, "嘿，你也在这里？", "", []],
    [950, "两只Bimo互相打量……", "", []],
    [1450, "两只Bimo互相打量……", "is-smiling", []],
    [2450, "好像有点合得来！", "is-smiling", ["meet-laughing"]],
    [2900, "好像有点合得来！", "is-smiling", ["meet-laughing", "meet-burst"]],
    [4500, "✦ 初遇，值得纪念。", "is-smiling", ["meet-laughing", "meet-burst"]],
    // Past the run's length on the timers the motion still plays: not finished yet.
    [9000, "✦ 初遇，值得纪念。", "is-smiling", ["meet-laughing", "meet-burst"]],
  ];
  for (const [at, caption, actors, stage] of checkpoints) {
    await s.clock.advance(at - s.clock.now);
    assert.deepEqual([s.caption(), s.actorClasses(), s.stageClasses()], [caption, [actors, actors], stage], `at ${at} ms`);
  }
  assert.equal(s.clock.pending, 0);
  await s.endMotion();
  assert.deepEqual([s.caption(), s.actorClasses(), s.stageClasses()], ["✦ 初遇，值得纪念。", ["is-smiling", "is-smiling"], ["meet-burst", "meet-finished"]]);
});

test("motion that ends before the timers takes their steps at once, in order; the late timers then change nothing", async (t) => {
  const cases = [
    [false, 1000, "✦ 初遇，值得纪念。", "is-smiling"],
    [true, 2200, "✦ Lucky Friendship 已解锁！", "is-laughing"],
  ];
  for (const [lucky, endAt, caption, actors] of cases) {
    const s = loadScene();
    t.after(s.close);
    await s.open({ lucky });
    await s.clock.advance(endAt);
    assert.ok(!s.stageClasses().includes("meet-finished"), `lucky ${lucky}: still playing at ${endAt} ms`);
    await s.endMotion();
    const end = [caption, [actors, actors], ["meet-burst", "meet-finished"]];
    assert.deepEqual([s.caption(), s.actorClasses(), s.stageClasses()], end, `lucky ${lucky}`);
    assert.equal(s.clock.pending, 0, `lucky ${lucky}: no step left waiting`);
    await s.clock.advance(10000);
    assert.deepEqual([s.caption(), s.actorClasses(), s.stageClasses()], end, `lucky ${lucky}`);
  }
});

test("the run counter voids every step of an earlier run, even one that still fires", async (t) => {
  const s = loadScene({ cancelTimers: false });
  t.after(s.close);
  await s.open({ lucky: true });
  await s.clock.advance(2000);
  assert.equal(s.caption(), "怎么突然忍不住笑了？");
  s.doc.querySelector(".meet-replay").click();
  assert.equal(s.caption(), "有些友谊，从一个意外开始……");
  assert.deepEqual([s.actorClasses(), s.stageClasses()], [["", ""], []]);
  // The first run's steps at 2080, 2300, 3100 … would fire now; none may act.
  await s.clock.advance(900);
  assert.deepEqual([s.caption(), s.actorClasses(), s.stageClasses()], ["有些友谊，从一个意外开始……", ["", ""], []]);
  await s.clock.advance(50);
  assert.equal(s.caption(), "两只Bimo互相打量……");
  // Closing ends the second run too; its late timers change nothing either.
  s.modal.hidden = true;
  await s.clock.advance(0);
  await s.clock.advance(10000);
  assert.deepEqual([s.caption(), s.actorClasses(), s.stageClasses()], ["两只Bimo互相打量……", ["", ""], []]);
  // Reopening starts again from the first caption.
  await s.open({ lucky: true });
  assert.equal(s.caption(), "有些友谊，从一个意外开始……");
});
