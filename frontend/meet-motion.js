/*
 * The meeting scene: turns the meeting modal's two pictures into two mascots
 * who walk in, size each other up, laugh and (in the lucky run) fall over,
 * with captions on a timeline, a particle burst, a still pose under reduced
 * motion, and the buttons that replay the scene and save or share the
 * keepsake card.
 *
 * The main page drives it only through the modal's markup: the scene starts
 * when the modal's `hidden` attribute goes away and stops when it comes back,
 * and reads the class `lucky` and the data attribute `meetingAt`.
 *
 * A classic script with no global names. Node's tests load the same file: the
 * tables and `startMeetScene` are exported when CommonJS `module` exists, and
 * the scene sets itself up only when it runs in a browser window.
 */
(function () {
  "use strict";

  const ASSETS = Object.freeze({
    smile: "assets/tovik-v62-mouth-smile.webp",
    laugh: "assets/tovik-v62-mouth-laugh.webp",
  });
  const CARD_MODULE = "./friendship-card.mjs";

  // Target offsets (px) of the burst's twelve particles, in order.
  const PARTICLES = Object.freeze([
    [-151, -100], [-109, -169], [-53, -124], [0, -182], [62, -145], [126, -162],
    [171, -100], [-168, -28], [-77, -211], [79, -210], [161, -10], [-10, -125],
  ]);
  const PARTICLE_STAGGER_MS = 58;

  const RUN_MS = Object.freeze({ normal: 4900, lucky: 7900 });
  const FIRST_EASING = "cubic-bezier(.18,.78,.28,1)";
  const LATER_EASING = "cubic-bezier(.44,0,.44,1)";

  // Each actor's path as columns of poses; x > 0 moves towards the middle.
  const POSES = Object.freeze({
    normal: {
      offset: [0, 0.15, 0.27, 0.38, 0.48, 0.59, 0.66, 0.76, 0.88, 1],
      x: [-190, -35, -24, -26, -6, 20, 27, 6, -4, -4],
      y: [20, -8, 0, -6, -2, -7, -5, -23, -5, 0],
      rot: [-10, -3, 1, -3, 7, 13, 15, -8, 1, 0],
      scale: [0.9, 0.99, 1, 1.01, 1.02, 1.04, 1.01, 1.03, 1, 1],
      opacity: [0, 1, 1, 1, 1, 1, 1, 1, 1, 1],
    },
    lucky: {
      offset: [0, 0.12, 0.23, 0.33, 0.43, 0.5, 0.57, 0.65, 0.74, 0.86, 1],
      x: [-190, -32, -20, -15, -11, -15, -11, -15, 38, 48, 45],
      y: [21, -4, 0, -8, -18, 5, -15, 4, -7, -9, -9],
      rot: [-10, -3, 1, -3, 11, -8, 13, -17, -69, -75, -73],
      scale: [0.89, 0.98, 1, 1.02, 1.04, 1, 1.05, 0.97, 0.98, 0.98, 0.99],
      opacity: [0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1],
    },
  });
  const STILL_POSE = Object.freeze({ x: -4, y: 0, rot: 0, scale: 1, opacity: 1 });

  const TEXTS = Object.freeze({
    intro: "它们正在认识彼此……",
    still: { normal: "你们成为Bimo友啦！", lucky: "Lucky Friendship · 你们共同解锁了幸运勋章" },
    replay: "↻ 再看一遍",
    // Each name begins with the visible words, then says more.
    replayLabel: "再看一遍：重播双Bimo相遇动画",
    save: "↓ 保存纪念卡",
    saveLabel: "保存纪念卡：保存不包含私人信息的 PNG 友情纪念卡",
    share: "↗ 系统分享",
    privacy: "仅保存初遇纪念和日期（优先采用服务器记录的初遇日）；不会包含昵称、邮箱、账号 ID 或聊天内容。",
    making: "正在本地生成纪念卡…",
    shareTitle: "Tovik · 友情纪念卡",
    shared: "分享已完成。",
    shareCancelled: "已取消分享，纪念卡没有被发送。",
    shareRefused: "系统不支持直接分享图片，请使用保存功能。",
    saved: "纪念卡已生成，请在下载目录查看 PNG 图片。",
    failed: "生成失败：",
  });

  // The timeline of each run: a caption, or a class on both actors or the stage.
  // The run ends when the actors' motion does, not at a step.
  const STEPS = Object.freeze({
    normal: [
      { at: 0, caption: "嘿，你也在这里？" },
      { at: 950, caption: "两只Bimo互相打量……" },
      { at: 1450, actors: { add: "is-smiling" } },
      { at: 1900, caption: "好像有点合得来！" },
      { at: 2450, stage: { add: "meet-laughing" } },
      { at: 2900, stage: { add: "meet-burst" } },
      { at: 3100, caption: "好朋友，打个招呼！" },
      { at: 4500, caption: "✦ 初遇，值得纪念。" },
    ],
    lucky: [
      { at: 0, caption: "有些友谊，从一个意外开始……" },
      { at: 950, caption: "两只Bimo互相打量……" },
      { at: 1450, actors: { add: "is-smiling" } },
      { at: 1900, caption: "怎么突然忍不住笑了？" },
      { at: 2080, stage: { add: "meet-laughing" } },
      { at: 2300, actors: { remove: "is-smiling", add: "is-laughing" } },
      { at: 3100, caption: "笑得肚子都疼啦！" },
      { at: 4500, caption: "哎呀，要站不稳了！" },
      { at: 5100, stage: { add: "meet-burst" } },
      { at: 5850, caption: "扑通！两只Bimo一起笑倒了。" },
      { at: 7350, caption: "✦ Lucky Friendship 已解锁！" },
    ],
  });

  const REVOKE_AFTER_MS = 30000;

  // The left actor is drawn mirrored so that the two face each other.
  function poseTransform(pose, side) {
    const { x, y, rot, scale } = pose;
    return side === "left"
      ? `translate3d(${x}px, ${y}px, 0) rotate(${rot}deg) scaleX(-1) scale(${scale})`
      : `translate3d(${-x}px, ${y}px, 0) rotate(${-rot}deg) scaleX(1) scale(${scale})`;
  }

  function keyframes(variant, side) {
    const table = POSES[variant];
    return table.offset.map((offset, i) => ({
      offset,
      transform: poseTransform({ x: table.x[i], y: table.y[i], rot: table.rot[i], scale: table.scale[i] }, side),
      opacity: table.opacity[i],
      easing: i === 0 ? FIRST_EASING : LATER_EASING,
    }));
  }

  function startMeetScene(win) {
    const doc = win.document;
    const modal = doc.getElementById("friendshipMeetModal");
    const stage = modal && modal.querySelector(".meet-stage");
    const leftPicture = stage && stage.querySelector(".bimo-left");
    const rightPicture = stage && stage.querySelector(".bimo-right");
    // Without its pieces the modal keeps the page's own fallback look.
    if (!modal || !stage || !leftPicture || !rightPicture) return;

    const make = (tag, className, text) => {
      const node = doc.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined) node.textContent = text;
      return node;
    };
    const decorative = (node) => {
      node.setAttribute("aria-hidden", "true");
      return node;
    };

    function mouthLayer(kind, src) {
      const mouth = decorative(make("img", "meet-mouth-layer " + kind));
      mouth.src = src;
      mouth.alt = "";
      mouth.setAttribute("draggable", "false");
      return mouth;
    }

    function wrapInActor(picture, side) {
      const actor = make("div", "meet-actor actor-" + side);
      picture.before(actor);
      actor.append(
        picture,
        mouthLayer("mouth-smile", ASSETS.smile),
        mouthLayer("mouth-laugh", ASSETS.laugh),
        decorative(make("span", "meet-actor-reaction", "✦")),
      );
      return { actor, side };
    }

    const actors = [wrapInActor(leftPicture, "left"), wrapInActor(rightPicture, "right")];
    stage.prepend(decorative(make("div", "meet-aura")), decorative(make("div", "meet-floor")));

    const particles = decorative(make("div", "meet-particles"));
    PARTICLES.forEach(([x, y], i) => {
      const particle = make("span", "meet-particle particle-" + (i % 3));
      particle.style.setProperty("--tx", x + "px");
      particle.style.setProperty("--ty", y + "px");
      particle.style.setProperty("--delay", (i % 4) * PARTICLE_STAGGER_MS + "ms");
      particles.append(particle);
    });
    const caption = make("p", "meet-stage-caption", TEXTS.intro);
    caption.setAttribute("aria-live", "polite");
    stage.append(particles, caption);

    const nav = win.navigator || {};
    const canShare = typeof nav.share === "function" && typeof nav.canShare === "function";
    const button = (className, text, label, id) => {
      const node = make("button", className, text);
      node.type = "button";
      if (id) node.id = id;
      if (label) node.setAttribute("aria-label", label);
      return node;
    };
    const replayButton = button("meet-replay", TEXTS.replay, TEXTS.replayLabel);
    const saveButton = button("meet-card-save", TEXTS.save, TEXTS.saveLabel, "saveMeetCard");
    const shareButton = button("meet-card-save", TEXTS.share, null, "shareMeetCard");
    shareButton.hidden = !canShare;

    const row = make("div", "meet-actions");
    const closeButton = doc.getElementById("closeMeet");
    if (closeButton && modal.contains(closeButton)) {
      closeButton.before(row);
      row.append(replayButton, saveButton, shareButton, closeButton);
    } else {
      row.append(replayButton, saveButton, shareButton);
      (modal.querySelector(".meet-card") || modal).append(row);
    }
    const privacy = make("p", "meet-share-privacy", TEXTS.privacy);
    const shareStatus = make("p", "meet-share-status");
    shareStatus.setAttribute("role", "status");
    shareStatus.setAttribute("aria-live", "polite");
    row.after(privacy, shareStatus);

    modal.classList.add("motion-v62");

    let animationRun = 0;
    let animations = [];
    // Each pending timer with the step it will take.
    const timers = new Map();
    let playing = false;

    const reducedQuery = typeof win.matchMedia === "function" ? win.matchMedia("(prefers-reduced-motion: reduce)") : null;
    const reducedMotion = () => Boolean(reducedQuery && reducedQuery.matches);

    function clear() {
      animationRun += 1;
      for (const timer of timers.keys()) win.clearTimeout(timer);
      timers.clear();
      for (const animation of animations) animation.cancel();
      animations = [];
      stage.classList.remove("meet-burst", "meet-laughing", "meet-finished");
      for (const { actor } of actors) {
        actor.style.removeProperty("transform");
        actor.style.removeProperty("opacity");
        actor.classList.remove("is-smiling", "is-laughing");
      }
      playing = false;
    }

    function apply(step) {
      if (step.caption !== undefined) {
        caption.textContent = step.caption;
      } else if (step.actors) {
        for (const { actor } of actors) {
          if (step.actors.remove) actor.classList.remove(step.actors.remove);
          actor.classList.add(step.actors.add);
        }
      } else if (step.stage) {
        stage.classList.add(step.stage.add);
      }
    }

    // A timer of an earlier run may still fire in the moment of a restart.
    const acts = (step, run) => run === animationRun && (step.caption === undefined || !modal.hidden);

    function schedule(step, run) {
      if (step.at === 0) {
        if (acts(step, run)) apply(step);
        return;
      }
      const timer = win.setTimeout(() => {
        timers.delete(timer);
        if (acts(step, run)) apply(step);
      }, step.at);
      timers.set(timer, step);
    }

    // Timers and animation frames drift apart on a busy machine, so the run is
    // finished when both actors have come to rest. Steps whose timers lag
    // behind are taken first, in order, so the end looks the same either way.
    function finishWithMotion(run) {
      Promise.all(animations.map((animation) => animation.finished)).then(() => {
        if (run !== animationRun) return;
        for (const [timer, step] of timers) {
          win.clearTimeout(timer);
          if (acts(step, run)) apply(step);
        }
        timers.clear();
        stage.classList.remove("meet-laughing");
        stage.classList.add("meet-finished");
        playing = false;
      }, () => {
        // `clear` cancels a run, which rejects its animations' promises.
      });
    }

    function showStill(variant) {
      for (const { actor, side } of actors) {
        actor.style.transform = poseTransform(STILL_POSE, side);
        actor.style.opacity = String(STILL_POSE.opacity);
        actor.classList.add("is-smiling");
      }
      stage.classList.add("meet-finished");
      caption.textContent = TEXTS.still[variant];
      playing = false;
    }

    function begin() {
      clear();
      if (modal.hidden) return;
      playing = true;
      const run = animationRun;
      const variant = modal.classList.contains("lucky") ? "lucky" : "normal";
      stage.dataset.meetVariant = variant;
      if (reducedMotion()) {
        showStill(variant);
        return;
      }
      for (const { actor, side } of actors) {
        const animation = actor.animate(keyframes(variant, side), {
          duration: RUN_MS[variant],
          easing: "linear",
          fill: "both",
          iterations: 1,
        });
        animations.push(animation);
      }
      for (const step of STEPS[variant]) schedule(step, run);
      finishWithMotion(run);
    }

    function setStatus(text) {
      shareStatus.textContent = text;
    }

    function setCardButtons(disabled) {
      saveButton.disabled = disabled;
      shareButton.disabled = disabled;
    }

    function download(card) {
      const address = win.URL.createObjectURL(card.blob);
      const link = make("a");
      link.href = address;
      link.download = card.filename;
      link.hidden = true;
      doc.body.append(link);
      link.click();
      link.remove();
      win.setTimeout(() => win.URL.revokeObjectURL(address), REVOKE_AFTER_MS);
    }

    async function share(card) {
      const file = new win.File([card.blob], card.filename, { type: "image/png" });
      if (!nav.canShare({ files: [file] })) {
        setStatus(TEXTS.shareRefused);
        return;
      }
      try {
        await nav.share({ files: [file], title: TEXTS.shareTitle });
        setStatus(TEXTS.shared);
      } catch (error) {
        if (!error || error.name !== "AbortError") throw error;
        setStatus(TEXTS.shareCancelled);
      }
    }

    // The card gets only the variant, the meeting's date and the picture.
    async function createShareCard(mode) {
      if (saveButton.disabled || modal.hidden) return;
      setCardButtons(true);
      setStatus(TEXTS.making);
      try {
        const { buildFriendshipCard } = await import(CARD_MODULE);
        const card = await buildFriendshipCard({
          lucky: modal.classList.contains("lucky"),
          milestoneDate: modal.dataset.meetingAt || null,
          mascot: leftPicture,
        });
        if (mode === "share" && canShare) {
          await share(card);
        } else {
          download(card);
          setStatus(TEXTS.saved);
        }
      } catch (error) {
        setStatus(TEXTS.failed + (error && error.message ? error.message : String(error)));
      } finally {
        setCardButtons(false);
      }
    }

    replayButton.addEventListener("click", begin);
    saveButton.addEventListener("click", () => createShareCard("save"));
    shareButton.addEventListener("click", () => createShareCard("share"));

    new win.MutationObserver(() => {
      if (!modal.hidden && !playing) begin();
      else if (modal.hidden && playing) clear();
    }).observe(modal, { attributes: true, attributeFilter: ["hidden"] });
    if (reducedQuery && typeof reducedQuery.addEventListener === "function") {
      reducedQuery.addEventListener("change", () => {
        if (!modal.hidden) begin();
      });
    }
    win.addEventListener("pagehide", clear);
    // The modal may already be open if the page opened it before this script ran.
    if (!modal.hidden) begin();
  }

  const exported = {
    PARTICLES,
    PARTICLE_STAGGER_MS,
    RUN_MS,
    POSES,
    STEPS,
    STILL_POSE,
    TEXTS,
    poseTransform,
    keyframes,
    startMeetScene,
  };
  if (typeof module === "object" && module !== null && module.exports) {
    module.exports = exported;
  } else if (typeof window !== "undefined" && window.document) {
    startMeetScene(window);
  }
})();
