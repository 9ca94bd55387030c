/* The fake backend: its /api/ routes for the main road, its test controls and its page serving. */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const net = require("node:net");
const tls = require("node:tls");
const { spawn } = require("node:child_process");
const { startFakeBackend, DEFAULT_BETA_CODE } = require("../fake-backend/server.js");
const { request } = require("./support/fake-client.js");

const TOKEN_PATTERN = /^[-A-Za-z0-9_]{20,100}$/;
let fake;
const api = (method, p, options) => request(fake, method, p, options);
const control = (method, p, body) => request(fake, method, p, { body });

async function pair({ allowAnonymous = true } = {}) {
  const alice = (await control("POST", "/__test/users", { name: "小林" })).body;
  const bob = (await control("POST", "/__test/users", { name: "阿杰", allowAnonymous })).body;
  await control("POST", "/__test/friendships", { a: alice.user.id, b: bob.user.id });
  return { alice, bob };
}

const send = (from, to, message, extra = {}) =>
  api("POST", "/api/messages", { token: from.token, body: { to: to.user.id, message, anonymous: false, ...extra } });

test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
});
test.after(async () => {
  await fake.close();
});
test.beforeEach(async () => {
  await control("POST", "/__test/clock", { now: "2026-03-02T04:00:00.000Z" });
  await control("DELETE", "/__test/faults");
});

test("sign-up needs the pass phrase and answers a user, a session token and a recovery code", async () => {
  const refused = await api("POST", "/api/users", { body: { name: "小林", betaCode: "wrong" } });
  assert.equal(refused.status, 403);
  assert.equal(typeof refused.body.error, "string");
  const badName = await api("POST", "/api/users", { body: { name: "  ", betaCode: DEFAULT_BETA_CODE } });
  assert.equal(badName.status, 400);
  const made = await api("POST", "/api/users", { body: { name: " 小林 ", betaCode: DEFAULT_BETA_CODE } });
  assert.equal(made.status, 201);
  assert.match(made.body.token, TOKEN_PATTERN);
  assert.match(made.body.recoveryCode, /^[-A-Za-z0-9_]{43}$/);
  assert.match(made.body.user.publicId, /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
  assert.equal(made.body.user.name, "小林");
  const me = await api("GET", "/api/me", { token: made.body.token });
  assert.deepEqual(me.body.user, made.body.user);
});

test("a missing, unknown or revoked token gets 401 with an error text", async () => {
  const { alice } = await pair();
  const routes = [["GET", "/api/me"], ["GET", "/api/inbox"], ["GET", "/api/friends"], ["GET", "/api/sent"], ["POST", "/api/messages/abc/ack"]];
  for (const [method, p] of routes) {
    for (const token of [undefined, "x".repeat(43)]) {
      const reply = await api(method, p, { token, body: method === "POST" ? {} : undefined });
      assert.equal(reply.status, 401, `${method} ${p}`);
      assert.equal(typeof reply.body.error, "string");
    }
  }
  assert.equal((await api("POST", "/api/auth/logout", { token: alice.token, body: {} })).status, 200);
  assert.equal((await api("GET", "/api/me", { token: alice.token })).status, 401);
});

test("unknown routes, wrong methods and bodies that are not JSON objects are refused with {error}", async () => {
  const { alice } = await pair();
  const cases = [
    [await api("GET", "/api/nothing", { token: alice.token }), 404],
    [await api("GET", "/api/messages", { token: alice.token }), 405],
    [await api("POST", "/api/messages", { token: alice.token, raw: "{not json" }), 400],
    [await api("POST", "/api/messages", { token: alice.token, body: [1] }), 400],
  ];
  for (const [reply, status] of cases) {
    assert.equal(reply.status, status);
    assert.equal(typeof reply.body.error, "string");
  }
});

test("friends see each other; a line goes only to a friend and must be 1 to 60 characters", async () => {
  const { alice, bob } = await pair({ allowAnonymous: false });
  const friends = (await api("GET", "/api/friends", { token: alice.token })).body.friends;
  assert.deepEqual(friends, [{ id: bob.user.id, name: "阿杰", blocked: false, allowAnonymous: false }]);
  const stranger = (await control("POST", "/__test/users", { name: "路人" })).body;
  assert.equal((await send(alice, stranger, "你好")).status, 404);
  assert.equal((await send(alice, bob, "   ")).status, 400);
  assert.equal((await send(alice, bob, "字".repeat(61))).status, 400);
  assert.equal((await send(alice, bob, "hi", { anonymous: true })).status, 403);
  assert.equal((await send(alice, bob, "hi", { releaseAt: "someday" })).status, 400);
  assert.equal((await send(alice, bob, "😀".repeat(60))).status, 201);
});

test("health answers ok without a credential; capabilities follow the control and reset to all off", async () => {
  assert.deepEqual((await api("GET", "/api/health")).body, { ok: true });
  const off = (await api("GET", "/api/capabilities")).body;
  assert.deepEqual(Object.keys(off).sort(), ["accountRecovery", "emailRegistration", "friendRequests", "legacyCredentialUpgrade", "phoneSmsRegistration", "publicIdSearch", "wechatLogin"]);
  assert.ok(Object.values(off).every((v) => v === false));
  for (const flags of [{ wechatLogin: true }, {}, { friendRequests: true, publicIdSearch: true }]) {
    assert.equal((await control("POST", "/__test/capabilities", flags)).status, 200);
    assert.deepEqual((await api("GET", "/api/capabilities", { token: "ignored-for-this-route-xx" })).body, flags);
  }
  await control("DELETE", "/__test/capabilities");
  assert.deepEqual((await api("GET", "/api/capabilities")).body, off);
  assert.equal((await control("POST", "/__test/capabilities", [true])).status, 400);
});

test("a release moment needs its time zone; an empty one means now", async () => {
  const cases = [
    ["2026-03-02T12:00:00.000Z", 201, "2026-03-02T12:00:00.000Z"],
    ["2026-03-02T20:00+08:00", 201, "2026-03-02T12:00:00.000Z"],
    ["", 201, "2026-03-02T04:00:00.000Z"],
    ["2026-03-01T00:00:00.000Z", 201, "2026-03-01T00:00:00.000Z"],
    ["2026-03-02T12:00:00", 400],
    ["2026-13-40T00:00Z", 400],
    [1772452800000, 400],
  ];
  for (const [releaseAt, status, stored] of cases) {
    const { alice, bob } = await pair();
    const reply = await send(alice, bob, "按时到", { releaseAt });
    assert.equal(reply.status, status, String(releaseAt));
    if (stored) assert.equal((await api("GET", "/api/sent", { token: alice.token })).body.messages[0].releaseAt, stored);
    else assert.equal(reply.body.error, "送达时间格式不正确");
  }
});

test("one line per friend per day, by the settable clock", async () => {
  const { alice, bob } = await pair();
  assert.equal((await send(alice, bob, "第一句")).status, 201);
  const second = await send(alice, bob, "第二句");
  assert.equal(second.status, 429);
  assert.equal(typeof second.body.error, "string");
  assert.equal((await send(bob, alice, "回一句")).status, 201, "the other direction has its own allowance");
  await control("POST", "/__test/clock", { now: "2026-03-02T15:59:59.000Z" });
  assert.equal((await send(alice, bob, "同一天")).status, 429);
  await control("POST", "/__test/clock", { now: "2026-03-02T16:00:00.000Z" });
  assert.equal((await send(alice, bob, "第二天")).status, 201);
});

test("the inbox lists released, unacknowledged lines oldest first, hiding anonymous senders", async () => {
  const { alice, bob } = await pair();
  const carol = (await control("POST", "/__test/users", { name: "小美" })).body;
  await control("POST", "/__test/friendships", { a: carol.user.id, b: bob.user.id });
  await send(alice, bob, "晚点到", { releaseAt: "2026-03-02T06:00:00.000Z" });
  await send(carol, bob, "悄悄话", { anonymous: true, releaseAt: "2026-03-02T03:00:00.000Z" });
  let inbox = (await api("GET", "/api/inbox", { token: bob.token })).body.messages;
  assert.deepEqual(inbox.map(({ message, anonymous, senderName }) => ({ message, anonymous, senderName })), [
    { message: "悄悄话", anonymous: true, senderName: "" },
  ]);
  assert.deepEqual(Object.keys(inbox[0]), ["id", "message", "anonymous", "senderName"]);
  await control("POST", "/__test/clock", { now: "2026-03-02T06:00:00.000Z" });
  inbox = (await api("GET", "/api/inbox", { token: bob.token })).body.messages;
  assert.deepEqual(inbox.map((m) => [m.message, m.senderName]), [["悄悄话", ""], ["晚点到", "小林"]]);
  assert.deepEqual((await api("GET", "/api/inbox", { token: alice.token })).body.messages, []);
});

test("a receipt is accepted only from the recipient, and a repeated one changes nothing", async () => {
  const { alice, bob } = await pair();
  await send(alice, bob, "收到请回");
  const [line] = (await api("GET", "/api/inbox", { token: bob.token })).body.messages;
  const fromSender = await api("POST", `/api/messages/${line.id}/ack`, { token: alice.token, body: {} });
  assert.equal(fromSender.status, 404);
  assert.equal((await api("POST", "/api/messages/nope/ack", { token: bob.token, body: {} })).status, 404);
  assert.equal((await api("POST", `/api/messages/${line.id}/ack`, { token: bob.token, body: {} })).status, 200);
  const [sent] = (await api("GET", "/api/sent", { token: alice.token })).body.messages;
  assert.equal(sent.ackedAt, "2026-03-02T04:00:00.000Z");
  await control("POST", "/__test/clock", { now: "2026-03-03T04:00:00.000Z" });
  assert.equal((await api("POST", `/api/messages/${line.id}/ack`, { token: bob.token, body: {} })).status, 200);
  assert.equal((await api("GET", "/api/sent", { token: alice.token })).body.messages[0].ackedAt, "2026-03-02T04:00:00.000Z");
  assert.deepEqual((await api("GET", "/api/inbox", { token: bob.token })).body.messages, []);
});

test("the request log names the user and the body but never holds the token", async () => {
  const { bob } = await pair();
  await control("DELETE", "/__test/requests");
  await api("GET", "/api/inbox", { token: bob.token });
  await api("POST", "/api/messages/zzz/ack", { token: bob.token, body: {} });
  const { requests } = (await control("GET", "/__test/requests")).body;
  assert.deepEqual(requests.map((r) => [r.method, r.path, r.userId, r.status]), [
    ["GET", "/api/inbox", bob.user.id, 200],
    ["POST", "/api/messages/zzz/ack", bob.user.id, 404],
  ]);
  assert.deepEqual(requests[1].body, {});
  assert.equal(JSON.stringify(requests).includes(bob.token), false);
});

test("faults answer a status with {error}, an HTML 500, an empty 204, a drop, a lost reply or a delay", async () => {
  const { bob } = await pair();
  const inbox = () => api("GET", "/api/inbox", { token: bob.token, timeoutMs: 300 });
  await control("POST", "/__test/faults", { path: "/api/inbox", kind: "status", status: 503, error: "维护中", times: 1 });
  assert.deepEqual(await inbox().then((r) => [r.status, r.body]), [503, { error: "维护中" }]);
  assert.equal((await inbox()).status, 200, "the fault was used up");
  await control("POST", "/__test/faults", { path: "/api/inbox", kind: "html500", times: 1 });
  const html = await inbox();
  assert.equal(html.status, 500);
  assert.match(html.headers["content-type"], /text\/html/);
  assert.equal(html.body, undefined);
  await control("POST", "/__test/faults", { method: "GET", path: "/api/inbox", kind: "empty204", times: 1 });
  assert.deepEqual(await inbox().then((r) => [r.status, r.text]), [204, ""]);
  await control("POST", "/__test/faults", { path: "/api/messages/*/ack", kind: "drop", times: 1 });
  await assert.rejects(api("POST", "/api/messages/abc/ack", { token: bob.token, body: {} }));
  await control("POST", "/__test/faults", { path: "/api/inbox", kind: "delay", delayMs: 1000, times: 1 });
  await assert.rejects(inbox(), /timed out/);
  assert.equal((await inbox()).status, 200);
  // A lost reply: the backend acts (here: the sign-out), the caller sees only the broken connection.
  await control("POST", "/__test/faults", { method: "POST", path: "/api/auth/logout", kind: "lost", times: 1 });
  await assert.rejects(api("POST", "/api/auth/logout", { token: bob.token, body: {} }));
  assert.equal((await api("GET", "/api/inbox", { token: bob.token })).status, 401, "the sign-out was carried out");
  const bad = await control("POST", "/__test/faults", { path: "/api/inbox", kind: "explode" });
  assert.equal(bad.status, 400);
});

test("controls: reset forgets everything; unknown controls and impossible requests are refused", async () => {
  const { alice } = await pair();
  await control("POST", "/__test/capabilities", { wechatLogin: true });
  await control("POST", "/__test/faults", { path: "/api/me", kind: "status", status: 500 });
  assert.equal((await control("POST", "/__test/reset")).status, 200);
  assert.equal((await api("GET", "/api/me", { token: alice.token })).status, 401);
  assert.equal((await api("GET", "/api/capabilities")).body.wechatLogin, false);
  assert.deepEqual((await control("GET", "/__test/requests")).body.requests.map((r) => r.path), ["/api/me", "/api/capabilities"]);
  assert.equal((await control("GET", "/__test/clock")).body.fixed, false);
  const cases = [
    [await control("GET", "/__test/codes?to=nobody@example.org"), 404],
    [await control("POST", "/__test/nothing", {}), 404],
    [await control("POST", "/__test/wechat/approve", {}), 400],
    [await control("POST", "/__test/friendships", { a: "nobody", b: "nobody-else" }), 400],
    [await control("POST", "/__test/allow-list", { emails: "all" }), 400],
  ];
  for (const [reply, status] of cases) {
    assert.equal(reply.status, status);
    assert.equal(typeof reply.body.error, "string");
  }
});

test("frontend files are served with the page policy, and nothing outside frontend/", async () => {
  const page = await request(fake, "GET", "/overlay.html");
  assert.equal(page.status, 200);
  assert.match(page.headers["content-security-policy"], /script-src 'self'; frame-src 'self'/);
  assert.match(page.text, /<main id="stage"/);
  assert.match((await request(fake, "GET", "/overlay.js")).headers["content-type"], /text\/javascript/);
  assert.match(await rawGet("/overlay.css"), /^HTTP\/1\.1 200/);
  for (const escape of ["/../package.json", "/%2e%2e/package.json", "/..%2fpackage.json", "/assets/%2e%2e/%2e%2e/package.json"]) {
    const reply = await rawGet(escape);
    assert.match(reply, /^HTTP\/1\.1 404/, escape);
  }
});

test("invitation links and the e-mail check page are served on this origin with the page policy", async () => {
  const cases = [
    ["/i/AbCdEfGhIjKlMnOpQrStUvWxYz012345", "invite.html"],
    ["/i/short", "invite.html"],
    ["/i/", "invite.html"],
    ["/beta-email-qa", "beta-email-qa.html"],
  ];
  for (const [p, file] of cases) {
    const page = await request(fake, "GET", p);
    assert.equal(page.status, 200, p);
    assert.equal(page.text, fs.readFileSync(path.join(__dirname, "../../frontend", file), "utf8"), p);
    assert.match(page.headers["content-security-policy"], /^default-src 'self'/, p);
  }
  assert.match((await request(fake, "GET", "/beta-email-qa")).headers["x-robots-tag"], /noindex/);
  assert.equal((await request(fake, "GET", "/beta-email-qa/")).status, 404);
});

test("links the backend makes name the host the caller used, when it is one of this server's names", async () => {
  const { alice } = await pair();
  const cases = [
    [`localhost:${fake.port}`, `https://localhost:${fake.port}`],
    ["api.tovik.example", "https://api.tovik.example"],
    ["evil.example", fake.origin],
  ];
  for (const [host, origin] of cases) {
    const reply = await rawRequest("POST", "/api/invites", { host, token: alice.token, body: { message: "你好" } });
    assert.match(reply, new RegExp(`"url":"${origin.replace(/[.]/g, "\\.")}/i/[A-Za-z0-9_-]{32}"`), host);
  }
});

test("pages on loopback origins may call the API across origins; other sites may not", async () => {
  const preflight = (origin) => rawRequest("OPTIONS", "/api/me", { headers: [`Origin: ${origin}`, "Access-Control-Request-Method: GET"] });
  for (const origin of ["http://localhost:5173", "https://127.0.0.1:9", "https://api.tovik.example"]) {
    const reply = await preflight(origin);
    assert.match(reply, /^HTTP\/1\.1 204/, origin);
    assert.match(reply, new RegExp(`access-control-allow-origin: ${origin.replace(/[.]/g, "\\.")}\r\n`, "i"), origin);
    assert.match(reply, /access-control-allow-headers: Authorization, Content-Type, Accept/i);
  }
  for (const origin of ["https://evil.example", "http://localhost.evil.example", "null"]) {
    const reply = await preflight(origin);
    assert.match(reply, /^HTTP\/1\.1 403/, origin);
    assert.doesNotMatch(reply, /access-control-allow-origin/i, origin);
  }
  const health = await rawRequest("GET", "/api/health", { headers: ["Origin: http://localhost:5173"] });
  assert.match(health, /access-control-allow-origin: http:\/\/localhost:5173\r\n/i);
  assert.doesNotMatch(await rawRequest("GET", "/api/health", { headers: ["Origin: https://evil.example"] }), /access-control-allow-origin/i);
});

// Sends the request exactly as written, without any client normalising the path or the host.
function rawRequest(method, p, { host = "localhost", token, body, headers = [] } = {}) {
  const payload = body === undefined ? "" : JSON.stringify(body);
  const lines = [`Host: ${host}`, "Connection: close", `Content-Length: ${Buffer.byteLength(payload)}`, ...headers];
  if (token) lines.push(`Authorization: Bearer ${token}`);
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: "127.0.0.1", port: fake.port, ca: fake.ca, servername: "localhost" }, () => {
      socket.write(`${method} ${p} HTTP/1.1\r\n${lines.join("\r\n")}\r\n\r\n${payload}`);
    });
    let text = "";
    socket.on("data", (d) => { text += d; });
    socket.on("end", () => resolve(text));
    socket.on("error", reject);
  });
}

const rawGet = (p) => rawRequest("GET", p);

test("as a program it prints its port and CA, and its certificate holds for the built-in host", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-fake-cli-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const caOut = path.join(dir, "nested", "ca.pem");
  const child = spawn(process.execPath, [path.join(__dirname, "../fake-backend/server.js"), "--port", "0", "--ca-out", caOut], { stdio: ["ignore", "pipe", "inherit"] });
  t.after(() => child.kill("SIGTERM"));
  const line = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(out.split("\n")[0]);
    });
    child.on("exit", (code) => reject(new Error(`exited with ${code}`)));
  });
  const started = JSON.parse(line);
  assert.equal(started.ca, caOut);
  assert.ok(Number.isInteger(started.port) && started.port > 0);
  const other = { port: started.port, ca: fs.readFileSync(caOut) };
  for (const servername of ["api.tovik.example", "localhost", undefined]) {
    const reply = await request(other, "GET", "/api/health", { servername });
    assert.deepEqual(reply.body, { ok: true }, String(servername));
  }
  await assert.rejects(request(other, "GET", "/api/health", { servername: "example.org" }));
  assert.equal(net.isIP(started.origin.replace(/^https:\/\/|:\d+$/g, "")), 4);
});
