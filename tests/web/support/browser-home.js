/*
 * A home of its own for every Chromium the tests start: Chromium keeps crash
 * reports, a certificate store, caches and temp files under HOME, the XDG
 * folders and TMPDIR, which must never be the user's own. The folder goes
 * when the browser has ended.
 *
 *   const browser = await launchBrowser({ executablePath, headless, args });
 */
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

// A new private home; its environment for the browser.
function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-browser-home-"));
  const env = { ...process.env, HOME: home, TMPDIR: path.join(home, "tmp"),
    XDG_CONFIG_HOME: path.join(home, ".config"), XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_DATA_HOME: path.join(home, ".local/share") };
  fs.mkdirSync(env.TMPDIR);
  return { home, env, remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}

async function launchBrowser(options) {
  const own = makeHome();
  try {
    const browser = await chromium.launch({ ...options, env: own.env });
    browser.on("disconnected", own.remove);
    return browser;
  } catch (error) {
    own.remove();
    throw error;
  }
}

module.exports = { launchBrowser, makeHome };
