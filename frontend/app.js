// Built from frontend/app-src/ by `npm run build:app`; edit the modules there.
"use strict";
(() => {
  // frontend/app-src/bridge.js
  var bridge = typeof window === "undefined" ? void 0 : window.__TOVIK__;
  var isNative = Boolean(bridge && typeof bridge.invoke === "function");
  function invoke(command, params = {}) {
    return bridge.invoke(command, params);
  }
  function listen(event, handler) {
    return bridge.listen(event, handler);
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
    // Set once this account's legacy key upgrade is finished.
    legacyUpgradeDone: false,
    foundProfile: null,
    currentMeetEventId: null,
    meetCheckBusy: false,
    meetShownThisSession: /* @__PURE__ */ new Set(),
    browserInbox: [],
    browserPlayback: null,
    currentView: "home",
    reconnecting: false,
    // The build has no backend (desktop_info says so): no call leaves the page.
    noBackend: false,
    toastTimer: null,
    // Counts refreshes; only the latest one writes its lists.
    refreshRun: 0
  };

  // frontend/app-src/focus-return.js
  var shown = (node) => !node.closest("[inert]") && node.getClientRects().length > 0;
  function focusLost() {
    const node = document.activeElement;
    return !node || node === document.body || node === document.documentElement || !node.isConnected || !shown(node);
  }
  function placeOf(node) {
    const place2 = [];
    for (let at = node; at && at !== document.body && at !== document.documentElement; at = at.parentElement) place2.push(at);
    return place2;
  }
  var SCREENS = "[data-view-panel], #accountSection";
  var removedRows = /* @__PURE__ */ new WeakMap();
  function noteRemovedRow(row, list2, index) {
    removedRows.set(row, { list: list2, index });
  }
  function inPlaceOf(row, list2) {
    const removed = removedRows.get(row);
    if (!removed || removed.list !== list2) return list2;
    const rows = list2.children;
    return rows[Math.min(removed.index, rows.length - 1)] ?? list2;
  }
  function focusStandIn(node) {
    if (!node.hasAttribute("tabindex")) {
      node.tabIndex = -1;
      node.addEventListener("blur", () => node.removeAttribute("tabindex"), { once: true });
    }
    node.focus({ preventScroll: true });
  }
  var waiting = null;
  var lastFocused = null;
  function registerActions() {
    document.addEventListener("focusin", (event) => {
      lastFocused = event.target;
    });
  }
  var lent = null;
  function stopWaiting() {
    if (waiting) waiting.observer.disconnect();
    waiting = null;
    lent = null;
  }
  var mayMove = (place2) => focusLost() || document.activeElement !== place2[0] && place2.includes(document.activeElement);
  function lendFocus(place2) {
    const around = place2.slice(1).find((node) => node.isConnected && shown(node));
    if (!around) return;
    focusStandIn(around);
    lent = { place: place2, around };
  }
  function giveFocusBack(place2) {
    stopWaiting();
    const at = place2 ? place2.findIndex((node) => node.isConnected && shown(node)) : -1;
    if (at < 0) {
      const screen = focusLost() && [...document.querySelectorAll(SCREENS)].find(shown);
      if (screen) focusStandIn(screen);
      return;
    }
    if (!mayMove(place2)) return;
    const target = place2[at];
    if (at > 0) {
      focusStandIn(inPlaceOf(place2[at - 1], target));
      return;
    }
    if (!target.disabled) {
      target.focus({ preventScroll: true });
      if (document.activeElement !== target) focusStandIn(target);
      return;
    }
    const around = place2.slice(1).find((node) => node.isConnected && shown(node));
    if (around) focusStandIn(around);
    const observer = new MutationObserver(() => {
      if (target.disabled) return;
      stopWaiting();
      giveFocusBack(place2);
    });
    observer.observe(target, { attributes: true, attributeFilter: ["disabled"] });
    waiting = { place: place2, observer };
  }
  function takeFocusPlace() {
    const borrowed = lent && document.activeElement === lent.around ? lent.place : null;
    const place2 = waiting ? waiting.place : borrowed || placeOf(focusLost() ? lastFocused : document.activeElement);
    stopWaiting();
    return place2;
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
  function setText(element, text) {
    const value = String(text);
    if (element.textContent !== value) element.textContent = value;
  }
  function status(message) {
    setText($("connectionStatus"), message);
  }
  function setHidden(node, hidden) {
    if (node.hidden !== Boolean(hidden)) node.hidden = Boolean(hidden);
  }
  function setDisabled(node, disabled) {
    if (node.disabled !== Boolean(disabled)) node.disabled = Boolean(disabled);
  }
  async function withButton(button2, work) {
    const place2 = placeOf(focusLost() ? button2 : document.activeElement);
    const held = document.activeElement === button2;
    button2.disabled = true;
    if (held) lendFocus(place2);
    try {
      return await work();
    } catch (error) {
      toast(messageOf(error), true);
      return void 0;
    } finally {
      button2.disabled = false;
      giveFocusBack(place2);
    }
  }
  function actionButton(id, work) {
    const button2 = $(id);
    button2.addEventListener("click", () => withButton(button2, work));
  }
  function elem(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== void 0 && text !== null) node.textContent = String(text);
    return node;
  }
  function isolated(text) {
    return elem("bdi", "", text);
  }
  function actionLabel(words, name, about = "") {
    return words + " ⁨" + String(name) + "⁩" + (about ? "：" + about : "");
  }
  async function copy(value) {
    try {
      await navigator.clipboard.writeText(value);
      toast(UI_TEXTS.copied);
      return;
    } catch {
    }
    const area = elem("textarea", "copy-buffer");
    area.value = value;
    area.setAttribute("readonly", "");
    document.body.append(area);
    area.select();
    const copied = document.execCommand("copy");
    area.remove();
    if (copied) toast(UI_TEXTS.copiedFallback);
    else toast(UI_TEXTS.copyFailed, true);
  }
  var dateFormat = null;
  function localDateTime(iso) {
    const moment = new Date(iso);
    if (Number.isNaN(moment.getTime())) return moment.toLocaleString("zh-CN");
    dateFormat ??= new Intl.DateTimeFormat("zh-CN", { month: "long", day: "numeric", hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
    return dateFormat.format(moment);
  }
  function futureTime(inputId) {
    const value = $(inputId).value;
    if (!value) return (/* @__PURE__ */ new Date()).toISOString();
    const moment = new Date(value);
    if (Number.isNaN(moment.getTime())) throw new Error(UI_TEXTS.badTime);
    return moment.toISOString();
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
  async function persistConfig(next) {
    const previous = state.cfg;
    state.cfg = next;
    try {
      await persist();
    } catch (error) {
      state.cfg = previous;
      throw error;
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

  // frontend/app-src/deletion-mark.js
  var deletionUnconfirmed = () => state.cfg.deletionUnconfirmed === true;
  function unmarked(cfg) {
    const { deletionUnconfirmed: _mark, ...rest } = cfg;
    return rest;
  }
  async function markDeletion() {
    state.cfg = { ...state.cfg, deletionUnconfirmed: true };
    await persist().catch(() => {
    });
  }
  async function clearDeletionMark() {
    if (!deletionUnconfirmed()) return;
    state.cfg = unmarked(state.cfg);
    await persist().catch(() => {
    });
  }
  var sending = false;
  var era = 0;
  var callEra = () => sending ? -1 : era;
  var deletionInFlight = () => sending;
  async function sendingDeletion(work) {
    sending = true;
    era += 1;
    try {
      await markDeletion();
      return await work();
    } finally {
      sending = false;
      era += 1;
    }
  }
  function noteKeyWorks(token, startedIn) {
    if (startedIn === era && token && token === state.cfg.token) clearDeletionMark();
  }

  // frontend/app-src/same-json.js
  function sameJson(a, b) {
    if (a === b) return true;
    if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
    const list2 = Array.isArray(a);
    if (list2 !== Array.isArray(b)) return false;
    if (list2) {
      if (a.length !== b.length) return false;
      for (let i = 0; i < a.length; i++) if (!sameJson(a[i], b[i])) return false;
      return true;
    }
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    for (const key of keys) if (!Object.hasOwn(b, key) || !sameJson(a[key], b[key])) return false;
    return true;
  }

  // frontend/app-src/api.js
  var TIME_LIMIT_MS = 12e3;
  var SEGMENT = /^[A-Za-z0-9_-]{1,128}$/;
  var API_TEXTS = Object.freeze({
    failedPrefix: "请求失败 ",
    networkPrefix: "网络请求失败：",
    networkFallback: "请检查服务器地址和网络",
    networkTimedOut: "请求超时，请检查服务器地址和网络",
    badReply: "服务器返回异常",
    badSegment: "标识格式不正确，已拒绝请求",
    noBackend: "此版本没有设置云端地址，无法连接服务器"
  });
  var CORE_PREFIXES = Object.freeze({
    notSent: "云端连接失败：",
    noReply: "云端没有答复：",
    badReply: "服务器响应无效："
  });
  var ApiError = class extends Error {
    constructor(message, status2) {
      super(message);
      this.name = "ApiError";
      this.status = status2;
    }
  };
  var NoReplyError = class extends Error {
    constructor(message, wentOut) {
      super(message);
      this.name = "NoReplyError";
      this.wentOut = wentOut;
    }
  };
  var mayHaveReached = (error) => !(error instanceof ApiError) && !(error instanceof NoReplyError && error.wentOut === false);
  function pathSegment(value) {
    if (typeof value !== "string" || !SEGMENT.test(value)) throw new Error(API_TEXTS.badSegment);
    return value;
  }
  function answer(status2, body) {
    if (status2 >= 200 && status2 < 300) return body;
    const text = body && typeof body.error === "string" && body.error !== "" ? body.error : API_TEXTS.failedPrefix + status2;
    throw new ApiError(text, status2);
  }
  function coreFailure(failure) {
    const text = String(failure && typeof failure === "object" && "message" in failure ? failure.message : failure);
    if (text.startsWith(CORE_PREFIXES.notSent)) return new NoReplyError(text, false);
    if (text.startsWith(CORE_PREFIXES.noReply) || text.startsWith(CORE_PREFIXES.badReply)) return new NoReplyError(text, true);
    return new NoReplyError(text, null);
  }
  var lastReads = /* @__PURE__ */ new Map();
  async function viaCore(method, path, body, token, base, shared) {
    let reply;
    try {
      reply = await invoke("api_request", {
        method,
        path,
        body: body === void 0 ? null : body,
        token: token ? token : null,
        baseUrl: base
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
    let status2;
    let text;
    try {
      const response = await fetch(address, {
        method,
        headers,
        body: body === null || body === void 0 ? void 0 : JSON.stringify(body),
        signal: AbortSignal.timeout(TIME_LIMIT_MS)
      });
      status2 = response.status;
      text = await response.text();
    } catch (error) {
      const timedOut = error && error.name === "TimeoutError";
      throw new NoReplyError(API_TEXTS.networkPrefix + (timedOut ? API_TEXTS.networkTimedOut : API_TEXTS.networkFallback), null);
    }
    const ok = status2 >= 200 && status2 < 300;
    const last = lastReads.get(address);
    if (shared && ok && last && last.token === token && last.text === text) return last.value;
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = { error: API_TEXTS.badReply };
    }
    const value = answer(status2, parsed);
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
  function api(method, path, body = null, token = state.cfg.token, base = state.cfg.serverUrl) {
    return call(method, path, body, token, base, false);
  }
  function readShared(path) {
    return call("GET", path, null, state.cfg.token, state.cfg.serverUrl, true);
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
    "showMeet",
    "selectAuthMethod",
    "setupDesktopUpdater",
    "placeDesktopUpdater",
    "refreshRecoveryStatus",
    "rowsHiddenByAccount",
    "endDeletedAccount"
  ];
  var seam = Object.seal(Object.fromEntries(ENTRIES.map((name) => [name, () => void 0])));
  function fill(name, fn) {
    if (!Object.hasOwn(seam, name)) throw new Error("no seam entry " + name);
    seam[name] = fn;
  }

  // frontend/app-src/modal-layer.js
  var open = [];
  var madeInert = /* @__PURE__ */ new Set();
  var TAB_STOPS = "a[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable='true']";
  function isDialog(layer) {
    return typeof HTMLDialogElement === "function" && layer instanceof HTMLDialogElement;
  }
  function tabStops(layer) {
    return [...layer.querySelectorAll(TAB_STOPS)].filter(
      (node) => !node.disabled && node.tabIndex >= 0 && shown(node) && getComputedStyle(node).visibility !== "hidden"
    );
  }
  function applyInert() {
    const top = open.length > 0 ? open[open.length - 1].layer : null;
    for (const node of [...madeInert]) {
      if (top && node !== top && node.parentElement === document.body) continue;
      node.removeAttribute("inert");
      madeInert.delete(node);
    }
    if (!top) return;
    for (const node of document.body.children) {
      if (node === top || node.hasAttribute("inert")) continue;
      node.setAttribute("inert", "");
      madeInert.add(node);
    }
  }
  var TAB_KEY_CODE = 9;
  function onKeydown(event) {
    if (open.length === 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const { layer, onEscape } = open[open.length - 1];
    if (event.key === "Escape" && onEscape) {
      event.preventDefault();
      onEscape();
      return;
    }
    if (event.key !== "Tab" && event.keyCode !== TAB_KEY_CODE) return;
    event.preventDefault();
    const stops = tabStops(layer);
    if (stops.length === 0) {
      layer.focus();
      return;
    }
    const at = stops.indexOf(document.activeElement);
    let next;
    if (event.shiftKey) next = at <= 0 ? stops.length - 1 : at - 1;
    else next = (at + 1) % stops.length;
    stops[next].focus();
  }
  function release(layer) {
    const index = open.findIndex((entry) => entry.layer === layer);
    if (index < 0) return;
    const [{ returnTo, onClose }] = open.splice(index, 1);
    if (onClose) layer.removeEventListener("close", onClose);
    applyInert();
    listenInFrames(layer, false);
    if (open.length === 0) {
      document.removeEventListener("keydown", onKeydown, true);
      document.removeEventListener("mousedown", onBackdropPress, true);
    }
    if (index === open.length) giveFocusBack(returnTo);
  }
  var anyModalOpen = () => open.length > 0;
  function listenInFrames(layer, on) {
    for (const frame of layer.querySelectorAll("iframe")) {
      const inner = frame.contentDocument;
      if (!inner) continue;
      if (on) inner.addEventListener("keydown", onKeydown, true);
      else inner.removeEventListener("keydown", onKeydown, true);
    }
  }
  function onBackdropPress(event) {
    const { layer } = open[open.length - 1];
    if (event.target !== layer) return;
    if (isDialog(layer)) {
      const box = layer.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
      if (inside) return;
    }
    event.preventDefault();
  }
  function openModal(layer, focus, { onEscape = null } = {}) {
    if (open.some((entry) => entry.layer === layer)) return;
    const returnTo = takeFocusPlace();
    let onClose = null;
    if (isDialog(layer)) {
      layer.showModal();
      onClose = () => {
        if (!layer.open) release(layer);
      };
      layer.addEventListener("close", onClose);
    } else {
      layer.hidden = false;
    }
    if (open.length === 0) {
      document.addEventListener("keydown", onKeydown, true);
      document.addEventListener("mousedown", onBackdropPress, true);
    }
    open.push({ layer, returnTo, onClose, onEscape });
    listenInFrames(layer, true);
    applyInert();
    const target = focus || tabStops(layer)[0] || layer;
    if (!layer.contains(document.activeElement) || focus) target.focus();
  }
  function closeModal(layer) {
    if (isDialog(layer)) {
      if (layer.open) layer.close();
    } else {
      layer.hidden = true;
    }
    release(layer);
  }
  function askInDialog(dialog, approve, cancel, focus) {
    return new Promise((resolve, reject) => {
      const onApprove = () => finish2(true);
      const onCancel = () => finish2(false);
      const onEscape = (event) => {
        event.preventDefault();
        finish2(false);
      };
      function detach() {
        approve.removeEventListener("click", onApprove);
        cancel.removeEventListener("click", onCancel);
        dialog.removeEventListener("cancel", onEscape);
        closeModal(dialog);
      }
      function finish2(answer2) {
        detach();
        resolve(answer2);
      }
      approve.addEventListener("click", onApprove);
      cancel.addEventListener("click", onCancel);
      dialog.addEventListener("cancel", onEscape);
      try {
        openModal(dialog, focus);
      } catch (error) {
        detach();
        reject(error);
      }
    });
  }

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
  function isSessionToken(token) {
    return typeof token === "string" && SESSION_TOKEN.test(token);
  }
  var show = (id, on) => setHidden($(id), !on);
  function listOf(reply, key) {
    return reply && Array.isArray(reply[key]) ? reply[key] : [];
  }
  function openView(view, { focus = false } = {}) {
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
    if (focus) focusStandIn(document.querySelector(`[data-view-panel="${key}"]`));
  }
  function toggleDashboard(on) {
    const leaving = $(on ? "accountSection" : "dashboard");
    const held = leaving.contains(document.activeElement);
    show("dashboard", on);
    show("accountSection", !on);
    seam.placeDesktopUpdater(on);
    if (held) focusStandIn(on ? document.querySelector(`[data-view-panel="${state.currentView}"]`) : $("accountSection"));
  }
  function applyCapabilities(loaded) {
    const flags = state.capabilities;
    const me = state.me;
    const anyCode = flags.emailRegistration || flags.phoneSmsRegistration;
    const hides = seam.rowsHiddenByAccount() || {};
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
    show("legacyUpgradePanel", loaded && flags.legacyCredentialUpgrade && Boolean(me) && !hides.legacyUpgradePanel);
    show("recoverySettingsPanel", loaded && flags.accountRecovery && Boolean(me));
    show("revokeCurrentSession", loaded && flags.accountRecovery && Boolean(me) && !hides.revokeCurrentSession);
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
      user && typeof user === "object" && typeof user.publicId === "string" && user.publicId !== "" && typeof user.id === "string" && isSessionToken(token)
    );
  }
  async function signIn(user, token, serverUrl = state.cfg.serverUrl) {
    if (!acceptsSession(user, token)) throw new Error(FRAME_TEXTS.refusedSession);
    await persistConfig({ ...unmarked(state.cfg), serverUrl, token });
    state.me = user;
    state.recoveryState = null;
    state.legacyUpgradeDone = false;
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
    const token = state.cfg.token;
    if (!token) return;
    const run = ++state.refreshRun;
    const latest = () => run === state.refreshRun;
    try {
      const [friendsReply, sentReply] = await Promise.all([readShared("/api/friends"), readShared("/api/sent")]);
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
          readShared("/api/friend-requests"),
          api("GET", "/api/achievements")
        ]);
        if (!latest()) return;
        seam.renderRequests(requests);
        seam.renderAchievements(achievements);
      }
      setText($("friendCount"), state.friends.filter((friend) => !(friend && friend.blocked)).length);
      setText($("sentCount"), sent.length);
      setText($("waitingCount"), sent.filter((line) => !(line && line.ackedAt)).length);
      await updateInbox();
      if (!latest()) return;
      await seam.checkPendingMeet();
    } catch (error) {
      if (!latest()) return;
      if (await seam.endDeletedAccount(error, token)) return;
      status(FRAME_TEXTS.refreshFailed);
      toast(messageOf(error), true);
    }
  }
  function clockText(date) {
    const two = (n) => String(n).padStart(2, "0");
    return two(date.getHours()) + ":" + two(date.getMinutes());
  }
  function quietAt(time, start2, end) {
    if (start2 === end) return false;
    return start2 < end ? time >= start2 && time < end : time >= start2 || time < end;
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
    setDisabled($("receiveWebInbox"), state.browserInbox.length === 0 || state.browserPlayback !== null);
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
      setText($("browserInboxCount"), FRAME_TEXTS.inboxUnavailable);
      setDisabled($("receiveWebInbox"), true);
      throw error;
    }
    const waiting2 = state.browserInbox.length;
    setText($("browserInboxCount"), waiting2 > 0 ? FRAME_TEXTS.inboxWaiting(waiting2) : FRAME_TEXTS.inboxEmpty);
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
    openWebDemo();
    $("demoFrame").contentWindow.postMessage({ type: "bimo-arrival", message: line }, location.origin);
  }
  function openWebDemo() {
    openModal($("webDemo"), $("closeWebDemo"), { onEscape: closeWebDemo });
  }
  function closeWebDemo() {
    state.browserPlayback = null;
    syncInboxButton();
    closeModal($("webDemo"));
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
      closeModal($("webDemo"));
      return;
    }
    if (data.id !== state.browserPlayback.id) return;
    state.browserPlayback = null;
    closeModal($("webDemo"));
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

  // frontend/app-src/signin-validate.js
  var PUBLIC_ID_PATTERN = /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/;
  var RECOVERY_CODE_PATTERN = /^[-A-Za-z0-9_]{43}$/;
  var SMS_CODE_PATTERN = /^\d{6}$/;
  var SIGN_IN_ADDRESS_PATTERN = /^(?:https:\/\/.+|http:\/\/(?:localhost|127\.0\.0\.1)(?::\d+)?)$/;
  var ADDRESS_REFUSALS = Object.freeze({
    signIn: "请先填写可信任的 HTTPS 服务器地址（本机开发除外）",
    register: "远程服务器必须使用HTTPS；HTTP仅限本机测试。",
    recover: "仅允许 HTTPS 云端服务器或本机回环地址进行恢复码验证",
    importKey: "请填写有效的HTTPS服务器地址"
  });
  var WECHAT_QR_HOST = "open.weixin.qq.com";
  var WECHAT_QR_PATH = "/connect/qrconnect";
  var WECHAT_CALLBACK_PATH = "/api/auth/wechat/callback";
  var WECHAT_QUERY_KEYS = ["appid", "redirect_uri", "response_type", "scope", "state"];
  var WECHAT_APPID_PATTERN = /^wx[0-9a-f]{16}$/i;
  var WECHAT_STATE_PATTERN = /^[A-Za-z0-9_-]{30,100}$/;
  var WECHAT_PARAMS_REFUSED = "微信授权链接包含异常或重复的参数";
  var WECHAT_ORIGIN_REFUSED = "微信授权链接不符合官方域名或回调校验";
  function normalizePublicId(value) {
    return String(value ?? "").trim().toUpperCase();
  }
  function isPublicId(value) {
    return PUBLIC_ID_PATTERN.test(normalizePublicId(value));
  }
  function isRecoveryCode(value) {
    return typeof value === "string" && RECOVERY_CODE_PATTERN.test(value);
  }
  function isSmsCode(value) {
    return SMS_CODE_PATTERN.test(String(value ?? "").trim());
  }
  function signInAddress(raw, refusal) {
    const address = String(raw ?? "").trim().replace(/\/$/, "");
    if (!SIGN_IN_ADDRESS_PATTERN.test(address)) throw new Error(refusal);
    return address;
  }
  function bareOf(url) {
    return url.href === url.origin + url.pathname;
  }
  function officialWechatUrl(href, base) {
    const url = new URL(href);
    const baseUrl = new URL(base);
    const pairs = [...url.searchParams];
    const keys = new Set(pairs.map(([key]) => key));
    if (pairs.length !== WECHAT_QUERY_KEYS.length || keys.size !== WECHAT_QUERY_KEYS.length || ![...keys].every((key) => WECHAT_QUERY_KEYS.includes(key))) {
      throw new Error(WECHAT_PARAMS_REFUSED);
    }
    const query = url.searchParams;
    const redirect = new URL(query.get("redirect_uri"));
    const valid = url.protocol === "https:" && url.hostname === WECHAT_QR_HOST && url.port === "" && url.username === "" && url.password === "" && url.pathname === WECHAT_QR_PATH && (url.hash === "" || url.hash === "#wechat_redirect") && query.get("scope") === "snsapi_login" && query.get("response_type") === "code" && WECHAT_APPID_PATTERN.test(query.get("appid")) && WECHAT_STATE_PATTERN.test(query.get("state")) && redirect.protocol === "https:" && redirect.username === "" && redirect.password === "" && redirect.origin === baseUrl.origin && redirect.pathname === WECHAT_CALLBACK_PATH && bareOf(redirect);
    if (!valid) throw new Error(WECHAT_ORIGIN_REFUSED);
    return url.href;
  }

  // frontend/app-src/registration.js
  var REGISTRATION_STATES = Object.freeze(
    ["IDLE", "REQUESTING", "SERVER_CREATED", "SAVING_LOCALLY", "SUCCESS", "SAVE_FAILED"]
  );
  var CREATE_LABEL = "开启我的Tovik ↗";
  var SAVE_FAILED_LINE = "账号已创建，但本机登录信息尚未保存。请保持恢复码在安全位置，点击上方按钮重试本地保存；不会再次创建账号。";
  var REGISTRATION_VIEW = Object.freeze({
    IDLE: { button: CREATE_LABEL, line: "" },
    REQUESTING: { button: null, line: null },
    SERVER_CREATED: { button: null, line: null },
    SAVING_LOCALLY: { button: "正在保存本地登录信息…", line: "正在保存本机登录信息，请不要关闭Tovik。" },
    SUCCESS: { button: "账号已创建", line: "" },
    SAVE_FAILED: { button: "重新保存本地登录信息", line: SAVE_FAILED_LINE }
  });
  var REGISTRATION_TEXTS = Object.freeze({
    busy: "注册正在处理中，请稍候",
    noNickname: "先给自己起一个昵称",
    noRecoveryCode: "服务器没有返回恢复码，请不要关闭窗口或重复注册",
    nothingPending: "没有待保存的注册结果，请不要重复创建账号",
    saveFailed: "账号已创建，但本地登录信息保存失败；请保管好恢复码并点击“重新保存本地登录信息”重试。",
    created: "你的Tovik开张啦！"
  });
  function makeRegistration(deps) {
    const { state: state2 } = deps;
    function setRegistrationState(next) {
      state2.registrationState = next;
      deps.render(next);
    }
    async function savePendingRegistration() {
      const pending2 = state2.pendingRegistration;
      if (!pending2) throw new Error(REGISTRATION_TEXTS.nothingPending);
      setRegistrationState("SAVING_LOCALLY");
      try {
        await deps.signIn(pending2.user, pending2.token, pending2.serverUrl);
      } catch {
        setRegistrationState("SAVE_FAILED");
        throw new Error(REGISTRATION_TEXTS.saveFailed);
      }
      state2.pendingRegistration = null;
      setRegistrationState("SUCCESS");
      deps.toast(REGISTRATION_TEXTS.created);
    }
    async function createAccount() {
      const current = state2.registrationState;
      if (current === "SERVER_CREATED" || current === "SAVE_FAILED") return savePendingRegistration();
      if (current === "REQUESTING" || current === "SAVING_LOCALLY") throw new Error(REGISTRATION_TEXTS.busy);
      const form = deps.readForm();
      const address = signInAddress(form.address, ADDRESS_REFUSALS.register);
      const name = String(form.nickname ?? "").trim();
      if (!name) throw new Error(REGISTRATION_TEXTS.noNickname);
      setRegistrationState("REQUESTING");
      let reply;
      try {
        reply = await deps.api("POST", "/api/users", { name, betaCode: String(form.betaCode ?? "").trim() }, "", address);
      } catch (error) {
        setRegistrationState("IDLE");
        throw error;
      }
      state2.pendingRegistration = { user: reply?.user, token: reply?.token, serverUrl: address };
      setRegistrationState("SERVER_CREATED");
      if (typeof reply?.recoveryCode !== "string") throw new Error(REGISTRATION_TEXTS.noRecoveryCode);
      deps.showOneTimeRecoveryCode(reply.recoveryCode, reply.user?.publicId);
      return savePendingRegistration();
    }
    return { createAccount, savePendingRegistration, setRegistrationState };
  }

  // frontend/app-src/wechat-flow.js
  var WECHAT_POLL_MS = 2500;
  var WECHAT_DEADLINE_MS = 3e5;
  var WECHAT_TEXTS = Object.freeze({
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
    cancelUnconfirmed: "本地已停止等待；服务器取消状态尚未确认，请勿继续旧扫码"
  });
  function makeWechatFlow(deps) {
    const { state: state2, clock, view } = deps;
    function wechatStatus(bind, text) {
      view.status(bind, text);
    }
    function schedulePoll(flow) {
      state2.wechatPollTimer = clock.setTimeout(() => {
        state2.wechatPollTimer = null;
        checkWechatFlow(flow);
      }, WECHAT_POLL_MS);
    }
    function clearWechatFlow(message = WECHAT_TEXTS.cancelled) {
      const flow = state2.wechatFlow;
      if (state2.wechatPollTimer != null) clock.clearTimeout(state2.wechatPollTimer);
      state2.wechatPollTimer = null;
      if (flow) wechatStatus(flow.bind, message);
      state2.wechatFlow = null;
      view.running(null);
      view.link(null, null);
    }
    async function cancelWechatFlow(message = WECHAT_TEXTS.cancelled) {
      const flow = state2.wechatFlow;
      clearWechatFlow(message);
      if (!flow) return;
      try {
        await deps.api(
          "POST",
          "/api/auth/wechat/cancel",
          { requestId: flow.requestId, pollSecret: flow.pollSecret },
          "",
          flow.base
        );
      } catch {
        deps.toast(WECHAT_TEXTS.cancelUnconfirmed, true);
      }
    }
    async function openOfficialWechatUrl(href, base) {
      const checked = officialWechatUrl(href, base);
      await deps.invoke("open_wechat_authorization", { authorizationUrl: checked, baseUrl: base });
    }
    async function startWechatLogin(bind) {
      if (state2.wechatFlow) await cancelWechatFlow();
      const base = bind ? state2.cfg.serverUrl : deps.authOrigin();
      const token = bind ? state2.cfg.token : "";
      const reply = await deps.api("POST", "/api/auth/wechat/start", {}, token, base);
      const { requestId, pollSecret, authorizationUrl } = reply ?? {};
      if (![requestId, pollSecret, authorizationUrl].every((value) => typeof value === "string")) {
        throw new Error(WECHAT_TEXTS.badStart);
      }
      if (state2.wechatFlow) await cancelWechatFlow();
      const flow = { bind, base, requestId, pollSecret, deadline: clock.now() + WECHAT_DEADLINE_MS };
      state2.wechatFlow = flow;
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
          if (state2.wechatFlow === flow) wechatStatus(bind, WECHAT_TEXTS.openBrowser);
        } catch {
          if (state2.wechatFlow === flow) wechatStatus(bind, WECHAT_TEXTS.handOffFailed);
        }
      } else {
        wechatStatus(bind, WECHAT_TEXTS.openBrowser);
      }
      if (state2.wechatFlow === flow) schedulePoll(flow);
    }
    async function claim(flow, body) {
      const reply = await deps.api("POST", "/api/auth/wechat/claim", body, flow.bind ? state2.cfg.token : "", flow.base);
      if (state2.wechatFlow !== flow) return;
      const user = reply?.user;
      if (!user || typeof user !== "object" || !user.publicId) throw new Error(WECHAT_TEXTS.noAccount);
      if (flow.bind) {
        if (reply.bound !== true || user.id !== state2.me?.id) throw new Error(WECHAT_TEXTS.bindMismatch);
        clearWechatFlow(WECHAT_TEXTS.bound);
        state2.me = user;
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
      if (state2.wechatFlow !== flow) return;
      if (clock.now() >= flow.deadline) {
        await cancelWechatFlow(WECHAT_TEXTS.timedOut);
        return;
      }
      const body = { requestId: flow.requestId, pollSecret: flow.pollSecret };
      try {
        const reply = await deps.api("POST", "/api/auth/wechat/poll", body, "", flow.base);
        if (state2.wechatFlow !== flow) return;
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
        if (state2.wechatFlow !== flow) return;
        wechatStatus(flow.bind, WECHAT_TEXTS.pollFailed + (error?.message ?? String(error)));
      }
      if (state2.wechatFlow === flow) schedulePoll(flow);
    }
    async function openLinkOfRunningFlow(href) {
      const flow = state2.wechatFlow;
      if (!flow) return;
      try {
        await openOfficialWechatUrl(href, flow.base);
      } catch {
        deps.toast(WECHAT_TEXTS.linkOpenFailed, true);
      }
    }
    return {
      startWechatLogin,
      checkWechatFlow,
      cancelWechatFlow,
      clearWechatFlow,
      wechatStatus,
      openOfficialWechatUrl,
      openLinkOfRunningFlow
    };
  }

  // frontend/app-src/signin.js
  var field = (id) => String($(id)?.value ?? "").trim();
  var TEXTS = Object.freeze({
    noEmail: "请输入邮箱",
    emailSent: "验证码已发送，请查看邮箱（10 分钟内有效）",
    emailSignedIn: "Bimo记住你啦！",
    emailMismatch: "邮箱绑定结果与当前账号不一致，请重新加载账号状态",
    emailBound: "邮箱绑定成功，以后可以用邮箱登录",
    noPhone: "请输入中国大陆手机号",
    smsSent: "短信发送请求已受理；验证码 5 分钟内有效，请勿泄露给任何人",
    badSmsCode: "请输入 6 位短信验证码",
    phoneSignedIn: "手机号验证成功，欢迎来到Tovik！",
    phoneMismatch: "手机号绑定结果与当前账号不一致，请重新加载账号状态",
    phoneBound: "手机号已验证并绑定成功",
    badRecoveryCode: "服务器没有返回合法的账号恢复码，请先不要退出当前设备",
    noPublicIdYet: "请在个人资料中查看",
    badRecoveryInput: "请输入合法的Bimo ID 和完整的独立恢复码",
    recoverConfirm: "使用恢复码找回账号将立即撤销该账号在其他电脑上的旧访问密钥。你需要在其他设备重新登录，继续吗？",
    recovered: "账号已安全找回，其他设备的旧会话已经撤销。",
    noKey: "请粘贴访问密钥",
    welcomeBack: "欢迎回来！"
  });
  var BOXES = {
    false: { wechatStart: "startWechatLogin", wechatCancel: "cancelWechatLogin", wechatLink: "wechatScanLink", wechatStatus: "wechatScanStatus" },
    true: { wechatStart: "bindWechatStart", wechatCancel: "bindWechatCancel", wechatLink: "bindWechatLink", wechatStatus: "bindWechatStatus" }
  };
  function authOrigin() {
    return signInAddress($("serverUrl")?.value, ADDRESS_REFUSALS.signIn);
  }
  function selectAuthMethod(method) {
    const flags = { email: "emailRegistration", phone: "phoneSmsRegistration" };
    if (!Object.hasOwn(flags, method) || !state.capabilities[flags[method]]) return;
    state.activeAuthMethod = method;
    $("emailAuthBox").hidden = method !== "email";
    $("phoneAuthBox").hidden = method !== "phone";
    $("chooseEmailAuth").setAttribute("aria-pressed", String(method === "email"));
    $("choosePhoneAuth").setAttribute("aria-pressed", String(method === "phone"));
  }
  function codeRoute(bind) {
    return bind ? { base: state.cfg.serverUrl, token: state.cfg.token } : { base: authOrigin(), token: "" };
  }
  var CODE_CHANNELS = {
    email: {
      key: "email",
      fields: { false: "loginEmail", true: "bindEmail" },
      codes: { false: "loginCode", true: "bindCode" },
      nickname: "loginNickname",
      missing: TEXTS.noEmail,
      sent: TEXTS.emailSent,
      signedIn: TEXTS.emailSignedIn,
      mismatch: TEXTS.emailMismatch,
      bound: TEXTS.emailBound
    },
    phone: {
      key: "phone",
      fields: { false: "loginPhone", true: "bindPhone" },
      codes: { false: "loginPhoneCode", true: "bindPhoneCode" },
      nickname: "loginPhoneNickname",
      missing: TEXTS.noPhone,
      sent: TEXTS.smsSent,
      signedIn: TEXTS.phoneSignedIn,
      mismatch: TEXTS.phoneMismatch,
      bound: TEXTS.phoneBound,
      // SMS codes are checked here; e-mail codes go to the backend as typed.
      checkCode: (code) => {
        if (!isSmsCode(code)) throw new Error(TEXTS.badSmsCode);
      }
    }
  };
  async function startCode(channel, bind) {
    const spec = CODE_CHANNELS[channel];
    const value = field(spec.fields[bind]);
    if (!value) throw new Error(spec.missing);
    const { base, token } = codeRoute(bind);
    await api("POST", `/api/auth/${channel}/start`, { [spec.key]: value }, token, base);
    toast(spec.sent);
  }
  async function verifyCode(channel, bind) {
    const spec = CODE_CHANNELS[channel];
    const code = field(spec.codes[bind]);
    spec.checkCode?.(code);
    const { base, token } = codeRoute(bind);
    const body = { [spec.key]: field(spec.fields[bind]), code };
    if (!bind) body.name = field(spec.nickname);
    const reply = await api("POST", `/api/auth/${channel}/verify`, body, token, base);
    if (bind) {
      if (reply?.bound !== true || !reply.user || reply.user.id !== state.me?.id) throw new Error(spec.mismatch);
      state.me = reply.user;
      seam.syncProfile();
      toast(spec.bound);
      return;
    }
    await signIn(reply?.user, reply?.token, base);
    toast(spec.signedIn);
  }
  var startEmail = (bind) => startCode("email", bind);
  var verifyEmail = (bind) => verifyCode("email", bind);
  var startPhone = (bind) => startCode("phone", bind);
  var verifyPhone = (bind) => verifyCode("phone", bind);
  function showOneTimeRecoveryCode(secret, publicId = state.me?.publicId) {
    if (!isRecoveryCode(secret)) throw new Error(TEXTS.badRecoveryCode);
    const display = $("recoveryCodeDisplay");
    display.value = secret;
    $("recoveryModalPublicId").textContent = publicId || TEXTS.noPublicIdYet;
    $("recoverySavedConfirm").checked = false;
    $("closeRecoveryCode").disabled = true;
    openModal($("recoveryCodeModal"), display);
    display.select();
  }
  function closeRecoveryCode() {
    if (!$("recoverySavedConfirm").checked) return;
    $("recoveryCodeDisplay").value = "";
    closeModal($("recoveryCodeModal"));
    $("recoverySavedConfirm").checked = false;
    $("closeRecoveryCode").disabled = true;
  }
  async function recoverAccount() {
    const address = signInAddress($("serverUrl")?.value, ADDRESS_REFUSALS.recover);
    const publicId = normalizePublicId($("recoveryPublicId").value);
    const recoveryCode = field("recoveryLoginSecret");
    if (!isPublicId(publicId) || !isRecoveryCode(recoveryCode)) throw new Error(TEXTS.badRecoveryInput);
    if (!window.confirm(TEXTS.recoverConfirm)) return;
    const reply = await api("POST", "/api/auth/recover", { publicId, recoveryCode }, "", address);
    $("recoveryLoginSecret").value = "";
    await signIn(reply?.user, reply?.token, address);
    toast(TEXTS.recovered);
  }
  async function importAccount() {
    const address = signInAddress($("serverUrl")?.value, ADDRESS_REFUSALS.importKey);
    const key = field("importToken");
    if (!key) throw new Error(TEXTS.noKey);
    const reply = await api("GET", "/api/me", null, key, address);
    await signIn(reply?.user, key, address);
    toast(TEXTS.welcomeBack);
  }
  function renderRegistration(next) {
    const view = REGISTRATION_VIEW[next];
    if (view.button !== null) $("createAccount").textContent = view.button;
    if (view.line !== null) {
      const line = $("registrationSaveStatus");
      line.textContent = view.line;
      line.hidden = view.line === "";
    }
  }
  var registration = makeRegistration({
    state,
    api,
    signIn,
    showOneTimeRecoveryCode,
    toast,
    render: renderRegistration,
    readForm: () => ({ address: $("serverUrl")?.value, nickname: $("nickname").value, betaCode: $("betaCode").value })
  });
  function setWechatRunning(bind) {
    for (const box of Object.values(BOXES)) {
      const start2 = $(box.wechatStart);
      if (start2) start2.disabled = bind !== null;
      const cancel2 = $(box.wechatCancel);
      if (cancel2) cancel2.hidden = true;
    }
    const cancel = bind === null ? null : $(BOXES[bind].wechatCancel);
    if (cancel) cancel.hidden = false;
  }
  function setWechatLink(bind, href) {
    for (const box of Object.values(BOXES)) {
      const link2 = $(box.wechatLink);
      if (!link2) continue;
      link2.hidden = true;
      link2.removeAttribute("href");
    }
    const link = bind === null ? null : $(BOXES[bind].wechatLink);
    if (link && href) {
      link.href = href;
      link.hidden = false;
    }
  }
  var wechat = makeWechatFlow({
    state,
    clock: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id) },
    api,
    authOrigin,
    isNative,
    invoke,
    signIn,
    syncProfile: () => seam.syncProfile(),
    toast,
    view: {
      status: (bind, text) => {
        const line = $(BOXES[bind].wechatStatus);
        if (line) line.textContent = text;
      },
      link: setWechatLink,
      running: setWechatRunning
    }
  });
  async function startWechatFrom(button2, bind) {
    await withButton(button2, () => wechat.startWechatLogin(bind));
    setWechatRunning(state.wechatFlow ? state.wechatFlow.bind : null);
  }
  function onWechatLink(event) {
    if (!isNative) return;
    event.preventDefault();
    wechat.openLinkOfRunningFlow(event.currentTarget.href);
  }
  function onClick(id, handler) {
    const element = $(id);
    if (element) element.addEventListener("click", handler);
  }
  function withOwnButton(id, work) {
    onClick(id, (event) => withButton(event.currentTarget, work));
  }
  function registerActions2() {
    fill("selectAuthMethod", selectAuthMethod);
    onClick("chooseEmailAuth", () => selectAuthMethod("email"));
    onClick("choosePhoneAuth", () => selectAuthMethod("phone"));
    withOwnButton("sendEmailCode", () => startEmail(false));
    withOwnButton("verifyEmailCode", () => verifyEmail(false));
    withOwnButton("sendPhoneCode", () => startPhone(false));
    withOwnButton("verifyPhoneCode", () => verifyPhone(false));
    withOwnButton("createAccount", registration.createAccount);
    withOwnButton("btnImport", importAccount);
    withOwnButton("recoverAccount", recoverAccount);
    for (const bind of [false, true]) {
      const box = BOXES[bind];
      onClick(box.wechatStart, (event) => startWechatFrom(event.currentTarget, bind));
      onClick(box.wechatCancel, () => wechat.cancelWechatFlow());
      onClick(box.wechatLink, onWechatLink);
    }
    onClick("copyRecoveryCode", () => copy($("recoveryCodeDisplay").value));
    $("recoverySavedConfirm")?.addEventListener("change", (event) => {
      $("closeRecoveryCode").disabled = !event.currentTarget.checked;
    });
    onClick("closeRecoveryCode", closeRecoveryCode);
  }

  // frontend/app-src/forms.js
  function onSubmit(formId, work) {
    const form = $(formId);
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      withButton(form.querySelector('button[type="submit"]'), work);
    });
  }

  // frontend/app-src/letters-logic.js
  var LINE_LIMIT = 60;
  var PUBLIC_ID_PATTERN2 = /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/;
  var INVITE_CODE_RULE = /(?:\/i\/)?([A-Za-z0-9_-]{32})(?:\/?(?:[?#].*)?)?$/;
  var LOCAL_LINK_PREFIXES = ["http://127.0.0.1", "http://localhost"];
  var TEXTS2 = {
    noRecipient: "请先添加一位Bimo友",
    sent: "Bimo已出发！今天对这位Bimo友的邮递额度已用完。",
    previewDefault: "有人让我告诉你：今天也要开心呀！",
    previewSender: "神秘Bimo友",
    historyEmpty: "今天还没有派出Bimo。",
    historyTo: "寄给 ",
    historyAnonymous: "（匿名）",
    historyRelease: "预约 ",
    acked: "已经签收",
    scheduled: "尚未到预约时间",
    waiting: "已投递服务器 · 等待签收",
    noFriendsOption: "还没有Bimo友，先交换邀请码吧",
    noFriendsList: "还没有Bimo友，试试输入Bimo ID 添加一位朋友。",
    canAnonymous: "可匿名",
    namedOnly: "仅实名",
    block: "拉黑",
    blockTip: "永久停止接收这位朋友的消息",
    blocked: "已阻止这位Bimo友",
    requestsNone: "暂时没有新的申请",
    incomingNone: "今天还没有新的好友申请。",
    requestSender: "一只Bimo",
    accept: "同意",
    reject: "拒绝",
    accepted: "你们成为Bimo友啦！",
    rejected: "申请已拒绝",
    withdraw: "撤回",
    withdrawn: "已撤回好友申请",
    noPublicId: "Bimo ID 尚未分配，请等待服务端升级",
    badOwnId: "当前还没有有效的Bimo ID，请重新连接后重试",
    qrMissing: "本地二维码组件尚未准备好，请使用复制 ID 功能",
    qrFailed: "二维码生成失败，请先使用复制 ID",
    capabilitiesFailed: "暂时无法读取服务器功能，请检查网络后重试",
    searchOff: "当前服务器暂不支持Bimo ID 查找，请确认已连接 V6.2 Beta",
    badPublicId: "请输入格式为 QX-XXXX-XXXX 的Bimo ID",
    alreadyFriends: "已经是Bimo友啦",
    sendRequest: "发送Bimo友申请 ↗",
    searchFirst: "先查找你想认识的Bimo友",
    requestSent: "好友申请已寄出，等对方收下吧！",
    inviteReady: "专属邀请函已生成！",
    badInviteCode: "邀请码格式不对，请粘贴完整链接",
    welcomeQueued: "欢迎Bimo已排队"
  };
  var ANONYMOUS_PICTURE = "assets/tovik-v62-anonymous.webp";
  var NAMED_PICTURE = "assets/tovik-v5-full.webp";
  function codePointCount(text) {
    return Array.from(String(text ?? "")).length;
  }
  function lengthLabel(text) {
    return `${codePointCount(text)} / ${LINE_LIMIT}`;
  }
  function normalizePublicId2(text) {
    return String(text ?? "").trim().toUpperCase();
  }
  function isPublicId2(text) {
    return typeof text === "string" && PUBLIC_ID_PATTERN2.test(text);
  }
  function extractInviteCode(text) {
    const match = INVITE_CODE_RULE.exec(String(text ?? "").trim());
    return match ? match[1] : null;
  }
  function isLocalInviteLink(url) {
    const link = String(url ?? "");
    return LOCAL_LINK_PREFIXES.some((prefix) => link.startsWith(prefix));
  }
  function historyStatus(message, now = Date.now()) {
    if (message.ackedAt) return { text: TEXTS2.acked, done: true };
    if (Date.parse(message.releaseAt) > now) return { text: TEXTS2.scheduled, done: false };
    return { text: TEXTS2.waiting, done: false };
  }
  function historyRecipientParts(message) {
    return [TEXTS2.historyTo, message.toName, message.anonymous ? TEXTS2.historyAnonymous : ""];
  }
  var historyRecipient = (message) => historyRecipientParts(message).join("");
  function visibleFriends(friends) {
    return (Array.isArray(friends) ? friends : []).filter((friend) => !friend.blocked);
  }
  function keptRecipient(options, remembered) {
    const ids = options.map((friend) => friend.id);
    return ids.includes(remembered) ? remembered : ids[0] ?? "";
  }
  function isolate(name) {
    return "⁨" + name + "⁩";
  }
  function blockQuestion(name) {
    return "确定阻止 " + isolate(name) + " 向你派Bimo吗？";
  }
  function pendingRequests(list2) {
    return (Array.isArray(list2) ? list2 : []).filter((request) => request && request.status === "pending");
  }
  function requestBadgeText(pendingCount) {
    return pendingCount > 0 ? pendingCount + " 条待处理" : TEXTS2.requestsNone;
  }
  function incomingParts(request) {
    const from = request.from || {};
    return ["", from.name || TEXTS2.requestSender, " · " + (from.publicId || "")];
  }
  function outgoingParts(request) {
    return ["等待 ", request.to && request.to.name || "对方", " 同意"];
  }
  var incomingLabel = (request) => incomingParts(request).join("");
  var outgoingLabel = (request) => outgoingParts(request).join("");
  function requestButtonState(reply, me) {
    const own = Boolean(me && me.publicId && reply.user.publicId === me.publicId);
    return {
      disabled: Boolean(reply.alreadyFriends) || own,
      text: reply.alreadyFriends ? TEXTS2.alreadyFriends : TEXTS2.sendRequest
    };
  }
  function acceptedInviteText(reply) {
    const name = reply && reply.friend && reply.friend.name != null ? reply.friend.name : "";
    return "与 " + isolate(name) + " 成为Bimo友啦！" + (reply && reply.welcomeQueued ? TEXTS2.welcomeQueued : "");
  }
  function previewLine(text) {
    return String(text ?? "").trim() || TEXTS2.previewDefault;
  }
  function previewArrival(text, anonymous, me) {
    return {
      id: "demo",
      message: previewLine(text),
      anonymous: Boolean(anonymous),
      senderName: me ? me.name : TEXTS2.previewSender
    };
  }

  // frontend/app-src/keyed-list.js
  var drawn = /* @__PURE__ */ new WeakMap();
  function syncRows(container, items, { key, look, make }) {
    const page = container.ownerDocument;
    const focused = page.activeElement;
    const focusedRow = focused !== container && container.contains(focused) ? rowOf(container, focused) : null;
    const previous = drawn.get(container) ?? /* @__PURE__ */ new Map();
    const entries = items.map((item) => ({ item, alike: String(key(item)) + "\0" + look(item) }));
    const wanted = /* @__PURE__ */ new Map();
    for (const { alike } of entries) wanted.set(alike, (wanted.get(alike) ?? 0) + 1);
    const kept = /* @__PURE__ */ new Map();
    for (const [alike, count] of wanted) kept.set(alike, keepAlike(previous.get(alike) ?? [], count, focusedRow));
    const next = /* @__PURE__ */ new Map();
    const nodes = entries.map(({ item, alike }) => {
      const node = kept.get(alike).shift() ?? make(item);
      if (!next.has(alike)) next.set(alike, []);
      next.get(alike).push(node);
      return node;
    });
    drawn.set(container, next);
    place(container, nodes, focusedRow);
    if (focusedRow && !container.contains(page.activeElement)) focusStandIn(inPlaceOf(focusedRow, container));
  }
  function keepAlike(rows, count, focusedRow) {
    if (!rows.includes(focusedRow)) return rows.slice(0, count);
    let others = count - 1;
    return rows.filter((row) => row === focusedRow || others-- > 0);
  }
  function place(container, nodes, focusedRow) {
    const wanted = new Set(nodes);
    const position = /* @__PURE__ */ new Map();
    for (const child of [...container.childNodes]) {
      if (wanted.has(child)) position.set(child, position.size);
      else {
        child.remove();
        noteRemovedRow(child, container, position.size);
      }
    }
    const staying = inOrder(
      nodes.map((node) => position.get(node) ?? -1),
      nodes.indexOf(focusedRow)
    );
    let anchor = null;
    for (let i = nodes.length - 1; i >= 0; i--) {
      if (!staying.has(i)) container.insertBefore(nodes[i], anchor);
      anchor = nodes[i];
    }
  }
  function inOrder(values, must) {
    const pinned = values[must] ?? -1;
    const usable = pinned < 0 ? values : values.map((value, i) => i < must && value >= pinned || i > must && value <= pinned ? -1 : value);
    const tails = [];
    const before = new Array(usable.length).fill(-1);
    usable.forEach((value, i) => {
      if (value < 0) return;
      let low = 0;
      let high = tails.length;
      while (low < high) {
        const mid = low + high >> 1;
        if (usable[tails[mid]] < value) low = mid + 1;
        else high = mid;
      }
      if (low > 0) before[i] = tails[low - 1];
      tails[low] = i;
    });
    const run = /* @__PURE__ */ new Set();
    for (let i = tails.length ? tails[tails.length - 1] : -1; i !== -1; i = before[i]) run.add(i);
    if (pinned >= 0) run.add(must);
    return run;
  }
  function rowOf(container, node) {
    while (node.parentNode !== container) node = node.parentNode;
    return node;
  }
  var lookOf = (...values) => JSON.stringify(values);

  // frontend/app-src/long-list.js
  var LONG_LIST_TEXTS = Object.freeze({
    more: (count) => "显示更多（还有 " + count + " 项）"
  });
  var PIECE = 40;
  var NEAR = 8;
  var NONE = { none: true };
  var lists = /* @__PURE__ */ new WeakMap();
  function syncLongList(container, items, rows) {
    const list2 = lists.get(container) ?? start(container);
    list2.items = items;
    list2.rows = rows;
    draw(container, list2);
  }
  function start(container) {
    const list2 = { items: [], rows: null, shown: PIECE, more: null, observer: null, mark: null };
    lists.set(container, list2);
    container.addEventListener("focusin", (event) => {
      const row = rowOf2(container, event.target);
      if (row && indexOf(container, row) >= list2.shown - NEAR) grow(container, list2);
    });
    if (typeof IntersectionObserver === "function") {
      list2.observer = new IntersectionObserver(
        (entries) => {
          if (entries.some((entry) => entry.isIntersecting && entry.target === list2.more)) grow(container, list2);
        },
        { root: container.closest("main"), rootMargin: "0px 0px 100% 0px" }
      );
    }
    return list2;
  }
  function draw(container, list2, grown = false) {
    const { items, rows } = list2;
    const drawnItems = items.length > 0 ? items.slice(0, list2.shown) : rows.empty ? [NONE] : [];
    const at = new Map(drawnItems.map((item, i) => [item, i]));
    syncRows(container, drawnItems, {
      key: (item) => item === NONE ? "\0none" : rows.key(item),
      look: (item) => item === NONE ? "" : rows.look(item),
      make: (item) => item === NONE ? rows.empty() : describeRow(rows.make(item), at.get(item), items.length)
    });
    describe(container, items.length);
    const left = items.length - Math.min(list2.shown, items.length);
    const shown2 = Boolean(list2.more && list2.more.isConnected);
    if (left === 0) {
      if (!shown2) return;
      const held = list2.more === document.activeElement;
      if (list2.observer) list2.observer.unobserve(list2.more);
      list2.more.remove();
      if (held) focusStandIn(container.lastElementChild ?? container);
      return;
    }
    list2.more ??= moreButton(container, list2);
    setText(list2.more, LONG_LIST_TEXTS.more(left));
    if (!shown2) container.after(list2.more);
    else if (!grown) return;
    if (list2.observer) {
      list2.observer.unobserve(list2.more);
      list2.observer.observe(list2.more);
    }
  }
  function describe(container, size) {
    const rows = size > 0 ? [...container.children] : [];
    setAttribute(container, "role", rows.length > 0 ? "list" : null);
    rows.forEach((row, i) => describeRow(row, i, size));
  }
  function describeRow(row, index, size) {
    setAttribute(row, "role", "listitem");
    setAttribute(row, "aria-posinset", String(index + 1));
    setAttribute(row, "aria-setsize", String(size));
    return row;
  }
  function setAttribute(node, name, value) {
    if (node.getAttribute(name) === value) return;
    if (value === null) node.removeAttribute(name);
    else node.setAttribute(name, value);
  }
  function grow(container, list2) {
    if (list2.shown >= list2.items.length) return;
    list2.shown += PIECE;
    draw(container, list2, true);
  }
  function moreButton(container, list2) {
    const button2 = elem("button", "button outline list-more");
    button2.type = "button";
    button2.addEventListener("focus", () => {
      list2.mark = list2.shown;
    });
    button2.addEventListener("blur", () => {
      list2.mark = null;
    });
    button2.addEventListener("click", () => {
      const first = list2.mark ?? list2.shown;
      grow(container, list2);
      focusRow(container.children[first]);
    });
    return button2;
  }
  function focusRow(row) {
    if (!row) return;
    const target = row.querySelector("button, a[href], input, select, textarea") ?? row;
    if (target === row && !row.hasAttribute("tabindex")) row.tabIndex = -1;
    target.focus();
  }
  function rowOf2(container, node) {
    while (node && node.parentNode !== container) node = node.parentNode;
    return node;
  }
  var indexOf = (container, row) => Array.prototype.indexOf.call(container.children, row);

  // frontend/app-src/friends.js
  function miniAvatar() {
    const picture = elem("img", "bimo-mini-avatar");
    picture.loading = "lazy";
    picture.decoding = "async";
    picture.src = NAMED_PICTURE;
    picture.alt = "";
    return picture;
  }
  function option(text, value) {
    const node = elem("option", "", text);
    node.value = value;
    node.dir = "auto";
    return node;
  }
  var emptyNote = (text) => elem("p", "muted empty-note", text);
  function button(className, text) {
    const node = elem("button", className, text);
    node.type = "button";
    return node;
  }
  async function blockFriend(friend) {
    if (!window.confirm(blockQuestion(friend.name))) return;
    await api("POST", "/api/friends/" + pathSegment(friend.id) + "/block", {});
    toast(TEXTS2.blocked);
    await refresh();
  }
  function friendRow(friend) {
    const row = elem("div", "friend-item");
    const block = button("button outline block-button", TEXTS2.block);
    block.title = TEXTS2.blockTip;
    block.setAttribute("aria-label", actionLabel(TEXTS2.block, friend.name));
    block.addEventListener("click", () => withButton(block, () => blockFriend(friend)));
    const who = elem("div", "friend-who");
    const name = elem("strong", "friend-name");
    name.append(isolated(friend.name));
    who.append(name, elem("span", "muted", friend.allowAnonymous ? TEXTS2.canAnonymous : TEXTS2.namedOnly));
    row.append(miniAvatar(), who, block);
    return row;
  }
  var EMPTY = { empty: true };
  var drawnFrom = /* @__PURE__ */ new WeakMap();
  var drawnAlready = (container, value) => drawnFrom.has(container) && drawnFrom.get(container) === value;
  function renderFriends() {
    const list2 = $("friendsList");
    if (drawnAlready(list2, state.friends)) return;
    const choice = $("toFriend");
    const remembered = choice.value;
    const shown2 = visibleFriends(state.friends);
    const empty = shown2.length === 0;
    syncRows(choice, empty ? [EMPTY] : shown2, {
      key: (friend) => friend === EMPTY ? "" : "friend " + friend.id,
      look: (friend) => friend === EMPTY ? "" : lookOf(friend.name),
      make: (friend) => friend === EMPTY ? option(TEXTS2.noFriendsOption, "") : option(friend.name, String(friend.id))
    });
    syncLongList(list2, shown2, {
      key: (friend) => "friend " + friend.id,
      look: (friend) => lookOf(friend.name, Boolean(friend.allowAnonymous)),
      make: friendRow,
      empty: () => emptyNote(TEXTS2.noFriendsList)
    });
    if (!empty) {
      const kept = String(keptRecipient(shown2, remembered));
      if (choice.value !== kept) choice.value = kept;
    }
    drawnFrom.set(list2, state.friends);
  }
  function copyPublicId() {
    const publicId = state.me && state.me.publicId;
    if (!publicId) {
      toast(TEXTS2.noPublicId, true);
      return;
    }
    copy(publicId);
  }
  function setQrPanel(open2) {
    $("myPublicQrPanel").hidden = !open2;
    $("showPublicQr").setAttribute("aria-expanded", String(open2));
  }
  function togglePublicQr() {
    if (!$("myPublicQrPanel").hidden) {
      setQrPanel(false);
      return;
    }
    const publicId = state.me && state.me.publicId;
    if (!isPublicId2(publicId)) {
      toast(TEXTS2.badOwnId, true);
      return;
    }
    const library = globalThis.qrcode;
    if (typeof library !== "function") {
      toast(TEXTS2.qrMissing, true);
      return;
    }
    try {
      const code = library(0, "M");
      code.addData(publicId, "Alphanumeric");
      code.make();
      $("myPublicQrImage").src = code.createDataURL(8, 4);
    } catch {
      toast(TEXTS2.qrFailed, true);
      return;
    }
    setQrPanel(true);
  }
  async function searchBimoId() {
    if (!state.capabilities.publicIdSearch) {
      if (!await loadCapabilities()) throw new Error(TEXTS2.capabilitiesFailed);
      if (!state.capabilities.publicIdSearch) throw new Error(TEXTS2.searchOff);
    }
    const publicId = normalizePublicId2($("friendPublicId").value);
    if (!isPublicId2(publicId)) throw new Error(TEXTS2.badPublicId);
    const reply = await api("GET", "/api/users/by-public-id/" + encodeURIComponent(publicId));
    if (!reply || !reply.user || typeof reply.user !== "object") throw new Error(API_TEXTS.badReply);
    const user = reply.user;
    state.foundProfile = user;
    $("foundName").textContent = user.name ?? "";
    $("foundPublicId").textContent = user.publicId ?? "";
    $("foundBio").textContent = user.bio ?? "";
    const request = requestButtonState(reply, state.me);
    $("sendFriendRequest").disabled = request.disabled;
    $("sendFriendRequest").textContent = request.text;
    $("foundProfile").hidden = false;
    $("foundProfile").scrollIntoView({ block: "nearest" });
  }
  async function sendBimoRequest() {
    if (!state.foundProfile) throw new Error(TEXTS2.searchFirst);
    await api("POST", "/api/friend-requests", {
      publicId: state.foundProfile.publicId,
      note: $("friendRequestNote").value.trim()
    });
    toast(TEXTS2.requestSent);
    $("foundProfile").hidden = true;
    await refresh();
  }
  async function respond(request, action) {
    const reply = await api("POST", "/api/friend-requests/" + pathSegment(request.id) + "/respond", { action });
    toast(action === "accept" ? TEXTS2.accepted : TEXTS2.rejected);
    if (action === "accept") await seam.showMeet(reply && reply.friendshipEvent);
    await refresh();
  }
  async function withdraw(request) {
    await api("POST", "/api/friend-requests/" + pathSegment(request.id) + "/cancel", {});
    toast(TEXTS2.withdrawn);
    await refresh();
  }
  function actionButton2(className, text, name, work) {
    const node = button(className, text);
    node.setAttribute("aria-label", actionLabel(text, name));
    node.addEventListener("click", () => withButton(node, work));
    return node;
  }
  function isolatedName([before, name, after]) {
    return [before, isolated(name), after].filter((part) => part !== "");
  }
  function incomingRow(request) {
    const row = elem("div", "request-item");
    const who = elem("div", "request-who");
    const name = elem("strong", "request-name");
    const parts = incomingParts(request);
    name.append(...isolatedName(parts));
    who.append(name);
    if (request.note) who.append(elem("p", "request-note", request.note));
    const actions = elem("div", "request-actions");
    actions.append(
      actionButton2("button dark", TEXTS2.accept, parts[1], () => respond(request, "accept")),
      actionButton2("button outline", TEXTS2.reject, parts[1], () => respond(request, "reject"))
    );
    row.append(who, actions);
    return row;
  }
  function outgoingRow(request) {
    const row = elem("div", "request-item outgoing");
    const name = elem("span", "request-name");
    const parts = outgoingParts(request);
    name.append(...isolatedName(parts));
    row.append(name, actionButton2("button outline", TEXTS2.withdraw, parts[1], () => withdraw(request)));
    return row;
  }
  function renderRequests(data) {
    if (drawnAlready($("incomingRequests"), data)) return;
    const incoming = pendingRequests(data && data.incoming);
    const outgoing = pendingRequests(data && data.outgoing);
    setText($("requestBadge"), requestBadgeText(incoming.length));
    syncLongList($("incomingRequests"), incoming, {
      key: (request) => "request " + request.id,
      look: (request) => lookOf(incomingLabel(request), request.note || ""),
      make: incomingRow,
      empty: () => emptyNote(TEXTS2.incomingNone)
    });
    syncLongList($("outgoingRequests"), outgoing, {
      key: (request) => "request " + request.id,
      look: (request) => lookOf(outgoingLabel(request)),
      make: outgoingRow
    });
    drawnFrom.set($("incomingRequests"), data);
  }
  function registerFriendActions() {
    fill("renderFriends", renderFriends);
    fill("renderRequests", renderRequests);
    $("copyPublicId").addEventListener("click", copyPublicId);
    $("showPublicQr").addEventListener("click", togglePublicQr);
    onSubmit("idSearchForm", searchBimoId);
    const request = $("sendFriendRequest");
    request.addEventListener("click", () => withButton(request, sendBimoRequest));
  }

  // frontend/app-src/invites.js
  async function createInvite() {
    const reply = await api("POST", "/api/invites", {
      message: $("inviteMessage").value.trim(),
      anonymous: $("inviteAnon").checked,
      releaseAt: futureTime("inviteTime")
    });
    if (!reply || typeof reply.url !== "string") throw new Error(API_TEXTS.badReply);
    $("shareLink").value = reply.url;
    $("inviteResult").hidden = false;
    $("inviteLinkWarning").hidden = !isLocalInviteLink(reply.url);
    toast(TEXTS2.inviteReady);
  }
  async function joinFriend() {
    const code = extractInviteCode($("inviteCode").value);
    if (!code) throw new Error(TEXTS2.badInviteCode);
    const reply = await api("POST", "/api/invites/" + pathSegment(code) + "/accept", {});
    toast(acceptedInviteText(reply));
    $("inviteCode").value = "";
    await refresh();
  }
  function registerInviteActions() {
    onSubmit("inviteForm", createInvite);
    onSubmit("acceptForm", joinFriend);
    $("copyShare").addEventListener("click", () => copy($("shareLink").value));
  }

  // frontend/app-src/letters.js
  function setFormLengths() {
    $("friendLength").textContent = lengthLabel($("friendMessage").value);
    $("inviteLength").textContent = lengthLabel($("inviteMessage").value);
  }
  async function sendLine() {
    const to = $("toFriend").value;
    if (!to) throw new Error(TEXTS2.noRecipient);
    await api("POST", "/api/messages", {
      to,
      message: $("friendMessage").value.trim(),
      anonymous: $("friendAnon").checked,
      releaseAt: futureTime("friendTime")
    });
    $("friendMessage").value = "";
    setFormLengths();
    toast(TEXTS2.sent);
    await refresh();
    openView("history", { focus: true });
  }
  async function showDemo() {
    const text = $("friendMessage").value;
    const anonymous = $("friendAnon").checked;
    if (isNative) {
      await invoke("preview_bimo", { body: previewLine(text), anonymous });
      return;
    }
    openWebDemo();
    $("demoFrame").contentWindow.postMessage(
      { type: "bimo-arrival", message: previewArrival(text, anonymous, state.me) },
      location.origin
    );
  }
  function historyRow({ line, pill, release: release2 }) {
    const row = elem("div", "history-item");
    const text = elem("div", "history-text");
    const [to, name, anonymous] = historyRecipientParts(line);
    const recipient = elem("strong", "history-to", to);
    recipient.append(isolated(name));
    if (anonymous) recipient.append(anonymous);
    text.append(recipient, elem("p", "history-line", line.message), elem("span", "history-time", release2));
    row.append(text, elem("span", pill.done ? "status-pill done" : "status-pill", pill.text));
    return row;
  }
  function renderHistory(messages) {
    const lines = Array.isArray(messages) ? messages : [];
    const now = Date.now();
    const rows = lines.map((line) => ({
      line,
      pill: historyStatus(line, now),
      release: TEXTS2.historyRelease + localDateTime(line.releaseAt)
    }));
    const look = (row) => lookOf(historyRecipient(row.line), String(row.line.message), row.release, row.pill);
    syncLongList($("sentList"), rows, {
      key: look,
      look,
      make: historyRow,
      empty: () => elem("p", "muted empty-note", TEXTS2.historyEmpty)
    });
  }
  function onAnonymousChange() {
    $("sendBimoPreview").src = $("friendAnon").checked ? ANONYMOUS_PICTURE : NAMED_PICTURE;
  }
  function registerActions3() {
    fill("renderHistory", renderHistory);
    $("friendMessage").addEventListener("input", setFormLengths);
    $("inviteMessage").addEventListener("input", setFormLengths);
    $("friendAnon").addEventListener("change", onAnonymousChange);
    onSubmit("messageForm", sendLine);
    $("btnPreview").addEventListener("click", () => {
      showDemo().catch((error) => toast(messageOf(error), true));
    });
    registerFriendActions();
    registerInviteActions();
    setFormLengths();
  }

  // frontend/app-src/updates.js
  var SILENT_CHECK_MS = 2500;
  var PROGRESS_EVENT = "tovik-update-progress";
  var UPDATE_TEXTS = Object.freeze({
    versionPrefix: "当前版本 ",
    autoCheck: "启动后自动检查更新，也可以手动检查。",
    checking: "正在检查更新…",
    found: (version, current) => "发现新版本 " + version + "（当前 " + current + "）",
    ready: (version) => "新版本 " + version + " 已就绪，可在桌面更新面板安装。",
    latest: "已经是最新版本。",
    latestToast: "当前已是最新版本。",
    checkFailed: "暂时无法检查更新；网络恢复后可重试。",
    checkFailedPrefix: "检查更新失败：",
    noDialog: "无法显示更新确认窗口，已取消安装；当前版本未改变。",
    dialogFailed: "更新确认窗口打开失败，安装已取消。",
    confirm: (version) => "将安装 " + version + "。完成后应用会重新启动。是否继续？",
    downloading: "正在下载经过签名保护的更新包…",
    progress: (percent) => "下载更新中 " + percent + "%",
    verifying: "下载完成，正在验证签名并安装…",
    installFailed: "更新未完成，当前版本仍可使用。请重新检查后再试。",
    installFailedPrefix: "自动更新失败：",
    postponed: "已暂缓更新。下次启动时仍会检查新版本。",
    noFeed: "这个版本构建时没有设置更新地址（TOVIK_UPDATE_FEED），用的是占位地址，所以检查不到更新。"
  });
  var updates = {
    enabled: false,
    // A check or an installation runs: only one at a time.
    busy: false,
    // The UpdateInfo of the last check that offered an update.
    pending: null,
    // The settings view, where the panel stood when it was first placed.
    settingsHost: null
  };
  function setDesktopUpdateStatus(message) {
    $("desktopUpdateStatus").textContent = message;
  }
  function showOffer(update) {
    const offered = Boolean(update);
    $("installDesktopUpdate").hidden = !offered;
    $("laterDesktopUpdate").hidden = !offered;
    const notes = offered && update.notes !== null && update.notes !== void 0 ? String(update.notes) : "";
    $("desktopUpdateNotes").textContent = notes;
    $("desktopUpdateNotes").hidden = notes === "";
  }
  function placeDesktopUpdater(authenticated) {
    const panel = $("desktopUpdatePanel");
    const host = $("preloginDesktopUpdateHost");
    if (!isNative || !panel || !host) return;
    if (!updates.settingsHost) updates.settingsHost = panel.parentElement;
    if (authenticated) {
      if (panel.parentElement !== updates.settingsHost) updates.settingsHost.append(panel);
      host.hidden = true;
    } else {
      if (panel.parentElement !== host) host.append(panel);
      host.hidden = panel.hidden;
    }
  }
  async function checkDesktopUpdates(silent) {
    if (!updates.enabled || updates.busy) return;
    updates.busy = true;
    const button2 = $("checkDesktopUpdate");
    button2.disabled = true;
    setDesktopUpdateStatus(UPDATE_TEXTS.checking);
    try {
      const update = await invoke("check_for_update") ?? null;
      updates.pending = update;
      showOffer(update);
      if (update) {
        setDesktopUpdateStatus(UPDATE_TEXTS.found(update.version, update.currentVersion));
        toast(UPDATE_TEXTS.ready(update.version));
      } else {
        setDesktopUpdateStatus(UPDATE_TEXTS.latest);
        if (!silent) toast(UPDATE_TEXTS.latestToast);
      }
    } catch (error) {
      updates.pending = null;
      showOffer(null);
      setDesktopUpdateStatus(UPDATE_TEXTS.checkFailed);
      if (!silent) toast(UPDATE_TEXTS.checkFailedPrefix + messageOf(error), true);
    } finally {
      updates.busy = false;
      button2.disabled = false;
    }
  }
  function confirmDesktopUpdate(version) {
    const dialog = $("desktopUpdateConfirm");
    if (!dialog || typeof dialog.showModal !== "function") {
      toast(UPDATE_TEXTS.noDialog, true);
      return Promise.resolve(false);
    }
    if (dialog.open) return Promise.resolve(false);
    $("desktopUpdateConfirmText").textContent = UPDATE_TEXTS.confirm(version);
    return askInDialog(dialog, $("confirmDesktopUpdate"), $("cancelDesktopUpdate")).catch(() => {
      toast(UPDATE_TEXTS.dialogFailed, true);
      return false;
    });
  }
  function showProgress(download, payload) {
    const data = payload && typeof payload === "object" ? payload : {};
    const bar = $("desktopUpdateProgress");
    if (data.phase === "started") {
      download.received = 0;
      download.total = Number(data.contentLength) || 0;
      bar.hidden = false;
      if (download.total > 0) bar.value = 0;
      else bar.removeAttribute("value");
      setDesktopUpdateStatus(UPDATE_TEXTS.downloading);
    } else if (data.phase === "progress") {
      download.received += Number(data.chunkLength) || 0;
      if (download.total <= 0) return;
      const percent = Math.min(100, Math.floor(download.received * 100 / download.total));
      bar.value = percent;
      setDesktopUpdateStatus(UPDATE_TEXTS.progress(percent));
    } else if (data.phase === "downloaded") {
      setDesktopUpdateStatus(UPDATE_TEXTS.verifying);
    }
  }
  async function installDesktopUpdate() {
    if (!updates.enabled || !updates.pending || updates.busy) return;
    const version = updates.pending.version;
    if (!await confirmDesktopUpdate(version)) return;
    if (!updates.pending || updates.pending.version !== version || updates.busy) return;
    updates.busy = true;
    const check = $("checkDesktopUpdate");
    const install = $("installDesktopUpdate");
    check.disabled = true;
    install.disabled = true;
    $("laterDesktopUpdate").hidden = true;
    const download = { received: 0, total: 0 };
    let stopListening = null;
    try {
      stopListening = await listen(PROGRESS_EVENT, (event) => showProgress(download, event && event.payload));
      await invoke("install_update");
    } catch (error) {
      updates.pending = null;
      showOffer(null);
      setDesktopUpdateStatus(UPDATE_TEXTS.installFailed);
      toast(UPDATE_TEXTS.installFailedPrefix + messageOf(error), true);
    } finally {
      if (typeof stopListening === "function") await Promise.resolve().then(stopListening).catch(() => {
      });
      updates.busy = false;
      check.disabled = false;
      install.disabled = false;
      $("desktopUpdateProgress").hidden = true;
    }
  }
  function postponeDesktopUpdate() {
    updates.pending = null;
    showOffer(null);
    setDesktopUpdateStatus(UPDATE_TEXTS.postponed);
  }
  async function setupDesktopUpdater() {
    if (!isNative) return;
    let info;
    try {
      info = await invoke("desktop_info");
      $("desktopVersion").textContent = UPDATE_TEXTS.versionPrefix + info.version;
    } catch {
      $("checkDesktopUpdate").disabled = true;
      return;
    }
    updates.enabled = info.updatesEnabled === true;
    if (!updates.enabled) {
      $("checkDesktopUpdate").disabled = true;
      return;
    }
    $("desktopUpdatePanel").hidden = false;
    placeDesktopUpdater(Boolean(state.me));
    if (info.placeholderUpdateFeed === true) {
      updates.enabled = false;
      $("checkDesktopUpdate").hidden = true;
      setDesktopUpdateStatus(UPDATE_TEXTS.noFeed);
      return;
    }
    setDesktopUpdateStatus(UPDATE_TEXTS.autoCheck);
    setTimeout(() => checkDesktopUpdates(true).catch(() => {
    }), SILENT_CHECK_MS);
  }
  function registerActions4() {
    fill("setupDesktopUpdater", setupDesktopUpdater);
    fill("placeDesktopUpdater", placeDesktopUpdater);
    $("checkDesktopUpdate").addEventListener("click", () => checkDesktopUpdates(false));
    $("installDesktopUpdate").addEventListener("click", () => installDesktopUpdate());
    $("laterDesktopUpdate").addEventListener("click", postponeDesktopUpdate);
  }

  // frontend/app-src/diagnostics-panel.js
  var PROBES = ["/api/health", "/api/capabilities"];
  var DIAGNOSTIC_TEXTS = Object.freeze({
    browserVersion: "Web preview",
    unknownVersion: "桌面端（版本未知）",
    unknownPlatform: "unknown",
    copied: "脱敏连接报告已生成并复制，可以发给开发者排查。",
    notCopied: "诊断完成。可直接在设置中选中并复制报告。"
  });
  var reportModule = null;
  function loadReportModule() {
    reportModule ??= import(new URL("connection-diagnostics.mjs", document.baseURI).href).catch((error) => {
      reportModule = null;
      throw error;
    });
    return reportModule;
  }
  async function desktopFacts() {
    if (!isNative) return { version: DIAGNOSTIC_TEXTS.browserVersion, placeholders: {} };
    try {
      const info = await invoke("desktop_info");
      return {
        version: info.version,
        placeholders: { backend: info.placeholderBackend === true, updateFeed: info.placeholderUpdateFeed === true }
      };
    } catch {
      return { version: DIAGNOSTIC_TEXTS.unknownVersion, placeholders: {} };
    }
  }
  function platformName() {
    const reported = navigator.userAgentData && navigator.userAgentData.platform || navigator.platform;
    return reported ? reported : DIAGNOSTIC_TEXTS.unknownPlatform;
  }
  async function probe(path, endpoint) {
    const started = performance.now();
    try {
      await api("GET", path, null, "", endpoint);
      return { path, ok: true, elapsedMs: performance.now() - started };
    } catch (error) {
      const failure = { path, ok: false, elapsedMs: performance.now() - started };
      if (error && typeof error === "object" && error.status !== void 0) failure.status = error.status;
      failure.error = messageOf(error);
      return failure;
    }
  }
  async function diagnoseConnection() {
    const { formatConnectionReport } = await loadReportModule();
    const endpoint = $("serverUrl").value.trim() || state.cfg.serverUrl;
    const { version, placeholders } = await desktopFacts();
    const results = [];
    for (const path of PROBES) results.push(await probe(path, endpoint));
    const report = formatConnectionReport({
      version,
      platform: platformName(),
      online: navigator.onLine,
      endpoint,
      hasSession: Boolean(state.cfg.token),
      results,
      placeholders
    });
    const output = $(state.me ? "connectionDiagnosticResult" : "connectionDiagnosticResultLogin");
    output.textContent = report;
    output.hidden = false;
    try {
      await navigator.clipboard.writeText(report);
      toast(DIAGNOSTIC_TEXTS.copied);
    } catch {
      toast(DIAGNOSTIC_TEXTS.notCopied);
    }
  }
  function registerActions5() {
    for (const id of ["diagnoseConnectionLogin", "diagnoseConnectionLogged"]) {
      const button2 = $(id);
      button2.addEventListener("click", () => withButton(button2, diagnoseConnection));
    }
  }

  // frontend/app-src/picture-size.js
  var u16be = (b, i) => b[i] << 8 | b[i + 1];
  var u32be = (b, i) => (b[i] << 24 >>> 0) + (b[i + 1] << 16) + (b[i + 2] << 8) + b[i + 3];
  var u16le = (b, i) => b[i] | b[i + 1] << 8;
  var u24le = (b, i) => b[i] | b[i + 1] << 8 | b[i + 2] << 16;
  var u32le = (b, i) => u24le(b, i) + b[i + 3] * 16777216 >>> 0;
  var ascii = (b, i, n) => String.fromCharCode(...b.subarray(i, i + n));
  var PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
  function pngSize(b) {
    if (b.length < 24 || !PNG_SIGNATURE.every((v, i) => b[i] === v) || ascii(b, 12, 4) !== "IHDR") return null;
    return { width: u32be(b, 16), height: u32be(b, 20) };
  }
  var isStartOfFrame = (m) => m >= 192 && m <= 207 && m !== 196 && m !== 200 && m !== 204;
  function jpegSize(b) {
    if (b.length < 4 || b[0] !== 255 || b[1] !== 216) return null;
    let i = 2;
    while (i + 3 < b.length) {
      if (b[i] !== 255) return null;
      const marker = b[i + 1];
      if (marker === 255) {
        i += 1;
        continue;
      }
      if (marker === 1 || marker >= 208 && marker <= 215) {
        i += 2;
        continue;
      }
      if (marker === 217 || marker === 218) return null;
      const length = u16be(b, i + 2);
      if (length < 2) return null;
      if (isStartOfFrame(marker)) {
        if (i + 9 > b.length) return null;
        return { width: u16be(b, i + 7), height: u16be(b, i + 5) };
      }
      i += 2 + length;
    }
    return null;
  }
  function webpSize(b) {
    if (b.length < 25 || ascii(b, 0, 4) !== "RIFF" || ascii(b, 8, 4) !== "WEBP") return null;
    const chunk = ascii(b, 12, 4);
    if (chunk === "VP8L" && b[20] === 47) {
      const bits = u32le(b, 21);
      return { width: (bits & 16383) + 1, height: (bits >>> 14 & 16383) + 1 };
    }
    if (b.length < 30) return null;
    if (chunk === "VP8 " && b[23] === 157 && b[24] === 1 && b[25] === 42) {
      return { width: u16le(b, 26) & 16383, height: u16le(b, 28) & 16383 };
    }
    if (chunk === "VP8X") return { width: u24le(b, 24) + 1, height: u24le(b, 27) + 1 };
    return null;
  }
  function pictureSize(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    return pngSize(b) ?? jpegSize(b) ?? webpSize(b);
  }

  // frontend/app-src/avatar.js
  var AVATAR = Object.freeze({
    types: Object.freeze(["image/png", "image/jpeg", "image/webp"]),
    maxBytes: 8 * 1024 * 1024,
    maxPixels: 5e7,
    side: 128,
    webpQuality: 0.76,
    jpegQuality: 0.65,
    maxChars: 132e3
  });
  var AVATAR_TEXTS = Object.freeze({
    noFile: "请先选择图片",
    badFile: "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片",
    tooLarge: "图片处理后仍过大，请选择另一张",
    tooManyPixels: "图片尺寸过大，请选择不超过 5000 万像素的图片"
  });
  function checkAvatarFile(file) {
    if (!file) throw new Error(AVATAR_TEXTS.noFile);
    if (!AVATAR.types.includes(file.type) || file.size > AVATAR.maxBytes) throw new Error(AVATAR_TEXTS.badFile);
  }
  async function checkPictureSize(file) {
    const size = pictureSize(new Uint8Array(await file.arrayBuffer()));
    if (!size) throw new Error(AVATAR_TEXTS.badFile);
    if (size.width * size.height > AVATAR.maxPixels) throw new Error(AVATAR_TEXTS.tooManyPixels);
  }
  function centredSquare(width, height) {
    const side = Math.min(width, height);
    return { sx: (width - side) / 2, sy: (height - side) / 2, side };
  }
  function exportWithin(encode) {
    const webp = encode("image/webp", AVATAR.webpQuality);
    if (webp.length <= AVATAR.maxChars) return webp;
    const jpeg = encode("image/jpeg", AVATAR.jpegQuality);
    if (jpeg.length <= AVATAR.maxChars) return jpeg;
    throw new Error(AVATAR_TEXTS.tooLarge);
  }
  async function avatarDataUrl(file) {
    checkAvatarFile(file);
    await checkPictureSize(file);
    const picture = await createImageBitmap(file);
    const canvas = document.createElement("canvas");
    canvas.width = AVATAR.side;
    canvas.height = AVATAR.side;
    try {
      const { sx, sy, side } = centredSquare(picture.width, picture.height);
      canvas.getContext("2d").drawImage(picture, sx, sy, side, side, 0, 0, AVATAR.side, AVATAR.side);
    } finally {
      picture.close();
    }
    return exportWithin((type, quality) => canvas.toDataURL(type, quality));
  }

  // frontend/app-src/settings.js
  var SETTINGS_TEXTS = Object.freeze({
    noPublicId: "待服务器升级",
    badTime: "安静时间格式不正确",
    sameTimes: "开始和结束时间不能一样",
    savedDesktop: "设置已保存；解除免打扰后约 4 秒内恢复轮询，未签收消息仍会补投递。",
    savedBrowser: "设置已保存；网页版不会自动弹出，请到首页点「查看待收的Bimo」。",
    profileSaved: "个人资料已保存",
    avatarUploaded: "头像已上传并裁剪为正方形",
    avatarDeleted: "自定义头像已删除，恢复默认头像"
  });
  var DEFAULT_AVATAR = "assets/tovik-v5-full.webp";
  var TIME = /^\d{2}:\d{2}$/;
  var setText2 = (id, text) => {
    const element = $(id);
    if (element) element.textContent = text;
  };
  function syncProfile() {
    const me = state.me;
    if (!me) return;
    const publicId = typeof me.publicId === "string" && me.publicId !== "" ? me.publicId : SETTINGS_TEXTS.noPublicId;
    setText2("myPublicIdLabel", publicId);
    setText2("myPublicIdSettings", publicId);
    const qrPanel = $("myPublicQrPanel");
    if (qrPanel) qrPanel.hidden = true;
    $("showPublicQr")?.setAttribute("aria-expanded", "false");
    $("profileName").value = me.name ?? "";
    $("profileBio").value = me.bio ?? "";
    $("profileAvatar").value = me.avatarPreset || "classic";
    $("customAvatarPreview").src = me.avatarData ? me.avatarData : DEFAULT_AVATAR;
    $("allowRequests").checked = me.allowRequests !== false;
    const flags = state.capabilities;
    $("bindEmailPanel").hidden = !flags.emailRegistration || Boolean(me.emailLinked);
    $("bindPhonePanel").hidden = !flags.phoneSmsRegistration || Boolean(me.phoneLinked);
    $("bindWechatPanel").hidden = !flags.wechatLogin || Boolean(me.wechatLinked);
  }
  function applyPreferences() {
    $("pausePopup").checked = Boolean(state.cfg.paused);
    $("quietStart").value = state.cfg.quietStart;
    $("quietEnd").value = state.cfg.quietEnd;
    $("allowAnonymous").checked = Boolean(state.me && state.me.allowAnonymous);
  }
  function checkQuietTimes(start2, end) {
    if (!TIME.test(start2) || !TIME.test(end)) throw new Error(SETTINGS_TEXTS.badTime);
    if (start2 === end) throw new Error(SETTINGS_TEXTS.sameTimes);
  }
  async function saveSettings() {
    const next = { ...state.cfg, paused: $("pausePopup").checked, quietStart: $("quietStart").value, quietEnd: $("quietEnd").value };
    checkQuietTimes(next.quietStart, next.quietEnd);
    const reply = await api("POST", "/api/settings", { allowAnonymous: $("allowAnonymous").checked });
    await persistConfig(next);
    state.me = reply && reply.user;
    status(receiverSummary());
    if (isNative) {
      toast(SETTINGS_TEXTS.savedDesktop);
      return;
    }
    toast(SETTINGS_TEXTS.savedBrowser);
    await updateInbox();
  }
  function takeUser(reply) {
    state.me = reply && reply.user;
    syncProfile();
  }
  async function saveProfile() {
    const reply = await api("PATCH", "/api/me", {
      name: $("profileName").value.trim(),
      bio: $("profileBio").value.trim(),
      avatarPreset: $("profileAvatar").value,
      allowRequests: $("allowRequests").checked
    });
    takeUser(reply);
    const name = state.me && state.me.name !== void 0 && state.me.name !== null ? String(state.me.name) : "";
    $("myName").textContent = name;
    $("sidebarName").textContent = name;
    toast(SETTINGS_TEXTS.profileSaved);
  }
  async function uploadAvatar() {
    const data = await avatarDataUrl($("avatarFile").files[0]);
    takeUser(await api("POST", "/api/me/avatar", { data }));
    toast(SETTINGS_TEXTS.avatarUploaded);
  }
  async function deleteAvatar() {
    takeUser(await api("POST", "/api/me/avatar/delete", {}));
    $("avatarFile").value = "";
    toast(SETTINGS_TEXTS.avatarDeleted);
  }
  function registerActions6() {
    fill("syncProfile", syncProfile);
    fill("applyPreferences", applyPreferences);
    actionButton("saveSettings", saveSettings);
    $("profileForm").addEventListener("submit", (event) => {
      event.preventDefault();
      withButton($("saveProfile"), saveProfile);
    });
    actionButton("avatarUpload", uploadAvatar);
    actionButton("avatarDelete", deleteAvatar);
    actionButton("bindEmailStart", () => startEmail(true));
    actionButton("bindEmailVerify", () => verifyEmail(true));
    actionButton("bindPhoneStart", () => startPhone(true));
    actionButton("bindPhoneVerify", () => verifyPhone(true));
    $("copyToken").addEventListener("click", () => copy(state.cfg.token));
  }

  // frontend/app-src/hold-confirm.js
  function confirmRecoveryHeld() {
    const dialog = $("recoveryHoldConfirm");
    if (dialog.open) return Promise.resolve(false);
    const cancel = $("cancelRecoveryHold");
    return askInDialog(dialog, $("confirmRecoveryHold"), cancel, cancel).catch(() => false);
  }

  // frontend/app-src/secret-prompt.js
  var pending = null;
  function finish(answer2) {
    const dialog = $("secretPrompt");
    const input = $("secretPromptInput");
    const resolve = pending;
    pending = null;
    input.value = "";
    closeModal(dialog);
    if (resolve) resolve(answer2);
  }
  function askSecret(question) {
    if (pending) finish(null);
    const dialog = $("secretPrompt");
    $("secretPromptText").textContent = question;
    $("secretPromptInput").value = "";
    return new Promise((resolve) => {
      pending = resolve;
      openModal(dialog, $("secretPromptInput"));
    });
  }
  function registerActions7() {
    $("secretPromptForm").addEventListener("submit", (event) => {
      event.preventDefault();
      finish($("secretPromptInput").value);
    });
    $("secretPromptCancel").addEventListener("click", () => finish(null));
    $("secretPrompt").addEventListener("close", (event) => {
      if (pending && !event.currentTarget.open) finish(null);
    });
  }

  // frontend/app-src/safety.js
  var SAFETY_TEXTS = Object.freeze({
    hasCode: "恢复码已创建，只能使用你自己保存的副本；服务器无法再次显示原文。",
    noCode: "还没有独立恢复码。建议先设置，防止会话失效后无法找回。",
    enrollSignedOut: "请先登录自己的账号",
    enrollOff: "此服务器尚未开放独立恢复码",
    enrollConfirm: "恢复码将只显示一次，必须与账号访问密钥分开保存。旧账号创建恢复码后，24 小时内不能用它执行永久注销。继续吗？",
    enrollAsk: "请输入当前 Beta 内测口令确认首次设置恢复码（不会保存）：",
    enrollUnknown: (hint) => "没有收到服务器的答复，恢复码可能已经创建，但没有显示给你。如果下方显示“恢复码已创建”，你并没有这个恢复码，请不要靠它找回账号" + hint + "。",
    enrollRepeated: (hint) => "服务器表示这个账号已经有恢复码，但这次没有显示给你，可能是网络把请求重复发送了一次。如果你没有自己保存过这个恢复码，就并不拥有它，请不要靠它找回账号" + hint + "。",
    bindBoth: "，可先绑定邮箱或手机号",
    bindEmail: "，可先绑定邮箱",
    bindPhone: "，可先绑定手机号",
    upgradeSignedOut: "请先登录需要保护的原账号",
    upgradeOff: "当前服务器尚未开放旧密钥安全升级",
    upgradeNoWayBack: "请先在“独立账号恢复码”中创建并保存恢复码，再升级旧密钥，以防新会话到期后失去账号",
    upgradeConfirm: "升级后，原来复制到其他电脑的旧访问密钥将失效。新密钥会保存在本机，需要你自行备份并更新其他设备；新会话 90 天后过期，目前内测账号未必能自动找回。确认继续吗？",
    upgradeNotNeeded: "此账号已使用可撤销的安全会话，无需再次升级。",
    upgradeResumed: "已完成上次未确认的密钥撤销，请将新密钥同步到其他设备。",
    upgradeNotLegacy: "此设备当前不是旧密钥会话；请在原旧密钥设备完成升级，或联系内测组织者",
    upgradeAsk: "请输入当前 Beta 内测口令确认升级（不会被保存）：",
    upgradeBadToken: "服务器没有返回有效的新会话，旧密钥未更改",
    upgradeSaveFailed: "新会话未能安全保存，旧访问密钥仍然有效；请检查系统凭证管理器",
    upgradeDone: "新密钥已保存，旧密钥已在云端撤销。其他设备需重新导入新密钥。",
    upgradeCommitFailed: "新密钥已保存，但旧密钥暂未确认撤销。网络恢复后再次点击“完成撤销”；请勿删除本机凭证。",
    revokeSignedOut: "请先登录需要退出的账号",
    revokeOff: "当前服务端不支持安全退出",
    revokeLegacy: "当前使用的是长期旧密钥；请先设置独立恢复码并升级到可撤销会话",
    revokeNoWayBack: "请先设置独立恢复码或验证邮箱/手机号，避免退出后无法找回",
    revokeConfirm: "这会立即撤销当前登录密钥；使用同一密钥的其他设备也会退出。请确保已经单独保存恢复码或绑定了可验证的联系方式。确定吗？",
    revokeSaveFailed: "云端会话已成功撤销，但本机凭证清理失败。旧凭证已失效，请使用恢复码再次登录",
    revokedStatus: "● 安全退出成功",
    revokedToast: "此会话已在服务器撤销，下次请通过恢复码或其他认证方式登录",
    exported: "个人数据已导出，请妥善保管",
    exportedTo: (path) => "个人数据已导出，请妥善保管。文件位置：" + path,
    exportNoFolder: (path) => "个人数据未能保存：无法写入" + (path ? " " + path : "下载文件夹") + "。请确认下载文件夹存在且可以写入，然后重试",
    exportNoSpace: "个人数据未能保存：下载文件夹所在的磁盘空间不足。请释放磁盘空间，然后重试",
    exportCancelled: "个人数据导出已取消，没有保存文件",
    exportFailed: "个人数据未能保存，请重试",
    deleteAsk: (publicId) => "删除不可恢复。请输入你的Bimo ID " + publicId + " 确认：",
    deleteCancelled: "已取消注销",
    deleteNoCode: "当前账号尚未绑定可验证的邮箱、手机号或独立恢复码。请先配置恢复码；旧账号的恢复码设置后需等待24小时才能用于注销。",
    deleteTooSoon: "旧账号新绑定的恢复码需要等待24小时后才能用于永久注销",
    deleteAskCode: "请输入你单独保存的43位账号恢复码，确认永久删除账号：",
    badRecoveryCode: "恢复码格式不正确",
    deleteFinalRecovery: "最终确认：这将永久删除账号、好友关系及相关消息，不能撤销。继续吗？",
    deleteFinal: "最后确认：将永久删除账号、好友关系和相关消息。继续吗？",
    deleteAskPhone: "请输入本账号已经绑定的完整手机号。注销验证码只会发给该号码：",
    deleteNoPhone: "请填写绑定的手机号",
    deleteAskSms: "请输入手机短信中的注销验证码（5 分钟有效）：",
    deleteAskEmail: "请输入邮箱里的注销验证码（10 分钟有效）：",
    badDeleteCode: "请输入6位数字验证码",
    deletedStatus: "● 账号已注销",
    deletedToast: "账号与关联数据已删除",
    deleteSaveFailed: "账号已在服务器注销，但本机凭证清理失败。旧凭证已失效，请检查系统凭证管理器",
    deleteUnknown: "没有收到服务器的答复，账号可能已经注销。请检查网络后再次操作，本机会确认结果。",
    deleteUnknownBrowser: "没有收到服务器的答复，也无法确定注销请求是否送达：账号可能已经注销，也可能仍在。请检查网络后再次操作，本机会确认结果。",
    deletedProbablyStatus: "● 账号可能已注销",
    deletedProbablyToast: "服务器已不再接受当前登录。注销请求没有得到确认，但账号很可能已经删除，本机已退出登录；如果账号仍在，请重新登录。",
    deletedUnknownToast: "服务器已不再接受当前登录。之前的注销请求没有得到确认，也无法确定是否送达：账号可能已经注销，也可能仍在。本机已退出登录，重新登录即可确认。",
    deleteRefusedStatus: "● 登录已失效，注销结果未知",
    deleteRefusedToast: "服务器不再接受当前登录，注销没有得到确认：账号可能已经注销，也可能仍在。本机已退出登录，重新登录即可确认。",
    endedSaveFailed: "本机已退出登录，但本机凭证清理失败，请检查系统凭证管理器。账号可能已经注销，也可能仍在，重新登录即可确认。"
  });
  var URL_RELEASE_MS = 1e3;
  var DOWNLOAD_EVENT = "tovik-download";
  var signedIn = () => Boolean(state.me && state.cfg.token);
  var hasContactWayBack = () => Boolean(
    state.me.emailLinked && state.capabilities.emailRegistration || state.me.phoneLinked && state.capabilities.phoneSmsRegistration
  );
  var hasWayBack = (recovery) => Boolean(recovery && recovery.hasRecoveryCode) || hasContactWayBack();
  var enrolledAlready = (error) => error instanceof ApiError && error.status === 409;
  var unauthorized = (error) => error instanceof ApiError && error.status === 401;
  var revokedAlready = (error) => unauthorized(error) && !deletionUnconfirmed();
  var endedElsewhere = (error, token) => unauthorized(error) && (token !== state.cfg.token || deletionInFlight());
  function bindHint() {
    const email = state.capabilities.emailRegistration && !state.me.emailLinked;
    const phone = state.capabilities.phoneSmsRegistration && !state.me.phoneLinked;
    if (email && phone) return SAFETY_TEXTS.bindBoth;
    if (email) return SAFETY_TEXTS.bindEmail;
    return phone ? SAFETY_TEXTS.bindPhone : "";
  }
  function rowsHiddenByAccount() {
    const recovery = state.recoveryState;
    return {
      legacyUpgradePanel: state.legacyUpgradeDone || Boolean(recovery && !(recovery.legacyKey || recovery.pendingLegacyUpgrade)),
      revokeCurrentSession: Boolean(recovery && recovery.legacyKey)
    };
  }
  async function refreshRecoveryStatus() {
    if (!state.me || !state.capabilities.accountRecovery) {
      $("recoverySettingsPanel").hidden = true;
      return void 0;
    }
    const recovery = await api("GET", "/api/account/recovery/status");
    state.recoveryState = recovery;
    const hides = rowsHiddenByAccount();
    $("recoverySettingsPanel").hidden = false;
    $("enrollRecoveryCode").hidden = Boolean(recovery.hasRecoveryCode);
    $("legacyUpgradePanel").hidden = !state.capabilities.legacyCredentialUpgrade || hides.legacyUpgradePanel;
    $("revokeCurrentSession").hidden = hides.revokeCurrentSession;
    $("recoveryStatusText").textContent = recovery.hasRecoveryCode ? SAFETY_TEXTS.hasCode : SAFETY_TEXTS.noCode;
    return recovery;
  }
  async function enrollRecoveryCode() {
    if (!state.me) throw new Error(SAFETY_TEXTS.enrollSignedOut);
    if (!state.capabilities.accountRecovery) throw new Error(SAFETY_TEXTS.enrollOff);
    if (!window.confirm(SAFETY_TEXTS.enrollConfirm)) return;
    const betaCode = await askSecret(SAFETY_TEXTS.enrollAsk);
    if (betaCode === null) return;
    let reply;
    try {
      reply = await api("POST", "/api/account/recovery/enroll", { betaCode });
    } catch (error) {
      if (!mayHaveReached(error) && !enrolledAlready(error)) throw error;
      await refreshRecoveryStatus().catch(() => {
      });
      if (!state.me) throw error;
      const words = enrolledAlready(error) ? SAFETY_TEXTS.enrollRepeated : SAFETY_TEXTS.enrollUnknown;
      throw new Error(words(bindHint()));
    }
    showOneTimeRecoveryCode(reply && reply.recoveryCode, state.me.publicId);
    await refreshRecoveryStatus();
  }
  function upgradeFinished() {
    state.legacyUpgradeDone = true;
    if (state.recoveryState) state.recoveryState = { ...state.recoveryState, legacyKey: false, pendingLegacyUpgrade: false };
    $("legacyUpgradePanel").hidden = true;
    $("revokeCurrentSession").hidden = !state.capabilities.accountRecovery || rowsHiddenByAccount().revokeCurrentSession;
  }
  async function upgradeLegacyCredential() {
    if (!signedIn()) throw new Error(SAFETY_TEXTS.upgradeSignedOut);
    if (!state.capabilities.legacyCredentialUpgrade) throw new Error(SAFETY_TEXTS.upgradeOff);
    const recovery = await refreshRecoveryStatus();
    if (!hasWayBack(recovery)) throw new Error(SAFETY_TEXTS.upgradeNoWayBack);
    if (!window.confirm(SAFETY_TEXTS.upgradeConfirm)) return;
    const upgrade = await api("GET", "/api/auth/legacy-upgrade/status");
    if (!upgrade.legacyCredentialsPresent) {
      upgradeFinished();
      toast(SAFETY_TEXTS.upgradeNotNeeded);
      return;
    }
    if (upgrade.pending && !upgrade.legacyCurrent) {
      await api("POST", "/api/auth/legacy-upgrade/commit", {});
      upgradeFinished();
      toast(SAFETY_TEXTS.upgradeResumed);
      return;
    }
    if (!upgrade.legacyCurrent) throw new Error(SAFETY_TEXTS.upgradeNotLegacy);
    const betaCode = await askSecret(SAFETY_TEXTS.upgradeAsk);
    if (betaCode === null) return;
    const reply = await api("POST", "/api/auth/legacy-upgrade/start", { betaCode });
    const token = reply && reply.token;
    if (!isSessionToken(token)) throw new Error(SAFETY_TEXTS.upgradeBadToken);
    try {
      await persistConfig({ ...state.cfg, token });
    } catch {
      await api("POST", "/api/auth/logout", {}, token).catch(() => {
      });
      throw new Error(SAFETY_TEXTS.upgradeSaveFailed);
    }
    $("myToken").value = token;
    try {
      await api("POST", "/api/auth/legacy-upgrade/commit", {});
    } catch {
      throw new Error(SAFETY_TEXTS.upgradeCommitFailed);
    }
    upgradeFinished();
    toast(SAFETY_TEXTS.upgradeDone);
  }
  async function forgetAccount({ clearRecovery }) {
    state.cfg = { ...unmarked(state.cfg), token: "" };
    state.me = null;
    state.friends = [];
    if (clearRecovery) state.recoveryState = null;
    let failure = null;
    try {
      await persist();
    } catch (error) {
      failure = error;
    }
    $("myToken").value = "";
    toggleDashboard(false);
    return failure;
  }
  async function revokeOnBackend() {
    const token = state.cfg.token;
    let recovery;
    try {
      recovery = await api("GET", "/api/account/recovery/status");
    } catch (error) {
      if (endedElsewhere(error, token)) return false;
      if (revokedAlready(error)) return true;
      throw error;
    }
    if (recovery.legacyKey) throw new Error(SAFETY_TEXTS.revokeLegacy);
    if (!hasWayBack(recovery)) throw new Error(SAFETY_TEXTS.revokeNoWayBack);
    if (!hasContactWayBack() && !await confirmRecoveryHeld()) return false;
    if (!window.confirm(SAFETY_TEXTS.revokeConfirm)) return false;
    try {
      await api("POST", "/api/auth/logout", {});
    } catch (error) {
      if (endedElsewhere(error, token)) return false;
      if (!revokedAlready(error)) throw error;
    }
    return true;
  }
  async function revokeCurrentSession() {
    if (!signedIn()) throw new Error(SAFETY_TEXTS.revokeSignedOut);
    if (!state.capabilities.accountRecovery) throw new Error(SAFETY_TEXTS.revokeOff);
    if (!await revokeOnBackend()) return;
    const failure = await forgetAccount({ clearRecovery: true });
    if (failure !== null) throw new Error(SAFETY_TEXTS.revokeSaveFailed);
    status(SAFETY_TEXTS.revokedStatus);
    toast(SAFETY_TEXTS.revokedToast);
  }
  function exportFile(archive, publicId) {
    return {
      name: "tovik-account-" + publicId + ".json",
      blob: new Blob([JSON.stringify(archive, null, 2)], { type: "application/json" })
    };
  }
  function offerDownload(address, name) {
    const link = document.createElement("a");
    link.href = address;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
  }
  async function downloadInProgram(address, name) {
    let ended;
    const report = new Promise((resolve) => {
      ended = resolve;
    });
    const stop = await listen(DOWNLOAD_EVENT, ({ payload }) => {
      if (payload && payload.address === address) ended(payload);
    });
    try {
      offerDownload(address, name);
      return await report;
    } finally {
      stop();
      URL.revokeObjectURL(address);
    }
  }
  function exportFailureText(report) {
    if (report.reason === "destination") return SAFETY_TEXTS.exportNoFolder(report.destination);
    if (report.reason === "no_space") return SAFETY_TEXTS.exportNoSpace;
    if (report.reason === "cancelled") return SAFETY_TEXTS.exportCancelled;
    return SAFETY_TEXTS.exportFailed;
  }
  async function fetchExportFile() {
    const reply = await api("GET", "/api/account/export");
    return exportFile(reply && reply.archive, state.me.publicId);
  }
  async function exportAccount() {
    const { name, blob } = await fetchExportFile();
    const address = URL.createObjectURL(blob);
    if (!isNative) {
      offerDownload(address, name);
      setTimeout(() => URL.revokeObjectURL(address), URL_RELEASE_MS);
      toast(SAFETY_TEXTS.exported);
      return;
    }
    const report = await downloadInProgram(address, name);
    if (report.outcome !== "finished") throw new Error(exportFailureText(report));
    toast(SAFETY_TEXTS.exportedTo(report.destination));
  }
  function deletionMethod(me, capabilities) {
    if (me.emailLinked && capabilities.emailRegistration) return "email";
    if (me.phoneLinked && capabilities.phoneSmsRegistration) return "sms";
    return "recovery";
  }
  async function sendDeletion(body) {
    const earlier = deletionUnconfirmed();
    return sendingDeletion(async () => {
      try {
        await api("POST", "/api/account/delete", body);
        return true;
      } catch (error) {
        if (unauthorized(error) && !earlier) return false;
        if (unauthorized(error)) throw error;
        if (!mayHaveReached(error)) {
          await clearDeletionMark();
          throw error;
        }
        throw new Error(isNative ? SAFETY_TEXTS.deleteUnknown : SAFETY_TEXTS.deleteUnknownBrowser);
      }
    });
  }
  async function deletionByRecovery(confirm) {
    const recovery = await refreshRecoveryStatus();
    if (!recovery || !recovery.hasRecoveryCode) throw new Error(SAFETY_TEXTS.deleteNoCode);
    if (!recovery.canDeleteWithRecovery) throw new Error(SAFETY_TEXTS.deleteTooSoon);
    const typed = await askSecret(SAFETY_TEXTS.deleteAskCode);
    if (typed === null) return null;
    const recoveryCode = typed.trim();
    if (!isRecoveryCode(recoveryCode)) throw new Error(SAFETY_TEXTS.badRecoveryCode);
    if (!window.confirm(SAFETY_TEXTS.deleteFinalRecovery)) return null;
    return sendDeletion({ method: "recovery", confirm, recoveryCode });
  }
  async function deletionByCode(confirm, method) {
    if (!window.confirm(SAFETY_TEXTS.deleteFinal)) return null;
    let phone;
    if (method === "sms") {
      const typed2 = window.prompt(SAFETY_TEXTS.deleteAskPhone);
      if (typed2 === null) return null;
      phone = typed2.trim();
      if (!phone) throw new Error(SAFETY_TEXTS.deleteNoPhone);
      await api("POST", "/api/account/delete/start", { phone });
    } else {
      await api("POST", "/api/account/delete/start", {});
    }
    const typed = window.prompt(method === "sms" ? SAFETY_TEXTS.deleteAskSms : SAFETY_TEXTS.deleteAskEmail);
    if (typed === null) return null;
    const code = typed.trim();
    if (!isSmsCode(code)) throw new Error(SAFETY_TEXTS.badDeleteCode);
    return sendDeletion(method === "sms" ? { confirm, code, phone } : { confirm, code });
  }
  async function endRefusedSession(line, words) {
    const failure = await forgetAccount({ clearRecovery: true });
    status(line);
    if (failure === null) toast(words);
    else toast(SAFETY_TEXTS.endedSaveFailed, true);
  }
  async function deleteAccount() {
    if (!state.me) return;
    const publicId = state.me.publicId;
    const confirm = window.prompt(SAFETY_TEXTS.deleteAsk(publicId));
    if (confirm === null || confirm !== publicId) {
      toast(SAFETY_TEXTS.deleteCancelled);
      return;
    }
    const method = deletionMethod(state.me, state.capabilities);
    const token = state.cfg.token;
    const deleted = method === "recovery" ? await deletionByRecovery(confirm) : await deletionByCode(confirm, method);
    if (deleted === null || token !== state.cfg.token) return;
    if (!deleted) {
      await endRefusedSession(SAFETY_TEXTS.deleteRefusedStatus, SAFETY_TEXTS.deleteRefusedToast);
      return;
    }
    const failure = await forgetAccount({ clearRecovery: method === "recovery" });
    status(SAFETY_TEXTS.deletedStatus);
    if (failure === null) toast(SAFETY_TEXTS.deletedToast);
    else toast(SAFETY_TEXTS.deleteSaveFailed, true);
  }
  async function endDeletedAccount(error, token = state.cfg.token) {
    if (endedElsewhere(error, token)) return true;
    if (!unauthorized(error) || !deletionUnconfirmed()) return false;
    await endRefusedSession(
      SAFETY_TEXTS.deletedProbablyStatus,
      isNative ? SAFETY_TEXTS.deletedProbablyToast : SAFETY_TEXTS.deletedUnknownToast
    );
    return true;
  }
  var awareOfDeletion = (action) => async () => {
    const token = state.cfg.token;
    try {
      await action();
    } catch (error) {
      if (!await endDeletedAccount(error, token)) throw error;
    }
  };
  function registerActions8() {
    fill("refreshRecoveryStatus", refreshRecoveryStatus);
    fill("rowsHiddenByAccount", rowsHiddenByAccount);
    fill("endDeletedAccount", endDeletedAccount);
    actionButton("enrollRecoveryCode", awareOfDeletion(enrollRecoveryCode));
    actionButton("upgradeLegacyCredential", awareOfDeletion(upgradeLegacyCredential));
    actionButton("revokeCurrentSession", awareOfDeletion(revokeCurrentSession));
    actionButton("exportAccount", awareOfDeletion(exportAccount));
    actionButton("deleteAccount", awareOfDeletion(deleteAccount));
  }

  // frontend/app-src/disclosure.js
  function registerActions9() {
    for (const box of document.querySelectorAll("details")) {
      const summary = box.querySelector(":scope > summary");
      if (!summary) continue;
      const sync = () => summary.setAttribute("aria-expanded", String(box.open));
      sync();
      box.addEventListener("toggle", sync);
    }
  }

  // frontend/app-src/keepsakes-logic.js
  var BADGES = Object.freeze({
    welcome: { title: "初来乍到", description: "自己的邮局开张啦" },
    first_delivery: { title: "我的第一封信", description: "第一次派Bimo成功签收" },
    first_meeting: { title: "初遇", description: "我们成为Bimo友啦" },
    first_pair_letter: { title: "第一封共同Bimo信", description: "我们第一次收到彼此的一句话" },
    two_way_mail: { title: "有来有往", description: "你我都派出过Bimo" },
    lucky_friendship: { title: "Lucky Friendship", description: "5% 稀有初遇，只属于我们" }
  });
  var personalBadges = Object.freeze(["welcome", "first_delivery"]);
  var sharedBadges = Object.freeze(["first_meeting", "first_pair_letter", "two_way_mail", "lucky_friendship"]);
  var TEXTS3 = Object.freeze({
    locked: "尚未解锁",
    earnedJoin: " · ",
    noFriendships: "还没有共同纪念。添加第一位Bimo友后，就会有属于你们的「初遇」。",
    withFriend: " 我和 ",
    since: " · 相识于 ",
    replay: "回看初遇 · 保存纪念",
    // The name begins with the visible words, then says more.
    replayAbout: "重新观看初遇并主动保存纪念卡",
    noAlbum: "这段友情还没有可回看的初遇纪念",
    ackFailed: "初遇已关闭，但展示回执未同步；联网后会重试。",
    badFriendship: "服务器返回异常"
  });
  var list = (value) => Array.isArray(value) ? value : [];
  function personalOf(reply) {
    if (reply && Array.isArray(reply.personal)) return reply.personal;
    return list(reply && reply.achievements).filter((item) => item && item.type === "user");
  }
  function friendshipsOf(reply) {
    return list(reply && reply.friendships);
  }
  function earnedBadge(earned, key) {
    return list(earned).find((item) => item && item.badge === key) || null;
  }
  function drawableFriendship(entry) {
    return Boolean(entry && entry.friend && typeof entry.friend === "object" && Array.isArray(entry.achievements));
  }
  var MEET_TEXTS = {
    kind: { lucky: "✦ LUCKY FRIENDSHIP · RARE", normal: "FIRST MEETING" },
    title: {
      replay: { lucky: "重温幸运的第一次见面！", normal: "重温那次初遇" },
      first: { lucky: "你们解锁了幸运Bimo友！", normal: "你们成为Bimo友啦！" }
    },
    desc: { lucky: "只有 5% 的初遇会获得这枚共同勋章。", normal: "以后每天，都可以派一只Bimo去找 TA。" }
  };
  function meetTexts(lucky, replay) {
    const variant = lucky ? "lucky" : "normal";
    return {
      kind: MEET_TEXTS.kind[variant],
      title: MEET_TEXTS.title[replay ? "replay" : "first"][variant],
      desc: MEET_TEXTS.desc[variant]
    };
  }
  function nextPendingMeet(reply, shown2) {
    return list(reply && reply.events).find((event) => event && event.id && !shown2.has(event.id)) || null;
  }

  // frontend/app-src/keepsakes.js
  var RECHECK_MS = 450;
  var modal = () => $("friendshipMeetModal");
  var modalOpen = () => !modal().hidden;
  function badgeNote(key, earned) {
    return earned ? BADGES[key].description + TEXTS3.earnedJoin + localDateTime(earned.unlockedAt) : TEXTS3.locked;
  }
  function badgeCard({ key, note, earned }) {
    const badge = BADGES[key];
    const card = elem("div", "badge-item " + (earned ? "unlocked" : "locked"));
    card.dataset.badge = key;
    const text = elem("div", "badge-text");
    text.append(elem("strong", "", badge.title), elem("small", "", note));
    card.append(elem("span", "badge-art", key === "lucky_friendship" ? "✦" : "✧"), text);
    return card;
  }
  function badgeStates(keys, earned) {
    return keys.map((key) => {
      const found = earnedBadge(earned, key);
      return { key, earned: Boolean(found), note: badgeNote(key, found) };
    });
  }
  function badgeCards(keys, earned) {
    return badgeStates(keys, earned).map(badgeCard);
  }
  function mascotIcon() {
    const icon = elem("img", "collection-bimo-icon");
    icon.src = NAMED_PICTURE;
    icon.alt = "";
    icon.setAttribute("aria-hidden", "true");
    return icon;
  }
  async function replayMeet(friendId) {
    const reply = await api("GET", "/api/friendships/" + pathSegment(friendId) + "/album");
    const event = reply && reply.album && reply.album.friendshipEvent;
    if (!event) throw new Error(TEXTS3.noAlbum);
    showMeet({ ...event, replay: true });
  }
  function friendshipSection(entry) {
    const { friend } = entry;
    const section = elem("div", "friendship-collection");
    section.dataset.friendId = String(friend.id);
    const who = elem("strong", "friendship-collection-name");
    const name = isolated(String(friend.name ?? ""));
    name.className = "friendship-collection-friend";
    who.append(mascotIcon(), TEXTS3.withFriend, name);
    const about = elem("div", "friendship-collection-who");
    about.append(who, elem("small", "", sinceLine(entry)));
    const replay = elem("button", "button outline", TEXTS3.replay);
    replay.type = "button";
    replay.setAttribute("aria-label", actionLabel(TEXTS3.replay, friend.name ?? "", TEXTS3.replayAbout));
    replay.addEventListener("click", () => withButton(replay, () => replayMeet(friend.id)));
    const head = elem("div", "friendship-collection-head");
    head.append(about, replay);
    const grid = elem("div", "achievements");
    grid.append(...badgeCards(sharedBadges, entry.achievements));
    section.append(head, grid);
    return section;
  }
  var sinceLine = (entry) => String(entry.friend.publicId ?? "") + TEXTS3.since + localDateTime(entry.since);
  var friendshipLook = (entry) => lookOf(String(entry.friend.name ?? ""), sinceLine(entry), badgeStates(sharedBadges, entry.achievements));
  function renderAchievements(data = {}) {
    syncRows($("achievementList"), badgeStates(personalBadges, personalOf(data)), {
      key: (badge) => badge.key,
      look: (badge) => lookOf(badge),
      make: badgeCard
    });
    const friendships = friendshipsOf(data);
    const broken = friendships.findIndex((entry) => !drawableFriendship(entry));
    const drawable = broken === -1 ? friendships : friendships.slice(0, broken);
    syncLongList($("friendshipAchievementList"), drawable, {
      key: (entry) => "friend " + entry.friend.id,
      look: friendshipLook,
      make: friendshipSection,
      empty: friendships.length === 0 ? () => elem("p", "muted", TEXTS3.noFriendships) : null
    });
    if (broken !== -1) throw new Error(TEXTS3.badFriendship);
  }
  function showMeet(event) {
    if (!event || !event.id) return;
    if (modalOpen() && state.currentMeetEventId !== event.id) return;
    const replay = Boolean(event.replay);
    state.currentMeetEventId = replay ? null : event.id;
    state.meetShownThisSession.add(event.id);
    const box = modal();
    box.dataset.meetingAt = typeof event.createdAt === "string" ? event.createdAt : "";
    const lucky = Boolean(event.lucky);
    box.classList.toggle("lucky", lucky);
    const texts = meetTexts(lucky, replay);
    $("meetKind").textContent = texts.kind;
    $("meetTitle").textContent = texts.title;
    $("meetDesc").textContent = texts.desc;
    openModal(box, box);
  }
  async function checkPendingMeet() {
    if (!state.me || !state.cfg.token || state.meetCheckBusy || anyModalOpen()) return;
    state.meetCheckBusy = true;
    try {
      const next = nextPendingMeet(await api("GET", "/api/friendship-events/pending"), state.meetShownThisSession);
      if (next && !anyModalOpen()) showMeet(next);
    } catch {
    } finally {
      state.meetCheckBusy = false;
    }
  }
  async function dismissMeet() {
    const id = state.currentMeetEventId;
    closeModal(modal());
    state.currentMeetEventId = null;
    if (!id) return;
    try {
      await api("POST", "/api/friendship-events/" + pathSegment(id) + "/ack", {});
    } catch {
      state.meetShownThisSession.delete(id);
      toast(TEXTS3.ackFailed, true);
      return;
    }
    setTimeout(() => checkPendingMeet().catch(() => {
    }), RECHECK_MS);
  }
  function registerActions10() {
    fill("renderAchievements", renderAchievements);
    fill("checkPendingMeet", checkPendingMeet);
    fill("showMeet", showMeet);
    $("closeMeet").addEventListener("click", () => {
      dismissMeet().catch(() => {
      });
    });
  }

  // frontend/app-src/no-backend.js
  var NO_BACKEND_TEXTS = Object.freeze({
    status: "● 此版本没有设置云端地址，无法注册或登录",
    sidebar: "未设置云端"
  });
  var SIGN_IN_PARTS = [
    ".account-form > .lead",
    "#authMethodSwitch",
    ".account-form > .auth-provider",
    ".account-form > .account-recovery",
    "#retryConnection"
  ].join(", ");
  function isPlaceholderBackend(info) {
    return Boolean(info && info.placeholderBackend === true);
  }
  function showNoBackend() {
    document.body.classList.add("no-backend");
    for (const node of document.querySelectorAll(SIGN_IN_PARTS)) setHidden(node, true);
    setHidden($("noBackendNotice"), false);
    setText($("sidebarStatus"), NO_BACKEND_TEXTS.sidebar);
    status(NO_BACKEND_TEXTS.status);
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
  function registerActions11() {
    for (const item of document.querySelectorAll("[data-view], [data-go]")) {
      item.addEventListener("click", () => openView(item.dataset.view || item.dataset.go));
    }
    $("retryConnection").addEventListener("click", () => reconnect());
    const receive = $("receiveWebInbox");
    receive.addEventListener("click", () => withButton(receive, receiveWebInbox).then(syncInboxButton));
    $("closeWebDemo").addEventListener("click", closeWebDemo);
    window.addEventListener("message", onWindowMessage);
    registerActions2();
    registerActions3();
    registerActions4();
    registerActions5();
    registerActions6();
    registerActions8();
    registerActions7();
    registerActions();
    registerActions9();
    registerActions10();
  }
  async function loadSettings() {
    state.cfg = { ...defaultConfig, ...await loadStoredConfig() };
    if (!isNative) return;
    const info = await invoke("desktop_info").catch(() => ({ backendLocked: false }));
    state.noBackend = isPlaceholderBackend(info);
    const switched = info && info.backendLocked ? switchBackend(state.cfg) : null;
    if (!switched) return;
    try {
      await persistConfig(switched.cfg);
    } catch (error) {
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
    const token = state.cfg.token;
    try {
      const reply = await api("GET", "/api/me");
      await signIn(reply && reply.user, token);
    } catch (error) {
      if (await seam.endDeletedAccount(error, token)) return true;
      const expired = error && error.status === 401;
      status(expired ? START_TEXTS.expiredStatus : START_TEXTS.offlineStatus);
      toggleDashboard(false);
      toast(expired ? START_TEXTS.expiredToast : START_TEXTS.offlineToast, true);
    }
    return false;
  }
  async function init() {
    registerActions11();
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
    $("todayDate").textContent = (/* @__PURE__ */ new Date()).toLocaleDateString("zh-CN", { dateStyle: "full" }) + START_TEXTS.dateSuffix;
    if (state.noBackend) {
      showNoBackend();
      toggleDashboard(false);
      return;
    }
    const loaded = await loadCapabilities();
    let accountEnded = false;
    if (state.cfg.token) {
      accountEnded = await silentSignIn();
    } else {
      status(loaded ? START_TEXTS.awaitingAccount : START_TEXTS.unreachable);
      toggleDashboard(false);
    }
    if (!isNative && loaded && !accountEnded) status(receiverSummary());
    setInterval(() => {
      if (state.me) refresh();
    }, REFRESH_MS);
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init, { once: true });
  else init();
})();
