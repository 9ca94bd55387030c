/*
 * The names Chromium gives elements on the accessibility tree, read through
 * the DevTools protocol: what a screen reader announces for them.
 *
 *   const [name] = await accessibleNames(page, ":focus");
 */
"use strict";

// The names of the elements that match `selector`, in document order.
async function accessibleNames(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
  const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
  const names = [];
  for (const nodeId of nodeIds) {
    const { node } = await cdp.send("DOM.describeNode", { nodeId });
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { backendNodeId: node.backendNodeId, fetchRelatives: false });
    names.push(nodes[0].name ? nodes[0].name.value : "");
  }
  await cdp.detach();
  return names;
}

module.exports = { accessibleNames };
