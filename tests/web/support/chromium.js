/*
 * Debian's Chromium through playwright-core for the page tests: headless,
 * loopback only, trusting the fake backend's test certificate, in a private
 * profile and home (browser-home.js) that `close()` removes.
 *
 *   const browser = await launchChromium({ width: 1120, height: 810 });
 *   const page = await browser.context.newPage();
 *   ...
 *   await browser.close();
 */
"use strict";

const path = require("node:path");
const { chromium } = require("playwright-core");
const { makeHome } = require("./browser-home.js");

async function launchChromium(viewport) {
  const own = makeHome();
  const context = await chromium.launchPersistentContext(path.join(own.home, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run"],
    viewport,
    ignoreHTTPSErrors: true,
    env: own.env,
  }).catch((error) => {
    own.remove();
    throw error;
  });
  return {
    context,
    async close() {
      await context.close();
      own.remove();
    },
  };
}

module.exports = { launchChromium };
