/* HTTPS client for tests against the fake backend: JSON in, { status, body, text } out. */
"use strict";

const https = require("node:https");

function request(fake, method, path, { token, body, raw, timeoutMs = 5000, servername } = {}) {
  return new Promise((resolve, reject) => {
    const payload = raw !== undefined ? raw : body === undefined ? undefined : JSON.stringify(body);
    const headers = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    if (payload !== undefined) headers["Content-Type"] = "application/json";
    const req = https.request({
      host: "127.0.0.1",
      port: fake.port,
      method,
      path,
      ca: fake.ca,
      servername,
      headers,
      timeout: timeoutMs,
      // A connection of its own per call: a kept-alive one that the server
      // closes for idleness just as a call reuses it fails that call with
      // ECONNRESET, which a slow test between two calls runs into.
      agent: false,
    }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        let parsed;
        try {
          parsed = text === "" ? undefined : JSON.parse(text);
        } catch {
          parsed = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, text, body: parsed });
      });
    });
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", reject);
    req.end(payload);
  });
}

module.exports = { request };
