/*
 * The main page with many friends, sent lines and pending friend requests
 * (as many each way), in Chromium against the fake backend: the long tasks
 * (over 50 ms) that the page's thread runs when each list view opens (from
 * the home view), and at each periodic refresh with the friends view open,
 * beside all the time the page's thread spent (task_ms). Two kinds of
 * refresh: one that brings the same lists, and one where one friend's and
 * one asker's name changed. The figure to steer by is the long tasks of a
 * refresh with 2,000 requests each way (the default). Prints medians; sets
 * no pass mark. Playwright watches the network, and Chromium then decodes
 * every reply body once more for it on the page's thread: the figures hold
 * that cost too, alike for both variants.
 *
 *   node bench/page/refresh.js
 *   PAGE_BENCH_FRIENDS=2000 PAGE_BENCH_LETTERS=500 PAGE_BENCH_REQUESTS=2000 PAGE_BENCH_ROUNDS=7 PAGE_BENCH_BEFORE=<commit> node bench/page/refresh.js
 *
 * PAGE_BENCH_BEFORE adds the variant "before": the page files (index.html,
 * app.js, app.css) of that commit, served in place of the current ones.
 * The variants take turns, so a busy machine weighs on both alike.
 * PAGE_BENCH_DESKTOP=1 runs them in desktop mode, their calls going through
 * a stand-in command bridge that hands every reply over as the program's
 * bridge does (its JSON text parsed anew).
 */
"use strict";

const { execFileSync } = require("node:child_process");
const path = require("node:path");
const { startFakeBackend } = require("../../tests/fake-backend/server.js");
const { request } = require("../../tests/web/support/fake-client.js");
const { launchChromium } = require("../../tests/web/support/chromium.js");

const ROOT = path.resolve(__dirname, "../..");
const FRIENDS = Number(process.env.PAGE_BENCH_FRIENDS || 2000);
// One line to each of the first friends: the backend takes one a day per friend.
const LETTERS = Math.min(FRIENDS, Number(process.env.PAGE_BENCH_LETTERS || 500));
// Pending requests to me, and as many from me.
const REQUESTS = Number(process.env.PAGE_BENCH_REQUESTS || 2000);
const VIEWS = ["friends", "history", "collection", "compose"];
const ROUNDS = Number(process.env.PAGE_BENCH_ROUNDS || 7);
const BEFORE = process.env.PAGE_BENCH_BEFORE || "";
const DESKTOP = process.env.PAGE_BENCH_DESKTOP === "1";
const PAGE_FILES = ["index.html", "app.js", "app.css"];
const REFRESH_MS = 30000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function main() {
  const fake = await startFakeBackend({ port: 0 });
  const control = async (method, route, body, token) => {
    const reply = await request(fake, method, route, { body, token, timeoutMs: 60000 });
    if (reply.status >= 400) throw new Error(`${method} ${route}: ${reply.status} ${reply.text}`);
    return reply.body;
  };
  await control("POST", "/__test/capabilities", { publicIdSearch: true, friendRequests: true });
  const me = await control("POST", "/__test/users", { name: "小林" });
  const friends = [];
  for (let i = 0; i < FRIENDS; i++) {
    const friend = await control("POST", "/__test/users", { name: `Bimo友${i}` });
    await control("POST", "/__test/friendships", { a: me.user.id, b: friend.user.id });
    friends.push(friend);
  }
  for (const friend of friends.slice(0, LETTERS)) await control("POST", "/api/messages", { to: friend.user.id, message: "早安" }, me.token);
  const askers = [];
  for (let i = 0; i < REQUESTS; i++) {
    const asker = await control("POST", "/__test/users", { name: `问候${i}` });
    await control("POST", "/api/friend-requests", { publicId: me.user.publicId, note: "认识一下？" }, asker.token);
    askers.push(asker);
    const asked = await control("POST", "/__test/users", { name: `等候${i}` });
    await control("POST", "/api/friend-requests", { publicId: asked.user.publicId, note: "" }, me.token);
  }

  const variants = [{ name: "current", files: null }];
  if (BEFORE) {
    const files = Object.fromEntries(PAGE_FILES.map((file) => [file, execFileSync("git", ["-C", ROOT, "show", `${BEFORE}:frontend/${file}`])]));
    variants.push({ name: "before", files });
  }
  const browser = await launchChromium({ width: 1120, height: 810 });
  const pages = [];
  for (const variant of variants) pages.push(await openPage(browser, fake, me.token, variant));

  const kinds = () => Object.fromEntries([...VIEWS.map((key) => [`open ${key}`, []]), ["refresh same", []], ["refresh changed", []]]);
  const results = new Map(variants.map((v) => [v.name, kinds()]));
  let renamed = 0;
  for (let round = 0; round < ROUNDS; round++) {
    for (let i = 0; i < pages.length; i++) {
      const page = pages[(i + round) % pages.length];
      for (const key of VIEWS) results.get(page.variant)[`open ${key}`].push(await openView(page, key));
      results.get(page.variant)["refresh same"].push(await oneRefresh(page, fake));
      const friend = friends[renamed % friends.length];
      const rename = (person) => control("PATCH", "/api/me", { name: `改名${renamed}`, bio: "", avatarPreset: "classic", allowRequests: true }, person.token);
      await rename(friend);
      if (askers.length > 0) await rename(askers[renamed % askers.length]);
      renamed += 1;
      results.get(page.variant)["refresh changed"].push(await oneRefresh(page, fake));
    }
  }
  await browser.close();
  await fake.close();

  console.log(`main page${DESKTOP ? " in desktop mode" : ""} with ${FRIENDS} friends, ${LETTERS} sent lines and ${REQUESTS} pending requests each way, ${ROUNDS} rounds (medians; refreshes with the friends view open)`);
  console.log(["variant", "action", "long_tasks", "long_task_ms", "longest_ms", "task_ms", "nodes"].map((h) => h.padEnd(18)).join(""));
  for (const [name, kinds] of results) {
    for (const [kind, runs] of Object.entries(kinds)) {
      const row = [name, kind, median(runs.map((r) => r.count)), median(runs.map((r) => r.total)).toFixed(0), median(runs.map((r) => r.longest)).toFixed(0), median(runs.map((r) => r.busy)).toFixed(0), median(runs.map((r) => r.nodes))];
      console.log(row.map((cell) => String(cell).padEnd(18)).join(""));
    }
  }
}

async function openPage(browser, fake, token, variant) {
  const page = await browser.context.newPage();
  if (variant.files) {
    for (const [file, body] of Object.entries(variant.files)) {
      await page.route(`${fake.origin}/${file}`, (route) => route.fulfill({ body, contentType: file.endsWith(".html") ? "text/html; charset=utf-8" : file.endsWith(".css") ? "text/css" : "text/javascript" }));
    }
  }
  await page.clock.install();
  if (DESKTOP) {
    const { OFFICIAL_BETA_ORIGIN } = await import("../../frontend/app-src/state.js");
    await page.addInitScript(standInBridge, { origin: fake.origin, builtIn: OFFICIAL_BETA_ORIGIN, session: token });
  }
  await page.addInitScript(({ origin, session }) => {
    window.TOVIK_SERVER_URL = origin;
    localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl: origin, token: session, quietStart: "00:00", quietEnd: "00:00" }));
    window.__longTasks = [];
    new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: "longtask" });
  }, { origin: fake.origin, session: token });
  await page.goto(`${fake.origin}/${variant.files ? "index.html" : ""}`);
  await page.locator("#dashboard").waitFor({ state: "visible", timeout: 120000 });
  await page.waitForFunction((n) => document.querySelectorAll("#toFriend option").length === n, FRIENDS, { timeout: 120000 });
  await page.waitForTimeout(2000);
  // From here on the page's clock moves only when a refresh is asked for, so
  // neither page refreshes while the other one is measured.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  page.variant = variant.name;
  page.metrics = await page.context().newCDPSession(page);
  await page.metrics.send("Performance.enable");
  return page;
}

// The program's command bridge, standing in: backend calls go to the fake
// backend whatever their base, and every answer crosses as JSON text.
function standInBridge({ origin, builtIn, session }) {
  const answers = {
    get_config: () => ({ serverUrl: builtIn, token: session, paused: false, quietStart: "00:00", quietEnd: "00:00" }),
    save_config: () => null,
    desktop_info: () => ({ version: "0.0.0-bench", updatesEnabled: false, backendLocked: true }),
    check_for_update: () => null,
    api_request: async ({ method, path, body, token }) => {
      const headers = { "Content-Type": "application/json" };
      if (token) headers.Authorization = "Bearer " + token;
      const reply = await fetch(origin + path, { method, headers, body: body === null ? undefined : JSON.stringify(body) });
      const text = await reply.text();
      return { status: reply.status, body: text === "" ? null : JSON.parse(text) };
    },
  };
  window.__TOVIK__ = {
    invoke: async (name, args) => {
      if (!answers[name]) throw `Command ${name} not found`;
      return JSON.parse(JSON.stringify({ ok: true, value: await answers[name](args) })).value;
    },
    listen: async () => () => {},
  };
}

const SETTLE_MS = 1500;

// The page thread's time in tasks so far, in milliseconds.
const busyTime = async (page) => {
  const { metrics } = await page.metrics.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value * 1000;
};

// Where the page stands: the long tasks seen and its thread's time so far.
const mark = async (page) => ({ tasks: await page.evaluate(() => window.__longTasks.length), busy: await busyTime(page) });

const longTasksSince = async (page, seen) => {
  const busy = (await busyTime(page)) - seen.busy;
  const tasks = await page.evaluate((from) => window.__longTasks.slice(from), seen.tasks);
  const nodes = await page.evaluate(() => document.getElementsByTagName("*").length);
  return { count: tasks.length, total: tasks.reduce((a, b) => a + b, 0), longest: Math.max(0, ...tasks), busy, nodes };
};

// Opens a view from the home view, as a person does (the main column at its
// top), and ends on the friends view for the refreshes.
async function openView(page, key) {
  await page.click('.nav-item[data-view="home"]');
  await page.waitForTimeout(SETTLE_MS);
  const seen = await mark(page);
  await page.click(`.nav-item[data-view="${key}"]`);
  await page.locator(`[data-view-panel="${key}"]`).waitFor({ state: "visible" });
  await page.waitForTimeout(SETTLE_MS);
  const result = await longTasksSince(page, seen);
  if (key !== "friends") await page.click('.nav-item[data-view="friends"]');
  await page.waitForTimeout(SETTLE_MS);
  return result;
}

// The refresh's last call is the pending-meeting check; what the page does
// with the replies follows it within the settling time.
async function oneRefresh(page, fake) {
  const checks = async () => (await request(fake, "GET", "/__test/requests")).body.requests.filter((r) => r.path === "/api/friendship-events/pending").length;
  const before = await checks();
  const seen = await mark(page);
  await page.clock.runFor(REFRESH_MS);
  const limit = Date.now() + 120000;
  while ((await checks()) === before) {
    if (Date.now() > limit) throw new Error("the refresh did not end");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await page.waitForTimeout(SETTLE_MS);
  return longTasksSince(page, seen);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
