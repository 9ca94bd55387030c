/*
 * axe-core in a Chromium page: the serious and critical violations of the
 * page as it is shown now, with the rule that a control's name holds its
 * visible text switched on (axe keeps it off by default). Colour contrast
 * comes back apart, with the colours and ratio of each case, and so do the
 * texts whose contrast axe leaves open (`open`, with axe's reason: a
 * gradient, a picture or a layer behind the text, an icon glyph).
 */
"use strict";

const fs = require("node:fs");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

async function audit(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(AXE);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      rules: { "label-content-name-mismatch": { enabled: true } },
      resultTypes: ["violations", "incomplete"],
    });
    const grave = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    const nodes = (v) => v.nodes.map((n) => ({ target: n.target.join(" "), html: n.html.slice(0, 160) }));
    const contrast = grave
      .filter((v) => v.id === "color-contrast")
      .flatMap((v) =>
        v.nodes.map((n) => {
          const data = n.any.map((c) => c.data).find((d) => d && d.contrastRatio !== undefined) || {};
          return { target: n.target.join(" "), text: n.html.replace(/<[^>]*>/g, "").trim().slice(0, 40), fg: data.fgColor, bg: data.bgColor, ratio: data.contrastRatio, fontSize: data.fontSize };
        }),
      );
    const other = grave.filter((v) => v.id !== "color-contrast").map((v) => ({ id: v.id, impact: v.impact, nodes: nodes(v) }));
    const open = result.incomplete
      .filter((v) => v.id === "color-contrast")
      .flatMap((v) => v.nodes.map((n) => ({ target: n.target.join(" "), reason: (n.any.find((c) => c.data) || {}).data?.messageKey, text: n.html.replace(/<[^>]*>/g, "").trim().slice(0, 40) })));
    return { other, contrast, open };
  });
}

module.exports = { audit };
