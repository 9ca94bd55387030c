/*
 * The e-mail check page's test of an invitation link: only an invitation
 * path on the page's own origin is shown and linked.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { checkedInviteLink } = require("../../frontend/beta-email-qa.js");

test("an invitation link must be an invitation path on the page's own origin", () => {
  const origin = "https://127.0.0.1:8443";
  const code = "Ab-_".repeat(8);
  const cases = [
    [`${origin}/i/${code}`, `${origin}/i/${code}`],
    [`${origin}/i/${"a".repeat(20)}`, `${origin}/i/${"a".repeat(20)}`],
    [`${origin}/i/${"a".repeat(100)}`, `${origin}/i/${"a".repeat(100)}`],
    [`${origin}/i/${"a".repeat(19)}`, null],
    [`${origin}/i/${"a".repeat(101)}`, null],
    [`${origin}/i/${code}/`, null],
    [`${origin}/x/${code}`, null],
    [`https://127.0.0.1:9443/i/${code}`, null],
    [`http://127.0.0.1:8443/i/${code}`, null],
    [`https://evil.test/i/${code}`, null],
    [`javascript:alert(1)//${origin}/i/${code}`, null],
    [`/i/${code}`, null],
    [42, null],
    [undefined, null],
  ];
  for (const [url, expected] of cases) assert.equal(checkedInviteLink(url, origin), expected, String(url));
});
