/*
 * One person's main page in Chromium, in a browser of their own (local
 * storage is per profile), signed in through the stored settings of browser
 * mode against the fake backend at `origin`. A script error on the page
 * fails the test; policy violations collect in `window.__violations`.
 * `init` (called with `arg`) runs in every frame before the page's scripts;
 * the window is 1120 x 810 unless `viewport` says otherwise.
 *
 *   const page = await openSignedIn(t, fake.origin, person.token);
 */
"use strict";

const assert = require("node:assert/strict");
const { launchChromium } = require("./chromium.js");

async function openSignedIn(t, origin, token, { init, arg, viewport = { width: 1120, height: 810 } } = {}) {
  const browser = await launchChromium(viewport);
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], "no script error on the page"));
  await page.addInitScript(([serverUrl, session]) => {
    localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl, token: session }));
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  }, [origin, token]);
  if (init) await page.addInitScript(init, arg);
  await page.goto(origin + "/");
  await page.locator("#dashboard").waitFor({ state: "visible" });
  return page;
}

module.exports = { openSignedIn };
