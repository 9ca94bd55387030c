/*
 * The names and roles Chromium gives elements on the accessibility tree,
 * read through the DevTools protocol: what a screen reader announces for
 * them.
 *
 *   const [name] = await accessibleNames(page, ":focus");
 *   const roles = await accessibleRoles(page, "#friendsList > *");
 */
"use strict";

// The accessibility tree's node of each element that matches `selector`, in
// document order.
async function accessibilityNodes(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
  const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
  const found = [];
  for (const nodeId of nodeIds) {
    const { node } = await cdp.send("DOM.describeNode", { nodeId });
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { backendNodeId: node.backendNodeId, fetchRelatives: false });
    found.push(nodes[0]);
  }
  await cdp.detach();
  return found;
}

// The names of the elements that match `selector`, in document order.
async function accessibleNames(page, selector) {
  return (await accessibilityNodes(page, selector)).map((node) => (node.name ? node.name.value : ""));
}

// The roles of the elements that match `selector`, in document order.
async function accessibleRoles(page, selector) {
  return (await accessibilityNodes(page, selector)).map((node) => node.role.value);
}

module.exports = { accessibleNames, accessibleRoles };
