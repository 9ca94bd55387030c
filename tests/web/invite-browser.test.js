/*
 * The invitation page in Chromium, served by the fake backend at /i/{code}
 * with the page policy: accepting signed out and signed in, one account for
 * racing actions, a scheduled invitation released on Playwright's clock with
 * the demonstration's timeline, the stored token kept through a network
 * failure and a server fault and forgotten on a 401 (the invitation is then
 * read without it, and the nickname unlocked for a new account), a request
 * that fails, times out or meets an HTML 500 told in the main page's zh-CN
 * words, backend text shown only as text, creating
 * invitations, the recovery panel, restoring and copying, the page's glyphs
 * drawn as text and every text read at WCAG's contrast.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { startBrowserPages, violations, TIMEZONE, DESKTOP, PHONE } = require("./support/browser-pages.js");
const { audit } = require("./support/axe.js");
const { faintText } = require("./support/text-contrast.js");
const { DEFAULT_BETA_CODE } = require("../fake-backend/server.js");
const { TEXTS, PLAY, TOKEN_KEY } = require("../../frontend/invite.js");
const { until } = require("./support/until.js");
const { fontsOf, drawnInColour } = require("./support/drawn-fonts.js");

let pages;

test.before(async () => {
  pages = await startBrowserPages("invite");
});

test.after(() => pages?.close());

async function newUser(name) {
  return (await pages.api("POST", "/__test/users", { body: { name } })).body;
}

async function makeInvite({ name = "小林", message = "今天别摸鱼了", anonymous = false, releaseAt } = {}) {
  const sender = await newUser(name);
  const body = { message, anonymous };
  if (releaseAt) body.releaseAt = releaseAt;
  const reply = await pages.api("POST", "/api/invites", { token: sender.token, body });
  assert.equal(reply.status < 300, true, reply.text);
  const url = new URL(reply.body.url);
  return { sender, code: url.pathname.slice(3), path: url.pathname };
}

const text = (page, selector) => page.locator(selector).textContent();
const infoIs = (page, expected) => page.waitForFunction((t) => document.getElementById("info").textContent === t, expected);
const stored = (page) => page.evaluate((key) => localStorage.getItem(key), TOKEN_KEY);
const signUps = () => pages.requests((r) => r.method === "POST" && r.path === "/api/users");

async function dialogsReach(dialogs, n) {
  await until(() => dialogs.length >= n);
}

// The token must be neither in what the page shows nor in its address.
async function assertTokenHidden(page, token) {
  const shown = await page.evaluate(() => [document.body.innerText, ...Array.from(document.querySelectorAll("input, textarea"), (f) => f.value)].join("\n"));
  assert.equal(shown.includes(token), false);
  assert.equal(page.url().includes(token), false);
}

test("a visitor without an account accepts with a double click: one web account, a friend for the sender", async (t) => {
  await pages.api("DELETE", "/__test/requests");
  const { sender, code, path } = await makeInvite();
  const visit = await pages.open(path);
  t.after(visit.close);
  const { page } = visit;
  await infoIs(page, TEXTS.ready);
  assert.equal(await text(page, "#from"), "小林");
  assert.equal(await text(page, "#play"), TEXTS.playReady);
  assert.equal(await page.locator("#exportToken").isVisible(), false);

  await page.click("#join");
  await page.fill("#nickname", "  阿青 ");
  await page.dblclick("#accept");
  await infoIs(page, TEXTS.accepted("小林"));

  const ups = await signUps();
  assert.equal(ups.length, 1);
  assert.deepEqual(ups[0].body, { name: "阿青", inviteCode: code });
  assert.equal(ups[0].authorized, false);
  const token = await stored(page);
  assert.match(token, /^[-A-Za-z0-9_]{20,100}$/);
  assert.equal(await page.locator("#join").isVisible(), false);
  assert.equal(await page.locator("#joinForm").isVisible(), false);
  assert.equal(await page.locator("#exportToken").isVisible(), true);

  // The one-time recovery code is shown, focused and selected.
  assert.equal(await page.locator("#newRecoveryPanel").isVisible(), true);
  assert.match(await page.inputValue("#oneTimeRecoveryCode"), /^[-A-Za-z0-9_]{43}$/);
  assert.match(await text(page, "#h5RecoveryPublicId"), /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
  assert.deepEqual(await page.evaluate(() => {
    const field = document.activeElement;
    return [field.id, field.selectionStart, field.selectionEnd];
  }), ["oneTimeRecoveryCode", 0, 43]);

  const friends = await pages.api("GET", "/api/friends", { token: sender.token });
  assert.deepEqual(friends.body.friends.map((f) => f.name), ["阿青"]);
  await assertTokenHidden(page, token);
  assert.deepEqual(await violations(page), []);
});

test("a signed-in visitor accepts with the stored token and makes no new account", async (t) => {
  const { sender, path } = await makeInvite({ name: "老周" });
  const visitor = await newUser("小满");
  await pages.api("DELETE", "/__test/requests");
  const visit = await pages.open(path, { storage: { [TOKEN_KEY]: visitor.token } });
  t.after(visit.close);
  const { page } = visit;
  await infoIs(page, TEXTS.ready);
  assert.equal(await page.locator("#exportToken").isVisible(), true);
  await page.click("#join");
  await page.click("#accept");
  await infoIs(page, TEXTS.accepted("老周"));
  assert.equal((await signUps()).length, 0);
  const accepts = await pages.requests((r) => r.path.endsWith("/accept"));
  assert.deepEqual(accepts.map((r) => [r.userId, r.body]), [[visitor.user.id, {}]]);
  const reads = await pages.requests((r) => r.method === "GET" && r.path.startsWith("/api/invites/"));
  assert.equal(reads[0].userId, visitor.user.id);
  const friends = await pages.api("GET", "/api/friends", { token: sender.token });
  assert.deepEqual(friends.body.friends.map((f) => f.name), ["小满"]);
  await assertTokenHidden(page, visitor.token);
  assert.equal(await page.locator("#newRecoveryPanel").isVisible(), false);
});

test("accepting and creating at once make one account that does both", async (t) => {
  const { sender, path } = await makeInvite({ name: "阿木" });
  await pages.api("DELETE", "/__test/requests");
  const visit = await pages.open(path);
  t.after(visit.close);
  const { page } = visit;
  await infoIs(page, TEXTS.ready);
  await page.click("#join");
  await page.fill("#nickname", "路人甲");
  await page.fill("#myName", "路人乙");
  await page.fill("#myMessage", "你好呀");
  await page.evaluate(() => {
    document.getElementById("accept").click();
    document.getElementById("make").click();
  });
  await infoIs(page, TEXTS.accepted("阿木"));
  await page.locator("#result").waitFor();
  const ups = await signUps();
  assert.equal(ups.length, 1);
  const token = await stored(page);
  const account = (await pages.api("GET", "/api/me", { token })).body.user;
  const made = await pages.requests((r) => r.method === "POST" && r.path === "/api/invites");
  assert.deepEqual(made.map((r) => r.userId), [account.id]);
  const friends = await pages.api("GET", "/api/friends", { token: sender.token });
  assert.deepEqual(friends.body.friends.map((f) => f.id), [account.id]);
});

test("a scheduled invitation is loaded again at its release and then plays its timeline", async (t) => {
  const start = Date.parse("2026-03-01T08:00:00.000Z");
  await pages.api("POST", "/__test/clock", { body: { now: start } });
  t.after(() => pages.api("POST", "/__test/clock", { body: { now: null } }));
  const releaseAt = new Date(start + 20000).toISOString();
  const { path, code } = await makeInvite({ name: "阿宁", message: "早点睡😴", releaseAt });
  await pages.api("DELETE", "/__test/requests");
  const visit = await pages.open(path, {
    beforeLoad: async (p) => {
      // An hour before: the jump to the start comes before the page exists, however slow the machine.
      await p.clock.install({ time: start - 3600000 });
      await p.clock.pauseAt(start);
    },
  });
  t.after(visit.close);
  const { page } = visit;
  const reads = async () => (await pages.requests((r) => r.path === `/api/invites/${code}`)).length;
  const readsReach = async (n) => {
    await until(async () => (await reads()) >= n);
    assert.equal(await reads(), n);
  };

  const when = new Date(start + 20000).toLocaleString("zh-CN", { timeZone: TIMEZONE });
  await infoIs(page, TEXTS.releaseAt(when));
  assert.equal(await page.isDisabled("#play"), true);
  assert.equal(await page.locator("#join").isVisible(), false);
  // Withheld until the release: no sender and no line anywhere on the page.
  assert.equal(await text(page, "#from"), "它正在赶来的路上");
  assert.equal((await page.evaluate(() => document.documentElement.outerHTML)).includes("早点睡"), false);

  await page.clock.runFor(14999);
  await readsReach(1);
  await page.clock.runFor(1);
  await readsReach(2);
  await infoIs(page, TEXTS.releaseAt(when));
  await pages.api("POST", "/__test/clock", { body: { now: start + 20000 } });
  await page.clock.runFor(4999);
  await readsReach(2);
  await page.clock.runFor(1);
  await infoIs(page, TEXTS.ready);
  assert.equal(await text(page, "#from"), "阿宁");

  // The demonstration, step by step on the page's clock; nothing reaches the backend.
  await pages.api("DELETE", "/__test/requests");
  const card = () => page.evaluate(() => document.getElementById("envelope").className);
  const words = () => text(page, "#words");
  for (let round = 0; round < 2; round++) {
    await page.click("#play");
    assert.equal(await page.isDisabled("#play"), true);
    assert.deepEqual([await card(), await words()], ["envelope", ""]);
    await page.clock.runFor(PLAY.settle);
    assert.equal(await card(), "envelope peek");
    await page.clock.runFor(PLAY.peek);
    assert.equal(await card(), "envelope lookout");
    await page.clock.runFor(PLAY.lookout);
    assert.deepEqual([await card(), await words()], ["envelope talking", "早"]);
    await page.clock.runFor(PLAY.perCodePoint);
    assert.equal(await words(), "早点");
    await page.clock.runFor(2 * PLAY.perCodePoint);
    assert.equal(await words(), "早点睡😴");
    await page.clock.runFor(PLAY.perCodePoint + PLAY.afterTyping - 1);
    assert.equal(await card(), "envelope talking");
    await page.clock.runFor(1);
    assert.equal(await card(), "envelope fleeing");
    await page.clock.runFor(PLAY.fleeing);
    assert.equal(await card(), "envelope");
    assert.equal(await page.isDisabled("#play"), false);
    assert.equal(await text(page, "#play"), TEXTS.playAgain);
    assert.equal(await text(page, "#info"), TEXTS.played);
  }
  assert.deepEqual(await pages.requests(), []);
  assert.deepEqual(await violations(page), []);
});

test("creating keeps the stored token through a network failure and a server fault, and forgets it only on 401", async (t) => {
  const visitor = await newUser("小满");
  await pages.api("DELETE", "/__test/requests");
  const visit = await pages.open("/invite.html", { storage: { [TOKEN_KEY]: visitor.token } });
  t.after(visit.close);
  t.after(() => pages.api("DELETE", "/__test/faults"));
  const { page } = visit;
  await infoIs(page, TEXTS.noCode);
  assert.equal(await page.isDisabled("#play"), true);
  assert.equal(await page.locator("#join").isVisible(), false);
  await page.fill("#myName", "新名字");
  await page.fill("#webBetaCode", DEFAULT_BETA_CODE);
  await page.fill("#myMessage", "  一起吃饭吗  ");

  // A network failure: the browser gets no answer at all.
  await page.route("**/api/me", (route) => route.abort("connectionreset"), { times: 1 });
  await page.click("#make");
  await infoIs(page, TEXTS.networkFailed);
  assert.equal(await page.isDisabled("#make"), false);
  assert.equal(await stored(page), visitor.token);
  assert.equal(await page.locator("#exportToken").isVisible(), true);

  await pages.api("POST", "/__test/faults", { body: { method: "GET", path: "/api/me", kind: "status", status: 500, error: "服务器维护中", times: 1 } });
  await page.click("#make");
  await infoIs(page, "服务器维护中");
  assert.equal(await stored(page), visitor.token);
  assert.equal((await signUps()).length, 0);

  await page.click("#make");
  await page.locator("#result").waitFor();
  const made = await pages.requests((r) => r.method === "POST" && r.path === "/api/invites");
  assert.deepEqual(made.map((r) => [r.userId, r.body]), [[visitor.user.id, { message: "一起吃饭吗", anonymous: false }]]);
  assert.match(await page.inputValue("#resultUrl"), new RegExp(`^${pages.fake.origin}/i/[A-Za-z0-9_-]{32}$`));
  assert.equal(await page.isDisabled("#myName"), true);

  // A revoked token reads 401: it is forgotten and a new account is made from the nickname.
  await pages.api("POST", "/api/auth/logout", { token: visitor.token, body: {} });
  await page.click("#make");
  await page.waitForFunction((old) => localStorage.getItem("tovik-web-token") !== old, visitor.token);
  await page.waitForFunction(() => !document.getElementById("make").disabled);
  const ups = await signUps();
  assert.deepEqual(ups.map((r) => r.body), [{ name: "新名字", betaCode: DEFAULT_BETA_CODE }]);
  assert.equal(await page.locator("#newRecoveryPanel").isVisible(), true);
  assert.equal((await pages.requests((r) => r.method === "POST" && r.path === "/api/invites")).length, 2);
});

test("a request without a usable answer is told in the main page's zh-CN words, never the browser's", async (t) => {
  const { API_TEXTS } = await import("../../frontend/app-src/api.js");
  assert.deepEqual([TEXTS.networkFailed, TEXTS.networkTimedOut, TEXTS.badReply], [
    API_TEXTS.networkPrefix + API_TEXTS.networkFallback,
    API_TEXTS.networkPrefix + API_TEXTS.networkTimedOut,
    API_TEXTS.badReply,
  ]);
  t.after(() => pages.api("DELETE", "/__test/faults"));
  const { path } = await makeInvite({ name: "老周" });
  // A failed request is one the browser itself gives up: a fault that drops
  // the connection would be sent again by it.
  const refused = (page) => page.route("**/api/invites/*", (route) => route.abort("connectionreset"));
  const cases = [
    { name: "a failed request", beforeLoad: refused, shown: TEXTS.networkFailed },
    { name: "an HTML 500", fault: { kind: "html500" }, shown: TEXTS.badReply },
    { name: "no answer in time", fault: { kind: "delay", delayMs: 20000 }, shown: TEXTS.networkTimedOut },
  ];
  for (const { name, fault, beforeLoad, shown } of cases) {
    if (fault) await pages.api("POST", "/__test/faults", { body: { method: "GET", path: "/api/invites/*", times: 1, ...fault } });
    const visit = await pages.open(path, { beforeLoad });
    t.after(visit.close);
    const { page } = visit;
    await page.waitForFunction((t) => document.getElementById("info").textContent !== t, "有一张Bimo邀请函在等你。", { timeout: 30000 });
    assert.equal(await text(page, "#info"), shown, name);
    assert.equal(await page.isDisabled("#play"), true, name);
  }
});

test("a revoked stored token: the invitation is read again without it, and the visitor can still accept", async (t) => {
  const { sender, path } = await makeInvite({ name: "老周" });
  const visitor = await newUser("小满");
  await pages.api("POST", "/api/auth/logout", { token: visitor.token, body: {} });
  await pages.api("DELETE", "/__test/requests");
  const visit = await pages.open(path, { storage: { [TOKEN_KEY]: visitor.token } });
  t.after(visit.close);
  const { page } = visit;
  await infoIs(page, TEXTS.ready);
  assert.equal(await page.isDisabled("#play"), false);
  assert.equal(await stored(page), null);
  assert.equal(await page.locator("#exportToken").isVisible(), false);
  const reads = await pages.requests((r) => r.method === "GET" && r.path.startsWith("/api/invites/"));
  assert.deepEqual(reads.map((r) => [r.authorized, r.status]), [[true, 401], [false, 200]]);

  await page.click("#join");
  await page.fill("#nickname", "阿青");
  await page.click("#accept");
  await infoIs(page, TEXTS.accepted("老周"));
  const friends = await pages.api("GET", "/api/friends", { token: sender.token });
  assert.deepEqual(friends.body.friends.map((f) => f.name), ["阿青"]);
});

test("a 401 while creating unlocks the nickname, so that the next click can name the new account", async (t) => {
  const cases = [
    { name: "the stored token was revoked", revoke: (visitor) => pages.api("POST", "/api/auth/logout", { token: visitor.token, body: {} }) },
    {
      name: "the invitation itself answers 401",
      revoke: () => pages.api("POST", "/__test/faults", { body: { method: "POST", path: "/api/invites", kind: "status", status: 401, error: "登录已失效，请重新登录", times: 1 } }),
      info: "登录已失效，请重新登录",
    },
  ];
  for (const c of cases) {
    const visitor = await newUser("小满");
    const visit = await pages.open("/invite.html", { storage: { [TOKEN_KEY]: visitor.token } });
    t.after(visit.close);
    const { page } = visit;
    await infoIs(page, TEXTS.noCode);
    await page.fill("#webBetaCode", DEFAULT_BETA_CODE);
    await page.fill("#myMessage", "周末见");
    // The first invitation goes out with the stored account: the nickname is then locked, and empty.
    await page.click("#make");
    await page.locator("#result").waitFor();
    assert.equal(await page.isDisabled("#myName"), true, c.name);
    assert.equal(await page.inputValue("#myName"), "", c.name);

    await c.revoke(visitor);
    await page.click("#make");
    await infoIs(page, c.info ?? TEXTS.needName);
    await page.waitForFunction(() => !document.getElementById("make").disabled);
    assert.equal(await page.isDisabled("#myName"), false, c.name);
    assert.equal(await stored(page), null, c.name);

    await pages.api("DELETE", "/__test/requests");
    await page.fill("#myName", "新号");
    const before = await page.inputValue("#resultUrl");
    await page.click("#make");
    await page.waitForFunction((url) => document.getElementById("resultUrl").value !== url, before);
    const ups = await signUps();
    assert.deepEqual(ups.map((r) => [r.body.name, r.status]), [["新号", 201]], c.name);
    assert.notEqual(await stored(page), null, c.name);
    assert.equal(await page.isDisabled("#myName"), true, c.name);
  }
});

test("backend text stays text, and a hooded invitation shows the hooded mascot without its sender", async (t) => {
  const hostile = "<img src=x onerror=window.__pwned=1>";
  const named = await makeInvite({ name: "<b>阿</b>", message: hostile });
  const hooded = await makeInvite({ name: "秘密的人", anonymous: true });
  const first = await pages.open(named.path, { beforeLoad: (p) => p.clock.install() });
  t.after(first.close);
  await infoIs(first.page, TEXTS.ready);
  assert.equal(await text(first.page, "#from"), "<b>阿</b>");
  await first.page.click("#play");
  await first.page.clock.runFor(10000);
  await infoIs(first.page, TEXTS.played);
  assert.equal(await text(first.page, "#words"), hostile);
  assert.deepEqual(await first.page.evaluate(() => [document.querySelectorAll("#bubble *").length, window.__pwned]), [2, undefined]);

  const second = await pages.open(hooded.path);
  t.after(second.close);
  await infoIs(second.page, TEXTS.ready);
  assert.match(await second.page.getAttribute("#bimo", "src"), /\/assets\/tovik-v5-anonymous\.webp$/);
  assert.equal(await second.page.evaluate(() => document.getElementById("bimo").naturalWidth > 0), true);
  assert.equal((await second.page.evaluate(() => document.body.innerText)).includes("秘密的人"), false);
  assert.deepEqual(await violations(second.page), []);
});

test("the page's glyphs are drawn as text, not in the colour emoji font", async (t) => {
  const { path } = await makeInvite();
  const visit = await pages.open(path);
  t.after(visit.close);
  await infoIs(visit.page, TEXTS.ready);
  assert.deepEqual(await drawnInColour(visit.page), []);
  const fonts = await fontsOf(visit.page, ".tag .ui-glyph");
  assert.ok(fonts.length > 0 && !fonts.some((family) => /emoji/i.test(family)), `✳ in ${fonts}`);
});

test("every text reads at 4.5:1 (3:1 when large) on what lies behind it: an invitation, and the page without a code before and after creating", async (t) => {
  const { path } = await makeInvite();
  const states = [];
  for (const viewport of [DESKTOP, PHONE]) {
    const look = async (page, state) => states.push({ state: `${state} at ${viewport.width} px`, faint: await faintText(page, await audit(page)) });
    const invitation = await pages.open(path, { viewport });
    t.after(invitation.close);
    await infoIs(invitation.page, TEXTS.ready);
    await look(invitation.page, "invitation");
    const own = await pages.open("/invite.html", { viewport, answer: (d) => d.type !== "confirm" });
    t.after(own.close);
    await infoIs(own.page, TEXTS.noCode);
    await look(own.page, "without a code");
    await own.page.fill("#myName", "阿北");
    await own.page.fill("#webBetaCode", DEFAULT_BETA_CODE);
    await own.page.fill("#myMessage", "周末见");
    await own.page.click("#make");
    await own.page.locator("#result").waitFor();
    await look(own.page, "created");
  }
  assert.deepEqual(states.filter((state) => state.faint.length), []);
});

test("without a code: invitations of one account, the recovery panel's confirmation, copying", async (t) => {
  let closeNow = false;
  const visit = await pages.open("/invite.html", { clipboard: true, answer: (d) => d.type !== "confirm" || closeNow });
  t.after(visit.close);
  const { page, dialogs } = visit;
  await infoIs(page, TEXTS.noCode);
  await page.click("#make");
  await infoIs(page, TEXTS.needName);
  await page.fill("#myName", "阿北");
  await page.fill("#webBetaCode", DEFAULT_BETA_CODE);
  await page.fill("#myMessage", "周末见");
  await page.check("#myAnon");
  await pages.api("DELETE", "/__test/requests");
  await page.click("#make");
  await page.locator("#result").waitFor();
  const first = await page.inputValue("#resultUrl");
  await page.click("#make");
  await page.waitForFunction((url) => document.getElementById("resultUrl").value !== url, first);
  const made = await pages.requests((r) => r.method === "POST" && r.path === "/api/invites");
  assert.equal(made.length, 2);
  assert.equal(made[0].userId, made[1].userId);
  assert.deepEqual(made[1].body, { message: "周末见", anonymous: true });
  assert.equal((await signUps()).length, 1);

  // Closing the recovery panel asks first; a "no" keeps it.
  const code = await page.inputValue("#oneTimeRecoveryCode");
  await page.click("#copyOneTimeRecovery");
  await dialogsReach(dialogs, 1);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);
  await page.click("#ackOneTimeRecovery");
  assert.equal(await page.locator("#newRecoveryPanel").isVisible(), true);
  closeNow = true;
  await page.click("#ackOneTimeRecovery");
  assert.equal(await page.locator("#newRecoveryPanel").isVisible(), false);
  assert.equal(await page.inputValue("#oneTimeRecoveryCode"), "");

  await page.click("#exportToken");
  await dialogsReach(dialogs, 4);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await stored(page));
  await page.click("#copy");
  await dialogsReach(dialogs, 5);
  assert.deepEqual(dialogs.map((d) => d.message), [
    TEXTS.copied(TEXTS.recoveryLabel),
    TEXTS.closeRecovery,
    TEXTS.closeRecovery,
    TEXTS.copied(TEXTS.tokenLabel),
    TEXTS.copied(TEXTS.inviteLabel),
  ]);
  await assertTokenHidden(page, await stored(page));
});

test("a refused clipboard offers the text in a prompt", async (t) => {
  const visitor = await newUser("小满");
  const visit = await pages.open("/invite.html", {
    storage: { [TOKEN_KEY]: visitor.token },
    beforeLoad: (p) => p.addInitScript(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError"));
    }),
  });
  t.after(visit.close);
  await infoIs(visit.page, TEXTS.noCode);
  await visit.page.click("#exportToken");
  await dialogsReach(visit.dialogs, 1);
  assert.deepEqual(visit.dialogs, [{ type: "prompt", message: TEXTS.copyPrompt(TEXTS.tokenLabel), value: visitor.token }]);
});

test("restoring an account checks its input, asks first and keeps the new token", async (t) => {
  const owner = await newUser("阿远");
  let restore = false;
  const visit = await pages.open("/invite.html", { answer: () => restore });
  t.after(visit.close);
  const { page, dialogs } = visit;
  await infoIs(page, TEXTS.noCode);
  await page.click("#h5RecoverBox summary");
  await page.fill("#h5RecoverPublicId", owner.user.publicId.toLowerCase());
  await page.fill("#h5RecoverSecret", owner.recoveryCode.slice(1));
  await pages.api("DELETE", "/__test/requests");
  await page.click("#h5RecoverAccount");
  await infoIs(page, TEXTS.badRestoreInput);
  await page.fill("#h5RecoverSecret", owner.recoveryCode);
  await page.click("#h5RecoverAccount");
  assert.deepEqual(dialogs.map((d) => d.message), [TEXTS.confirmRestore]);
  assert.equal(await page.isDisabled("#h5RecoverAccount"), false);
  assert.deepEqual(await pages.requests(), []);

  restore = true;
  await page.click("#h5RecoverAccount");
  await infoIs(page, TEXTS.restored);
  const sent = await pages.requests();
  assert.deepEqual(sent.map((r) => [r.path, r.authorized, r.body]), [
    ["/api/auth/recover", false, { publicId: owner.user.publicId, recoveryCode: owner.recoveryCode }],
  ]);
  const token = await stored(page);
  assert.equal((await pages.api("GET", "/api/me", { token })).body.user.id, owner.user.id);
  assert.equal(await page.inputValue("#h5RecoverSecret"), "");
  assert.equal(await page.evaluate(() => document.getElementById("h5RecoverBox").open), false);
  assert.equal(await page.locator("#exportToken").isVisible(), true);
  await assertTokenHidden(page, token);
});
