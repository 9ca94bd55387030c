/*
 * Steps on the main page in browser mode in Chromium (playwright-core):
 * opening a view from the sidebar and waiting for a toast.
 */
"use strict";

// Opens the view KEY from the sidebar and waits until its panel shows.
async function view(page, key) {
  await page.click(`.nav-item[data-view="${key}"]`);
  await page.locator(`[data-view-panel="${key}"]`).waitFor({ state: "visible" });
}

// Waits until the toast shows TEXT.
const toastSays = (page, text) => page.locator("#toast.active", { hasText: text }).waitFor();

module.exports = { view, toastSays };
