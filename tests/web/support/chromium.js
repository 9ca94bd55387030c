/*
 * Debian's Chromium through playwright-core for the page tests: headless,
 * loopback only, trusting the fake backend's test certificate, in a private
 * profile that `close()` removes.
 *
 *   const browser = await launchChromium({ width: 1120, height: 810 });
 *   const page = await browser.context.newPage();
 *   ...
 *   await browser.close();
 */
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

async function launchChromium(viewport) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run"],
    viewport,
    ignoreHTTPSErrors: true,
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { launchChromium };
