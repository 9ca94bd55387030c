/*
 * The one way to the backend: in desktop mode through the core's
 * `api_request`, in browser mode by the page's own request. Both answer the
 * reply's JSON on a 2xx status and otherwise fail with the backend's error
 * text and the status, which callers tell apart (401 versus the rest). A call
 * without a reply says, where the core can tell, whether it went out. A
 * build without a backend sends nothing.
 *
 * The periodic lists may run to thousands of records. A list that comes back
 * as it was last time answers the value it gave then, so the page draws
 * nothing anew: in browser mode the very same text is not even parsed; in
 * desktop mode, where the bridge hands over new objects, one plain
 * comparison with the value of before stands in for every later walk.
 */

import { invoke, isNative } from "./bridge.js";
import { callEra, noteKeyWorks } from "./deletion-mark.js";
import { sameJson } from "./same-json.js";
import { state } from "./state.js";

const TIME_LIMIT_MS = 12000;
const SEGMENT = /^[A-Za-z0-9_-]{1,128}$/;

export const API_TEXTS = Object.freeze({
  failedPrefix: "请求失败 ",
  networkPrefix: "网络请求失败：",
  networkFallback: "请检查服务器地址和网络",
  networkTimedOut: "请求超时，请检查服务器地址和网络",
  badReply: "服务器返回异常",
  badSegment: "标识格式不正确，已拒绝请求",
  noBackend: "此版本没有设置云端地址，无法连接服务器",
});

// How the core's gateway begins the failures of a call without a reply.
export const CORE_PREFIXES = Object.freeze({
  notSent: "云端连接失败：",
  noReply: "云端没有答复：",
  badReply: "服务器响应无效：",
});

// A failed backend call; `status` is the HTTP status of the reply.
export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

// A call that got no usable reply. `wentOut` is false when the request
// surely never reached the backend, true when it did, and null when nobody
// can tell (a browser's failed request says neither).
export class NoReplyError extends Error {
  constructor(message, wentOut) {
    super(message);
    this.name = "NoReplyError";
    this.wentOut = wentOut;
  }
}

// The backend may have read the call that failed with `error`.
export const mayHaveReached = (error) => !(error instanceof ApiError) && !(error instanceof NoReplyError && error.wentOut === false);

// A value from the backend or the user, checked before it becomes one
// segment of an API path, so it cannot lead the call to another route.
export function pathSegment(value) {
  if (typeof value !== "string" || !SEGMENT.test(value)) throw new Error(API_TEXTS.badSegment);
  return value;
}

function answer(status, body) {
  if (status >= 200 && status < 300) return body;
  const text = body && typeof body.error === "string" && body.error !== "" ? body.error : API_TEXTS.failedPrefix + status;
  throw new ApiError(text, status);
}

// The core's failure text, and what it tells of the request.
function coreFailure(failure) {
  const text = String(failure && typeof failure === "object" && "message" in failure ? failure.message : failure);
  if (text.startsWith(CORE_PREFIXES.notSent)) return new NoReplyError(text, false);
  if (text.startsWith(CORE_PREFIXES.noReply) || text.startsWith(CORE_PREFIXES.badReply)) return new NoReplyError(text, true);
  return new NoReplyError(text, null);
}

// The last successful reply of each shared read: address -> { token, text, value }
// (text only in browser mode).
const lastReads = new Map();

async function viaCore(method, path, body, token, base, shared) {
  let reply;
  try {
    reply = await invoke("api_request", {
      method,
      path,
      body: body === undefined ? null : body,
      token: token ? token : null,
      baseUrl: base,
    });
  } catch (failure) {
    throw coreFailure(failure);
  }
  const value = answer(reply.status, reply.body);
  if (!shared) return value;
  const address = String(base).replace(/\/$/, "") + path;
  const last = lastReads.get(address);
  if (last && last.token === token && sameJson(last.value, value)) return last.value;
  lastReads.set(address, { token, text: null, value });
  return value;
}

async function viaPage(method, path, body, token, base, shared) {
  const headers = { Accept: "application/json", "Content-Type": "application/json" };
  if (token) headers.Authorization = "Bearer " + token;
  const address = String(base).replace(/\/$/, "") + path;
  let status;
  let text;
  try {
    const response = await fetch(address, {
      method,
      headers,
      body: body === null || body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(TIME_LIMIT_MS),
    });
    status = response.status;
    text = await response.text();
  } catch (error) {
    // The browser's own message is English and says no more than this.
    const timedOut = error && error.name === "TimeoutError";
    throw new NoReplyError(API_TEXTS.networkPrefix + (timedOut ? API_TEXTS.networkTimedOut : API_TEXTS.networkFallback), null);
  }
  const ok = status >= 200 && status < 300;
  const last = lastReads.get(address);
  if (shared && ok && last && last.token === token && last.text === text) return last.value;
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = { error: API_TEXTS.badReply };
  }
  const value = answer(status, parsed);
  if (shared) lastReads.set(address, { token, text, value });
  return value;
}

async function call(method, path, body, token, base, shared) {
  if (state.noBackend) throw new Error(API_TEXTS.noBackend);
  const startedIn = callEra();
  const reply = await (isNative ? viaCore(method, path, body, token, base, shared) : viaPage(method, path, body, token, base, shared));
  noteKeyWorks(token, startedIn);
  return reply;
}

// One backend call. `body` null means none; a `token` of "" means a call
// without credential.
export function api(method, path, body = null, token = state.cfg.token, base = state.cfg.serverUrl) {
  return call(method, path, body, token, base, false);
}

// A GET with the current credential whose value may be the very value of
// the same read before, when the backend answered the same: callers read it
// and never change it.
export function readShared(path) {
  return call("GET", path, null, state.cfg.token, state.cfg.serverUrl, true);
}
