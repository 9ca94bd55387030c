/*
 * Stops a page's installed clock a moment from the page's own now, so that
 * from there on its timers move only when the test runs the clock. On a busy
 * machine that moment can pass before the pause arrives; the clock then
 * refuses it (it cannot go back) and the next moment is taken.
 */
"use strict";

async function pauseSoon(page, aheadMs = 1000) {
  for (;;) {
    const at = await page.evaluate((ahead) => Date.now() + ahead, aheadMs);
    try {
      await page.clock.pauseAt(at);
      return;
    } catch (error) {
      if (!/to the past/.test(String(error?.message))) throw error;
    }
  }
}

module.exports = { pauseSoon };
