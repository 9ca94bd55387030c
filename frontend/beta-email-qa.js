/*
 * E-mail check page: a private page for the beta's organisers that runs
 * e-mail sign-up end to end against the backend that serves it: request a
 * code, verify it, read the account, optionally make two invitation links,
 * sign out and prove that the session no longer works. It stores nothing in
 * the browser; the session token lives only inside one verification run.
 *
 * A classic script with no global names. Node's tests load the same file: the
 * pure helpers and `startEmailCheck` are exported when CommonJS `module`
 * exists, and the page starts itself only when it runs in a browser window.
 */
(function () {
  "use strict";

  const ACCOUNT_NAME = "BetaEmailQA";
  const INVITE_MESSAGE = "欢迎加入Tovik Beta 测试，今天辛苦啦！";
  const INVITES_PER_RUN = 2;
  const CODE = /^\d{6}$/;
  const INVITE_PATH = /^\/i\/[A-Za-z0-9_-]{20,100}$/;
  const MIN_TOKEN_LENGTH = 20;
  // A request without an answer by then fails as timed out.
  const TIME_LIMIT_MS = 12000;

  const TEXTS = {
    sending: "正在发送，请稍候……",
    sent: "请求已受理。请检查收件箱和垃圾邮件；10 分钟内输入验证码。",
    addressChanged: "发送期间邮箱地址已更改；验证码只对原地址有效，请为当前地址重新发送。",
    sendFailed: (text) => "发送失败：" + text,
    badCode: "请输入邮件中的 6 位数字。",
    verifying: "正在验证登录及会话安全……",
    noSession: "未收到有效登录会话",
    meFailed: "登录后读取 /api/me 失败",
    noAccount: "账号资料缺失",
    badInviteLink: "服务器返回了异常的邀请链接",
    stillSignedIn: "退出后会话仍有效",
    passed: (publicId) => "验收通过：邮件验证码正确，账号 " + publicId + " 已登录并安全退出。",
    partial: (problem) => "邮箱验证成功，部分邀请函生成失败：" + problem + "。已生成的链接仍可使用。",
    done: "完成。验证码与会话没有写入浏览器存储。",
    verifyFailed: (text) => "验证未完成：" + text + "。如果邮件已发送，请检查验证码和网络后重试。",
    httpStatus: (status) => "服务返回 HTTP " + status,
    // The main page's words for a request that got no answer.
    networkFailed: "网络请求失败：请检查服务器地址和网络",
    networkTimedOut: "网络请求失败：请求超时，请检查服务器地址和网络",
    linksTitle: (n) => "已生成 " + n + " 张一次性邀请函",
    linksText: "每张链接有效期 7 天，仅可供一位同学创建受邀账号。请分别私聊发送，勿公开发布或转发账号恢复密钥。",
    linkLabel: (position) => "第 " + position + " 位测试同学",
    copyLink: "复制邀请链接",
    linkCopied: "已复制 ✓",
    copyByHand: "请长按或右键复制链接",
  };

  // The invitation address when it lies on the page's own origin with an invitation path, else null.
  function checkedInviteLink(url, origin) {
    if (typeof url !== "string") return null;
    let parsed;
    try {
      parsed = new URL(url);
    } catch {
      return null;
    }
    return parsed.origin === origin && INVITE_PATH.test(parsed.pathname) ? parsed.href : null;
  }

  function startEmailCheck(win) {
    const doc = win.document;
    const $ = (id) => doc.getElementById(id);
    const el = {
      sendForm: $("send-form"), email: $("email"), sendButton: $("send-button"),
      verifyForm: $("verify-form"), code: $("code"), createInvites: $("create-invites"),
      verifyButton: $("verify-button"), notice: $("notice"), result: $("result"), links: $("invitation-links"),
    };

    let requestedEmail = "";
    let pending = false;

    function notice(text, isError = false) {
      el.notice.textContent = text;
      el.notice.classList.toggle("error", isError);
    }

    // Every request leaves cookies and the browser cache out of it.
    async function send(path, { method = "GET", token, payload } = {}) {
      const headers = {};
      if (payload !== undefined) headers["Content-Type"] = "application/json";
      if (token) headers.Authorization = "Bearer " + token;
      const init = { method, headers, credentials: "omit", cache: "no-store", signal: win.AbortSignal.timeout(TIME_LIMIT_MS) };
      if (payload !== undefined) init.body = JSON.stringify(payload);
      try {
        return await win.fetch(path, init);
      } catch (error) {
        // The browser's own message is English and says no more than this.
        throw new Error(error && error.name === "TimeoutError" ? TEXTS.networkTimedOut : TEXTS.networkFailed);
      }
    }

    async function readJson(response) {
      try {
        const reply = await response.json();
        return reply !== null && typeof reply === "object" ? reply : {};
      } catch {
        return {};
      }
    }

    async function post(path, payload, token) {
      const response = await send(path, { method: "POST", token, payload });
      const reply = await readJson(response);
      if (!response.ok) throw new Error(typeof reply.error === "string" ? reply.error : TEXTS.httpStatus(response.status));
      return reply;
    }

    function showLinks(links) {
      el.links.replaceChildren();
      if (links.length === 0) {
        el.links.hidden = true;
        return;
      }
      const title = doc.createElement("strong");
      title.textContent = TEXTS.linksTitle(links.length);
      const text = doc.createElement("p");
      text.textContent = TEXTS.linksText;
      el.links.append(title, text);
      links.forEach((link, index) => {
        const row = doc.createElement("div");
        row.className = "invitation-link";
        const label = doc.createElement("span");
        label.textContent = TEXTS.linkLabel(index + 1);
        const anchor = doc.createElement("a");
        anchor.href = link;
        anchor.target = "_blank";
        anchor.rel = "noopener noreferrer";
        anchor.textContent = link;
        const copy = doc.createElement("button");
        copy.type = "button";
        copy.textContent = TEXTS.copyLink;
        copy.addEventListener("click", async () => {
          try {
            await win.navigator.clipboard.writeText(link);
            copy.textContent = TEXTS.linkCopied;
          } catch {
            copy.textContent = TEXTS.copyByHand;
          }
        });
        row.append(label, anchor, copy);
        el.links.append(row);
      });
      el.links.hidden = false;
    }

    // A code belongs to the address it was requested for.
    function addressEdited() {
      if (el.email.value.trim().toLowerCase() === requestedEmail) return;
      requestedEmail = "";
      el.code.disabled = true;
      el.verifyButton.disabled = true;
      el.code.value = "";
      el.result.hidden = true;
    }

    async function sendCode(event) {
      event.preventDefault();
      if (pending) return;
      const email = el.email.value.trim().toLowerCase();
      if (!el.email.reportValidity()) return;
      pending = true;
      el.sendButton.disabled = true;
      el.verifyButton.disabled = true;
      el.result.hidden = true;
      showLinks([]);
      notice(TEXTS.sending);
      try {
        await post("/api/auth/email/start", { email });
        // The reply counts only for the address still in the field.
        if (el.email.value.trim().toLowerCase() !== email) {
          notice(TEXTS.addressChanged, true);
          return;
        }
        requestedEmail = email;
        el.code.disabled = false;
        el.verifyButton.disabled = false;
        el.code.value = "";
        el.code.focus();
        notice(TEXTS.sent);
      } catch (error) {
        notice(TEXTS.sendFailed(error.message), true);
      } finally {
        pending = false;
        el.sendButton.disabled = false;
      }
    }

    // Up to two links; the first failure ends the loop and is reported beside the pass.
    async function makeInvites(token) {
      const links = [];
      for (let i = 0; i < INVITES_PER_RUN; i++) {
        try {
          const reply = await post("/api/invites", { message: INVITE_MESSAGE, anonymous: false }, token);
          const link = checkedInviteLink(reply.url, win.location.origin);
          if (!link) throw new Error(TEXTS.badInviteLink);
          links.push(link);
        } catch (error) {
          return { links, problem: error.message };
        }
      }
      return { links, problem: "" };
    }

    async function verify(event) {
      event.preventDefault();
      if (pending || requestedEmail === "") return;
      const code = el.code.value.trim();
      if (!CODE.test(code)) {
        notice(TEXTS.badCode, true);
        return;
      }
      pending = true;
      el.verifyButton.disabled = true;
      notice(TEXTS.verifying);
      let token = "";
      let signedOut = false;
      try {
        const reply = await post("/api/auth/email/verify", { email: requestedEmail, code, name: ACCOUNT_NAME });
        if (typeof reply.token !== "string" || reply.token.length < MIN_TOKEN_LENGTH) throw new Error(TEXTS.noSession);
        token = reply.token;
        const me = await send("/api/me", { token });
        if (!me.ok) throw new Error(TEXTS.meFailed);
        const account = await readJson(me);
        const publicId = account.user && account.user.publicId;
        if (typeof publicId !== "string") throw new Error(TEXTS.noAccount);
        const invites = el.createInvites.checked ? await makeInvites(token) : { links: [], problem: "" };
        await post("/api/auth/logout", {}, token);
        signedOut = true;
        const after = await send("/api/me", { token });
        if (after.status !== 401) throw new Error(TEXTS.stillSignedIn);
        el.result.textContent = TEXTS.passed(publicId);
        el.result.hidden = false;
        showLinks(invites.links);
        if (invites.problem) notice(TEXTS.partial(invites.problem), true);
        else notice(TEXTS.done);
        requestedEmail = "";
        el.code.value = "";
        el.code.disabled = true;
      } catch (error) {
        notice(TEXTS.verifyFailed(error.message), true);
      } finally {
        // No usable session may outlive the run.
        if (token && !signedOut) await post("/api/auth/logout", {}, token).catch(() => {});
        token = "";
        pending = false;
        el.verifyButton.disabled = requestedEmail === "";
      }
    }

    el.email.addEventListener("input", addressEdited);
    el.sendForm.addEventListener("submit", sendCode);
    el.verifyForm.addEventListener("submit", verify);
  }

  const exported = { ACCOUNT_NAME, INVITE_MESSAGE, TEXTS, checkedInviteLink, startEmailCheck };
  if (typeof module === "object" && module !== null && module.exports) {
    module.exports = exported;
  } else if (typeof window !== "undefined" && window.document) {
    startEmailCheck(window);
  }
})();
