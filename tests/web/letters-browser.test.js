/*
 * Letters, friends and invitations in browser mode in Chromium against the
 * fake backend: the whole road between two people (lookup, request, accept,
 * a line, playing it in the demonstration frame, the receipt in the
 * sender's history), the QR code of the own public id read back by zbarimg,
 * the daily limit, invitations, blocking and the request panel's edges.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-browser.js");
const { view, toastSays, closeMeeting } = require("./support/main-page-browser.js");

const fake = useFakeBackend();
const SHOTS = process.env.TOVIK_SHOTS_DIR;

const openAs = (t, person) => openSignedIn(t, fake.fake.origin, person.token);

const texts = (page, selector) => page.locator(selector).allTextContents();

async function reloadInto(page, key) {
  await page.reload();
  await page.locator("#dashboard").waitFor({ state: "visible" });
  if (key) await view(page, key);
}


async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

async function requestLog() {
  return (await fake.control("GET", "/__test/requests")).body.requests;
}

test("two strangers become friends, exchange a line, and the sender sees it signed for", async (t) => {
  await fake.setClock(null);
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const a = await fake.newUser({ name: "阿楠" });
  const b = await fake.newUser({ name: "小林" });
  const pageA = await openAs(t, a);
  const pageB = await openAs(t, b);

  await view(pageA, "friends");
  await pageA.fill("#friendPublicId", `  ${b.user.publicId.toLowerCase()} `);
  await pageA.click("#idSearchForm button[type=submit]");
  await pageA.locator("#foundProfile").waitFor({ state: "visible" });
  assert.equal(await pageA.textContent("#foundName"), "小林");
  assert.equal(await pageA.textContent("#sendFriendRequest"), "发送Bimo友申请 ↗");
  await pageA.fill("#friendRequestNote", "  <b>嗨</b>  ");
  await pageA.click("#sendFriendRequest");
  await toastSays(pageA, "好友申请已寄出，等对方收下吧！");
  assert.equal(await pageA.isVisible("#foundProfile"), false);
  await pageA.locator("#outgoingRequests .request-item", { hasText: "等待 小林 同意" }).waitFor();

  await reloadInto(pageB, "friends");
  assert.equal(await pageB.textContent("#requestBadge"), "1 条待处理");
  const row = pageB.locator("#incomingRequests .request-item");
  assert.equal(await row.locator(".request-name").textContent(), `阿楠 · ${a.user.publicId}`);
  assert.equal(await row.locator(".request-note").textContent(), "<b>嗨</b>", "the note arrives as text");
  await row.locator("button", { hasText: "同意" }).click();
  await toastSays(pageB, "你们成为Bimo友啦！");
  await closeMeeting(pageB);
  await pageB.locator("#friendsList .friend-item", { hasText: "阿楠" }).waitFor();
  assert.equal(await pageB.textContent("#requestBadge"), "暂时没有新的申请");

  await reloadInto(pageA);
  await closeMeeting(pageA);
  await view(pageA, "compose");
  assert.equal(await pageA.inputValue("#toFriend"), b.user.id);
  await pageA.fill("#friendMessage", "今天也要好好吃饭😀");
  assert.equal(await pageA.textContent("#friendLength"), "9 / 60");
  await pageA.click("#messageForm button[type=submit]");
  await toastSays(pageA, "Bimo已出发！今天对这位Bimo友的邮递额度已用完。");
  await pageA.locator('[data-view-panel="history"]').waitFor({ state: "visible" });
  assert.equal(await pageA.inputValue("#friendMessage"), "");
  assert.deepEqual(await texts(pageA, "#sentList .status-pill"), ["已投递服务器 · 等待签收"]);
  const posted = (await requestLog()).find((r) => r.method === "POST" && r.path === "/api/messages");
  assert.equal(posted.body.message, "今天也要好好吃饭😀");
  assert.match(posted.body.releaseAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  // The same friend again on the same day: the backend's refusal, the form kept.
  await view(pageA, "compose");
  await pageA.fill("#friendMessage", "再说一句");
  await pageA.click("#messageForm button[type=submit]");
  await pageA.locator("#toast.active.error", { hasText: "今天已经给这位朋友送过一句啦，明天再来吧" }).waitFor();
  assert.equal(await pageA.inputValue("#friendMessage"), "再说一句");

  await reloadInto(pageB);
  await pageB.locator("#browserInboxCount", { hasText: "1 只Bimo等待签收" }).waitFor();
  await pageB.click("#receiveWebInbox");
  await pageB.locator("#webDemo").waitFor({ state: "visible" });
  await pageB.frameLocator("#demoFrame").locator("#message", { hasText: "今天也要好好吃饭😀" }).waitFor({ timeout: 20000 });
  await toastSays(pageB, "Bimo签收成功！");
  assert.equal(await pageB.isVisible("#webDemo"), false);
  assert.ok((await requestLog()).some((r) => r.method === "POST" && /^\/api\/messages\/[^/]+\/ack$/.test(r.path) && r.status === 200));

  await reloadInto(pageA, "history");
  const pill = pageA.locator("#sentList .status-pill");
  assert.deepEqual(await pill.allTextContents(), ["已经签收"]);
  assert.match(await pill.getAttribute("class"), /\bdone\b/);
  assert.match(await pageA.textContent("#sentList .history-item"), /^寄给 小林今天也要好好吃饭😀预约 /);
  for (const page of [pageA, pageB]) assert.deepEqual(await page.evaluate(() => window.__violations), []);
});

test("the QR code of the own public id reads back as that id; a friend found with it open is scrolled into view; a second click closes it quietly", async (t) => {
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const a = await fake.newUser({ name: "阿楠" });
  const b = await fake.newUser({ name: "小林" });
  const page = await openAs(t, a);
  await view(page, "friends");
  await page.click("#showPublicQr");
  await page.locator("#myPublicQrPanel").waitFor({ state: "visible" });
  assert.equal(await page.getAttribute("#showPublicQr", "aria-expanded"), "true");
  const src = await page.getAttribute("#myPublicQrImage", "src");
  assert.match(src, /^data:image\/gif;base64,/);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-qr-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, "public-id.gif");
  fs.writeFileSync(file, Buffer.from(src.split(",")[1], "base64"));
  const decoded = execFileSync("zbarimg", ["--quiet", "--raw", file], { encoding: "utf8" }).trim();
  assert.equal(decoded, a.user.publicId);
  await shot(page, "friends-qr");

  await page.fill("#friendPublicId", b.user.publicId);
  await page.click("#idSearchForm button[type=submit]");
  await page.locator("#foundProfile").waitFor({ state: "visible" });
  const place = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const bar = document.querySelector(".window-topbar").getBoundingClientRect();
    return { top: box("foundProfile").top, bottom: box("foundProfile").bottom, viewTop: bar.bottom, viewBottom: box("main").bottom };
  });
  assert.ok(place.top >= place.viewTop - 1 && place.bottom <= place.viewBottom + 1, `the found profile is in view: ${JSON.stringify(place)}`);
  await shot(page, "friends-qr-found");

  await page.click("#showPublicQr");
  assert.equal(await page.isVisible("#myPublicQrPanel"), false);
  assert.equal(await page.getAttribute("#showPublicQr", "aria-expanded"), "false");
  assert.equal(await page.isVisible("#toast.active"), false);
});

test("looking up: refused ids send nothing, the own id disables the request, a friend is marked", async (t) => {
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const a = await fake.newUser({ name: "阿楠" });
  const b = await fake.newUser({ name: "小林" });
  await fake.befriend(a, b);
  const page = await openAs(t, a);
  await view(page, "friends");
  await fake.control("DELETE", "/__test/requests");
  for (const typed of ["QX-IIII-2222", "QX-2222-0000", "QX-2222"]) {
    await page.fill("#friendPublicId", typed);
    await page.click("#idSearchForm button[type=submit]");
    await page.locator("#toast.active.error", { hasText: "请输入格式为 QX-XXXX-XXXX 的Bimo ID" }).waitFor();
  }
  assert.equal((await requestLog()).filter((r) => r.path.startsWith("/api/users/")).length, 0);

  const cases = [
    [a.user.publicId, true, "发送Bimo友申请 ↗"],
    [b.user.publicId, true, "已经是Bimo友啦"],
  ];
  for (const [publicId, disabled, label] of cases) {
    await page.fill("#friendPublicId", publicId);
    await page.click("#idSearchForm button[type=submit]");
    await page.locator("#foundPublicId", { hasText: publicId }).waitFor();
    assert.equal(await page.isDisabled("#sendFriendRequest"), disabled, publicId);
    assert.equal(await page.textContent("#sendFriendRequest"), label);
  }
});

test("looking up while the server has no lookups re-reads its switches once, then refuses", async (t) => {
  const a = await fake.newUser({ name: "阿楠" });
  const page = await openAs(t, a);
  await view(page, "friends");
  await page.fill("#friendPublicId", "QX-2222-3333");
  await page.click("#idSearchForm button[type=submit]");
  await page.locator("#toast.active.error", { hasText: "当前服务器暂不支持Bimo ID 查找，请确认已连接 V6.2 Beta" }).waitFor();
  assert.equal(await page.textContent("#requestBadge"), "加载中", "the request panel keeps its load-time text");
  assert.equal((await page.textContent("#incomingRequests")).trim(), "还没有新的申请。");
});

test("requests: only pending ones are drawn; rejecting and withdrawing", async (t) => {
  await fake.setCapabilities({ publicIdSearch: true, friendRequests: true });
  const [a, b, c, d, e, f] = await Promise.all(["阿楠", "小林", "小陈", "小吴", "小郑", "小周"].map((name) => fake.newUser({ name })));
  const ask = async (from, to) => {
    const reply = await fake.api("POST", "/api/friend-requests", { token: from.token, body: { publicId: to.user.publicId, note: "" } });
    assert.ok(reply.status < 300, reply.text);
  };
  const answer = async (by, action) => {
    const { incoming } = (await fake.api("GET", "/api/friend-requests", { token: by.token })).body;
    const reply = await fake.api("POST", `/api/friend-requests/${incoming[0].id}/respond`, { token: by.token, body: { action } });
    assert.ok(reply.status < 300, reply.text);
  };
  await ask(b, a);
  await ask(c, a);
  await ask(d, a);
  await ask(a, e);
  await ask(a, f);
  await answer(e, "reject"); // a's request to e: no longer pending, not drawn
  const page = await openAs(t, a);
  await view(page, "friends");
  assert.equal(await page.textContent("#requestBadge"), "3 条待处理");
  await page.locator("#incomingRequests .request-item", { hasText: "小林" }).locator("button", { hasText: "拒绝" }).click();
  await toastSays(page, "申请已拒绝");
  await page.locator("#incomingRequests .request-item", { hasText: "小林" }).waitFor({ state: "detached" });
  assert.equal(await page.textContent("#requestBadge"), "2 条待处理");

  const outgoing = page.locator("#outgoingRequests .request-item");
  assert.deepEqual(await outgoing.locator(".request-name").allTextContents(), ["等待 小周 同意"]);
  await outgoing.locator("button", { hasText: "撤回" }).click();
  await toastSays(page, "已撤回好友申请");
  await outgoing.waitFor({ state: "detached" });
  await shot(page, "friends");
});

test("blocking asks first, then hides the friend everywhere; with every friend blocked nothing can be sent", async (t) => {
  const a = await fake.newUser({ name: "阿楠" });
  const b = await fake.newUser({ name: "小林" });
  const c = await fake.newUser({ name: "小周" });
  await fake.befriend(a, b);
  await fake.befriend(a, c);
  const page = await openAs(t, a);
  await view(page, "compose");
  await page.selectOption("#toFriend", c.user.id);
  await view(page, "friends");
  const questions = [];
  let answer = false;
  page.on("dialog", (dialog) => {
    questions.push(dialog.message());
    return answer ? dialog.accept() : dialog.dismiss();
  });
  const blockOf = (name) => page.locator("#friendsList .friend-item", { hasText: name }).locator("button", { hasText: "拉黑" });
  assert.equal(await blockOf("小林").getAttribute("title"), "永久停止接收这位朋友的消息");
  await blockOf("小林").click();
  assert.deepEqual(questions, ["确定阻止 \u2068小林\u2069 向你派Bimo吗？"]);
  assert.equal(await page.locator("#friendsList .friend-item").count(), 2, "declined: nothing happens");

  answer = true;
  await blockOf("小林").click();
  await toastSays(page, "已阻止这位Bimo友");
  await page.locator("#friendsList .friend-item", { hasText: "小林" }).waitFor({ state: "detached" });
  assert.equal(await page.inputValue("#toFriend"), c.user.id, "the chosen recipient stays chosen");

  await blockOf("小周").click();
  await page.locator("#friendsList", { hasText: "还没有Bimo友，试试输入Bimo ID 添加一位朋友。" }).waitFor();
  assert.deepEqual(await texts(page, "#toFriend option"), ["还没有Bimo友，先交换邀请码吧"]);
  await view(page, "compose");
  await page.fill("#friendMessage", "你好");
  await fake.control("DELETE", "/__test/requests");
  await page.click("#messageForm button[type=submit]");
  assert.equal(await page.evaluate(() => document.getElementById("messageForm").checkValidity()), false);
  assert.equal((await requestLog()).filter((r) => r.path === "/api/messages").length, 0);
});

test("invitations: a link with its warning, accepted by full link; bad codes refused before any call", async (t) => {
  const a = await fake.newUser({ name: "阿楠" });
  const b = await fake.newUser({ name: "小林" });
  const pageA = await openAs(t, a);
  await view(pageA, "invite");
  await pageA.fill("#inviteMessage", "有人让我告诉你：今天辛苦啦。");
  await pageA.check("#inviteAnon");
  await pageA.click("#inviteForm button[type=submit]");
  await toastSays(pageA, "专属邀请函已生成！");
  const link = await pageA.inputValue("#shareLink");
  assert.match(link, /\/i\/[A-Za-z0-9_-]{32}$/);
  // The fake backend answers on 127.0.0.1, so this link is one only this machine can open.
  assert.equal(await pageA.isVisible("#inviteLinkWarning"), link.startsWith("http://127.0.0.1") || link.startsWith("http://localhost"));
  assert.equal(await pageA.inputValue("#inviteMessage"), "有人让我告诉你：今天辛苦啦。", "the form keeps its content");
  await shot(pageA, "invite");

  const pageB = await openAs(t, b);
  await view(pageB, "friends");
  await fake.control("DELETE", "/__test/requests");
  const code = link.slice(-32);
  for (const bad of [code.slice(1), `${code}/x`]) {
    await pageB.fill("#inviteCode", bad);
    await pageB.click("#acceptForm button[type=submit]");
    await pageB.locator("#toast.active.error", { hasText: "邀请码格式不对，请粘贴完整链接" }).waitFor();
  }
  assert.equal((await requestLog()).filter((r) => r.path.startsWith("/api/invites/")).length, 0);
  await pageB.fill("#inviteCode", ` https://elsewhere.example/i/${code}/?from=share `);
  await pageB.click("#acceptForm button[type=submit]");
  await toastSays(pageB, "与 \u2068阿楠\u2069 成为Bimo友啦！欢迎Bimo已排队");
  assert.equal(await pageB.inputValue("#inviteCode"), "");
  await pageB.locator("#friendsList .friend-item", { hasText: "阿楠" }).waitFor();
  assert.equal((await requestLog()).find((r) => r.path.startsWith("/api/invites/")).path, `/api/invites/${code}/accept`);
});

test("the browser-mode preview plays in the demonstration frame with the own name and sends nothing", async (t) => {
  const a = await fake.newUser({ name: "阿楠" });
  const page = await openAs(t, a);
  await view(page, "compose");
  await page.fill("#friendMessage", "  偷偷看你一眼  ");
  await page.check("#friendAnon");
  assert.match(await page.getAttribute("#sendBimoPreview", "src"), /tovik-v62-anonymous\.webp$/);
  await page.uncheck("#friendAnon");
  assert.match(await page.getAttribute("#sendBimoPreview", "src"), /tovik-v5-full\.webp$/);
  await view(page, "home");
  await fake.control("DELETE", "/__test/requests");
  await page.click("#btnPreview");
  await page.locator("#webDemo").waitFor({ state: "visible" });
  const frame = page.frameLocator("#demoFrame");
  await frame.locator("#message", { hasText: "偷偷看你一眼" }).waitFor({ timeout: 20000 });
  await frame.locator("body", { hasText: "阿楠" }).waitFor();
  await page.locator("#webDemo").waitFor({ state: "hidden", timeout: 30000 });
  assert.equal((await requestLog()).filter((r) => r.method === "POST").length, 0, "no receipt for a preview");
});
