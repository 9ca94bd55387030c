/*
 * axe-core in a Chromium page: the serious and critical violations of the
 * page as it is shown now, with the rule that a control's name holds its
 * visible text switched on (axe keeps it off by default). Colour contrast
 * comes back apart, with the colours and ratio of each case, and so do the
 * texts whose contrast axe leaves open (`open`, with axe's reason: a
 * gradient, a picture or a layer behind the text, an icon glyph).
 *
 * axe judges the contrast of text in sight only: a text that a scrolling
 * box (the main column, a dialog, the page itself) holds below its fold is
 * left out. So each scrolling box is stepped through its whole length, and
 * the contrast judged again at every step; the boxes go back to where they
 * were.
 */
"use strict";

const fs = require("node:fs");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// Steps through one box at most this many times; a list that keeps growing
// as it is scrolled is judged as far as that.
const MAX_STEPS = 40;

async function audit(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(AXE);
  return page.evaluate(async (maxSteps) => {
    const text = (n) => n.html.replace(/<[^>]*>/g, "").trim().slice(0, 40);
    const contrastOf = (result) => ({
      faint: result.violations
        .filter((v) => v.id === "color-contrast")
        .flatMap((v) =>
          v.nodes.map((n) => {
            const data = n.any.map((c) => c.data).find((d) => d && d.contrastRatio !== undefined) || {};
            return { target: n.target.join(" "), text: text(n), fg: data.fgColor, bg: data.bgColor, ratio: data.contrastRatio, fontSize: data.fontSize };
          }),
        ),
      open: result.incomplete
        .filter((v) => v.id === "color-contrast")
        .flatMap((v) => v.nodes.map((n) => ({ target: n.target.join(" "), reason: (n.any.find((c) => c.data) || {}).data?.messageKey, text: text(n) }))),
    });

    const result = await window.axe.run(document, {
      rules: { "label-content-name-mismatch": { enabled: true } },
      resultTypes: ["violations", "incomplete"],
    });
    const grave = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    const nodes = (v) => v.nodes.map((n) => ({ target: n.target.join(" "), html: n.html.slice(0, 160) }));
    const other = grave.filter((v) => v.id !== "color-contrast").map((v) => ({ id: v.id, impact: v.impact, nodes: nodes(v) }));
    const seen = { faint: new Map(), open: new Map() };
    const keep = ({ faint, open }) => {
      for (const found of faint) if (!seen.faint.has(found.target)) seen.faint.set(found.target, found);
      for (const found of open) if (!seen.open.has(found.target)) seen.open.set(found.target, found);
    };
    keep(contrastOf({ violations: grave, incomplete: result.incomplete }));

    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const scrolls = (box) =>
      box.scrollHeight > box.clientHeight + 1 &&
      (box === document.scrollingElement || /^(auto|scroll)$/.test(getComputedStyle(box).overflowY)) &&
      box.checkVisibility({ visibilityProperty: true });
    const boxes = [document.scrollingElement, ...document.body.querySelectorAll("*")].filter((box) => box && scrolls(box));
    for (const box of boxes) {
      const start = box.scrollTop;
      // Steps overlap, so that a line cut by the fold is seen whole at the next.
      const step = Math.max(1, Math.floor(box.clientHeight * 0.75));
      for (let n = 0; n < maxSteps && box.scrollTop + box.clientHeight < box.scrollHeight - 1; n++) {
        box.scrollTo({ top: box.scrollTop + step, behavior: "instant" });
        await frame();
        const more = await window.axe.run(document, { runOnly: ["color-contrast"], resultTypes: ["violations", "incomplete"] });
        keep(contrastOf(more));
      }
      box.scrollTo({ top: start, behavior: "instant" });
      await frame();
    }
    return { other, contrast: [...seen.faint.values()], open: [...seen.open.values()] };
  }, MAX_STEPS);
}

module.exports = { audit };
