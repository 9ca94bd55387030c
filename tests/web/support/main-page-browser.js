/*
 * Steps on the main page in browser mode in Chromium (playwright-core):
 * opening a view from the sidebar, waiting for a toast, closing a new
 * friendship's first meeting.
 */
"use strict";

// Opens the view KEY from the sidebar and waits until its panel shows.
async function view(page, key) {
  await page.click(`.nav-item[data-view="${key}"]`);
  await page.locator(`[data-view-panel="${key}"]`).waitFor({ state: "visible" });
}

// Waits until the toast shows TEXT.
const toastSays = (page, text) => page.locator("#toast.active", { hasText: text }).waitFor();

// A new friendship's first meeting opens over the page: closed to go on.
async function closeMeeting(page) {
  await page.click("#closeMeet");
  await page.locator("#friendshipMeetModal").waitFor({ state: "hidden" });
}

module.exports = { view, toastSays, closeMeeting };
