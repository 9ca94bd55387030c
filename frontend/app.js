// Built from frontend/app-src/ by `npm run build:app`; edit the modules there.
"use strict";
(() => {
  // frontend/app-src/bridge.js
  var bridge = typeof window === "undefined" ? void 0 : window.__TOVIK__;
  var isNative = Boolean(bridge && typeof bridge.invoke === "function");
  function invoke(command, params = {}) {
    return bridge.invoke(command, params);
  }

  // frontend/app-src/state.js
  var OFFICIAL_BETA_ORIGIN = "https://api.tovik.example";
  var STORAGE_KEY = "tovik-desktop-v3";
  function configDefaults(native, globalServerUrl) {
    const browserUrl = typeof globalServerUrl === "string" && globalServerUrl !== "" ? globalServerUrl : OFFICIAL_BETA_ORIGIN;
    return {
      serverUrl: native ? "" : browserUrl,
      token: "",
      paused: false,
      quietStart: "23:00",
      quietEnd: "08:00"
    };
  }
  var defaultConfig = Object.freeze(
    configDefaults(isNative, typeof window === "undefined" ? void 0 : window.TOVIK_SERVER_URL)
  );
  var VIEWS = Object.freeze({
    home: "收信首页",
    compose: "派出Bimo",
    invite: "邀请好友",
    friends: "我的Bimo友",
    history: "投递记录",
    collection: "友情收藏柜",
    settings: "设置与账号"
  });
  var CAPABILITY_FLAGS = Object.freeze([
    "emailRegistration",
    "phoneSmsRegistration",
    "wechatLogin",
    "publicIdSearch",
    "friendRequests",
    "legacyCredentialUpgrade",
    "accountRecovery"
  ]);
  function noCapabilities() {
    return Object.fromEntries(CAPABILITY_FLAGS.map((flag) => [flag, false]));
  }
  var state = {
    cfg: { ...defaultConfig },
    me: null,
    friends: [],
    capabilities: noCapabilities(),
    activeAuthMethod: "email",
    wechatFlow: null,
    wechatPollTimer: null,
    registrationState: "IDLE",
    pendingRegistration: null,
    recoveryState: null,
    foundProfile: null,
    currentMeetEventId: null,
    meetCheckBusy: false,
    meetShownThisSession: /* @__PURE__ */ new Set(),
    browserInbox: [],
    browserPlayback: null,
    currentView: "home",
    reconnecting: false,
    toastTimer: null,
    // Counts refreshes; only the latest one writes its lists.
    refreshRun: 0
  };

  // frontend/app-src/api.js
  var TIME_LIMIT_MS = 12e3;
  var SEGMENT = /^[A-Za-z0-9_-]{1,128}$/;
  var API_TEXTS = Object.freeze({
    failedPrefix: "请求失败 ",
    networkPrefix: "网络请求失败：",
    networkFallback: "请检查服务器地址和网络",
    badReply: "服务器返回异常",
    badSegment: "标识格式不正确，已拒绝请求"
  });
  var ApiError = class extends Error {
    constructor(message, status2) {
      super(message);
      this.name = "ApiError";
      this.status = status2;
    }
  };
  function pathSegment(value) {
    if (typeof value !== "string" || !SEGMENT.test(value)) throw new Error(API_TEXTS.badSegment);
    return value;
  }
  function answer(status2, body) {
    if (status2 >= 200 && status2 < 300) return body;
    const text = body && typeof body.error === "string" && body.error !== "" ? body.error : API_TEXTS.failedPrefix + status2;
    throw new ApiError(text, status2);
  }
  async function viaCore(method, path, body, token, base) {
    const reply = await invoke("api_request", {
      method,
      path,
      body: body === void 0 ? null : body,
      token: token ? token : null,
      baseUrl: base
    });
    return answer(reply.status, reply.body);
  }
  async function viaPage(method, path, body, token, base) {
    const headers = { Accept: "application/json", "Content-Type": "application/json" };
    if (token) headers.Authorization = "Bearer " + token;
    let status2;
    let text;
    try {
      const response = await fetch(String(base).replace(/\/$/, "") + path, {
        method,
        headers,
        body: body === null || body === void 0 ? void 0 : JSON.stringify(body),
        signal: AbortSignal.timeout(TIME_LIMIT_MS)
      });
      status2 = response.status;
      text = await response.text();
    } catch (error) {
      throw new Error(API_TEXTS.networkPrefix + (error && error.message || API_TEXTS.networkFallback));
    }
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = { error: API_TEXTS.badReply };
    }
    return answer(status2, parsed);
  }
  function api(method, path, body = null, token = state.cfg.token, base = state.cfg.serverUrl) {
    return isNative ? viaCore(method, path, body, token, base) : viaPage(method, path, body, token, base);
  }

  // frontend/app-src/ui.js
  var TOAST_MS = 3900;
  var UI_TEXTS = Object.freeze({
    copied: "已复制，快去派Bimo吧！",
    copiedFallback: "已复制",
    copyFailed: "复制失败，请手动选择后复制",
    badTime: "请选择有效的送达时间"
  });
  var $ = (id) => document.getElementById(id);
  function messageOf(error) {
    return error && typeof error === "object" && "message" in error ? String(error.message) : String(error);
  }
  function toast(message, bad = false) {
    const box = $("toast");
    box.textContent = String(message);
    box.classList.toggle("error", Boolean(bad));
    box.classList.add("active");
    clearTimeout(state.toastTimer);
    state.toastTimer = setTimeout(() => box.classList.remove("active"), TOAST_MS);
  }
  function status(message) {
    $("connectionStatus").textContent = message;
  }
  async function withButton(button, work) {
    button.disabled = true;
    try {
      return await work();
    } catch (error) {
      toast(messageOf(error), true);
      return void 0;
    } finally {
      button.disabled = false;
    }
  }

  // frontend/app-src/persist.js
  var BAD_STORED = "本地配置不是有效的设置对象";
  async function persist() {
    if (isNative) {
      await invoke("save_config", { config: state.cfg });
      return;
    }
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(state.cfg));
    } catch (error) {
      throw messageOf(error);
    }
  }
  async function loadStoredConfig() {
    if (isNative) return invoke("get_config");
    const text = localStorage.getItem(STORAGE_KEY);
    if (text === null) return {};
    const parsed = JSON.parse(text);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) throw new Error(BAD_STORED);
    return parsed;
  }

  // frontend/app-src/seam.js
  var ENTRIES = [
    "syncProfile",
    "applyPreferences",
    "renderFriends",
    "renderHistory",
    "renderRequests",
    "renderAchievements",
    "checkPendingMeet",
    "selectAuthMethod",
    "setupDesktopUpdater",
    "placeDesktopUpdater",
    "refreshRecoveryStatus"
  ];
  var seam = Object.seal(Object.fromEntries(ENTRIES.map((name) => [name, () => void 0])));

  // frontend/app-src/frame.js
  var FRAME_TEXTS = Object.freeze({
    signedOutNav: "请先开通或恢复你的云端Tovik。",
    refusedSession: "登录响应缺少有效身份或会话，已拒绝覆盖原账号",
    connectedSidebar: "连接到云端",
    capabilitiesFailed: "● 无法读取服务器能力，请检查连接",
    refreshFailed: "● 服务器暂不可用",
    browserSummary: "● 浏览器测试：不会自动弹出Bimo",
    pausedSummary: "● 桌面突袭已暂停",
    quietSummary: "● 免打扰时段：收信暂缓，结束后补收",
    listeningSummary: "● 桌面监听中：待签收Bimo将陆续出现",
    inboxWaiting: (n) => n + " 只Bimo等待签收",
    inboxEmpty: "暂无待收的Bimo",
    inboxUnavailable: "待收状态暂不可用",
    desktopReceives: "桌面安装版会自动接收，无须使用网页版按钮",
    stillPlaying: "上一只Bimo还在表演中",
    nothingWaiting: "当前没有需要签收的Bimo。",
    acked: "Bimo签收成功！与这位Bimo友的共同勋章也会同步更新。",
    ackFailedPrefix: "演出完成，但签收回执提交失败：",
    otherServer: "当前账号的服务器地址不匹配，已阻止旧访问密钥跨服务器使用",
    healthFailed: "服务器健康检查没有通过",
    noFeatureList: "服务器能够响应健康检查，但无法读取功能清单",
    reconnectedStatus: "● 已连接云端，可以登录",
    reconnectedToast: "云端连接成功，可以继续注册或登录",
    reconnectFailedStatus: "● 连接失败，账号已保留",
    reconnectFailedPrefix: "连接诊断："
  });
  var SESSION_TOKEN = /^[-A-Za-z0-9_]{20,100}$/;
  var show = (id, on) => {
    $(id).hidden = !on;
  };
  function listOf(reply, key) {
    return reply && Array.isArray(reply[key]) ? reply[key] : [];
  }
  function openView(view) {
    const key = Object.hasOwn(VIEWS, view) ? view : "home";
    if (!state.me) {
      toast(FRAME_TEXTS.signedOutNav);
      return;
    }
    state.currentView = key;
    for (const panel of document.querySelectorAll("[data-view-panel]")) panel.hidden = panel.dataset.viewPanel !== key;
    for (const item of document.querySelectorAll("[data-view]")) {
      const on = item.dataset.view === key;
      item.classList.toggle("selected", on);
      if (on) item.setAttribute("aria-current", "page");
      else item.removeAttribute("aria-current");
    }
    $("currentViewLabel").textContent = VIEWS[key];
    if (key === "settings") Promise.resolve().then(() => seam.refreshRecoveryStatus()).catch(() => {
    });
    $("main").scrollTop = 0;
  }
  function toggleDashboard(on) {
    show("dashboard", on);
    show("accountSection", !on);
    seam.placeDesktopUpdater(on);
  }
  function applyCapabilities(loaded) {
    const flags = state.capabilities;
    const me = state.me;
    const anyCode = flags.emailRegistration || flags.phoneSmsRegistration;
    show("authMethodSwitch", loaded && flags.emailRegistration && flags.phoneSmsRegistration);
    if (loaded && anyCode) {
      const own = state.activeAuthMethod === "phone" ? flags.phoneSmsRegistration : flags.emailRegistration;
      if (!own) state.activeAuthMethod = flags.emailRegistration ? "email" : "phone";
      seam.selectAuthMethod(state.activeAuthMethod);
    } else {
      show("emailAuthBox", false);
      show("phoneAuthBox", false);
    }
    show("wechatAuthBox", loaded && flags.wechatLogin);
    show("legacyCreateBox", !loaded || !(anyCode || flags.wechatLogin));
    show("recoveryLoginBox", loaded && flags.accountRecovery);
    show("legacyUpgradePanel", loaded && flags.legacyCredentialUpgrade && Boolean(me));
    show("recoverySettingsPanel", loaded && flags.accountRecovery && Boolean(me));
    show("revokeCurrentSession", loaded && flags.accountRecovery && Boolean(me));
    show("bindEmailPanel", loaded && flags.emailRegistration && Boolean(me) && !me.emailLinked);
    show("bindPhonePanel", loaded && flags.phoneSmsRegistration && Boolean(me) && !me.phoneLinked);
    show("bindWechatPanel", loaded && flags.wechatLogin && Boolean(me) && !me.wechatLinked);
  }
  async function loadCapabilities() {
    try {
      const reply = await api("GET", "/api/capabilities", null, "", state.cfg.serverUrl);
      for (const flag of CAPABILITY_FLAGS) {
        if (reply && typeof reply === "object" && Object.hasOwn(reply, flag)) state.capabilities[flag] = Boolean(reply[flag]);
      }
      applyCapabilities(true);
      return true;
    } catch {
      state.capabilities = noCapabilities();
      applyCapabilities(false);
      status(FRAME_TEXTS.capabilitiesFailed);
      return false;
    }
  }
  function acceptsSession(user, token) {
    return Boolean(
      user && typeof user === "object" && typeof user.publicId === "string" && user.publicId !== "" && typeof user.id === "string" && typeof token === "string" && SESSION_TOKEN.test(token)
    );
  }
  async function signIn(user, token, serverUrl = state.cfg.serverUrl) {
    if (!acceptsSession(user, token)) throw new Error(FRAME_TEXTS.refusedSession);
    const previous = { cfg: state.cfg, me: state.me };
    state.cfg = { ...state.cfg, serverUrl, token };
    try {
      await persist();
    } catch (error) {
      state.cfg = previous.cfg;
      state.me = previous.me;
      throw error;
    }
    state.me = user;
    state.recoveryState = null;
    toggleDashboard(true);
    const name = user.name === void 0 || user.name === null ? "" : String(user.name);
    $("myName").textContent = name;
    $("sidebarName").textContent = name;
    $("sidebarStatus").textContent = FRAME_TEXTS.connectedSidebar;
    $("myToken").value = token;
    openView(state.currentView);
    seam.syncProfile();
    seam.applyPreferences();
    status(receiverSummary());
    await refresh();
  }
  async function refresh() {
    if (!state.cfg.token) return;
    const run = ++state.refreshRun;
    const latest = () => run === state.refreshRun;
    try {
      const [friendsReply, sentReply] = await Promise.all([api("GET", "/api/friends"), api("GET", "/api/sent")]);
      if (!latest()) return;
      state.friends = listOf(friendsReply, "friends");
      const sent = listOf(sentReply, "messages");
      seam.renderFriends(state.friends);
      seam.renderHistory(sent);
      if (!state.capabilities.publicIdSearch || !state.capabilities.friendRequests) {
        await loadCapabilities();
        if (!latest()) return;
      }
      if (state.capabilities.friendRequests) {
        const [requests, achievements] = await Promise.all([
          api("GET", "/api/friend-requests"),
          api("GET", "/api/achievements")
        ]);
        if (!latest()) return;
        seam.renderRequests(requests);
        seam.renderAchievements(achievements);
      }
      $("friendCount").textContent = String(state.friends.filter((friend) => !(friend && friend.blocked)).length);
      $("sentCount").textContent = String(sent.length);
      $("waitingCount").textContent = String(sent.filter((line) => !(line && line.ackedAt)).length);
      await updateInbox();
      if (!latest()) return;
      await seam.checkPendingMeet();
    } catch (error) {
      if (!latest()) return;
      status(FRAME_TEXTS.refreshFailed);
      toast(messageOf(error), true);
    }
  }
  function clockText(date) {
    const two = (n) => String(n).padStart(2, "0");
    return two(date.getHours()) + ":" + two(date.getMinutes());
  }
  function quietAt(time, start, end) {
    if (start === end) return false;
    return start < end ? time >= start && time < end : time >= start || time < end;
  }
  function quietNow() {
    return quietAt(clockText(/* @__PURE__ */ new Date()), state.cfg.quietStart, state.cfg.quietEnd);
  }
  function summaryFor({ native, paused, quiet }) {
    if (!native) return FRAME_TEXTS.browserSummary;
    if (paused) return FRAME_TEXTS.pausedSummary;
    if (quiet) return FRAME_TEXTS.quietSummary;
    return FRAME_TEXTS.listeningSummary;
  }
  function receiverSummary() {
    return summaryFor({ native: isNative, paused: state.cfg.paused, quiet: quietNow() });
  }
  function syncInboxButton() {
    $("receiveWebInbox").disabled = state.browserInbox.length === 0 || state.browserPlayback !== null;
  }
  async function updateInbox() {
    if (isNative) {
      show("browserInboxPanel", false);
      status(receiverSummary());
      return;
    }
    show("browserInboxPanel", true);
    try {
      state.browserInbox = listOf(await api("GET", "/api/inbox"), "messages");
    } catch (error) {
      $("browserInboxCount").textContent = FRAME_TEXTS.inboxUnavailable;
      $("receiveWebInbox").disabled = true;
      throw error;
    }
    const waiting = state.browserInbox.length;
    $("browserInboxCount").textContent = waiting > 0 ? FRAME_TEXTS.inboxWaiting(waiting) : FRAME_TEXTS.inboxEmpty;
    syncInboxButton();
    status(receiverSummary());
  }
  function demoFrameLoaded() {
    const frame = $("demoFrame");
    const loaded = frame.contentDocument && frame.contentDocument.readyState === "complete";
    return loaded ? Promise.resolve() : new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
  }
  async function receiveWebInbox() {
    if (isNative) throw new Error(FRAME_TEXTS.desktopReceives);
    if (state.browserPlayback) throw new Error(FRAME_TEXTS.stillPlaying);
    await updateInbox();
    const line = state.browserInbox[0];
    if (!line) {
      toast(FRAME_TEXTS.nothingWaiting);
      return;
    }
    await demoFrameLoaded();
    state.browserPlayback = { id: line.id };
    $("receiveWebInbox").disabled = true;
    show("webDemo", true);
    $("demoFrame").contentWindow.postMessage({ type: "bimo-arrival", message: line }, location.origin);
  }
  function closeWebDemo() {
    show("webDemo", false);
    state.browserPlayback = null;
    syncInboxButton();
  }
  async function acknowledge(id) {
    try {
      await api("POST", "/api/messages/" + pathSegment(id) + "/ack", {});
      toast(FRAME_TEXTS.acked);
      await refresh();
    } catch (error) {
      toast(FRAME_TEXTS.ackFailedPrefix + messageOf(error), true);
      await updateInbox().catch(() => {
      });
    }
  }
  function onWindowMessage(event) {
    if (event.origin !== location.origin || event.source !== $("demoFrame").contentWindow) return;
    const data = event.data;
    if (!data || data.type !== "bimo-finished") return;
    if (!state.browserPlayback) {
      show("webDemo", false);
      return;
    }
    if (data.id !== state.browserPlayback.id) return;
    state.browserPlayback = null;
    show("webDemo", false);
    return acknowledge(data.id);
  }
  function switchBackend(cfg) {
    if (cfg.serverUrl === OFFICIAL_BETA_ORIGIN) return null;
    const same = typeof cfg.serverUrl === "string" && cfg.serverUrl.replace(/\/+$/, "") === OFFICIAL_BETA_ORIGIN;
    return { cfg: { ...cfg, serverUrl: OFFICIAL_BETA_ORIGIN, token: same ? cfg.token : "" }, dropped: !same && cfg.token !== "" };
  }
  async function reconnect() {
    if (state.reconnecting) return;
    state.reconnecting = true;
    try {
      const endpoint = $("serverUrl").value.trim().replace(/\/$/, "");
      if (state.cfg.token && endpoint !== state.cfg.serverUrl) throw new Error(FRAME_TEXTS.otherServer);
      const health = await api("GET", "/api/health", null, "", endpoint);
      if (!health || !health.ok) throw new Error(FRAME_TEXTS.healthFailed);
      const previous = state.cfg.serverUrl;
      state.cfg.serverUrl = endpoint;
      if (!await loadCapabilities()) {
        state.cfg.serverUrl = previous;
        throw new Error(FRAME_TEXTS.noFeatureList);
      }
      if (state.cfg.token) {
        const reply = await api("GET", "/api/me");
        await signIn(reply && reply.user, state.cfg.token);
      } else {
        status(FRAME_TEXTS.reconnectedStatus);
        toast(FRAME_TEXTS.reconnectedToast);
      }
    } catch (error) {
      status(FRAME_TEXTS.reconnectFailedStatus);
      toast(FRAME_TEXTS.reconnectFailedPrefix + messageOf(error), true);
    } finally {
      state.reconnecting = false;
    }
  }

  // frontend/app-src/main.js
  var REFRESH_MS = 3e4;
  var START_TEXTS = Object.freeze({
    switchFailedPrefix: "云端切换未能安全保存，旧账号仍在本机保留：",
    switchedToast: "已自动启用新的Tovik，原测试账号不迁移，请重新创建账号。",
    blockedStatus: "● 本地安全配置读取失败，已阻止网络连接",
    blockedToastPrefix: "无法安全读取本地账号配置。请重启软件或联系开发者，原账号未清除：",
    browserReadFailedPrefix: "读取本地配置失败：",
    expiredStatus: "● 登录需要重新验证（本地凭证已保留）",
    expiredToast: "访问密钥失效，请通过邮箱重新验证；原凭证仍保留直到你主动更换",
    offlineStatus: "● 暂时离线，账号已安全保留",
    offlineToast: "云端暂不可用，请在「网络连接帮助」中点「重新连接」；不会清空账号",
    awaitingAccount: "● 等待创建账号",
    unreachable: "● 暂时无法连接云端，稍后重试或打开连接诊断",
    dateSuffix: " · ONE LINE A DAY"
  });
  function registerActions() {
    for (const item of document.querySelectorAll("[data-view], [data-go]")) {
      item.addEventListener("click", () => openView(item.dataset.view || item.dataset.go));
    }
    $("retryConnection").addEventListener("click", () => reconnect());
    const receive = $("receiveWebInbox");
    receive.addEventListener("click", () => withButton(receive, receiveWebInbox).then(syncInboxButton));
    $("closeWebDemo").addEventListener("click", closeWebDemo);
    window.addEventListener("message", onWindowMessage);
  }
  async function loadSettings() {
    state.cfg = { ...defaultConfig, ...await loadStoredConfig() };
    if (!isNative) return;
    const info = await invoke("desktop_info").catch(() => ({ backendLocked: false }));
    const switched = info && info.backendLocked ? switchBackend(state.cfg) : null;
    if (!switched) return;
    const previous = state.cfg;
    state.cfg = switched.cfg;
    try {
      await persist();
    } catch (error) {
      state.cfg = previous;
      throw new Error(START_TEXTS.switchFailedPrefix + messageOf(error));
    }
    if (switched.dropped) toast(START_TEXTS.switchedToast);
  }
  function blockStart(error) {
    state.cfg = { ...defaultConfig, serverUrl: "", token: "" };
    $("serverUrl").value = "";
    status(START_TEXTS.blockedStatus);
    toast(START_TEXTS.blockedToastPrefix + messageOf(error), true);
    toggleDashboard(false);
  }
  async function silentSignIn() {
    try {
      const reply = await api("GET", "/api/me");
      await signIn(reply && reply.user, state.cfg.token);
    } catch (error) {
      const expired = error && error.status === 401;
      status(expired ? START_TEXTS.expiredStatus : START_TEXTS.offlineStatus);
      toggleDashboard(false);
      toast(expired ? START_TEXTS.expiredToast : START_TEXTS.offlineToast, true);
    }
  }
  async function init() {
    registerActions();
    Promise.resolve().then(() => seam.setupDesktopUpdater()).catch(() => {
    });
    try {
      await loadSettings();
    } catch (error) {
      if (isNative) {
        blockStart(error);
        return;
      }
      toast(START_TEXTS.browserReadFailedPrefix + messageOf(error), true);
    }
    $("serverUrl").value = state.cfg.serverUrl;
    const loaded = await loadCapabilities();
    $("todayDate").textContent = (/* @__PURE__ */ new Date()).toLocaleDateString("zh-CN", { dateStyle: "full" }) + START_TEXTS.dateSuffix;
    if (state.cfg.token) {
      await silentSignIn();
    } else {
      status(loaded ? START_TEXTS.awaitingAccount : START_TEXTS.unreachable);
      toggleDashboard(false);
    }
    if (!isNative && loaded) status(receiverSummary());
    setInterval(() => {
      if (state.me) refresh();
    }, REFRESH_MS);
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init, { once: true });
  else init();
})();
