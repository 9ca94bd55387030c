/*
 * Every text of a page as shown reads at the contrast WCAG asks (4.5:1, or
 * 3:1 when large): axe's verdict where it can judge the ground, and the
 * pixels behind the text where it leaves the question open (gradients,
 * pictures, layers lying over the text). Icon glyphs, which axe leaves open
 * as not text, are not judged. Answers every text that falls short, with
 * its colours and ratio.
 *
 *   const { other, contrast, open } = await audit(page);
 *   assert.deepEqual(await faintText(page, { contrast, open }), []);
 */
"use strict";

const { contrastBehind } = require("./contrast-behind.js");

async function faintText(page, { contrast, open }, also = []) {
  const judged = contrast.map(({ target, text, fg, bg, ratio }) => ({ target, text, fg, bg, ratio }));
  const targets = [...also, ...open.filter((found) => found.reason !== "nonBmp").map((found) => found.target)];
  const behind = targets.length ? await contrastBehind(page, targets.join(", ")) : [];
  return [...judged, ...behind.filter((line) => line.ratio < line.needed)];
}

module.exports = { faintText };
