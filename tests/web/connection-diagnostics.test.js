/*
 * The connection report module: line order and texts, latency rounding and
 * clamping, host redaction, failure classification, and that no token,
 * reply body, error text or address detail can reach the report.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");

const load = () => import("../../frontend/connection-diagnostics.mjs");
const AT = new Date("2024-05-06T07:08:09.010Z");

const probe = (elapsedMs, extra = {}) => ({ path: "/api/health", ok: true, elapsedMs, ...extra });
const probeLineOf = (report) => report.split("\n").find((line) => line.startsWith("健康检查："));

test("a report has the fixed lines in order, one per known probe, no final line feed", async () => {
  const { formatConnectionReport } = await load();
  const report = formatConnectionReport({
    version: "0.6.2-beta.5",
    platform: "Linux x86_64",
    online: true,
    endpoint: "https://api.example.test",
    hasSession: true,
    at: AT,
    results: [
      { path: "/api/health", ok: true, elapsedMs: 41.2 },
      { path: "/api/other", ok: true, elapsedMs: 5 },
      { path: "/api/capabilities", ok: false, status: 503, error: "Service Unavailable", elapsedMs: 99.5 },
    ],
  });
  assert.deepEqual(report.split("\n"), [
    "Tovik · 本地连接诊断（不含密码/访问密钥）",
    "时间：2024-05-06T07:08:09.010Z",
    "客户端版本：0.6.2-beta.5",
    "运行平台：Linux x86_64",
    "客户端离线状态：未报告离线",
    "服务器域名：api.example.test",
    "本机是否有登录会话：是",
    "健康检查：成功（HTTP 200），耗时 41ms",
    "服务能力：服务器返回 HTTP 503，耗时 100ms",
    "注意：本报告没有发送至开发者；仅在你主动粘贴时分享。",
  ]);
  assert.ok(!report.endsWith("\n"));
});

test("defaults: no input gives no session, no probe lines, the time now", async () => {
  const { formatConnectionReport } = await load();
  const before = Date.now();
  const lines = formatConnectionReport().split("\n");
  const stamped = Date.parse(lines[1].slice("时间：".length));
  assert.ok(stamped >= before && stamped <= Date.now());
  assert.deepEqual(lines.slice(2), [
    "客户端版本：?",
    // The platform's default "?" is not a permitted character, so the filter drops it.
    "运行平台：",
    "客户端离线状态：未报告离线",
    "服务器域名：(unparseable)",
    "本机是否有登录会话：否",
    "注意：本报告没有发送至开发者；仅在你主动粘贴时分享。",
  ]);
});

test("latency is rounded half up and clamped to 0 … 120000; a missing or non-finite time is 0", async () => {
  const { formatConnectionReport } = await load();
  const cases = [
    [12.5, 13],
    [12.49, 12],
    [0.5, 1],
    [-0.5, 0],
    [-30, 0],
    [119999.5, 120000],
    [150000.4, 120000],
    [undefined, 0],
    [null, 0],
    [NaN, 0],
    [Infinity, 0],
    [-Infinity, 0],
    ["12", 0],
  ];
  for (const [elapsedMs, shown] of cases) {
    const line = probeLineOf(formatConnectionReport({ at: AT, results: [probe(elapsedMs)] }));
    assert.equal(line, `健康检查：成功（HTTP 200），耗时 ${shown}ms`, `elapsed ${elapsedMs}`);
  }
});

test("an invalid time throws; a valid one is written in UTC with milliseconds", async () => {
  const { formatConnectionReport } = await load();
  for (const at of [new Date(NaN), new Date("not a date"), "yesterday", null, {}, NaN]) {
    assert.throws(() => formatConnectionReport({ at }), { message: "Invalid diagnostic time" }, String(at));
  }
  const line = formatConnectionReport({ at: new Date(Date.UTC(2030, 0, 2, 3, 4, 5, 6)) }).split("\n")[1];
  assert.equal(line, "时间：2030-01-02T03:04:05.006Z");
});

test("only the host of the endpoint is shown", async () => {
  const { safeHost, formatConnectionReport } = await load();
  const cases = [
    ["https://API.Example.TEST:8443/v1/path?token=s3cret#frag", "api.example.test:8443"],
    ["https://api.example.test:443/x", "api.example.test"],
    ["http://api.example.test:80/", "api.example.test"],
    ["http://api.example.test:443/", "api.example.test:443"],
    ["https://user:p4ss@api.example.test/", "api.example.test"],
    ["https://[::1]:9000/", "[::1]:9000"],
    ["  https://api.example.test/  ", "api.example.test"],
    ["ftp://api.example.test/", "(invalid protocol)"],
    ["javascript:alert(1)", "(invalid protocol)"],
    ["file:///etc/passwd", "(invalid protocol)"],
    ["", "(unparseable)"],
    ["/api/health", "(unparseable)"],
    ["api.example.test", "(unparseable)"],
    ["https://", "(unparseable)"],
    [undefined, "(unparseable)"],
  ];
  for (const [endpoint, host] of cases) {
    assert.equal(safeHost(endpoint), host, String(endpoint));
    assert.equal(formatConnectionReport({ endpoint, at: AT }).split("\n")[5], "服务器域名：" + host);
  }
});

test("each failure class and its text", async () => {
  const { diagnosticFailure } = await load();
  const cases = [
    [{ status: 503, message: "timeout" }, "服务器返回 HTTP 503"],
    [{ status: 400 }, "服务器返回 HTTP 400"],
    [{ status: 599 }, "服务器返回 HTTP 599"],
    [{ status: "404" }, "服务器返回 HTTP 404"],
    [{ status: 302, message: "connection reset" }, "网络不可达或连接被拒绝"],
    [{ status: 600, message: "request timed out" }, "连接超时"],
    [{ status: 404.5 }, "连接异常（未包含隐私错误详情）"],
    [new Error("certificate verify failed: connection closed"), "TLS/证书验证失败"],
    [new Error("SSL handshake failed"), "TLS/证书验证失败"],
    [new Error("服务器证书无效"), "TLS/证书验证失败"],
    [new Error("Could not resolve host: api.example.test"), "域名解析失败"],
    [new Error("DNS lookup failed"), "域名解析失败"],
    [new Error("找不到主机"), "域名解析失败"],
    [new Error("Operation TIMED OUT after 8000 ms"), "连接超时"],
    [new Error("请求超时"), "连接超时"],
    [new Error("Failed to fetch"), "网络不可达或连接被拒绝"],
    [new Error("Connection refused"), "网络不可达或连接被拒绝"],
    [new Error("云端网络错误"), "网络不可达或连接被拒绝"],
    [new Error("请求失败 418"), "连接异常（未包含隐私错误详情）"],
    [{ status: 500, message: undefined }, "服务器返回 HTTP 500"],
    ["network offline", "网络不可达或连接被拒绝"],
    [{ error: "timed out" }, "连接超时"],
    [undefined, "连接异常（未包含隐私错误详情）"],
    [null, "连接异常（未包含隐私错误详情）"],
  ];
  for (const [failure, text] of cases) {
    assert.equal(diagnosticFailure(failure), text, JSON.stringify(failure?.message ?? failure));
  }
});

test("version and platform are cut and filtered", async () => {
  const { formatConnectionReport } = await load();
  const lines = (input) => formatConnectionReport({ at: AT, ...input }).split("\n");
  assert.equal(lines({ version: "v".repeat(40) })[2], "客户端版本：" + "v".repeat(32));
  assert.equal(lines({ version: "桌面端（版本未知）" })[2], "客户端版本：桌面端（版本未知）");
  assert.equal(lines({ platform: "<script>Linux/x86_64</script> 平台_1.0-a" })[3], "运行平台：scriptLinuxx86_64script _1.0-a");
  assert.equal(lines({ platform: "a".repeat(80) })[3], "运行平台：" + "a".repeat(70));
  assert.equal(lines({ online: false })[4], "客户端离线状态：系统报告离线");
  for (const online of [true, undefined, 0, "false"]) assert.equal(lines({ online })[4], "客户端离线状态：未报告离线");
});

test("no token, reply body, error text or address detail reaches the report", async () => {
  const { formatConnectionReport } = await load();
  const secret = "tok_9f8e7d6c5b4a";
  const report = formatConnectionReport({
    at: AT,
    endpoint: `https://admin:${secret}@Backend.Example.TEST:8443/private/path?token=${secret}#${secret}`,
    hasSession: secret,
    results: [
      { path: "/api/health", ok: false, status: 401, error: `{"error":"bad token ${secret}"}`, elapsedMs: 3, body: secret },
      { path: "/api/capabilities", ok: false, error: `connect to https://backend.example.test/private failed: ${secret}`, elapsedMs: 4 },
    ],
  });
  for (const leaked of [secret, "admin", "private", "path", "bad token", "failed:", "error"]) {
    assert.ok(!report.includes(leaked), `report holds ${leaked}:\n${report}`);
  }
  assert.match(report, /服务器域名：backend\.example\.test:8443\n本机是否有登录会话：是/);
  assert.match(report, /健康检查：服务器返回 HTTP 401，耗时 3ms\n服务能力：连接异常（未包含隐私错误详情），耗时 4ms/);
});

test("a build without a real backend says so below the host line; a configured build's report is unchanged", async () => {
  const { formatConnectionReport } = await load();
  const backendLine = "云端配置：这个版本构建时没有设置云端地址，用的是占位地址，连不上任何服务器；注册、登录和收信都不能用";
  const feedLine = "更新配置：这个版本构建时没有设置更新地址，用的是占位地址，检查不到更新";
  const cases = [
    { name: "configured", placeholders: undefined, extra: [] },
    { name: "configured, said outright", placeholders: { backend: false, updateFeed: false }, extra: [] },
    { name: "no backend", placeholders: { backend: true }, extra: [backendLine] },
    { name: "no update feed", placeholders: { updateFeed: true }, extra: [feedLine] },
    { name: "neither", placeholders: { backend: true, updateFeed: true }, extra: [backendLine, feedLine] },
    { name: "only exactly true counts", placeholders: { backend: "yes", updateFeed: 1 }, extra: [] },
    { name: "null", placeholders: null, extra: [] },
  ];
  for (const c of cases) {
    const lines = formatConnectionReport({ endpoint: "https://api.tovik.example", at: AT, placeholders: c.placeholders })
      .split("\n");
    assert.deepEqual(lines.slice(5, 7 + c.extra.length), ["服务器域名：api.tovik.example", ...c.extra, "本机是否有登录会话：否"], c.name);
  }
});
