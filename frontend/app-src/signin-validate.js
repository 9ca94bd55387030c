/*
 * Pure checks of the sign-in forms: public ids, recovery and SMS codes, the
 * sign-in address with each form's own refusal, and the WeChat QR-login
 * address that the backend hands out. No DOM, no network.
 */

export const PUBLIC_ID_PATTERN = /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/;
export const RECOVERY_CODE_PATTERN = /^[-A-Za-z0-9_]{43}$/;
const SMS_CODE_PATTERN = /^\d{6}$/;

// https:// with anything after it, or plain http only on the loopback names.
const SIGN_IN_ADDRESS_PATTERN = /^(?:https:\/\/.+|http:\/\/(?:localhost|127\.0\.0\.1)(?::\d+)?)$/;

// Each form refuses a bad address in its own words.
export const ADDRESS_REFUSALS = Object.freeze({
  signIn: "请先填写可信任的 HTTPS 服务器地址（本机开发除外）",
  register: "远程服务器必须使用HTTPS；HTTP仅限本机测试。",
  recover: "仅允许 HTTPS 云端服务器或本机回环地址进行恢复码验证",
  importKey: "请填写有效的HTTPS服务器地址",
});

export const WECHAT_QR_HOST = "open.weixin.qq.com";
const WECHAT_QR_PATH = "/connect/qrconnect";
const WECHAT_CALLBACK_PATH = "/api/auth/wechat/callback";
const WECHAT_QUERY_KEYS = ["appid", "redirect_uri", "response_type", "scope", "state"];
const WECHAT_APPID_PATTERN = /^wx[0-9a-f]{16}$/i;
const WECHAT_STATE_PATTERN = /^[A-Za-z0-9_-]{30,100}$/;

export const WECHAT_PARAMS_REFUSED = "微信授权链接包含异常或重复的参数";
export const WECHAT_ORIGIN_REFUSED = "微信授权链接不符合官方域名或回调校验";

export function normalizePublicId(value) {
  return String(value ?? "").trim().toUpperCase();
}

export function isPublicId(value) {
  return PUBLIC_ID_PATTERN.test(normalizePublicId(value));
}

export function isRecoveryCode(value) {
  return typeof value === "string" && RECOVERY_CODE_PATTERN.test(value);
}

export function isSmsCode(value) {
  return SMS_CODE_PATTERN.test(String(value ?? "").trim());
}

// The address field, trimmed and without one trailing "/"; throws `refusal` unless it may carry a sign-in.
export function signInAddress(raw, refusal) {
  const address = String(raw ?? "").trim().replace(/\/$/, "");
  if (!SIGN_IN_ADDRESS_PATTERN.test(address)) throw new Error(refusal);
  return address;
}

// True when the parsed address carries neither "?" nor "#", not even empty ones.
function bareOf(url) {
  return url.href === url.origin + url.pathname;
}

/*
 * `officialWechatUrl`: the WeChat authorization address as the URL parser
 * writes it, or an Error. Only WeChat's own QR-login page whose callback
 * leads back to `base` passes, so a backend cannot send the user elsewhere.
 */
export function officialWechatUrl(href, base) {
  const url = new URL(href);
  const baseUrl = new URL(base);
  const pairs = [...url.searchParams];
  const keys = new Set(pairs.map(([key]) => key));
  if (pairs.length !== WECHAT_QUERY_KEYS.length || keys.size !== WECHAT_QUERY_KEYS.length
      || ![...keys].every((key) => WECHAT_QUERY_KEYS.includes(key))) {
    throw new Error(WECHAT_PARAMS_REFUSED);
  }
  const query = url.searchParams;
  const redirect = new URL(query.get("redirect_uri"));
  const valid = url.protocol === "https:"
    && url.hostname === WECHAT_QR_HOST
    && url.port === ""
    && url.username === "" && url.password === ""
    && url.pathname === WECHAT_QR_PATH
    && (url.hash === "" || url.hash === "#wechat_redirect")
    && query.get("scope") === "snsapi_login"
    && query.get("response_type") === "code"
    && WECHAT_APPID_PATTERN.test(query.get("appid"))
    && WECHAT_STATE_PATTERN.test(query.get("state"))
    && redirect.protocol === "https:"
    && redirect.username === "" && redirect.password === ""
    && redirect.origin === baseUrl.origin
    && redirect.pathname === WECHAT_CALLBACK_PATH
    && bareOf(redirect);
  if (!valid) throw new Error(WECHAT_ORIGIN_REFUSED);
  return url.href;
}
