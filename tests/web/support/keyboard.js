/*
 * A keyboard user's steps on a page in Chromium (playwright-core): Tab until
 * a control has focus, open a view from the sidebar, and where focus is now.
 */
"use strict";

const assert = require("node:assert/strict");

// The focused element by its id, its accessible label or its text, and
// whether it lies in the element `insideId`.
function focused(page, insideId) {
  return page.evaluate((id) => {
    const node = document.activeElement;
    const name = node.id || node.getAttribute("aria-label") || node.textContent.trim();
    return { name, inside: id ? document.getElementById(id).contains(node) : false };
  }, insideId);
}

// Tabs from where focus is until `selector` has it, as a keyboard user would.
async function tabTo(page, selector) {
  for (let i = 0; i < 80; i++) {
    if (await page.evaluate((s) => document.activeElement.matches(s), selector)) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab never reached ${selector}`);
}

// Opens the main page's view `key` from the sidebar by Tab and Enter.
async function openViewByKeyboard(page, key) {
  await tabTo(page, `.nav-item[data-view="${key}"]`);
  await page.keyboard.press("Enter");
  await page.locator(`[data-view-panel="${key}"]`).waitFor({ state: "visible" });
}

module.exports = { focused, openViewByKeyboard, tabTo };
