/*
 * An init script for a page whose demonstration layer a test needs open
 * until the test itself ends it: the overlay page in the demonstration
 * frame never fires a timer, so its Bimo never finishes and never closes
 * the layer, however slow the machine. The main page's own timers run.
 *
 *   await page.addInitScript(holdDemonstration);
 */
"use strict";

function holdDemonstration() {
  if (location.pathname.endsWith("/overlay.html")) window.setTimeout = () => 0;
}

module.exports = { holdDemonstration };
