/*
 * The fake backend's sign-in, profile and account-safety routes: sign-up,
 * one-time codes on the clock, WeChat sign-in, recovery codes, legacy keys,
 * profile and avatar, export and deletion, with their refusals.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { DEFAULT_BETA_CODE } = require("../fake-backend/server.js");

const h = useFakeBackend();
const TOKEN = /^[-A-Za-z0-9_]{20,100}$/;
const RECOVERY = /^[-A-Za-z0-9_]{43}$/;
const MINUTE = 60 * 1000;
const { get, post, at, refused } = h;
const lastCode = async (to) => (await h.control("GET", `/__test/codes?to=${encodeURIComponent(to)}`)).body.code;

async function invitationCode() {
  const sender = await h.newUser({ name: "邀请人" });
  return (await post("/api/invites", { message: "来呀" }, sender.token)).body.code;
}

test("sign-up admits the pass phrase or a live invitation code (one account per code), and refuses with the backend's texts", async () => {
  const code = await invitationCode();
  const cases = [
    [{ name: "小林", betaCode: DEFAULT_BETA_CODE }, 201],
    [{ name: "小林", betaCode: ` ${DEFAULT_BETA_CODE} ` }, 201],
    [{ name: "小林", inviteCode: code }, 201],
    [{ name: "小林", betaCode: "wrong" }, 403, "内测口令不正确"],
    [{ name: "小林" }, 403, "内测口令不正确"],
    [{ name: "小林", inviteCode: "x".repeat(32) }, 403, "邀请链接无效或已过期"],
    [{ name: "  ", betaCode: DEFAULT_BETA_CODE }, 400, "昵称需要1到12个字"],
    [{ name: "字".repeat(13), betaCode: DEFAULT_BETA_CODE }, 400, "昵称需要1到12个字"],
    [{ name: 7, betaCode: DEFAULT_BETA_CODE }, 400, "请求格式不正确"],
  ];
  for (const [body, status, error] of cases) {
    const reply = await post("/api/users", body);
    if (error) refused(reply, status, error);
    else {
      assert.equal(reply.status, status, JSON.stringify(body));
      assert.match(reply.body.token, TOKEN);
      assert.match(reply.body.recoveryCode, RECOVERY);
    }
  }
  // One link lets in one new account; the pass phrase still admits anyone.
  refused(await post("/api/users", { name: "第二位", inviteCode: code }), 409, "这张邀请函已经创建过一个新账号");
  assert.equal((await post("/api/users", { name: "第二位", betaCode: DEFAULT_BETA_CODE, inviteCode: code })).status, 201);
  const late = await invitationCode();
  await h.setClock(at(7 * 24 * 60 * MINUTE));
  refused(await post("/api/users", { name: "晚到", inviteCode: late }), 403, "邀请链接无效或已过期");
});

test("recovery sign-in takes the public id in any case, revokes every earlier session and keeps the code", async () => {
  const ann = await h.newUser({ name: "安安" });
  const second = await post("/api/auth/recover", { publicId: ` ${ann.user.publicId.toLowerCase()} `, recoveryCode: ann.recoveryCode });
  assert.equal(second.status, 200);
  assert.equal(second.body.user.id, ann.user.id);
  assert.equal((await get("/api/me", ann.token)).status, 401, "the old key is revoked");
  assert.equal((await get("/api/me", second.body.token)).status, 200);
  const third = await post("/api/auth/recover", { publicId: ann.user.publicId, recoveryCode: ann.recoveryCode });
  assert.equal(third.status, 200);
  assert.equal((await get("/api/me", second.body.token)).status, 401);
  const other = await h.newUser({ name: "本本" });
  for (const body of [
    { publicId: ann.user.publicId, recoveryCode: other.recoveryCode },
    { publicId: other.user.publicId, recoveryCode: ann.recoveryCode },
    { publicId: "QX-AAAA-AAAA", recoveryCode: ann.recoveryCode },
    { publicId: ann.user.publicId, recoveryCode: ann.recoveryCode.slice(1) },
  ]) refused(await post("/api/auth/recover", body), 403, "Bimo ID 或恢复码不正确");
});

test("codes: each channel needs its capability, a valid address and, when set, a place on the allow list", async () => {
  refused(await post("/api/auth/email/start", { email: "a@example.org" }), 403, "此服务器暂未开放邮箱验证码登录");
  refused(await post("/api/auth/phone/start", { phone: "13800000000" }), 403, "此服务器暂未开放短信验证码登录");
  await h.setCapabilities({ emailRegistration: true, phoneSmsRegistration: true });
  const cases = [
    ["/api/auth/email/start", { email: "no-at-sign" }, 400, "请输入有效的邮箱地址"],
    ["/api/auth/email/start", { email: `${"a".repeat(250)}@x.cn` }, 400, "请输入有效的邮箱地址"],
    ["/api/auth/phone/start", { phone: "12800000000" }, 400, "请输入有效的中国大陆手机号"],
    ["/api/auth/phone/start", { phone: "1380000000" }, 400, "请输入有效的中国大陆手机号"],
  ];
  for (const [p, body, status, error] of cases) refused(await post(p, body), status, error);
  for (const phone of ["13800000000", "+86 138 0000 0000", "86-138-0000-0000"]) {
    assert.equal((await post("/api/auth/phone/start", { phone })).status, 200, phone);
  }
  await h.control("POST", "/__test/allow-list", { emails: ["Tester@Example.org"], phones: [] });
  refused(await post("/api/auth/email/start", { email: "other@example.org" }), 403, "该邮箱暂未获得内测资格");
  refused(await post("/api/auth/phone/start", { phone: "13800000000" }), 403, "该手机号暂未获得内测资格");
  assert.equal((await post("/api/auth/email/start", { email: " tester@EXAMPLE.org " })).status, 200);
  assert.match(await lastCode("tester@example.org"), /^\d{6}$/);
});

test("an e-mail code signs up once, a later code signs the same account in; codes are single use", async () => {
  await h.setCapabilities({ emailRegistration: true });
  await post("/api/auth/email/start", { email: "Lin@Example.org" });
  const code = await lastCode("lin@example.org");
  const first = await post("/api/auth/email/verify", { email: "lin@example.org", code, name: "小林" });
  assert.equal(first.status, 200);
  assert.match(first.body.token, TOKEN);
  assert.deepEqual([first.body.user.name, first.body.user.emailLinked], ["小林", true]);
  refused(await post("/api/auth/email/verify", { email: "lin@example.org", code, name: "小林" }), 400, "验证码不正确或已过期，请重新获取");
  await post("/api/auth/email/start", { email: "lin@example.org" });
  const again = await post("/api/auth/email/verify", { email: "lin@example.org", code: await lastCode("lin@example.org"), name: "别的名字" });
  assert.deepEqual([again.body.user.id, again.body.user.name], [first.body.user.id, "小林"]);
  await post("/api/auth/email/start", { email: "new@example.org" });
  const unnamed = await post("/api/auth/email/verify", { email: "new@example.org", code: await lastCode("new@example.org"), name: "" });
  assert.equal(unnamed.body.user.name, "新Bimo友");
});

test("codes expire on the backend's clock: e-mail after 10 minutes, SMS after 5", async () => {
  await h.setCapabilities({ emailRegistration: true, phoneSmsRegistration: true });
  const cases = [
    ["email", "e@example.org", 10 * MINUTE - 1000, true],
    ["email", "e@example.org", 10 * MINUTE, false],
    ["phone", "13900000000", 5 * MINUTE - 1000, true],
    ["phone", "13900000000", 5 * MINUTE, false],
  ];
  for (const [channel, address, after, works] of cases) {
    await h.setClock(at(0));
    await post(`/api/auth/${channel}/start`, { [channel]: address });
    const code = await lastCode(address);
    await h.setClock(at(after));
    const reply = await post(`/api/auth/${channel}/verify`, { [channel]: address, code, name: "" });
    assert.equal(reply.status, works ? 200 : 400, `${channel} after ${after} ms`);
  }
});

test("five wrong tries void a code; a new start replaces the old code", async () => {
  await h.setCapabilities({ phoneSmsRegistration: true });
  await post("/api/auth/phone/start", { phone: "13700000000" });
  const code = await lastCode("13700000000");
  const wrong = code === "000000" ? "111111" : "000000";
  for (let i = 0; i < 5; i++) assert.equal((await post("/api/auth/phone/verify", { phone: "13700000000", code: wrong })).status, 400);
  assert.equal((await post("/api/auth/phone/verify", { phone: "13700000000", code })).status, 400, "voided");
  await post("/api/auth/phone/start", { phone: "13700000000" });
  const old = await lastCode("13700000000");
  await post("/api/auth/phone/start", { phone: "13700000000" });
  const current = await lastCode("13700000000");
  if (old !== current) assert.equal((await post("/api/auth/phone/verify", { phone: "13700000000", code: old })).status, 400);
  assert.equal((await post("/api/auth/phone/verify", { phone: "+8613700000000", code: current })).status, 200);
});

test("a code verified with a token links the address to that account, never to two accounts", async () => {
  await h.setCapabilities({ emailRegistration: true, phoneSmsRegistration: true });
  const [ann, ben] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本" })];
  await post("/api/auth/phone/start", { phone: "13600000000" }, ann.token);
  const linked = await post("/api/auth/phone/verify", { phone: "13600000000", code: await lastCode("13600000000") }, ann.token);
  assert.equal(linked.status, 200);
  assert.equal(linked.body.bound, true);
  assert.deepEqual([linked.body.user.id, linked.body.user.phoneLinked, linked.body.token], [ann.user.id, true, undefined]);
  await post("/api/auth/phone/start", { phone: "13600000000" }, ben.token);
  refused(await post("/api/auth/phone/verify", { phone: "13600000000", code: await lastCode("13600000000") }, ben.token), 409, "该手机号已绑定其他账号");
  await post("/api/auth/logout", {}, ben.token);
  refused(await post("/api/auth/email/start", { email: "b@example.org" }, ben.token), 401, "登录已失效，请重新登录");
  await post("/api/auth/phone/start", { phone: "13600000000" });
  const signIn = await post("/api/auth/phone/verify", { phone: "13600000000", code: await lastCode("13600000000"), name: "" });
  assert.equal(signIn.body.user.id, ann.user.id);
});

// The authorization address must pass the page's and the core's check.
function assertAuthorizationUrl(address, origin) {
  const url = new URL(address);
  assert.deepEqual([url.protocol, url.host, url.pathname, url.hash], ["https:", "open.weixin.qq.com", "/connect/qrconnect", "#wechat_redirect"]);
  const keys = [...url.searchParams.keys()];
  assert.deepEqual(keys.sort(), ["appid", "redirect_uri", "response_type", "scope", "state"]);
  assert.match(url.searchParams.get("appid"), /^wx[0-9a-fA-F]{16}$/);
  assert.match(url.searchParams.get("state"), /^[-A-Za-z0-9_]{30,100}$/);
  assert.deepEqual([url.searchParams.get("scope"), url.searchParams.get("response_type")], ["snsapi_login", "code"]);
  assert.equal(url.searchParams.get("redirect_uri"), `${origin}/api/auth/wechat/callback`);
}

test("WeChat: start, poll, approval by the control, one claim; a later scan signs the same account in", async () => {
  refused(await post("/api/auth/wechat/start", {}), 403, "此服务器暂未开放微信登录");
  await h.setCapabilities({ wechatLogin: true });
  const start = (await post("/api/auth/wechat/start", {})).body;
  assertAuthorizationUrl(start.authorizationUrl, h.fake.origin);
  const pair = { requestId: start.requestId, pollSecret: start.pollSecret };
  assert.deepEqual((await post("/api/auth/wechat/poll", pair)).body, { status: "pending" });
  refused(await post("/api/auth/wechat/claim", pair), 409, "微信授权尚未完成");
  refused(await post("/api/auth/wechat/poll", { ...pair, pollSecret: "x".repeat(32) }), 404, "扫码请求不存在或已失效");
  const listed = (await h.control("GET", "/__test/wechat")).body.requests;
  assert.deepEqual(listed, [{ requestId: start.requestId, status: "pending", linking: false }]);
  await h.control("POST", "/__test/wechat/approve", { wechatId: "wx-person-1" });
  assert.deepEqual((await post("/api/auth/wechat/poll", pair)).body, { status: "approved" });
  const claimed = await post("/api/auth/wechat/claim", pair);
  assert.match(claimed.body.token, TOKEN);
  assert.equal(claimed.body.user.wechatLinked, true);
  refused(await post("/api/auth/wechat/claim", pair), 409, "本次扫码已使用，请重新发起");
  const again = (await post("/api/auth/wechat/start", {})).body;
  await h.control("POST", "/__test/wechat/approve", { requestId: again.requestId, wechatId: "wx-person-1" });
  const returning = await post("/api/auth/wechat/claim", { requestId: again.requestId, pollSecret: again.pollSecret });
  assert.equal(returning.body.user.id, claimed.body.user.id);
});

test("WeChat: denied, cancelled and timed-out attempts cannot be claimed", async () => {
  await h.setCapabilities({ wechatLogin: true });
  const begin = async () => {
    const { requestId, pollSecret } = (await post("/api/auth/wechat/start", {})).body;
    return { requestId, pollSecret };
  };
  const denied = await begin();
  await h.control("POST", "/__test/wechat/deny", { requestId: denied.requestId });
  const cancelled = await begin();
  assert.equal((await post("/api/auth/wechat/cancel", cancelled)).status, 200);
  const late = await begin();
  await h.setClock(at(300000));
  const cases = [[denied, "denied", 409], [cancelled, "cancelled", 409], [late, "expired", 410]];
  for (const [attempt, status, claimStatus] of cases) {
    assert.deepEqual((await post("/api/auth/wechat/poll", attempt)).body, { status });
    assert.equal((await post("/api/auth/wechat/claim", attempt)).status, claimStatus, status);
  }
  assert.equal((await h.control("POST", "/__test/wechat/approve", { requestId: denied.requestId })).status, 400);
});

test("WeChat linking: the claim carries the token of the account that started it", async () => {
  await h.setCapabilities({ wechatLogin: true });
  const [ann, ben] = [await h.newUser({ name: "安安" }), await h.newUser({ name: "本本", wechatId: "wx-ben" })];
  const start = (await post("/api/auth/wechat/start", {}, ann.token)).body;
  const pair = { requestId: start.requestId, pollSecret: start.pollSecret };
  await h.control("POST", "/__test/wechat/approve", { wechatId: "wx-ben" });
  refused(await post("/api/auth/wechat/claim", pair), 403, "这次扫码用于绑定账号，请登录后完成");
  refused(await post("/api/auth/wechat/claim", pair, ben.token), 403, "扫码请求与当前账号不符");
  refused(await post("/api/auth/wechat/claim", pair, ann.token), 409, "该微信已绑定其他账号");
  const next = (await post("/api/auth/wechat/start", {}, ann.token)).body;
  await h.control("POST", "/__test/wechat/approve", {});
  const linked = await post("/api/auth/wechat/claim", { requestId: next.requestId, pollSecret: next.pollSecret }, ann.token);
  assert.deepEqual([linked.body.bound, linked.body.user.id, linked.body.user.wechatLinked], [true, ann.user.id, true]);
});

test("profile: a patch changes the given fields only after all of them pass", async () => {
  const ann = await h.newUser({ name: "安安" });
  const patch = (body) => h.api("PATCH", "/api/me", { token: ann.token, body });
  const cases = [
    [{ name: "" }, "昵称需要1到12个字"],
    [{ name: "字".repeat(13) }, "昵称需要1到12个字"],
    [{ name: "新名字", bio: "字".repeat(51) }, "个人简介最多50个字"],
    [{ avatarPreset: "robot" }, "没有这个头像样式"],
    [{ allowRequests: "no" }, "请求格式不正确"],
  ];
  for (const [body, error] of cases) refused(await patch(body), 400, error);
  assert.equal((await get("/api/me", ann.token)).body.user.name, "安安");
  const done = await patch({ name: " 新名字 ", bio: "字".repeat(50), avatarPreset: "wink", allowRequests: false });
  assert.deepEqual(
    [done.body.user.name, done.body.user.bio.length, done.body.user.avatarPreset, done.body.user.allowRequests],
    ["新名字", 50, "wink", false],
  );
  const prefs = await post("/api/settings", { allowAnonymous: false }, ann.token);
  assert.equal(prefs.body.user.allowAnonymous, false);
  assert.equal((await get("/api/me", ann.token)).body.user.allowAnonymous, false);
});

test("avatar: PNG, JPEG or WebP bytes as claimed, at most 132000 characters; deleting empties it", async () => {
  const ann = await h.newUser();
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
  const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16]);
  const webp = Buffer.concat([Buffer.from("RIFF"), Buffer.alloc(4), Buffer.from("WEBPVP8 ")]);
  const address = (type, bytes) => `data:image/${type};base64,${bytes.toString("base64")}`;
  const upload = (data) => post("/api/me/avatar", { data }, ann.token);
  const bad = "头像图片格式不正确，请上传 PNG、JPEG 或 WebP 图片";
  for (const [data, status] of [
    [address("png", png), 200],
    [address("jpeg", jpeg), 200],
    [address("webp", webp), 200],
    [address("png", jpeg), 400],
    [address("gif", png), 400],
    [`${address("png", png)}<script>`, 400],
    [address("png", Buffer.concat([png, Buffer.alloc(98970)])), 200], // 131998 characters
    [address("png", Buffer.concat([png, Buffer.alloc(98973)])), 413], // 132002 characters
    [12, 400],
  ]) {
    const reply = await upload(data);
    assert.equal(reply.status, status, String(data).slice(0, 40));
    if (status === 200) assert.equal(reply.body.user.avatarData, data);
    if (status === 400) assert.equal(reply.body.error, bad);
  }
  assert.equal((await post("/api/me/avatar/delete", {}, ann.token)).body.user.avatarData, "");
});

test("recovery status and enrolment: a later code waits 24 hours before it may delete the account", async () => {
  const fresh = await h.newUser();
  assert.deepEqual((await get("/api/account/recovery/status", fresh.token)).body,
    { hasRecoveryCode: true, legacyKey: false, pendingLegacyUpgrade: false, canDeleteWithRecovery: true });
  const old = await h.newUser({ recoveryCode: false });
  refused(await post("/api/account/recovery/enroll", { betaCode: DEFAULT_BETA_CODE }, old.token), 403, "此服务器尚未开放独立恢复码");
  await h.setCapabilities({ accountRecovery: true });
  refused(await post("/api/account/recovery/enroll", { betaCode: "wrong" }, old.token), 403, "内测口令不正确");
  const enrolled = await post("/api/account/recovery/enroll", { betaCode: DEFAULT_BETA_CODE }, old.token);
  assert.match(enrolled.body.recoveryCode, RECOVERY);
  refused(await post("/api/account/recovery/enroll", { betaCode: DEFAULT_BETA_CODE }, old.token), 409, "这个账号已经有恢复码了；服务器无法再次显示原文");
  const status = async () => (await get("/api/account/recovery/status", old.token)).body;
  assert.deepEqual([(await status()).hasRecoveryCode, (await status()).canDeleteWithRecovery], [true, false]);
  const remove = () => post("/api/account/delete", { method: "recovery", confirm: old.user.publicId, recoveryCode: enrolled.body.recoveryCode }, old.token);
  refused(await remove(), 403, "旧账号新绑定的恢复码需要等待24小时后才能用于永久注销");
  await h.setClock(at(24 * 60 * MINUTE));
  assert.equal((await status()).canDeleteWithRecovery, true);
  assert.equal((await remove()).status, 200);
});

test("legacy key upgrade: start answers a new session, the commit made with it revokes the legacy key and may repeat", async () => {
  const old = await h.newUser({ legacy: true });
  const upgradeStatus = async (token) => (await get("/api/auth/legacy-upgrade/status", token)).body;
  assert.deepEqual(await upgradeStatus(old.token), { legacyCredentialsPresent: true, pending: false, legacyCurrent: true });
  assert.equal((await get("/api/account/recovery/status", old.token)).body.legacyKey, true);
  refused(await post("/api/auth/legacy-upgrade/start", { betaCode: DEFAULT_BETA_CODE }, old.token), 403, "当前服务器尚未开放旧密钥安全升级");
  await h.setCapabilities({ legacyCredentialUpgrade: true });
  refused(await post("/api/auth/legacy-upgrade/start", { betaCode: "nope" }, old.token), 403, "内测口令不正确");
  refused(await post("/api/auth/legacy-upgrade/commit", {}, old.token), 409, "请使用升级后的新密钥完成撤销");
  const { token } = (await post("/api/auth/legacy-upgrade/start", { betaCode: DEFAULT_BETA_CODE }, old.token)).body;
  assert.match(token, TOKEN);
  refused(await post("/api/auth/legacy-upgrade/start", { betaCode: DEFAULT_BETA_CODE }, token), 409, "当前会话不是旧密钥，无需升级");
  assert.deepEqual(await upgradeStatus(token), { legacyCredentialsPresent: true, pending: true, legacyCurrent: false });
  assert.equal((await get("/api/me", old.token)).status, 200, "the legacy key works until the commit");
  assert.equal((await post("/api/auth/legacy-upgrade/commit", {}, token)).status, 200);
  assert.equal((await get("/api/me", old.token)).status, 401);
  assert.deepEqual(await upgradeStatus(token), { legacyCredentialsPresent: false, pending: false, legacyCurrent: false });
  assert.equal((await post("/api/auth/legacy-upgrade/commit", {}, token)).status, 200, "a lost reply's commit may be sent again");
  await h.setClock(at(90 * 24 * 60 * MINUTE - 1000));
  assert.equal((await get("/api/me", token)).status, 200);
  await h.setClock(at(90 * 24 * 60 * MINUTE));
  assert.equal((await get("/api/me", token)).status, 401, "the upgraded session lasts 90 days");
});

test("export holds the account's own records and no secret", async () => {
  const [ann, ben] = [await h.newUser({ name: "安安", email: "ann@example.org" }), await h.newUser({ name: "本本" })];
  await h.befriend(ann, ben);
  await post("/api/messages", { to: ben.user.id, message: "你好" }, ann.token);
  const { archive } = (await get("/api/account/export", ann.token)).body;
  assert.equal(archive.account.publicId, ann.user.publicId);
  assert.equal(archive.account.email, "ann@example.org");
  assert.deepEqual(archive.friends.map((f) => f.name), ["本本"]);
  assert.deepEqual(archive.sent.map((l) => [l.to, l.message]), [["本本", "你好"]]);
  const text = JSON.stringify(archive);
  for (const secret of [ann.token, ann.recoveryCode, "recoveryHash"]) assert.equal(text.includes(secret), false);
});

test("deletion: the typed public id plus an e-mail code, the linked phone's code or the recovery code", async () => {
  const cases = [
    ["email", { email: "del@example.org" }, {}, (code) => ({ code })],
    ["phone", { phone: "13500000000" }, { phone: "135 0000 0000" }, (code) => ({ code, phone: "13500000000" })],
  ];
  for (const [channel, linked, startBody, deleteBody] of cases) {
    const [ann, ben] = [await h.newUser(linked), await h.newUser()];
    await h.befriend(ann, ben);
    await h.setClock(at(0));
    assert.equal((await post("/api/account/delete/start", startBody, ann.token)).status, 200, channel);
    const code = await lastCode(Object.values(linked)[0]);
    refused(await post("/api/account/delete", { confirm: ann.user.publicId.toLowerCase(), ...deleteBody(code) }, ann.token), 400, "确认的Bimo ID 与账号不一致");
    const lifetime = channel === "email" ? 10 * MINUTE : 5 * MINUTE;
    await h.setClock(at(lifetime));
    assert.equal((await post("/api/account/delete", { confirm: ann.user.publicId, ...deleteBody(code) }, ann.token)).status, 400, "expired");
    await post("/api/account/delete/start", startBody, ann.token);
    const fresh = await lastCode(Object.values(linked)[0]);
    assert.equal((await post("/api/account/delete", { confirm: ann.user.publicId, ...deleteBody(fresh) }, ann.token)).status, 200);
    assert.equal((await get("/api/me", ann.token)).status, 401);
    assert.deepEqual((await get("/api/friends", ben.token)).body.friends, []);
    assert.equal((await post("/api/auth/recover", { publicId: ann.user.publicId, recoveryCode: ann.recoveryCode })).status, 403);
  }
  const bare = await h.newUser({ phone: "13400000000" });
  refused(await post("/api/account/delete/start", {}, bare.token), 400, "这个账号没有绑定邮箱");
  refused(await post("/api/account/delete/start", { phone: "13400000001" }, bare.token), 400, "手机号与账号绑定的号码不一致");
  refused(await post("/api/account/delete", { method: "recovery", confirm: bare.user.publicId, recoveryCode: "x".repeat(43) }, bare.token), 403, "恢复码不正确");
  const noCode = await h.newUser({ recoveryCode: false });
  refused(await post("/api/account/delete", { method: "recovery", confirm: noCode.user.publicId, recoveryCode: "x".repeat(43) }, noCode.token), 403, "这个账号还没有独立恢复码");
});
