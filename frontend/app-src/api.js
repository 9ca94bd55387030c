/*
 * The one way to the backend: in desktop mode through the core's
 * `api_request`, in browser mode by the page's own request. Both answer the
 * reply's JSON on a 2xx status and otherwise fail with the backend's error
 * text and the status, which callers tell apart (401 versus the rest). A
 * build without a backend sends nothing.
 */

import { invoke, isNative } from "./bridge.js";
import { state } from "./state.js";

const TIME_LIMIT_MS = 12000;
const SEGMENT = /^[A-Za-z0-9_-]{1,128}$/;

export const API_TEXTS = Object.freeze({
  failedPrefix: "请求失败 ",
  networkPrefix: "网络请求失败：",
  networkFallback: "请检查服务器地址和网络",
  badReply: "服务器返回异常",
  badSegment: "标识格式不正确，已拒绝请求",
  noBackend: "此版本没有设置云端地址，无法连接服务器",
});

// A failed backend call; `status` is the HTTP status of the reply.
export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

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

async function viaCore(method, path, body, token, base) {
  const reply = await invoke("api_request", {
    method,
    path,
    body: body === undefined ? null : body,
    token: token ? token : null,
    baseUrl: base,
  });
  return answer(reply.status, reply.body);
}

async function viaPage(method, path, body, token, base) {
  const headers = { Accept: "application/json", "Content-Type": "application/json" };
  if (token) headers.Authorization = "Bearer " + token;
  let status;
  let text;
  try {
    const response = await fetch(String(base).replace(/\/$/, "") + path, {
      method,
      headers,
      body: body === null || body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(TIME_LIMIT_MS),
    });
    status = response.status;
    text = await response.text();
  } catch (error) {
    throw new Error(API_TEXTS.networkPrefix + ((error && error.message) || API_TEXTS.networkFallback));
  }
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = { error: API_TEXTS.badReply };
  }
  return answer(status, parsed);
}

// One backend call. `body` null means none; a `token` of "" means a call
// without credential.
export function api(method, path, body = null, token = state.cfg.token, base = state.cfg.serverUrl) {
  if (state.noBackend) return Promise.reject(new Error(API_TEXTS.noBackend));
  return isNative ? viaCore(method, path, body, token, base) : viaPage(method, path, body, token, base);
}
