/*
 * Chromium started by the page tests, in both ways they start it, leaves
 * nothing in the home of the user who runs them (crash reports, a
 * certificate store, dconf's cache): the user's home here is a marked folder
 * without XDG folders set, as in a login shell.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launchBrowser } = require("./support/browser-home.js");
const { launchChromium } = require("./support/chromium.js");

const ARGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run"];

const starts = [
  ["a browser of its own", async () => {
    const browser = await launchBrowser({ executablePath: "/usr/bin/chromium", headless: true, args: ARGS });
    const page = await (await browser.newContext()).newPage();
    return { page, close: () => browser.close() };
  }],
  ["a persistent profile", async () => {
    const browser = await launchChromium({ width: 800, height: 600 });
    return { page: await browser.context.newPage(), close: () => browser.close() };
  }],
];

for (const [name, start] of starts) {
  test(`${name} leaves the user's home as it was`, async (t) => {
    const kept = { ...process.env };
    const marked = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-marked-home-"));
    t.after(() => {
      process.env = kept;
      fs.rmSync(marked, { recursive: true, force: true });
    });
    process.env.HOME = marked;
    for (const key of ["XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"]) delete process.env[key];
    const browser = await start();
    await browser.page.setContent("<p lang='zh-CN'>你好</p>");
    assert.equal(await browser.page.textContent("p"), "你好");
    await browser.close();
    assert.deepEqual(fs.readdirSync(marked, { recursive: true }), []);
  });
}
