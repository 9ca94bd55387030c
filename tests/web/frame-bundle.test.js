/*
 * The shipped app.js against its sources: it is exactly a fresh bundle of
 * frontend/app-src/, stored with CRLF line endings, adds no global name, and
 * carries the same built-in origin as the core (the CMake cache variable
 * TOVIK_BACKEND_ORIGIN: given by CTest, else the CMakeLists default).
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { bundleApp, OUTPUT } = require("../../tools/build-app.js");

const ROOT = path.join(__dirname, "../..");

function coreOrigin() {
  if (process.env.TOVIK_BACKEND_ORIGIN) return process.env.TOVIK_BACKEND_ORIGIN;
  const cmake = fs.readFileSync(path.join(ROOT, "CMakeLists.txt"), "utf8");
  return /set\(TOVIK_PLACEHOLDER_BACKEND_ORIGIN "([^"]+)"\)/.exec(cmake)[1];
}

test("app.js is the bundle of its sources", async () => {
  const shipped = fs.readFileSync(OUTPUT, "utf8");
  assert.ok(shipped === (await bundleApp()), "frontend/app.js differs from its sources: run npm run build:app");
});

test("app.js is stored with CRLF line endings only", () => {
  const shipped = fs.readFileSync(OUTPUT, "utf8");
  assert.ok(shipped.includes("\r\n"));
  assert.equal(/(^|[^\r])\n/.test(shipped), false, "a line ends in a bare LF");
});

test("app.js adds no global name", () => {
  const waiting = [];
  const context = vm.createContext({
    document: { readyState: "loading", addEventListener: (name) => waiting.push(name) },
  });
  context.window = context;
  const before = new Set(Object.getOwnPropertyNames(context));
  vm.runInContext(fs.readFileSync(OUTPUT, "utf8"), context);
  assert.deepEqual(Object.getOwnPropertyNames(context).filter((name) => !before.has(name)), []);
  assert.deepEqual(waiting, ["DOMContentLoaded"], "it starts once the document is parsed");
});

test("the page's built-in origin is the core's", async () => {
  const { OFFICIAL_BETA_ORIGIN } = await import("../../frontend/app-src/state.js");
  const origin = coreOrigin();
  assert.equal(OFFICIAL_BETA_ORIGIN, origin);
  const html = fs.readFileSync(path.join(ROOT, "frontend/index.html"), "utf8");
  assert.match(html, new RegExp(`<input id="serverUrl" type="hidden" value="${origin.replace(/[.]/g, "\\.")}">`));
  assert.ok(fs.readFileSync(OUTPUT, "utf8").includes(JSON.stringify(origin)));
});
