/*
 * The WeChat QR sign-in and linking attempt: one attempt for the whole page,
 * polled 2500 ms after the previous poll has finished, given up 300000 ms
 * after its start. Every step that waited for the backend checks afterwards
 * that its attempt is still the running one and otherwise drops its result.
 */

import { officialWechatUrl } from "./signin-validate.js";

export const WECHAT_POLL_MS = 2500;
export const WECHAT_DEADLINE_MS = 300000;

export const WECHAT_TEXTS = Object.freeze({
  cancelled: "本次扫码已取消",
  badStart: "服务器没有返回有效的微信授权信息",
  linkRefused: "微信官方授权链接校验失败",
  openBrowser: "请在系统浏览器查看微信官方二维码，用手机微信扫一扫并确认授权。",
  handOffFailed: "系统浏览器未能自动打开，请点击上方经过校验的官方链接重试。",
  linkOpenFailed: "无法打开官方微信网页，请确认系统默认浏览器可用",
  timedOut: "本次微信扫码已超时，请重新发起",
  noAccount: "微信认证响应缺少账号信息",
  noSession: "微信登录响应缺少有效会话",
  bindMismatch: "微信绑定身份与当前账号不匹配，请重新加载账号状态",
  bound: "微信账号绑定成功",
  boundToast: "微信绑定成功，以后可以用微信扫码登录",
  signedIn: "微信扫码登录成功",
  denied: "微信授权未完成或账号绑定冲突，请重新扫码",
  waiting: "等待手机微信扫码并确认授权（最多 5 分钟）……",
  pollFailed: "正在等待微信授权；暂时无法查询状态：",
  cancelUnconfirmed: "本地已停止等待；服务器取消状态尚未确认，请勿继续旧扫码",
});

/*
 * deps: `state` (wechatFlow, wechatPollTimer, cfg, me), `clock` {now,
 * setTimeout, clearTimeout}, `api`, `authOrigin`, `isNative`, `invoke`,
 * `signIn`, `syncProfile`, `toast`, and `view` {status(bind, text),
 * link(bind, href), running(bind)}: `link` with null hides both links,
 * `running` with null shows no attempt (start buttons enabled, cancels hidden).
 */
export function makeWechatFlow(deps) {
  const { state, clock, view } = deps;

  function wechatStatus(bind, text) {
    view.status(bind, text);
  }

  function schedulePoll(flow) {
    state.wechatPollTimer = clock.setTimeout(() => {
      state.wechatPollTimer = null;
      checkWechatFlow(flow);
    }, WECHAT_POLL_MS);
  }

  function clearWechatFlow(message = WECHAT_TEXTS.cancelled) {
    const flow = state.wechatFlow;
    if (state.wechatPollTimer != null) clock.clearTimeout(state.wechatPollTimer);
    state.wechatPollTimer = null;
    if (flow) wechatStatus(flow.bind, message);
    state.wechatFlow = null;
    view.running(null);
    view.link(null, null);
  }

  async function cancelWechatFlow(message = WECHAT_TEXTS.cancelled) {
    const flow = state.wechatFlow;
    clearWechatFlow(message);
    if (!flow) return;
    try {
      await deps.api("POST", "/api/auth/wechat/cancel",
        { requestId: flow.requestId, pollSecret: flow.pollSecret }, "", flow.base);
    } catch {
      deps.toast(WECHAT_TEXTS.cancelUnconfirmed, true);
    }
  }

  async function openOfficialWechatUrl(href, base) {
    const checked = officialWechatUrl(href, base);
    await deps.invoke("open_wechat_authorization", { authorizationUrl: checked, baseUrl: base });
  }

  async function startWechatLogin(bind) {
    if (state.wechatFlow) await cancelWechatFlow();
    const base = bind ? state.cfg.serverUrl : deps.authOrigin();
    const token = bind ? state.cfg.token : "";
    const reply = await deps.api("POST", "/api/auth/wechat/start", {}, token, base);
    const { requestId, pollSecret, authorizationUrl } = reply ?? {};
    if (![requestId, pollSecret, authorizationUrl].every((value) => typeof value === "string")) {
      throw new Error(WECHAT_TEXTS.badStart);
    }
    // Another start may have begun an attempt while this one waited: the newest start replaces it.
    if (state.wechatFlow) await cancelWechatFlow();
    const flow = { bind, base, requestId, pollSecret, deadline: clock.now() + WECHAT_DEADLINE_MS };
    state.wechatFlow = flow;
    view.running(bind);
    let checked;
    try {
      checked = officialWechatUrl(authorizationUrl, base);
    } catch (error) {
      await cancelWechatFlow(WECHAT_TEXTS.linkRefused);
      throw error;
    }
    view.link(bind, checked);
    if (deps.isNative) {
      try {
        await openOfficialWechatUrl(checked, base);
        if (state.wechatFlow === flow) wechatStatus(bind, WECHAT_TEXTS.openBrowser);
      } catch {
        if (state.wechatFlow === flow) wechatStatus(bind, WECHAT_TEXTS.handOffFailed);
      }
    } else {
      wechatStatus(bind, WECHAT_TEXTS.openBrowser);
    }
    if (state.wechatFlow === flow) schedulePoll(flow);
  }

  async function claim(flow, body) {
    const reply = await deps.api("POST", "/api/auth/wechat/claim", body, flow.bind ? state.cfg.token : "", flow.base);
    if (state.wechatFlow !== flow) return;
    const user = reply?.user;
    if (!user || typeof user !== "object" || !user.publicId) throw new Error(WECHAT_TEXTS.noAccount);
    if (flow.bind) {
      if (reply.bound !== true || user.id !== state.me?.id) throw new Error(WECHAT_TEXTS.bindMismatch);
      clearWechatFlow(WECHAT_TEXTS.bound);
      state.me = user;
      deps.syncProfile();
      deps.toast(WECHAT_TEXTS.boundToast);
      return;
    }
    if (typeof reply.token !== "string") throw new Error(WECHAT_TEXTS.noSession);
    clearWechatFlow(WECHAT_TEXTS.signedIn);
    try {
      await deps.signIn(user, reply.token, flow.base);
      deps.toast(WECHAT_TEXTS.signedIn);
    } catch (error) {
      deps.toast(error?.message ?? String(error), true);
    }
  }

  async function checkWechatFlow(flow) {
    if (state.wechatFlow !== flow) return;
    if (clock.now() >= flow.deadline) {
      await cancelWechatFlow(WECHAT_TEXTS.timedOut);
      return;
    }
    const body = { requestId: flow.requestId, pollSecret: flow.pollSecret };
    try {
      const reply = await deps.api("POST", "/api/auth/wechat/poll", body, "", flow.base);
      if (state.wechatFlow !== flow) return;
      if (reply?.status === "approved") {
        await claim(flow, body);
        return;
      }
      if (reply?.status === "denied") {
        clearWechatFlow(WECHAT_TEXTS.denied);
        return;
      }
      wechatStatus(flow.bind, WECHAT_TEXTS.waiting);
    } catch (error) {
      if (state.wechatFlow !== flow) return;
      wechatStatus(flow.bind, WECHAT_TEXTS.pollFailed + (error?.message ?? String(error)));
    }
    if (state.wechatFlow === flow) schedulePoll(flow);
  }

  // A click on either link in desktop mode: hand the link to the system browser instead of navigating.
  async function openLinkOfRunningFlow(href) {
    const flow = state.wechatFlow;
    if (!flow) return;
    try {
      await openOfficialWechatUrl(href, flow.base);
    } catch {
      deps.toast(WECHAT_TEXTS.linkOpenFailed, true);
    }
  }

  return {
    startWechatLogin, checkWechatFlow, cancelWechatFlow, clearWechatFlow,
    wechatStatus, openOfficialWechatUrl, openLinkOfRunningFlow,
  };
}
