/*
 * The invitation page's pure decisions: which paths carry a code, when a
 * not-yet-released invitation is asked for again, what a restore accepts.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const invite = require("../../frontend/invite.js");

test("only /i/ followed by code characters and nothing else gives a code", () => {
  const cases = [
    ["/i/a", "a"],
    ["/i/AbC-09_x", "AbC-09_x"],
    ["/i/" + "k".repeat(32), "k".repeat(32)],
    ["/i/", null],
    ["/i/abc/", null],
    ["/i/abc.def", null],
    ["/i/abc%20", null],
    ["/i//abc", null],
    ["/x/i/abc", null],
    ["/invite.html", null],
    ["/", null],
  ];
  for (const [path, code] of cases) assert.equal(invite.inviteCodeFromPath(path), code, path);
});

test("a waiting invitation is loaded again at its release, held between 1 s and 15 s", () => {
  const now = Date.parse("2026-01-31T09:30:00.000Z");
  const at = (ms) => new Date(now + ms).toISOString();
  const cases = [
    [at(10 * 60 * 1000), 15000],
    [at(300), 1000],
    [at(-5000), 1000],
    [at(4321), 4321],
    [at(15000), 15000],
    ["2026-01-31T17:30:07+08:00", 7000],
    ["not a moment", 15000],
    [undefined, 15000],
    [1769851800000, 15000],
  ];
  for (const [releaseAt, delay] of cases) assert.equal(invite.reloadDelay(releaseAt, now), delay, String(releaseAt));
});

test("the release moment is written in the zh-CN local form; an unreadable one as sent", () => {
  const moment = "2026-01-31T09:30:00.000Z";
  assert.equal(invite.releaseText(moment), new Date(moment).toLocaleString("zh-CN"));
  assert.equal(invite.releaseText("明天早上"), "明天早上");
  assert.equal(invite.releaseText(undefined), "");
});

test("a restore needs a whole public id and a 43-character recovery code", () => {
  const code = "A".repeat(21) + "-_" + "z9".repeat(10);
  assert.equal(code.length, 43);
  assert.deepEqual(invite.restoreInput("  qx-abcd-2345 ", ` ${code}\n`), { publicId: "QX-ABCD-2345", recoveryCode: code });
  const refused = [
    ["QX-ABCD-234", code],
    ["QX-ABCI-2345", code],
    ["QX-ABCD-2340", code],
    ["QX-ABCD-2345-", code],
    ["QY-ABCD-2345", code],
    ["QX-ABCD-2345", code.slice(1)],
    ["QX-ABCD-2345", code + "a"],
    ["QX-ABCD-2345", code.slice(1) + "="],
  ];
  for (const [publicId, recoveryCode] of refused) assert.equal(invite.restoreInput(publicId, recoveryCode), null, `${publicId} ${recoveryCode}`);
});
