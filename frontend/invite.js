/*
 * Invitation page, served by the backend at /i/{code} for ordinary browsers:
 * shows who sent the invitation, waits for its release, plays the line with
 * the mascot, and lets a visitor without the desktop program make a web
 * account, accept the invitation, create an invitation of their own, copy
 * the session token and restore an account with its recovery code.
 *
 * A classic script with no global names. Node's tests load the same file: the
 * pure helpers and `startInvite` are exported when CommonJS `module` exists,
 * and the page starts itself only when it runs in a browser window.
 */
(function () {
  "use strict";

  const TOKEN_KEY = "tovik-web-token";
  const CODE_PATH = /^\/i\/([A-Za-z0-9_-]+)$/;
  const RECOVERY_CODE = /^[-A-Za-z0-9_]{43}$/;
  const PUBLIC_ID = /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/;
  const STANDING = "/assets/tovik-v5-full.webp";
  const HOODED = "/assets/tovik-v5-anonymous.webp";

  // A released-later invitation is asked for again after this long, never
  // sooner than a second nor later than fifteen; an unreadable moment waits
  // the longest.
  const RELOAD = Object.freeze({ min: 1000, max: 15000 });

  // A request without an answer by then fails as timed out.
  const TIME_LIMIT_MS = 12000;

  // Waits of the demonstration in milliseconds.
  const PLAY = Object.freeze({ settle: 60, peek: 850, lookout: 850, perCodePoint: 35, afterTyping: 1750, fleeing: 650 });

  const TEXTS = {
    noCode: "想派Bimo给朋友？在下面写一句话吧。",
    releaseAt: (when) => "它会在 " + when + " 出没。",
    ready: "准备好，它只会偷偷说一句话。",
    playReady: "把Bimo放出来 ↗",
    playAgain: "再看一次（演示）↗",
    played: "Bimo已经溜了。你也可以派一只给朋友！",
    serverError: "服务器出错了",
    // The main page's words for a request that got no usable answer.
    networkFailed: "网络请求失败：请检查服务器地址和网络",
    networkTimedOut: "网络请求失败：请求超时，请检查服务器地址和网络",
    badReply: "服务器返回异常",
    needName: "先填写你的昵称",
    needNickname: "先填写昵称",
    accepted: (name) => "你和 " + name + " 成为Bimo友啦！安装客户端后导入账号密钥，就能让Bimo从电脑边缘出现。",
    badRecoveryCode: "服务器的恢复码格式不正确",
    publicIdMissing: "请在桌面端查看",
    closeRecovery: "请确认已经将恢复码保存在与登录密钥不同的安全位置。关闭后服务器无法再次显示它。",
    badRestoreInput: "请输入完整的Bimo ID 与43位独立恢复码",
    confirmRestore: "这会撤销其他设备原来的登录密钥。确认恢复本人账号？",
    restored: "账号已找回。旧设备使用原密钥将失效，请重新登录。",
    copied: (label) => label + "已复制，请妥善保管。",
    copyPrompt: (label) => "复制" + label,
    defaultLabel: "内容",
    tokenLabel: "登录密钥",
    recoveryLabel: "离线恢复码",
    inviteLabel: "邀请函",
  };

  function inviteCodeFromPath(pathname) {
    const match = CODE_PATH.exec(pathname);
    return match ? match[1] : null;
  }

  function reloadDelay(releaseAt, now) {
    const at = typeof releaseAt === "string" ? Date.parse(releaseAt) : NaN;
    if (!Number.isFinite(at)) return RELOAD.max;
    return Math.min(RELOAD.max, Math.max(RELOAD.min, at - now));
  }

  // The moment in the zh-CN local form; an unreadable one as the backend wrote it.
  function releaseText(releaseAt) {
    const at = typeof releaseAt === "string" ? Date.parse(releaseAt) : NaN;
    if (!Number.isFinite(at)) return typeof releaseAt === "string" ? releaseAt : "";
    return new Date(at).toLocaleString("zh-CN");
  }

  function restoreInput(publicId, recoveryCode) {
    const id = String(publicId).trim().toUpperCase();
    const code = String(recoveryCode).trim();
    return PUBLIC_ID.test(id) && RECOVERY_CODE.test(code) ? { publicId: id, recoveryCode: code } : null;
  }

  // A failure that keeps the HTTP status, so that only a 401 forgets the token.
  function failure(message, status) {
    const error = new Error(message);
    error.status = status;
    return error;
  }

  function startInvite(win) {
    const doc = win.document;
    const $ = (id) => doc.getElementById(id);
    const el = {
      envelope: $("envelope"), from: $("from"), words: $("words"), bimo: $("bimo"), info: $("info"),
      play: $("play"), join: $("join"), joinForm: $("joinForm"), nickname: $("nickname"), accept: $("accept"),
      exportToken: $("exportToken"), recoveryPanel: $("newRecoveryPanel"), recoveryPublicId: $("h5RecoveryPublicId"),
      recoveryCode: $("oneTimeRecoveryCode"), copyRecovery: $("copyOneTimeRecovery"), ackRecovery: $("ackOneTimeRecovery"),
      recoverBox: $("h5RecoverBox"), recoverPublicId: $("h5RecoverPublicId"), recoverSecret: $("h5RecoverSecret"),
      recoverAccount: $("h5RecoverAccount"), myName: $("myName"), webBetaCode: $("webBetaCode"),
      myMessage: $("myMessage"), myAnon: $("myAnon"), make: $("make"), result: $("result"),
      resultUrl: $("resultUrl"), copy: $("copy"),
    };

    const state = { code: null, token: "", invite: null };
    // Sign-ups wait for each other: two quick actions must not make two accounts.
    let signUpTurn = Promise.resolve();

    const wait = (ms) => new Promise((resolve) => win.setTimeout(resolve, ms));
    const say = (text) => { el.info.textContent = text; };

    function readStoredToken() {
      try {
        return win.localStorage.getItem(TOKEN_KEY) || "";
      } catch {
        return "";
      }
    }

    // A refused storage keeps the account for this visit; the export button still copies it.
    function keepToken(token) {
      if (typeof token !== "string" || token === "") throw failure(TEXTS.serverError);
      state.token = token;
      try {
        win.localStorage.setItem(TOKEN_KEY, token);
      } catch {
        // nothing more to do: the page keeps working with the token in memory
      }
      el.exportToken.hidden = false;
    }

    // Without an account the next invitation needs a new one, named in myName.
    function forgetToken() {
      state.token = "";
      try {
        win.localStorage.removeItem(TOKEN_KEY);
      } catch {
        // nothing stored that could be removed
      }
      el.exportToken.hidden = true;
      el.myName.disabled = false;
    }

    async function api(method, route, { body, token = state.token } = {}) {
      const headers = { "Content-Type": "application/json" };
      if (token) headers.Authorization = "Bearer " + token;
      const init = { method, headers };
      if (body !== undefined) init.body = JSON.stringify(body);
      init.signal = win.AbortSignal.timeout(TIME_LIMIT_MS);
      let response;
      let text;
      try {
        response = await win.fetch(route, init);
        text = await response.text();
      } catch (error) {
        // The browser's own message is English and says no more than this.
        throw failure(error && error.name === "TimeoutError" ? TEXTS.networkTimedOut : TEXTS.networkFailed);
      }
      let reply;
      try {
        reply = JSON.parse(text);
      } catch {
        // An error page of a proxy or a failing server: no status, so a
        // stored token is kept.
        throw failure(TEXTS.badReply);
      }
      if (!response.ok) {
        const text = reply && typeof reply.error === "string" && reply.error !== "" ? reply.error : TEXTS.serverError;
        throw failure(text, response.status);
      }
      return reply !== null && typeof reply === "object" ? reply : {};
    }

    async function copyText(text, label = TEXTS.defaultLabel) {
      try {
        await win.navigator.clipboard.writeText(text);
      } catch {
        win.prompt(TEXTS.copyPrompt(label), text);
        return;
      }
      win.alert(TEXTS.copied(label));
    }

    function showRecoveryCode(reply) {
      const code = reply.recoveryCode;
      if (code === undefined || code === null) return;
      if (typeof code !== "string" || !RECOVERY_CODE.test(code)) throw failure(TEXTS.badRecoveryCode);
      const publicId = reply.user && typeof reply.user.publicId === "string" && reply.user.publicId !== "" ? reply.user.publicId : "";
      el.recoveryCode.value = code;
      el.recoveryPublicId.textContent = publicId || TEXTS.publicIdMissing;
      el.recoveryPanel.hidden = false;
      el.recoveryCode.focus();
      el.recoveryCode.select();
    }

    async function signUp(body) {
      if (state.code) body.inviteCode = state.code;
      const reply = await api("POST", "/api/users", { body, token: "" });
      keepToken(reply.token);
      showRecoveryCode(reply);
    }

    function oneSignUpAtATime(task) {
      const turn = signUpTurn.then(task);
      signUpTurn = turn.catch(() => {});
      return turn;
    }

    // Runs an action with its button disabled; its failure goes to the info line.
    function withButton(button, action) {
      button.addEventListener("click", async () => {
        button.disabled = true;
        try {
          await action();
        } catch (error) {
          say(error.message);
        } finally {
          button.disabled = false;
        }
      });
    }

    async function loadInvite() {
      if (!state.code) {
        say(TEXTS.noCode);
        return;
      }
      try {
        const reply = await api("GET", "/api/invites/" + state.code);
        const invite = reply.invite;
        if (invite === null || typeof invite !== "object") throw failure(TEXTS.serverError);
        state.invite = invite;
        if (typeof invite.senderName === "string" && invite.senderName !== "") el.from.textContent = invite.senderName;
        el.bimo.src = invite.anonymous ? HOODED : STANDING;
        if (!invite.ready) {
          say(TEXTS.releaseAt(releaseText(invite.releaseAt)));
          win.setTimeout(loadInvite, reloadDelay(invite.releaseAt, win.Date.now()));
          return;
        }
        el.play.disabled = false;
        el.play.textContent = TEXTS.playReady;
        say(TEXTS.ready);
        el.join.hidden = false;
      } catch (error) {
        // A revoked stored token must not keep the visitor from the invitation.
        if (error.status === 401 && state.token) {
          forgetToken();
          return loadInvite();
        }
        say(error.message);
        el.play.disabled = true;
      }
    }

    async function play() {
      const invite = state.invite;
      if (!invite || !invite.ready) return;
      const message = typeof invite.message === "string" ? invite.message : "";
      el.play.disabled = true;
      el.words.textContent = "";
      el.envelope.className = "envelope";
      await wait(PLAY.settle);
      el.envelope.className = "envelope peek";
      await wait(PLAY.peek);
      el.envelope.className = "envelope lookout";
      await wait(PLAY.lookout);
      el.envelope.className = "envelope talking";
      for (const codePoint of Array.from(message)) {
        el.words.textContent += codePoint;
        await wait(PLAY.perCodePoint);
      }
      await wait(PLAY.afterTyping);
      el.envelope.className = "envelope fleeing";
      await wait(PLAY.fleeing);
      el.envelope.className = "envelope";
      el.play.disabled = false;
      el.play.textContent = TEXTS.playAgain;
      say(TEXTS.played);
    }

    async function makeInvite() {
      await oneSignUpAtATime(async () => {
        if (state.token) {
          try {
            await api("GET", "/api/me");
            return;
          } catch (error) {
            // A network failure or a server fault says nothing about the account.
            if (error.status !== 401) throw error;
            forgetToken();
          }
        }
        const name = el.myName.value.trim();
        if (!name) throw failure(TEXTS.needName);
        await signUp({ name, betaCode: el.webBetaCode.value.trim() });
      });
      let reply;
      try {
        reply = await api("POST", "/api/invites", {
          body: { message: el.myMessage.value.trim(), anonymous: el.myAnon.checked },
        });
      } catch (error) {
        // The token was revoked meanwhile: the next click makes a new account.
        if (error.status === 401) forgetToken();
        throw error;
      }
      if (typeof reply.url !== "string") throw failure(TEXTS.serverError);
      el.resultUrl.value = reply.url;
      el.result.hidden = false;
      el.myName.disabled = true;
    }

    async function acceptInvite() {
      if (!state.code) return;
      await oneSignUpAtATime(async () => {
        if (state.token) return;
        const name = el.nickname.value.trim();
        if (!name) throw failure(TEXTS.needNickname);
        await signUp({ name });
      });
      const reply = await api("POST", "/api/invites/" + state.code + "/accept", { body: {} });
      const friendName = reply.friend && typeof reply.friend.name === "string" ? reply.friend.name : "";
      say(TEXTS.accepted(friendName));
      el.join.hidden = true;
      el.joinForm.hidden = true;
    }

    async function restoreAccount() {
      const input = restoreInput(el.recoverPublicId.value, el.recoverSecret.value);
      if (!input) throw failure(TEXTS.badRestoreInput);
      if (!win.confirm(TEXTS.confirmRestore)) return;
      const reply = await api("POST", "/api/auth/recover", { body: input, token: "" });
      keepToken(reply.token);
      el.recoverSecret.value = "";
      el.recoverBox.open = false;
      say(TEXTS.restored);
    }

    state.code = inviteCodeFromPath(win.location.pathname);
    state.token = readStoredToken();

    el.play.addEventListener("click", () => {
      if (!el.play.disabled) play();
    });
    el.join.addEventListener("click", () => {
      el.joinForm.hidden = !el.joinForm.hidden;
    });
    withButton(el.accept, acceptInvite);
    withButton(el.make, makeInvite);
    withButton(el.recoverAccount, restoreAccount);
    el.exportToken.addEventListener("click", () => copyText(state.token, TEXTS.tokenLabel));
    el.copy.addEventListener("click", () => copyText(el.resultUrl.value, TEXTS.inviteLabel));
    el.copyRecovery.addEventListener("click", () => copyText(el.recoveryCode.value, TEXTS.recoveryLabel));
    el.ackRecovery.addEventListener("click", () => {
      if (!win.confirm(TEXTS.closeRecovery)) return;
      el.recoveryCode.value = "";
      el.recoveryPanel.hidden = true;
    });

    el.exportToken.hidden = state.token === "";
    return loadInvite();
  }

  const exported = { TOKEN_KEY, RELOAD, PLAY, TEXTS, inviteCodeFromPath, reloadDelay, releaseText, restoreInput, startInvite };
  if (typeof module === "object" && module !== null && module.exports) {
    module.exports = exported;
  } else if (typeof window !== "undefined" && window.document) {
    startInvite(window);
  }
})();
