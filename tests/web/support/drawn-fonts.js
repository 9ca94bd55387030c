/*
 * The fonts Chromium drew text with, through the DevTools protocol (known
 * only for text that is drawn). `fontsOf` answers the font families of one
 * element's text, its descendants' included; `drawnInColour` names every
 * drawn text inside `scope` that came out, even in part, in a colour emoji
 * font, so an interface glyph that turned into a picture shows by name.
 *
 *   assert.deepEqual(await drawnInColour(page), []);
 */
"use strict";

async function withSession(page, work) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
    return await work(cdp, root);
  } finally {
    await cdp.detach();
  }
}

const families = async (cdp, nodeId) => (await cdp.send("CSS.getPlatformFontsForNode", { nodeId })).fonts.map((font) => font.familyName);

function fontsOf(page, selector) {
  return withSession(page, async (cdp, root) => {
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    return families(cdp, nodeId);
  });
}

function drawnInColour(page, scope = "body") {
  return withSession(page, async (cdp, root) => {
    const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: scope });
    const wanted = new Set(nodeIds);
    const found = [];
    const name = (element) => {
      const attributes = element.attributes || [];
      const at = attributes.indexOf("class");
      return [element.localName, ...(at >= 0 ? attributes[at + 1].split(/\s+/).filter(Boolean) : [])].join(".");
    };
    const walk = async (node, inside, parent) => {
      inside = inside || wanted.has(node.nodeId);
      if (inside && node.nodeType === 3 && node.nodeValue.trim() && parent.localName !== "style" && parent.localName !== "script") {
        const fonts = await families(cdp, node.nodeId);
        if (fonts.some((family) => /emoji/i.test(family))) found.push(`${name(parent)}: ${node.nodeValue.trim().slice(0, 40)} (${fonts.join(", ")})`);
      }
      for (const child of node.children || []) await walk(child, inside, node);
    };
    await walk(root, false, null);
    return found;
  });
}

module.exports = { fontsOf, drawnInColour };
