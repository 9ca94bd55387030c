/*
 * Waits for what a test cannot await directly (a request the stand-in
 * backend saw, a dialog the page opened): asks again every 50 ms until the
 * condition holds or a deadline by the clock, generous enough for a busy
 * machine, has passed. Answers whether it held.
 *
 *   assert.ok(await until(async () => (await acks()).length === 1));
 */
"use strict";

async function until(condition, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  while (!(await condition())) {
    if (Date.now() > end) return false;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return true;
}

module.exports = { until };
