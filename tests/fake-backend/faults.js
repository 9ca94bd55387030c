/*
 * Injected faults for /api/ requests: a chosen status with {error}, an HTML
 * 500, an empty 204, a dropped connection, a reply lost after the backend
 * acted (the connection drops instead of the answer) or a delayed answer, for requests
 * whose method and path match, a given number of times.
 */
"use strict";

const DEFAULT_DELAY_MS = 15000;
const KINDS = ["status", "html500", "empty204", "delay", "drop", "lost"];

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
    if (!spec || typeof spec.path !== "string" || !KINDS.includes(spec.kind)) {
      throw new Error(`a fault needs a path and a kind (${KINDS.join(", ")})`);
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

module.exports = { Faults };
