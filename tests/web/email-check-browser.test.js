/*
 * The e-mail check page in Chromium, served by the fake backend at
 * /beta-email-qa with the page policy: the whole run with two invitation
 * links, a code tied to its address (also one whose address changed while
 * the code was being sent), a failed send, a request without a usable
 * answer told in the main page's zh-CN words, and each refusal of the
 * verification (some replies rewritten in the browser), every one of which
 * still ends with the session signed out; and every text of the page read at
 * WCAG's contrast in each of its states.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { startBrowserPages, violations, DESKTOP, PHONE } = require("./support/browser-pages.js");
const { audit } = require("./support/axe.js");
const { faintText } = require("./support/text-contrast.js");
const { TEXTS, ACCOUNT_NAME, INVITE_MESSAGE } = require("../../frontend/beta-email-qa.js");

const PAGE = "/beta-email-qa";
const ALLOWED = ["qa@example.com", "qa2@example.com"];
const SENT_NOTICE = TEXTS.sent;

let pages;

test.before(async () => {
  pages = await startBrowserPages("email-check");
  await pages.api("POST", "/__test/capabilities", { body: { emailRegistration: true } });
  await pages.api("POST", "/__test/allow-list", { body: { emails: ALLOWED } });
});

test.after(() => pages?.close());

const text = (page, selector) => page.locator(selector).textContent();
const noticeIs = (page, expected) => page.waitForFunction((t) => document.getElementById("notice").textContent === t, expected);
const isError = (page) => page.evaluate(() => document.getElementById("notice").classList.contains("error"));

async function sendCode(page, typed) {
  await page.fill("#email", typed);
  await page.click("#send-button");
  await noticeIs(page, SENT_NOTICE);
  const address = typed.trim().toLowerCase();
  return (await pages.api("GET", `/__test/codes?to=${encodeURIComponent(address)}`)).body.code;
}

// The session token the verification received, as the browser saw it.
function watchToken(page) {
  const seen = { token: null };
  page.on("response", async (response) => {
    if (!response.url().endsWith("/api/auth/email/verify")) return;
    try {
      seen.token = (await response.json()).token ?? null;
    } catch {
      seen.token = null;
    }
  });
  return seen;
}

async function verify(page, code, { invites = false } = {}) {
  await page.fill("#code", code);
  if (invites) await page.check("#create-invites");
  await page.click("#verify-button");
  await page.waitForFunction(() => !["正在验证登录及会话安全……", "请求已受理。请检查收件箱和垃圾邮件；10 分钟内输入验证码。"]
    .includes(document.getElementById("notice").textContent));
}

test("the whole run: code, sign-in, account, two invitation links, sign-out, nothing kept", async (t) => {
  const visit = await pages.open(PAGE, { beforeLoad: (p) => p.context().addCookies([{ name: "probe", value: "1", url: pages.fake.origin }]) });
  t.after(visit.close);
  const { page } = visit;
  const cookies = [];
  page.on("request", async (request) => {
    if (new URL(request.url()).pathname.startsWith("/api/")) cookies.push((await request.allHeaders()).cookie ?? null);
  });
  const seen = watchToken(page);
  assert.equal(await page.getAttribute('meta[name="robots"]', "content"), "noindex,nofollow");
  assert.equal(await page.isDisabled("#code"), true);
  assert.equal(await page.isDisabled("#verify-button"), true);
  await pages.api("DELETE", "/__test/requests");

  const code = await sendCode(page, "  QA@Example.com ");
  assert.equal(await page.isDisabled("#code"), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), "code");
  await verify(page, code, { invites: true });

  const result = await text(page, "#result");
  const publicId = /账号 (QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}) 已登录/.exec(result)?.[1];
  assert.equal(result, TEXTS.passed(publicId));
  assert.equal(await text(page, "#notice"), TEXTS.done);
  assert.equal(await isError(page), false);
  assert.equal(await page.inputValue("#code"), "");
  assert.equal(await page.isDisabled("#code"), true);
  assert.equal(await page.isDisabled("#verify-button"), true);

  const links = await page.evaluate(() => Array.from(document.querySelectorAll("#invitation-links a"), (a) => ({ href: a.href, text: a.textContent, target: a.target, rel: a.rel })));
  assert.equal(links.length, 2);
  for (const link of links) {
    assert.match(link.href, new RegExp(`^${pages.fake.origin}/i/[A-Za-z0-9_-]{20,100}$`));
    assert.deepEqual([link.text, link.target, link.rel], [link.href, "_blank", "noopener noreferrer"]);
  }
  assert.equal(await text(page, "#invitation-links strong"), TEXTS.linksTitle(2));
  assert.deepEqual(await page.locator(".invitation-link span").allTextContents(), [TEXTS.linkLabel(1), TEXTS.linkLabel(2)]);

  const sent = await pages.requests();
  assert.deepEqual(sent.map((r) => [r.method, r.path, r.authorized, r.body, r.status]), [
    ["POST", "/api/auth/email/start", false, { email: "qa@example.com" }, 200],
    ["POST", "/api/auth/email/verify", false, { email: "qa@example.com", code, name: ACCOUNT_NAME }, 200],
    ["GET", "/api/me", true, null, 200],
    ["POST", "/api/invites", true, { message: INVITE_MESSAGE, anonymous: false }, 201],
    ["POST", "/api/invites", true, { message: INVITE_MESSAGE, anonymous: false }, 201],
    ["POST", "/api/auth/logout", true, {}, 200],
    ["GET", "/api/me", true, null, 401],
  ]);
  assert.equal((await pages.api("GET", "/api/me", { token: seen.token })).status, 401);
  for (const link of links) {
    const invite = await pages.api("GET", "/api/invites/" + new URL(link.href).pathname.slice(3));
    assert.equal(invite.body.invite.senderName, ACCOUNT_NAME);
  }
  assert.deepEqual(cookies, Array(7).fill(null));
  assert.deepEqual(await page.evaluate(() => [localStorage.length, sessionStorage.length]), [0, 0]);
  assert.deepEqual(await violations(page), []);
});

test("a code belongs to its address; a failed or refused send leaves verifying off", async (t) => {
  const visit = await pages.open(PAGE);
  t.after(visit.close);
  t.after(() => pages.api("DELETE", "/__test/faults"));
  const { page } = visit;
  await sendCode(page, "qa2@example.com");
  await page.fill("#code", "123");
  await page.fill("#email", "qa2@example.co");
  assert.deepEqual([await page.isDisabled("#code"), await page.isDisabled("#verify-button"), await page.inputValue("#code")], [true, true, ""]);
  await page.fill("#email", "qa2@example.com");
  assert.equal(await page.isDisabled("#verify-button"), true);

  await pages.api("POST", "/__test/faults", { body: { path: "/api/auth/email/start", kind: "status", status: 503, error: "邮件服务繁忙", times: 1 } });
  await page.click("#send-button");
  await noticeIs(page, TEXTS.sendFailed("邮件服务繁忙"));
  assert.equal(await isError(page), true);
  assert.deepEqual([await page.isDisabled("#verify-button"), await page.isDisabled("#send-button")], [true, false]);

  await page.fill("#email", "stranger@example.com");
  await page.click("#send-button");
  await noticeIs(page, TEXTS.sendFailed("该邮箱暂未获得内测资格"));

  // The browser's own validation comes first: nothing is sent.
  await pages.api("DELETE", "/__test/requests");
  await page.fill("#email", "not an address");
  await page.click("#send-button");
  assert.equal(await page.evaluate(() => document.getElementById("email").validity.valid), false);
  assert.deepEqual(await pages.requests(), []);
});

test("a request without a usable answer is told in the main page's zh-CN words, never the browser's", async (t) => {
  const { API_TEXTS } = await import("../../frontend/app-src/api.js");
  assert.deepEqual([TEXTS.networkFailed, TEXTS.networkTimedOut], [
    API_TEXTS.networkPrefix + API_TEXTS.networkFallback,
    API_TEXTS.networkPrefix + API_TEXTS.networkTimedOut,
  ]);
  t.after(() => pages.api("DELETE", "/__test/faults"));
  const visit = await pages.open(PAGE);
  t.after(visit.close);
  const { page } = visit;
  // A failed request is one the browser itself gives up: a fault that drops
  // the connection would be sent again by it.
  const refuse = (route) => page.route(route, (r) => r.abort("connectionreset"), { times: 1 });
  const sends = [
    { refused: true, shown: TEXTS.sendFailed(TEXTS.networkFailed) },
    { fault: { kind: "html500" }, shown: TEXTS.sendFailed(TEXTS.httpStatus(500)) },
  ];
  await page.fill("#email", "qa@example.com");
  for (const { refused, fault, shown } of sends) {
    if (refused) await refuse("**/api/auth/email/start");
    else await pages.api("POST", "/__test/faults", { body: { path: "/api/auth/email/start", times: 1, ...fault } });
    await page.click("#send-button");
    await noticeIs(page, shown);
    assert.equal(await isError(page), true);
  }
  // The account read of the verification, sent without the POST wrapper.
  const code = await sendCode(page, "qa@example.com");
  await refuse("**/api/me");
  await verify(page, code);
  await page.waitForFunction(() => !document.getElementById("verify-button").disabled);
  assert.equal(await text(page, "#notice"), TEXTS.verifyFailed(TEXTS.networkFailed));
});

test("a reply counts only while the address is the one it was sent for; the next send for the new address enables verifying", async (t) => {
  const visit = await pages.open(PAGE);
  t.after(visit.close);
  const { page } = visit;
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await page.route("**/api/auth/email/start", async (route) => {
    await held;
    await route.continue();
  }, { times: 1 });
  await page.fill("#email", "qa@example.com");
  await page.click("#send-button");
  await noticeIs(page, TEXTS.sending);
  await page.fill("#email", "qa2@example.com");
  release();
  await noticeIs(page, TEXTS.addressChanged);
  assert.equal(await isError(page), true);
  assert.deepEqual([await page.isDisabled("#code"), await page.isDisabled("#verify-button"), await page.isDisabled("#send-button")], [true, true, false]);

  await pages.api("DELETE", "/__test/requests");
  const code = await sendCode(page, "qa2@example.com");
  assert.deepEqual([await page.isDisabled("#code"), await page.isDisabled("#verify-button")], [false, false]);
  await verify(page, code);
  assert.equal(await text(page, "#notice"), TEXTS.done);
  const verifies = await pages.requests((r) => r.path === "/api/auth/email/verify");
  assert.deepEqual(verifies.map((r) => r.body.email), ["qa2@example.com"]);
});

test("a code that is not six digits is refused before anything is sent", async (t) => {
  const visit = await pages.open(PAGE);
  t.after(visit.close);
  const { page } = visit;
  await sendCode(page, "qa@example.com");
  await pages.api("DELETE", "/__test/requests");
  await page.fill("#code", "12a456");
  await page.click("#verify-button");
  assert.equal(await page.evaluate(() => document.getElementById("code").validity.valid), false);
  // Past the browser's check, the page's own check still refuses it.
  await page.evaluate(() => document.getElementById("verify-form").dispatchEvent(new Event("submit", { cancelable: true })));
  await noticeIs(page, TEXTS.badCode);
  assert.equal(await isError(page), true);
  assert.deepEqual(await pages.requests(), []);
});

// Rewrites one backend reply in the browser: `nth` counts the calls of that route from 1.
function rewrite(page, method, path, replies) {
  let calls = 0;
  return page.route(`**${path}`, async (route) => {
    if (route.request().method() !== method) return route.fallback();
    calls += 1;
    const reply = replies[calls];
    if (!reply) return route.fallback();
    return route.fulfill({ status: reply.status ?? 200, contentType: "application/json", body: JSON.stringify(reply.body) });
  });
}

const REFUSALS = [
  { name: "a short session token", routes: [["POST", "/api/auth/email/verify", { 1: { body: { token: "x".repeat(19) } } }]], failure: TEXTS.noSession, signedIn: false },
  { name: "an account that cannot be read", routes: [["GET", "/api/me", { 1: { status: 500, body: {} } }]], failure: TEXTS.meFailed },
  { name: "an account without its public id", routes: [["GET", "/api/me", { 1: { body: { user: { name: "x" } } } }]], failure: TEXTS.noAccount },
  { name: "a session that answers 403 after sign-out", routes: [["GET", "/api/me", { 2: { status: 403, body: { error: "禁止" } } }]], failure: TEXTS.stillSignedIn },
  { name: "a session that still answers 200 after sign-out", routes: [["GET", "/api/me", { 2: { body: { user: { publicId: "QX-AAAA-BBBB" } } } }]], failure: TEXTS.stillSignedIn },
  { name: "a failed sign-out", routes: [["POST", "/api/auth/logout", { 1: { status: 500, body: { error: "退出失败" } } }]], failure: "退出失败", logouts: 2 },
  { name: "a failure reply without a text", routes: [["POST", "/api/auth/email/verify", { 1: { status: 502, body: { error: 7 } } }]], failure: TEXTS.httpStatus(502), signedIn: false },
];

for (const refusal of REFUSALS) {
  test(`the check fails on ${refusal.name} and leaves no session behind`, async (t) => {
    const visit = await pages.open(PAGE);
    t.after(visit.close);
    const { page } = visit;
    for (const [method, path, replies] of refusal.routes) await rewrite(page, method, path, replies);
    const seen = watchToken(page);
    const code = await sendCode(page, "qa@example.com");
    await pages.api("DELETE", "/__test/requests");
    await verify(page, code);
    // The run ends once its closing sign-out is done and the button is back.
    await page.waitForFunction(() => !document.getElementById("verify-button").disabled);
    assert.equal(await text(page, "#notice"), TEXTS.verifyFailed(refusal.failure));
    assert.equal(await isError(page), true);
    assert.equal(await page.locator("#result").isVisible(), false);
    // The code step stays open for another code.
    assert.deepEqual([await page.isDisabled("#code"), await page.isDisabled("#verify-button")], [false, false]);
    const logouts = (await pages.requests((r) => r.path === "/api/auth/logout")).length;
    if (refusal.signedIn === false) {
      assert.equal(logouts, 0);
      return;
    }
    assert.equal(logouts, refusal.logouts === undefined ? 1 : refusal.logouts - 1);
    assert.equal((await pages.api("GET", "/api/me", { token: seen.token })).status, 401);
  });
}

test("invitation problems: the first failure stops the loop and the check still passes", async (t) => {
  const cases = [
    { replies: { 1: { status: 500, body: { error: "生成失败" } } }, problem: "生成失败", links: 0, posts: 1 },
    { replies: { 1: { status: 201, body: { url: "https://evil.test/i/" + "a".repeat(32) } } }, problem: TEXTS.badInviteLink, links: 0, posts: 1 },
    { replies: { 2: { status: 201, body: { url: "/i/" + "a".repeat(32) } } }, problem: TEXTS.badInviteLink, links: 1, posts: 2 },
  ];
  for (const { replies, problem, links, posts } of cases) {
    const visit = await pages.open(PAGE);
    t.after(visit.close);
    const { page } = visit;
    await rewrite(page, "POST", "/api/invites", replies);
    const seen = watchToken(page);
    const invitePosts = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/api/invites")) invitePosts.push(r.url());
    });
    const code = await sendCode(page, "qa2@example.com");
    await verify(page, code, { invites: true });
    assert.equal(await text(page, "#notice"), TEXTS.partial(problem));
    assert.equal(await isError(page), true);
    assert.equal(await page.locator("#result").isVisible(), true);
    assert.equal(await page.locator("#invitation-links a").count(), links);
    assert.equal(await page.locator("#invitation-links").isVisible(), links > 0);
    assert.equal(invitePosts.length, posts);
    assert.equal((await pages.api("GET", "/api/me", { token: seen.token })).status, 401);
  }
});

test("every text reads at 4.5:1 (3:1 when large) on what lies behind it: first, failed and finished, wide and narrow", async (t) => {
  t.after(() => pages.api("DELETE", "/__test/faults"));
  for (const viewport of [DESKTOP, PHONE]) {
    const visit = await pages.open(PAGE, { viewport });
    t.after(visit.close);
    const { page } = visit;
    const states = [];
    const look = async (state) => states.push({ state, faint: await faintText(page, await audit(page)) });
    await look("first");
    await pages.api("POST", "/__test/faults", { body: { path: "/api/auth/email/start", kind: "status", status: 503, error: "邮件服务繁忙", times: 1 } });
    await page.fill("#email", "qa@example.com");
    await page.click("#send-button");
    await noticeIs(page, TEXTS.sendFailed("邮件服务繁忙"));
    await look("failed");
    await verify(page, await sendCode(page, "qa@example.com"), { invites: true });
    await page.locator("#invitation-links a").nth(1).waitFor();
    await look("finished");
    assert.deepEqual(states, ["first", "failed", "finished"].map((state) => ({ state, faint: [] })), `${viewport.width} px`);
  }
});
