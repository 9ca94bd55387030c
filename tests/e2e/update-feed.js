/*
 * A test update feed on loopback, over HTTPS with a throw-away certificate
 * for the feed's host:
 *
 *   node tests/e2e/update-feed.js --dir DIR --host HOST --ca-out FILE
 *
 * prints {"port": N} once it listens. GET /beta/NAME answers DIR/NAME, read
 * at each request so a test can change the manifest between checks;
 * archives go out in slices with short pauses, so the download lasts long
 * enough to be seen. Every finished answer is appended to DIR/requests.log
 * as "METHOD PATH STATUS BYTES".
 */
"use strict";

const fs = require("node:fs");
const https = require("node:https");
const path = require("node:path");
const { makeCertificates } = require("../fake-backend/certs.js");

const SLICES = 25;
const PAUSE_MS = 120;

function option(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error("missing " + name);
  return process.argv[at + 1];
}

const dir = option("--dir");
const tls = makeCertificates(option("--ca-out"), option("--host"));
const log = (line) => fs.appendFileSync(path.join(dir, "requests.log"), line + "\n");
const pause = () => new Promise((resolve) => setTimeout(resolve, PAUSE_MS));

async function sendSlowly(res, data) {
  const slice = Math.ceil(data.length / SLICES);
  for (let at = 0; at < data.length; at += slice) {
    if (res.destroyed) return false;
    res.write(data.subarray(at, at + slice));
    await pause();
  }
  res.end();
  return true;
}

const server = https.createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
  const name = /^\/beta\/([A-Za-z0-9._-]+)$/.exec(new URL(req.url, "https://feed").pathname)?.[1];
  const file = name ? path.join(dir, name) : null;
  if (req.method !== "GET" || !file || !fs.existsSync(file)) {
    res.writeHead(404).end();
    log(`${req.method} ${req.url} 404 0`);
    return;
  }
  const data = fs.readFileSync(file);
  if (name.endsWith(".json")) {
    res.writeHead(200, { "Content-Type": "application/json", "Content-Length": data.length }).end(data);
    log(`GET ${req.url} 200 ${data.length}`);
    return;
  }
  res.writeHead(200, { "Content-Type": "application/gzip", "Content-Length": data.length });
  const whole = await sendSlowly(res, data);
  log(`GET ${req.url} ${whole ? 200 : "aborted"} ${data.length}`);
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + "\n");
});
