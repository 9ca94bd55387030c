/*
 * Connection report: turns two timed probes of the backend into a short
 * plain-text report a user can paste to the developers. It holds no
 * credential, reply body, address path or query, and no raw error text:
 * failures are reduced to a fixed classification and the backend address to
 * its host. Pure functions only; the main page does the probing and copying.
 */

const PROBE_LABELS = new Map([
  ["/api/health", "健康检查"],
  ["/api/capabilities", "服务能力"],
]);

const FAILURE_WORDS = [
  { words: ["certificate", "cert", "tls", "ssl", "证书"], text: "TLS/证书验证失败" },
  { words: ["dns", "name resolution", "lookup", "resolve", "解析", "找不到主机"], text: "域名解析失败" },
  { words: ["timeout", "timed out", "超时"], text: "连接超时" },
  {
    words: ["refused", "reset", "unreachable", "offline", "网络", "failed to fetch", "connection"],
    text: "网络不可达或连接被拒绝",
  },
];
const UNKNOWN_FAILURE = "连接异常（未包含隐私错误详情）";

// Said only by a build made without a real backend or update feed.
const PLACEHOLDER_LINES = Object.freeze({
  backend: "云端配置：这个版本构建时没有设置云端地址，用的是占位地址，连不上任何服务器；注册、登录和收信都不能用",
  updateFeed: "更新配置：这个版本构建时没有设置更新地址，用的是占位地址，检查不到更新",
});

const MAX_LATENCY_MS = 120000;
const VERSION_CUT = 32;
const PLATFORM_CUT = 70;

// The host of an http(s) address as the URL parser writes it (lower case,
// port only when not the scheme's default); never a path, query or user.
export function safeHost(input) {
  let url;
  try {
    url = new URL(String(input));
  } catch {
    return "(unparseable)";
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return "(invalid protocol)";
  return url.host;
}

function failureText(error) {
  if (error === undefined || error === null) return "";
  if (typeof error === "object") {
    if (typeof error.message === "string") return error.message;
    // A probe result carries its failure's message as `error`.
    if (typeof error.error === "string") return error.error;
  }
  return String(error);
}

// A fixed text for a failed probe; the failure's own message never leaves here.
export function diagnosticFailure(error) {
  const status = error !== null && typeof error === "object" ? Number(error.status) : NaN;
  if (Number.isInteger(status) && status >= 400 && status <= 599) return "服务器返回 HTTP " + status;
  const text = failureText(error).toLowerCase();
  const match = FAILURE_WORDS.find((rule) => rule.words.some((word) => text.includes(word)));
  return match ? match.text : UNKNOWN_FAILURE;
}

function latency(elapsedMs) {
  if (typeof elapsedMs !== "number" || !Number.isFinite(elapsedMs)) return 0;
  // Math.round takes halves upwards; `+ 0` turns a rounded -0 into 0.
  return Math.min(MAX_LATENCY_MS, Math.max(0, Math.round(elapsedMs))) + 0;
}

function moment(at) {
  if (at === undefined) return new Date();
  if (at instanceof Date) return at;
  if (typeof at === "number" || typeof at === "string") return new Date(at);
  return new Date(NaN);
}

function probeLine(result) {
  const label = PROBE_LABELS.get(result.path);
  const outcome = result.ok === true
    ? "成功（HTTP 200）"
    : diagnosticFailure({ status: result.status, message: result.error === undefined ? "" : result.error });
  return label + "：" + outcome + "，耗时 " + latency(result.elapsedMs) + "ms";
}

export function formatConnectionReport({
  version = "?",
  platform = "?",
  online,
  endpoint,
  hasSession = false,
  results = [],
  at,
  placeholders = {},
} = {}) {
  const time = moment(at);
  if (Number.isNaN(time.getTime())) throw new Error("Invalid diagnostic time");
  const probes = Array.isArray(results) ? results : [];
  return [
    "Tovik · 本地连接诊断（不含密码/访问密钥）",
    "时间：" + time.toISOString(),
    "客户端版本：" + String(version ?? "?").slice(0, VERSION_CUT),
    "运行平台：" + String(platform ?? "?").replace(/[^A-Za-z0-9_. -]/g, "").slice(0, PLATFORM_CUT),
    "客户端离线状态：" + (online === false ? "系统报告离线" : "未报告离线"),
    "服务器域名：" + safeHost(endpoint),
    ...(placeholders?.backend === true ? [PLACEHOLDER_LINES.backend] : []),
    ...(placeholders?.updateFeed === true ? [PLACEHOLDER_LINES.updateFeed] : []),
    "本机是否有登录会话：" + (hasSession ? "是" : "否"),
    ...probes.filter((r) => r !== null && typeof r === "object" && PROBE_LABELS.has(r.path)).map(probeLine),
    "注意：本报告没有发送至开发者；仅在你主动粘贴时分享。",
  ].join("\n");
}
