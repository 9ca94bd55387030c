/*
 * The fake backend: an HTTPS server on loopback (its certificate made at
 * every start) that stands in for the remote backend. /api/ goes to the
 * in-memory model through api.js (with injectable faults and a request log),
 * /__test/ holds the test controls, and every other GET serves frontend/ on
 * this same origin with the page policy.
 *
 * As a program: node tests/fake-backend/server.js [--port N] [--ca-out FILE]
 *   [--beta-code TEXT]; prints one JSON line {port, origin, ca} when listening.
 * As a module: startFakeBackend({ port, caOut, betaCode }) -> { port, origin,
 *   caPath, ca, close() }.
 *
 * Modules:
 *   server.js       HTTPS plumbing, the request log, static pages, routing
 *   certs.js        the throw-away CA and server certificate
 *   api.js          matches /api/ requests to routes and checks credentials
 *   store.js        the shared in-memory model and the settable clock
 *   wire.js         failures ({error} texts), body fields, random ids and codes
 *   faults.js       injected faults
 *   controls.js     the /__test/ controls
 *   harness.js      for node test files: one fake per file, reset before each test
 *   routes/service.js    GET /api/health, GET /api/capabilities
 *   routes/accounts.js   POST /api/users, GET /api/me, POST /api/auth/logout,
 *                        POST /api/auth/recover
 *   routes/codes.js      POST /api/auth/{email,phone}/{start,verify}
 *   routes/wechat.js     POST /api/auth/wechat/{start,poll,claim,cancel}
 *   routes/profile.js    PATCH /api/me, POST /api/me/avatar,
 *                        POST /api/me/avatar/delete, POST /api/settings
 *   routes/friends.js    GET /api/friends, POST /api/friends/{id}/block,
 *                        GET /api/users/by-public-id/{publicId},
 *                        GET|POST /api/friend-requests,
 *                        POST /api/friend-requests/{id}/{respond,cancel}
 *   routes/letters.js    POST /api/messages, GET /api/sent, GET /api/inbox,
 *                        POST /api/messages/{id}/ack
 *   routes/invites.js    POST /api/invites, GET /api/invites/{code},
 *                        POST /api/invites/{code}/accept
 *   routes/keepsakes.js  GET /api/achievements,
 *                        GET /api/friendship-events/pending,
 *                        POST /api/friendship-events/{id}/ack,
 *                        GET /api/friendships/{friendId}/album
 *   routes/safety.js     GET /api/account/recovery/status,
 *                        POST /api/account/recovery/enroll,
 *                        GET /api/auth/legacy-upgrade/status,
 *                        POST /api/auth/legacy-upgrade/{start,commit},
 *                        GET /api/account/export,
 *                        POST /api/account/delete/start, POST /api/account/delete
 *
 * Rules tests meet first: the pass phrase is "tovik-beta-pass" unless given;
 * every capability flag starts off, and the routes behind a flag refuse with
 * 403 while it is off (e-mail and SMS codes, WeChat, recovery-code
 * enrolment, the legacy upgrade's start); a day for the one-line rule is a
 * China day (UTC+8); all times follow the settable clock.
 *
 * Cross-origin: /api/ answers pages on loopback origins (http or https) and
 * on https://api.tovik.example, preflights included; other sites get no
 * permission.
 *
 * Pages: "/" is index.html; "/i/<anything>" is the invitation page
 * (invite.html); "/beta-email-qa" is the e-mail check page (not indexed);
 * other paths are files of frontend/.
 *
 * Test controls (JSON in and out; a refused control answers 400 {error}):
 *   POST   /__test/reset          forget every record, fault, log entry, the
 *                                 fixed clock, capabilities and allow lists
 *   POST   /__test/users          {name, allowAnonymous, allowRequests, legacy,
 *                                 email, phone, wechatId, recoveryCode} -> 201
 *                                 {user, token, recoveryCode}: email, phone and
 *                                 wechatId are linked to the account; legacy
 *                                 makes the token a legacy access key (and,
 *                                 unless recoveryCode is true, gives no
 *                                 recovery code); recoveryCode false: none
 *   POST   /__test/friendships    {a, b, lucky, pending} befriends two user ids
 *                                 with a first meeting, lucky when asked, still
 *                                 to be seen by both when pending is true
 *                                 -> {friendshipEvent}
 *   POST   /__test/luck           {lucky: true|false|null}: the luck of the
 *                                 next first meeting made (null: 5 % chance)
 *   GET    /__test/clock          {now, fixed}
 *   POST   /__test/clock          {now: ISO text | milliseconds | null}; null
 *                                 returns to the real clock
 *   GET    /__test/capabilities   the reply of GET /api/capabilities
 *   POST   /__test/capabilities   any JSON object becomes that whole reply
 *   DELETE /__test/capabilities   back to every flag false
 *   POST   /__test/allow-list     {emails, phones}: arrays of the only
 *                                 addresses that may ask for sign-in codes;
 *                                 null or absent lets everyone
 *   GET    /__test/codes?to=ADDR  the last code sent to an e-mail address or
 *                                 phone number: {code, purpose, expiresAt}
 *   GET    /__test/wechat         {requests: [{requestId, status, linking}]}
 *   POST   /__test/wechat/approve {requestId, wechatId}: the person scans and
 *                                 agrees (default: the latest waiting request,
 *                                 a new WeChat identity)
 *   POST   /__test/wechat/deny    {requestId}: the person refuses
 *   GET    /__test/requests       {requests}: the log of /api/ requests (method,
 *                                 path, userId, body, status, fault; no tokens)
 *   DELETE /__test/requests       empties the log
 *   POST   /__test/faults         {method, path ("*" = one segment), kind:
 *                                 status|html500|empty204|delay|drop|lost,
 *                                 status, error, delayMs, times}; lost: the
 *                                 request is carried out, then the
 *                                 connection drops instead of the reply
 *   DELETE /__test/faults         removes every fault
 */
"use strict";

const fs = require("node:fs");
const https = require("node:https");
const path = require("node:path");
const { makeCertificates } = require("./certs.js");
const { Store } = require("./store.js");
const { Api } = require("./api.js");
const { Faults } = require("./faults.js");
const { handleControl } = require("./controls.js");
const { BAD_BODY } = require("./wire.js");

const FRONTEND = path.resolve(__dirname, "../../frontend");
const MAX_BODY = 1 << 20;
const DEFAULT_BETA_CODE = "tovik-beta-pass";

// The page policy the program serves its pages with, so browser tests see the same rules.
const PAGE_POLICY = [
  "default-src 'self'",
  "connect-src 'self' http://127.0.0.1:* http://localhost:* https:",
  "img-src 'self' data:",
  "style-src 'self'",
  "script-src 'self'",
  "frame-src 'self'",
].join("; ");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".webp": "image/webp",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
  ".json": "application/json",
};

// Addresses whose page is another file of frontend/.
function pageFile(urlPath) {
  if (urlPath === "/") return "/index.html";
  if (urlPath.startsWith("/i/")) return "/invite.html";
  if (urlPath === "/beta-email-qa") return "/beta-email-qa.html";
  return urlPath;
}

// Names this server answers for; links it makes point back at the name the caller used.
const OWN_HOST = /^(?:127\.0\.0\.1|localhost|\[::1\]|api\.tovik\.example)(?::\d{1,5})?$/;
// Pages on these origins (a main page in browser mode served elsewhere on
// this machine) may call /api/ across origins; no other site may.
const PAGE_ORIGIN = /^(?:https?:\/\/(?:127\.0\.0\.1|localhost|\[::1\])(?::\d{1,5})?|https:\/\/api\.tovik\.example)$/;

// Cross-origin permission for an /api/ request; answers true for a preflight, which is then done.
function allowCrossOrigin(req, res) {
  const origin = req.headers.origin;
  const allowed = typeof origin === "string" && PAGE_ORIGIN.test(origin);
  if (allowed) {
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Vary", "Origin");
  }
  if (req.method !== "OPTIONS") return false;
  if (!allowed) {
    res.writeHead(403).end();
    return true;
  }
  res.writeHead(204, {
    "Access-Control-Allow-Methods": "GET, POST, PATCH",
    "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
    "Access-Control-Max-Age": "600",
  }).end();
  return true;
}

function sendJson(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function serveFrontend(req, res, urlPath) {
  if (req.method !== "GET" && req.method !== "HEAD") {
    res.writeHead(405, { "Content-Type": "text/plain" }).end("method not allowed");
    return;
  }
  let relative;
  try {
    relative = decodeURIComponent(pageFile(urlPath));
  } catch {
    res.writeHead(400, { "Content-Type": "text/plain" }).end("bad path");
    return;
  }
  const file = path.resolve(FRONTEND, "." + relative);
  // Only files inside frontend/: no dot segments or encoded slashes lead out.
  if (!file.startsWith(FRONTEND + path.sep) || relative.includes("\0")) {
    res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    return;
  }
  fs.readFile(file, (error, data) => {
    if (error) {
      res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
      return;
    }
    const ext = path.extname(file);
    const headers = { "Content-Type": CONTENT_TYPES[ext] || "application/octet-stream", "Content-Length": data.length };
    if (ext === ".html") headers["Content-Security-Policy"] = PAGE_POLICY;
    if (file.endsWith("beta-email-qa.html")) headers["X-Robots-Tag"] = "noindex, nofollow";
    res.writeHead(200, headers);
    res.end(req.method === "HEAD" ? undefined : data);
  });
}

async function startFakeBackend({ port = 0, caOut, betaCode = DEFAULT_BETA_CODE } = {}) {
  const tls = makeCertificates(caOut);
  const store = new Store({ betaCode });
  const api = new Api(store);
  const faults = new Faults();
  const log = { entries: [] };
  let defaultOrigin;

  async function handleApi(req, res, urlPath, rawBody) {
    let body;
    if (rawBody !== "") {
      try {
        body = JSON.parse(rawBody);
      } catch {
        body = null;
      }
    }
    const session = store.session(Api.bearer(req.headers.authorization));
    const entry = {
      at: new Date(store.now()).toISOString(),
      method: req.method,
      path: urlPath,
      userId: session ? session.userId : null,
      authorized: req.headers.authorization !== undefined,
      contentType: req.headers["content-type"] ?? null,
      body: body === undefined ? null : body,
      status: null,
      fault: null,
    };
    log.entries.push(entry);

    const fault = faults.take(req.method, urlPath);
    if (fault && fault.kind !== "lost") {
      entry.fault = fault.kind;
      if (fault.kind === "drop") {
        req.socket.destroy();
        return;
      }
      if (fault.kind === "html500") {
        entry.status = 500;
        res.writeHead(500, { "Content-Type": "text/html; charset=utf-8" }).end("<html><body><h1>500 Internal Server Error</h1></body></html>");
        return;
      }
      if (fault.kind === "empty204") {
        entry.status = 204;
        res.writeHead(204).end();
        return;
      }
      if (fault.kind === "status") {
        entry.status = fault.status;
        sendJson(res, fault.status, { error: fault.error });
        return;
      }
      // "delay": answer normally, but only after the caller's time limit has passed.
      await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
      if (res.destroyed) return;
    }

    const host = req.headers.host;
    const origin = typeof host === "string" && OWN_HOST.test(host) ? `https://${host}` : defaultOrigin;
    const reply = body === null
      ? { status: 400, body: { error: BAD_BODY } }
      : api.handle({ method: req.method, path: urlPath, authorization: req.headers.authorization, body, origin });
    entry.status = reply.status;
    if (fault && fault.kind === "lost") {
      entry.fault = fault.kind;
      req.socket.destroy();
      return;
    }
    sendJson(res, reply.status, reply.body);
  }

  function control(req, res, url, rawBody) {
    let body = {};
    try {
      body = rawBody === "" ? {} : JSON.parse(rawBody);
    } catch {
      sendJson(res, 400, { error: "bad JSON" });
      return;
    }
    const reply = handleControl({ store, faults, log }, req.method, url.pathname, url.searchParams, body ?? {});
    sendJson(res, reply.status, reply.body);
  }

  const server = https.createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
    const url = new URL(req.url, "https://fake.invalid");
    const urlPath = url.pathname;
    const isApi = urlPath.startsWith("/api/");
    const isControl = urlPath.startsWith("/__test/");
    if (!isApi && !isControl) {
      serveFrontend(req, res, urlPath);
      return;
    }
    if (isApi && allowCrossOrigin(req, res)) return;
    let rawBody;
    try {
      rawBody = await readBody(req);
    } catch {
      if (!res.destroyed) sendJson(res, 413, { error: "请求内容过大" });
      return;
    }
    try {
      if (isApi) await handleApi(req, res, urlPath, rawBody);
      else control(req, res, url, rawBody);
    } catch (error) {
      if (!res.headersSent && !res.destroyed) sendJson(res, 500, { error: String(error && error.message) });
    }
  });
  server.on("clientError", (_error, socket) => socket.destroy());

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const actualPort = server.address().port;
  defaultOrigin = `https://127.0.0.1:${actualPort}`;
  return {
    port: actualPort,
    origin: defaultOrigin,
    caPath: tls.caPath,
    ca: tls.ca,
    close() {
      server.closeAllConnections();
      if (tls.caDir) fs.rmSync(tls.caDir, { recursive: true, force: true });
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const [flag, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value for ${flag}`);
    if (flag === "--port") options.port = Number(value);
    else if (flag === "--ca-out") options.caOut = value;
    else if (flag === "--beta-code") options.betaCode = value;
    else throw new Error(`unknown option ${flag}`);
  }
  if (options.port !== undefined && !(Number.isInteger(options.port) && options.port >= 0 && options.port <= 65535)) {
    throw new Error("--port must be 0 to 65535");
  }
  return options;
}

if (require.main === module) {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`fake backend: ${error.message}\n`);
    process.exit(2);
  }
  startFakeBackend(options).then((fake) => {
    process.stdout.write(JSON.stringify({ port: fake.port, origin: fake.origin, ca: fake.caPath }) + "\n");
    const stop = () => fake.close().then(() => process.exit(0));
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
  }, (error) => {
    process.stderr.write(`fake backend: ${error.message}\n`);
    process.exit(1);
  });
}

module.exports = { startFakeBackend, DEFAULT_BETA_CODE };
