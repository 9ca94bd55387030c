/*
 * The fake backend's HTTPS server on loopback: /api/ goes to the in-memory
 * model (with injectable faults and a request log), /__test/ holds the test
 * controls, and every other GET serves frontend/ on this same origin.
 *
 * As a program: node tests/fake-backend/server.js [--port N] [--ca-out FILE]
 *   [--beta-code TEXT]; prints one JSON line {port, origin, ca} when listening.
 * As a module: startFakeBackend({ port, caOut, betaCode }) -> { port, origin,
 *   caPath, ca, close() }.
 */
"use strict";

const fs = require("node:fs");
const https = require("node:https");
const path = require("node:path");
const { makeCertificates } = require("./certs.js");
const { FakeBackend } = require("./backend.js");

const FRONTEND = path.resolve(__dirname, "../../frontend");
const MAX_BODY = 1 << 20;
const DEFAULT_BETA_CODE = "tovik-beta-pass";
const DEFAULT_DELAY_MS = 15000;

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

// "/api/messages/*/ack" matches any one path segment in place of "*".
function pathMatcher(pattern) {
  const escaped = pattern.split("*").map((part) => part.replace(/[.+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp("^" + escaped.join("[^/]+") + "$");
}

class Faults {
  constructor() {
    this.list = [];
  }

  add(spec) {
    const kinds = ["status", "html500", "empty204", "delay", "drop"];
    if (!spec || typeof spec.path !== "string" || !kinds.includes(spec.kind)) {
      throw new Error(`a fault needs a path and a kind (${kinds.join(", ")})`);
    }
    if (spec.kind === "status" && !(Number.isInteger(spec.status) && spec.status >= 100 && spec.status <= 599)) {
      throw new Error("a status fault needs a status from 100 to 599");
    }
    this.list.push({
      method: spec.method ? String(spec.method).toUpperCase() : null,
      matcher: pathMatcher(spec.path),
      kind: spec.kind,
      status: spec.status,
      error: typeof spec.error === "string" ? spec.error : "服务器暂时不可用",
      delayMs: Number.isFinite(spec.delayMs) ? spec.delayMs : DEFAULT_DELAY_MS,
      remaining: Number.isInteger(spec.times) && spec.times > 0 ? spec.times : Infinity,
    });
  }

  // The fault for this request, counting it down; null when none applies.
  take(method, urlPath) {
    const fault = this.list.find((f) => f.remaining > 0 && (!f.method || f.method === method) && f.matcher.test(urlPath));
    if (!fault) return null;
    fault.remaining -= 1;
    return fault;
  }

  clear() {
    this.list = [];
  }
}

function serveFrontend(req, res, urlPath) {
  if (req.method !== "GET" && req.method !== "HEAD") {
    res.writeHead(405, { "Content-Type": "text/plain" }).end("method not allowed");
    return;
  }
  let relative;
  try {
    relative = decodeURIComponent(urlPath === "/" ? "/index.html" : urlPath);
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
    res.writeHead(200, headers);
    res.end(req.method === "HEAD" ? undefined : data);
  });
}

async function startFakeBackend({ port = 0, caOut, betaCode = DEFAULT_BETA_CODE } = {}) {
  const tls = makeCertificates(caOut);
  const backend = new FakeBackend({ betaCode });
  const faults = new Faults();
  let log = [];

  async function handleApi(req, res, urlPath, rawBody) {
    let body;
    if (rawBody !== "") {
      try {
        body = JSON.parse(rawBody);
      } catch {
        body = null;
      }
    }
    const entry = {
      at: new Date(backend.now()).toISOString(),
      method: req.method,
      path: urlPath,
      userId: backend.userFor(req.headers.authorization),
      authorized: req.headers.authorization !== undefined,
      contentType: req.headers["content-type"] ?? null,
      body: body === undefined ? null : body,
      status: null,
      fault: null,
    };
    log.push(entry);

    const fault = faults.take(req.method, urlPath);
    if (fault) {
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

    const reply = body === null && rawBody !== ""
      ? { status: 400, body: { error: "请求格式不正确" } }
      : backend.handle(req.method, urlPath, req.headers.authorization, body);
    entry.status = reply.status;
    sendJson(res, reply.status, reply.body);
  }

  function handleControl(req, res, urlPath, rawBody) {
    let body = {};
    try {
      body = rawBody === "" ? {} : JSON.parse(rawBody);
    } catch {
      sendJson(res, 400, { error: "bad JSON" });
      return;
    }
    const route = `${req.method} ${urlPath}`;
    try {
      switch (route) {
        case "POST /__test/users":
          sendJson(res, 201, backend.createUser({ name: body.name || "测试用户", allowAnonymous: body.allowAnonymous ?? true }));
          return;
        case "POST /__test/friendships":
          backend.befriend(body.a, body.b);
          sendJson(res, 200, { ok: true });
          return;
        case "GET /__test/requests":
          sendJson(res, 200, { requests: log });
          return;
        case "DELETE /__test/requests":
          log = [];
          sendJson(res, 200, { ok: true });
          return;
        case "GET /__test/clock":
          sendJson(res, 200, { now: new Date(backend.now()).toISOString(), fixed: backend.fixedNow !== null });
          return;
        case "POST /__test/clock": {
          const ms = body.now === null ? null : typeof body.now === "number" ? body.now : Date.parse(body.now);
          if (ms !== null && !Number.isFinite(ms)) throw new Error("now must be a moment, milliseconds or null");
          backend.setClock(ms);
          sendJson(res, 200, { now: new Date(backend.now()).toISOString(), fixed: ms !== null });
          return;
        }
        case "POST /__test/faults":
          faults.add(body);
          sendJson(res, 200, { ok: true });
          return;
        case "DELETE /__test/faults":
          faults.clear();
          sendJson(res, 200, { ok: true });
          return;
        default:
          sendJson(res, 404, { error: `no test control ${route}` });
      }
    } catch (error) {
      sendJson(res, 400, { error: error.message });
    }
  }

  const server = https.createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
    const urlPath = new URL(req.url, "https://fake.invalid").pathname;
    const isApi = urlPath.startsWith("/api/");
    const isControl = urlPath.startsWith("/__test/");
    if (!isApi && !isControl) {
      serveFrontend(req, res, urlPath);
      return;
    }
    let rawBody;
    try {
      rawBody = await readBody(req);
    } catch {
      if (!res.destroyed) sendJson(res, 413, { error: "请求内容过大" });
      return;
    }
    try {
      if (isApi) await handleApi(req, res, urlPath, rawBody);
      else handleControl(req, res, urlPath, rawBody);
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
  return {
    port: actualPort,
    origin: `https://127.0.0.1:${actualPort}`,
    caPath: tls.caPath,
    ca: tls.ca,
    close() {
      server.closeAllConnections();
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
