/*
 * For node test files: starts one fake backend for the file (each test
 * begins from a reset backend on a fixed clock) and offers `api`, `get`,
 * `post` and `control` calls, `newUser`, `befriend`, `setCapabilities`,
 * `setClock`, `at` (the start moment plus milliseconds) and `refused` (an
 * assertion on a failure reply).
 */
"use strict";

const assert = require("node:assert/strict");
const test = require("node:test");
const { startFakeBackend } = require("./server.js");
const { request } = require("../web/support/fake-client.js");

const START = "2026-03-02T04:00:00.000Z";

function useFakeBackend() {
  const harness = {
    fake: null,
    api: (method, p, options) => request(harness.fake, method, p, options),
    get: (p, token) => harness.api("GET", p, { token }),
    post: (p, body, token) => harness.api("POST", p, { body, token }),
    control: (method, p, body) => request(harness.fake, method, p, { body }),
    async newUser(options = {}) {
      const reply = await harness.control("POST", "/__test/users", { name: "测试用户", ...options });
      if (reply.status !== 201) throw new Error(`could not make a user: ${reply.text}`);
      return reply.body;
    },
    async befriend(a, b, options = {}) {
      return (await harness.control("POST", "/__test/friendships", { a: a.user.id, b: b.user.id, ...options })).body;
    },
    setCapabilities: (flags) => harness.control("POST", "/__test/capabilities", flags),
    setClock: (now) => harness.control("POST", "/__test/clock", { now }),
    at: (ms) => new Date(Date.parse(START) + ms).toISOString(),
    refused: (reply, status, error) => assert.deepEqual([reply.status, reply.body], [status, { error }]),
  };
  test.before(async () => {
    harness.fake = await startFakeBackend({ port: 0 });
  });
  test.after(async () => {
    await harness.fake.close();
  });
  test.beforeEach(async () => {
    await harness.control("POST", "/__test/reset");
    await harness.setClock(START);
  });
  return harness;
}

module.exports = { useFakeBackend, START };
