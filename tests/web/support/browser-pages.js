/*
 * Drives the two browser pages in Debian's Chromium against the fake backend
 * on loopback: one browser and one backend per test file, a fresh browser
 * context (own local storage) per test, policy violations and dialogs
 * recorded on every page, and small helpers for the backend's test controls.
 */
"use strict";

const path = require("node:path");
const { launchBrowser } = require("./browser-home.js");
const { startFakeBackend } = require("../../fake-backend/server.js");
const { request } = require("./fake-client.js");

const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };
const TIMEZONE = "Asia/Shanghai";

// Runs before every page script: policy violations and dialogs become visible to the test.
function watchPage() {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
}

async function startBrowserPages(name) {
  const fake = await startFakeBackend({ port: 0 });
  const browser = await launchBrowser({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run"],
  });

  const api = async (method, route, options) => {
    const reply = await request(fake, method, route, options);
    if (route.startsWith("/__test/") && reply.status >= 400) throw new Error(`${method} ${route}: ${reply.status} ${reply.text}`);
    return reply;
  };

  return {
    fake,
    api,
    // A new visitor: own storage, optionally a stored token, dialogs answered by `answer`.
    async open(url, { viewport = DESKTOP, storage = {}, answer = () => true, clipboard = false, beforeLoad } = {}) {
      const context = await browser.newContext({ viewport, ignoreHTTPSErrors: true, timezoneId: TIMEZONE });
      if (clipboard) await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: fake.origin });
      const page = await context.newPage();
      const dialogs = [];
      page.on("dialog", async (dialog) => {
        const seen = { type: dialog.type(), message: dialog.message(), value: dialog.defaultValue() };
        dialogs.push(seen);
        const reply = answer(seen);
        if (reply === false) await dialog.dismiss();
        else await dialog.accept(typeof reply === "string" ? reply : undefined);
      });
      await page.addInitScript(watchPage);
      // Seeded once per visitor, so that a reload shows what the page itself kept.
      await page.addInitScript((entries) => {
        if (Object.keys(entries).length === 0 || location.protocol !== "https:" || sessionStorage.getItem("__seeded")) return;
        sessionStorage.setItem("__seeded", "1");
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, storage);
      if (beforeLoad) await beforeLoad(page);
      await page.goto(fake.origin + url);
      return { page, dialogs, close: () => context.close() };
    },
    async requests(filter = () => true) {
      const reply = await api("GET", "/__test/requests");
      return reply.body.requests.filter((entry) => entry.path.startsWith("/api/") && filter(entry));
    },
    async close() {
      await browser.close();
      await fake.close();
    },
  };
}

const violations = (page) => page.evaluate(() => window.__violations);

module.exports = { startBrowserPages, violations, DESKTOP, PHONE, TIMEZONE };
