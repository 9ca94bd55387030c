/*
 * Overlay page: plays one delivered line at a time as the Bimo's visit in the
 * bottom-right corner and reports each played arrival exactly once, to the
 * native core (desktop mode, command bridge present) or to the parent frame
 * (frame mode, same-origin window messages).
 *
 * A classic script with no global names. Node's tests load the same file: the
 * pure helpers and `startOverlay` are exported when CommonJS `module` exists,
 * and the page starts itself only when it runs in a browser window.
 */
(function () {
  "use strict";

  const DEFAULT_ID = "demo";
  const DEFAULT_LINE = "有人派我偷偷来找你！";
  const UNKNOWN_SENDER = "一位Bimo友";
  const SENDER_CUT = 16;
  const LINE_CUT = 130;

  const TEXTS = {
    named: (name) => ({ before: "来自 ", name, after: " 的Bimo" }),
    anonymousFrom: { before: "来自一只神秘头套Bimo", name: "", after: "" },
    whisper: "嘘……",
    anonymousWhisper: "别认出我……",
    caughtFrom: "Bimo本人 · 被逮住了",
    caughtMessage: "哎呀！你逮住我啦！",
    caughtWhisper: "糟糕！",
  };

  const PREVIEW_LINE = Object.freeze({
    id: "demo",
    message: "今天别摸鱼了，真的。",
    senderName: "你的一位朋友",
    anonymous: false,
  });

  // Waits of the timeline in milliseconds; `duration` shortens them under
  // reduced motion, except the sprint, which keeps a visible 200 ms.
  const TIMELINE = Object.freeze({
    hidden: 70,
    peek: 760,
    lookout: 820,
    reveal: 535,
    typeLead: 10,
    perCodePoint: 40,
    caught: 850,
    windup: 380,
    fleeing: 1060,
    fleeingReduced: 200,
    end: 60,
  });
  const REDUCED_CAP = 95;

  function duration(ms, reduced) {
    return reduced ? Math.min(ms, REDUCED_CAP) : ms;
  }

  function holdAfterTyping(n) {
    return Math.max(1560, 2500 - 8 * n);
  }

  function fleeingWait(reduced) {
    return reduced ? TIMELINE.fleeingReduced : TIMELINE.fleeing;
  }

  // Length of an uncaught cycle of n typed code points, rendering excluded
  // (each phase's time starts once it is on screen).
  function cycleLength(n, reduced) {
    const d = (ms) => duration(ms, reduced);
    return (
      d(TIMELINE.hidden) + d(TIMELINE.peek) + d(TIMELINE.lookout) + d(TIMELINE.reveal) +
      d(TIMELINE.typeLead) + n * d(TIMELINE.perCodePoint) + d(holdAfterTyping(n)) +
      d(TIMELINE.windup) + fleeingWait(reduced) + d(TIMELINE.end)
    );
  }

  // Cut to 16 UTF-16 code units without leaving half of a surrogate pair.
  function cutSenderName(name) {
    let cut = String(name).slice(0, SENDER_CUT);
    if (/[\uD800-\uDBFF]$/.test(cut)) cut = cut.slice(0, -1);
    return cut;
  }

  // The arrival as the page plays it: every field of the record is optional.
  function readArrival(arrival) {
    const record = arrival !== null && typeof arrival === "object" ? arrival : {};
    const id = record.id === undefined || record.id === null ? DEFAULT_ID : String(record.id);
    const raw = record.message === undefined || record.message === null ? DEFAULT_LINE : String(record.message);
    const anonymous = Boolean(record.anonymous);
    let from = TEXTS.anonymousFrom;
    if (!anonymous) {
      const given = record.senderName === undefined || record.senderName === null ? "" : String(record.senderName);
      const name = given === "" ? "" : cutSenderName(given);
      from = TEXTS.named(name === "" ? UNKNOWN_SENDER : name);
    }
    return {
      id,
      codePoints: Array.from(raw).slice(0, LINE_CUT),
      anonymous,
      from,
      whisper: anonymous ? TEXTS.anonymousWhisper : TEXTS.whisper,
    };
  }

  function startOverlay(win) {
    const doc = win.document;
    const stage = doc.getElementById("stage");
    const sprite = doc.getElementById("sprite");
    const bubble = doc.getElementById("bubble");
    const fromLine = doc.getElementById("from");
    const messageLine = doc.getElementById("message");
    const whisper = doc.getElementById("whisper");

    const bridge = win.__TOVIK__;
    const canInvoke = Boolean(bridge) && typeof bridge.invoke === "function";
    const desktop = Boolean(bridge) && typeof bridge.listen === "function";
    const reduced = Boolean(win.matchMedia && win.matchMedia("(prefers-reduced-motion: reduce)").matches);

    let active = null;
    let interactive = false;

    const wait = (ms) => new Promise((resolve) => win.setTimeout(resolve, ms));
    // Resolves once the page's current look is on screen: the second
    // animation frame from now begins after the first has been painted. A
    // page that is not painted (a loaded machine, a hidden window or tab)
    // waits here, so a slow paint delays the visit instead of skipping it.
    const painted = () => new Promise((resolve) => {
      win.requestAnimationFrame(() => win.requestAnimationFrame(() => resolve()));
    });

    function setInteractive(value) {
      if (value === interactive) return;
      interactive = value;
      if (canInvoke) {
        Promise.resolve()
          .then(() => bridge.invoke("set_bimo_interactive", { interactive: value }))
          .catch((error) => win.console.error("set_bimo_interactive failed", error));
      }
    }

    function scene(phase) {
      stage.className = "stage " + phase;
      stage.setAttribute("data-phase", phase);
      setInteractive(phase === "reveal" || phase === "talking");
    }

    // Each phase's time counts from its first frame on screen.
    function enter(phase) {
      scene(phase);
      return painted();
    }

    // Ends early when the cycle is caught; true while the cycle should go on.
    function waitOrCatch(ms, cycle) {
      return new Promise((resolve) => {
        let timer = 0;
        const end = () => {
          win.clearTimeout(timer);
          resolve(!cycle.caught && active === cycle);
        };
        timer = win.setTimeout(end, duration(ms, reduced));
        cycle.caughtSignal.then(end);
      });
    }

    async function typeLine(codePoints, cycle) {
      // Busy while typing, so assistive technology reads the line once.
      bubble.setAttribute("aria-busy", "true");
      const typed = doc.createTextNode("");
      messageLine.replaceChildren(typed);
      try {
        if (!(await waitOrCatch(TIMELINE.typeLead, cycle))) return;
        for (const codePoint of codePoints) {
          typed.appendData(codePoint);
          if (!(await waitOrCatch(TIMELINE.perCodePoint, cycle))) return;
        }
      } finally {
        bubble.removeAttribute("aria-busy");
      }
      await painted();
      await waitOrCatch(holdAfterTyping(codePoints.length), cycle);
    }

    async function complete(id) {
      if (canInvoke) {
        try {
          await bridge.invoke("complete_delivery", { id });
        } catch (error) {
          win.console.error("Delivery ack failed", error);
        }
        return;
      }
      if (win.parent && win.parent !== win) {
        const origin = win.location.origin;
        win.parent.postMessage({ type: "bimo-finished", id }, origin === "null" ? "*" : origin);
      }
    }

    // The sender's name stands among the page's own words: a <bdi> keeps its
    // writing direction, or an override left open in it, from reordering them.
    function showFrom(from) {
      const parts = [from.before];
      if (from.name !== "") {
        const name = doc.createElement("bdi");
        name.textContent = from.name;
        parts.push(name);
      }
      fromLine.replaceChildren(...parts, from.after);
    }

    async function play(arrival) {
      if (active) return;
      let fire = null;
      const cycle = { caught: false, caughtSignal: new Promise((resolve) => { fire = resolve; }), fire: null };
      cycle.fire = fire;
      active = cycle;
      let id = DEFAULT_ID;
      try {
        const line = readArrival(arrival);
        id = line.id;
        sprite.classList.toggle("anonymous", line.anonymous);
        showFrom(line.from);
        whisper.textContent = line.whisper;
        messageLine.textContent = "";

        await enter("hidden");
        await wait(duration(TIMELINE.hidden, reduced));
        for (const phase of ["peek", "lookout", "reveal"]) {
          if (cycle.caught) break;
          await enter(phase);
          await waitOrCatch(TIMELINE[phase], cycle);
        }
        if (!cycle.caught) {
          await enter("talking");
          await typeLine(line.codePoints, cycle);
        }
        if (cycle.caught) {
          await painted();
          await wait(duration(TIMELINE.caught, reduced));
        }
        await enter("windup");
        await wait(duration(TIMELINE.windup, reduced));
        await enter("fleeing");
        await wait(fleeingWait(reduced));
        await enter("hidden");
        await wait(duration(TIMELINE.end, reduced));
      } finally {
        setInteractive(false);
        active = null;
        await complete(id);
      }
    }

    function catchBimo(event) {
      const cycle = active;
      if (!cycle || !interactive || cycle.caught) return;
      event.preventDefault();
      cycle.caught = true;
      scene("caught");
      bubble.removeAttribute("aria-busy");
      fromLine.textContent = TEXTS.caughtFrom;
      messageLine.textContent = TEXTS.caughtMessage;
      whisper.textContent = TEXTS.caughtWhisper;
      cycle.fire();
    }

    sprite.addEventListener("pointerdown", catchBimo);
    sprite.addEventListener("pointerenter", () => {
      if (active && interactive && !active.caught) stage.classList.add("noticed");
    });
    sprite.addEventListener("pointerleave", () => stage.classList.remove("noticed"));

    if (desktop) {
      Promise.resolve()
        .then(() => bridge.listen("bimo-arrival", (event) => { play(event && event.payload); }))
        .then(() => bridge.invoke("bimo_window_ready"))
        .catch((error) => win.console.error("Bimo overlay start failed", error));
    } else {
      win.addEventListener("message", (event) => {
        if (event.origin !== win.location.origin) return;
        const data = event.data;
        if (!data || data.type !== "bimo-arrival") return;
        play(data.message === undefined || data.message === null ? {} : data.message);
      });
      if (win.location.hash === "#preview") play(PREVIEW_LINE);
    }
  }

  const exported = {
    TIMELINE,
    PREVIEW_LINE,
    duration,
    holdAfterTyping,
    cycleLength,
    cutSenderName,
    readArrival,
    startOverlay,
  };
  if (typeof module === "object" && module !== null && module.exports) {
    module.exports = exported;
  } else if (typeof window !== "undefined" && window.document) {
    startOverlay(window);
  }
})();
