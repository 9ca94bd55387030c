/* The sign-in forms' pure checks: ids, codes, the sign-in address and the WeChat authorization address. */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");

const load = () => import("../../frontend/app-src/signin-validate.js");

test("public ids are trimmed and upper-cased; I, O, 0 and 1 are refused", async () => {
  const { isPublicId, normalizePublicId } = await load();
  const cases = [
    ["QX-ABCD-EFGH", true], ["  qx-abcd-efgh ", true], ["QX-2345-6789", true], ["qx-zzzz-pqrs", true],
    ["QX-ABCI-EFGH", false], ["QX-ABCO-EFGH", false], ["QX-ABC0-EFGH", false], ["QX-ABC1-EFGH", false],
    ["QX-ABCD-EFG", false], ["QX-ABCD-EFGHJ", false], ["QY-ABCD-EFGH", false], ["QXABCD-EFGH", false],
    ["QX-ABCD EFGH", false], ["", false], [undefined, false],
  ];
  for (const [value, ok] of cases) assert.equal(isPublicId(value), ok, JSON.stringify(value));
  assert.equal(normalizePublicId("  qx-abcd-efgh "), "QX-ABCD-EFGH");
});

test("recovery codes are exactly 43 letters, digits, '-' or '_'; SMS codes six ASCII digits after trimming", async () => {
  const { isRecoveryCode, isSmsCode } = await load();
  const code = "A-_" + "x".repeat(30) + "0123456789";
  assert.equal(code.length, 43);
  const recovery = [
    [code, true], [code.slice(1), false], [code + "a", false], [code.slice(1) + ".", false],
    [code.slice(1) + "=", false], [code.slice(1) + "é", false], [43, false], [null, false],
  ];
  for (const [value, ok] of recovery) assert.equal(isRecoveryCode(value), ok, String(value));
  const sms = [
    ["123456", true], [" 123456\n", true], ["12345", false], ["1234567", false], ["12345a", false],
    ["123 456", false], ["１２３４５６", false], ["", false],
  ];
  for (const [value, ok] of sms) assert.equal(isSmsCode(value), ok, JSON.stringify(value));
});

test("the sign-in address: https anywhere, plain http only on loopback, each form with its own refusal", async () => {
  const { signInAddress, ADDRESS_REFUSALS } = await load();
  assert.deepEqual(Object.values(ADDRESS_REFUSALS), [
    "请先填写可信任的 HTTPS 服务器地址（本机开发除外）",
    "远程服务器必须使用HTTPS；HTTP仅限本机测试。",
    "仅允许 HTTPS 云端服务器或本机回环地址进行恢复码验证",
    "请填写有效的HTTPS服务器地址",
  ]);
  const accepted = [
    ["https://api.tovik.example", "https://api.tovik.example"],
    ["  https://api.tovik.example/ ", "https://api.tovik.example"],
    ["https://127.0.0.1:8443", "https://127.0.0.1:8443"],
    ["http://localhost", "http://localhost"],
    ["http://localhost:3000/", "http://localhost:3000"],
    ["http://127.0.0.1:8080", "http://127.0.0.1:8080"],
  ];
  const refused = [
    "", "   ", "http://api.tovik.example", "http://localhost.evil.example", "http://127.0.0.1:80/api",
    "http://localhost:", "ftp://api.tovik.example", "https://", "HTTPS://api.tovik.example", "javascript:alert(1)",
    "http://[::1]",
  ];
  for (const refusal of Object.values(ADDRESS_REFUSALS)) {
    for (const [raw, address] of accepted) assert.equal(signInAddress(raw, refusal), address);
    for (const raw of refused) assert.throws(() => signInAddress(raw, refusal), { message: refusal }, raw);
  }
});

const BASE = "https://api.tovik.example";
const STATE = "s".repeat(30);
const CALLBACK = `${BASE}/api/auth/wechat/callback`;

function wechatUrl({ host = "open.weixin.qq.com", path = "/connect/qrconnect", hash = "#wechat_redirect", pairs } = {}) {
  const defaults = [["appid", "wx0123456789abcdef"], ["redirect_uri", CALLBACK], ["response_type", "code"],
    ["scope", "snsapi_login"], ["state", STATE]];
  const query = (pairs ?? defaults).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("&");
  return `https://${host}${path}?${query}${hash}`;
}

function withPair(key, value) {
  const pairs = [["appid", "wx0123456789abcdef"], ["redirect_uri", CALLBACK], ["response_type", "code"],
    ["scope", "snsapi_login"], ["state", STATE]];
  return pairs.map(([k, v]) => [k, k === key ? value : v]);
}

test("WeChat authorization addresses: only the official QR page calling back to this backend passes", async () => {
  const { officialWechatUrl, WECHAT_PARAMS_REFUSED: PARAMS, WECHAT_ORIGIN_REFUSED: ORIGIN } = await load();
  const pairs = withPair();
  const cases = [
    { name: "the usual address", href: wechatUrl(), ok: true },
    { name: "no fragment", href: wechatUrl({ hash: "" }), ok: true },
    { name: "an empty fragment", href: wechatUrl({ hash: "#" }), ok: true },
    { name: "port 443 written out", href: wechatUrl({ host: "open.weixin.qq.com:443" }), ok: true },
    { name: "upper-case hex and prefix", href: wechatUrl({ pairs: withPair("appid", "WX0123456789ABCDEF") }), ok: true },
    { name: "state of 100", href: wechatUrl({ pairs: withPair("state", "a-_".repeat(33) + "b") }), ok: true },
    { name: "keys in another order", href: wechatUrl({ pairs: [...pairs].reverse() }), ok: true },
    { name: "a sixth pair", href: wechatUrl({ pairs: [...pairs, ["lang", "cn"]] }), error: PARAMS },
    { name: "a repeated key", href: wechatUrl({ pairs: [...pairs.slice(0, 4), ["scope", "snsapi_login"]] }), error: PARAMS },
    { name: "a missing key", href: wechatUrl({ pairs: pairs.slice(0, 4) }), error: PARAMS },
    { name: "an unknown key", href: wechatUrl({ pairs: [...pairs.slice(0, 4), ["status", STATE]] }), error: PARAMS },
    { name: "no query", href: "https://open.weixin.qq.com/connect/qrconnect", error: PARAMS },
    { name: "appid of 15 hex digits", href: wechatUrl({ pairs: withPair("appid", "wx0123456789abcde") }), error: ORIGIN },
    { name: "appid of 17 hex digits", href: wechatUrl({ pairs: withPair("appid", "wx0123456789abcdef0") }), error: ORIGIN },
    { name: "appid not hex", href: wechatUrl({ pairs: withPair("appid", "wx0123456789abcdeg") }), error: ORIGIN },
    { name: "state of 29", href: wechatUrl({ pairs: withPair("state", "s".repeat(29)) }), error: ORIGIN },
    { name: "state of 101", href: wechatUrl({ pairs: withPair("state", "s".repeat(101)) }), error: ORIGIN },
    { name: "state with a dot", href: wechatUrl({ pairs: withPair("state", "s".repeat(30) + ".") }), error: ORIGIN },
    { name: "another scope", href: wechatUrl({ pairs: withPair("scope", "snsapi_userinfo") }), error: ORIGIN },
    { name: "response_type token", href: wechatUrl({ pairs: withPair("response_type", "token") }), error: ORIGIN },
    { name: "a port", href: wechatUrl({ host: "open.weixin.qq.com:8443" }), error: ORIGIN },
    { name: "another host", href: wechatUrl({ host: "open.weixin.qq.com.evil.example" }), error: ORIGIN },
    { name: "user info", href: wechatUrl({ host: "me@open.weixin.qq.com" }), error: ORIGIN },
    { name: "http", href: wechatUrl().replace("https:", "http:"), error: ORIGIN },
    { name: "another path", href: wechatUrl({ path: "/connect/qrconnect/" }), error: ORIGIN },
    { name: "another fragment", href: wechatUrl({ hash: "#login" }), error: ORIGIN },
    { name: "redirect with a query", href: wechatUrl({ pairs: withPair("redirect_uri", `${CALLBACK}?x=1`) }), error: ORIGIN },
    { name: "redirect with an empty query", href: wechatUrl({ pairs: withPair("redirect_uri", `${CALLBACK}?`) }), error: ORIGIN },
    { name: "redirect with a fragment", href: wechatUrl({ pairs: withPair("redirect_uri", `${CALLBACK}#x`) }), error: ORIGIN },
    { name: "redirect on another origin", href: wechatUrl({ pairs: withPair("redirect_uri", "https://evil.example/api/auth/wechat/callback") }), error: ORIGIN },
    { name: "redirect on another port", href: wechatUrl({ pairs: withPair("redirect_uri", "https://api.tovik.example:8443/api/auth/wechat/callback") }), error: ORIGIN },
    { name: "redirect on http", href: wechatUrl({ pairs: withPair("redirect_uri", CALLBACK.replace("https:", "http:")) }), error: ORIGIN },
    { name: "redirect with user info", href: wechatUrl({ pairs: withPair("redirect_uri", CALLBACK.replace("https://", "https://a:b@")) }), error: ORIGIN },
    { name: "redirect with a trailing /", href: wechatUrl({ pairs: withPair("redirect_uri", `${CALLBACK}/`) }), error: ORIGIN },
  ];
  for (const c of cases) {
    if (c.ok) assert.equal(officialWechatUrl(c.href, BASE), new URL(c.href).href, c.name);
    else assert.throws(() => officialWechatUrl(c.href, BASE), { message: c.error }, c.name);
  }
  // Parse failures pass the parser's own message on.
  assert.throws(() => officialWechatUrl("not a url", BASE), TypeError);
  assert.throws(() => officialWechatUrl(wechatUrl({ pairs: withPair("redirect_uri", "callback") }), BASE), TypeError);
});
