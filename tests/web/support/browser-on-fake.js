/*
 * For a page test file: one fake backend and one Chromium for the whole
 * file, with the clipboard allowed on the backend's origin, and the file's
 * artifacts folder made. Read `fake` and `browser` from the returned object
 * inside the tests.
 *
 *   const on = useBrowserOnFake({ width: 1120, height: 810 }, ARTIFACTS);
 *   test("...", async () => { const page = await on.browser.context.newPage(); ... });
 */
"use strict";

const fs = require("node:fs");
const test = require("node:test");
const { startFakeBackend } = require("../../fake-backend/server.js");
const { launchChromium } = require("./chromium.js");

function useBrowserOnFake(viewport, artifacts) {
  const on = { fake: null, browser: null };
  test.before(async () => {
    on.fake = await startFakeBackend({ port: 0 });
    on.browser = await launchChromium(viewport);
    await on.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: on.fake.origin });
    fs.mkdirSync(artifacts, { recursive: true });
  });
  test.after(async () => {
    await on.browser?.close();
    await on.fake?.close();
  });
  return on;
}

module.exports = { useBrowserOnFake };
