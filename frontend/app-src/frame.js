/*
 * The main page's frame: the views and the account screen, the backend's
 * switches, completing a sign-in, the periodic refresh with its counters, the
 * status line, the browser-mode inbox played in the demonstration frame, and
 * reconnecting. Screens built on the frame are reached through the seam.
 */

import { api, pathSegment, readShared } from "./api.js";
import { isNative } from "./bridge.js";
import { unmarked } from "./deletion-mark.js";
import { focusStandIn } from "./focus-return.js";
import { closeModal, openModal } from "./modal-layer.js";
import { persistConfig } from "./persist.js";
import { seam } from "./seam.js";
import { CAPABILITY_FLAGS, OFFICIAL_BETA_ORIGIN, VIEWS, noCapabilities, state } from "./state.js";
import { $, messageOf, setDisabled, setHidden, setText, status, toast } from "./ui.js";

export const FRAME_TEXTS = Object.freeze({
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
  reconnectFailedPrefix: "连接诊断：",
});

const SESSION_TOKEN = /^[-A-Za-z0-9_]{20,100}$/;

export function isSessionToken(token) {
  return typeof token === "string" && SESSION_TOKEN.test(token);
}

const show = (id, on) => setHidden($(id), !on);

function listOf(reply, key) {
  return reply && Array.isArray(reply[key]) ? reply[key] : [];
}

// Views.

// `focus` moves focus into the opened view, for an action that ends there.
export function openView(view, { focus = false } = {}) {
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
  if (key === "settings") Promise.resolve().then(() => seam.refreshRecoveryStatus()).catch(() => {});
  $("main").scrollTop = 0;
  if (focus) focusStandIn(document.querySelector(`[data-view-panel="${key}"]`));
}

// Switches between the signed-in dashboard and the signed-out account
// screen. Focus held in the screen that goes (a sign-out's button, a sign-in
// form) moves to the one that comes, named by its heading, rather than
// falling to the document; focus anywhere else, or none at start-up, stays.
export function toggleDashboard(on) {
  const leaving = $(on ? "accountSection" : "dashboard");
  const held = leaving.contains(document.activeElement);
  show("dashboard", on);
  show("accountSection", !on);
  seam.placeDesktopUpdater(on);
  if (held) focusStandIn(on ? document.querySelector(`[data-view-panel="${state.currentView}"]`) : $("accountSection"));
}

// The backend's switches.

function applyCapabilities(loaded) {
  const flags = state.capabilities;
  const me = state.me;
  const anyCode = flags.emailRegistration || flags.phoneSmsRegistration;
  // A row the account's own state hides stays hidden whatever the switches say.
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

export async function loadCapabilities() {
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

// Signing in.

export function acceptsSession(user, token) {
  return Boolean(
    user &&
      typeof user === "object" &&
      typeof user.publicId === "string" &&
      user.publicId !== "" &&
      typeof user.id === "string" &&
      isSessionToken(token),
  );
}

// Every way into an account ends here: the session is saved before anything
// on screen changes, and a failed save leaves the page as it was.
export async function signIn(user, token, serverUrl = state.cfg.serverUrl) {
  if (!acceptsSession(user, token)) throw new Error(FRAME_TEXTS.refusedSession);
  await persistConfig({ ...unmarked(state.cfg), serverUrl, token });
  state.me = user;
  state.recoveryState = null;
  state.legacyUpgradeDone = false;
  toggleDashboard(true);
  const name = user.name === undefined || user.name === null ? "" : String(user.name);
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

// The refresh: lists, counters, inbox. Refreshes may overlap (the periodic
// one and one an action starts); only the latest one writes, so a slow
// earlier reply never overwrites newer lists.
export async function refresh() {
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
        api("GET", "/api/achievements"),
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
    // A 401 after a deletion without reply: the account screen explains it.
    if (await seam.endDeletedAccount(error, token)) return;
    status(FRAME_TEXTS.refreshFailed);
    toast(messageOf(error), true);
  }
}

// The status line.

export function clockText(date) {
  const two = (n) => String(n).padStart(2, "0");
  return two(date.getHours()) + ":" + two(date.getMinutes());
}

// Quiet from the start (included) to the end (excluded), across midnight
// when the start sorts after the end; equal ends are never quiet.
export function quietAt(time, start, end) {
  if (start === end) return false;
  return start < end ? time >= start && time < end : time >= start || time < end;
}

export function quietNow() {
  return quietAt(clockText(new Date()), state.cfg.quietStart, state.cfg.quietEnd);
}

export function summaryFor({ native, paused, quiet }) {
  if (!native) return FRAME_TEXTS.browserSummary;
  if (paused) return FRAME_TEXTS.pausedSummary;
  if (quiet) return FRAME_TEXTS.quietSummary;
  return FRAME_TEXTS.listeningSummary;
}

export function receiverSummary() {
  return summaryFor({ native: isNative, paused: state.cfg.paused, quiet: quietNow() });
}

// The browser-mode inbox.

export function syncInboxButton() {
  setDisabled($("receiveWebInbox"), state.browserInbox.length === 0 || state.browserPlayback !== null);
}

export async function updateInbox() {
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
  const waiting = state.browserInbox.length;
  setText($("browserInboxCount"), waiting > 0 ? FRAME_TEXTS.inboxWaiting(waiting) : FRAME_TEXTS.inboxEmpty);
  syncInboxButton();
  status(receiverSummary());
}

function demoFrameLoaded() {
  const frame = $("demoFrame");
  const loaded = frame.contentDocument && frame.contentDocument.readyState === "complete";
  return loaded ? Promise.resolve() : new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
}

export async function receiveWebInbox() {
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

// The demonstration layer holds the keyboard as every layer does; Escape
// and its close button end it.
export function openWebDemo() {
  openModal($("webDemo"), $("closeWebDemo"), { onEscape: closeWebDemo });
}

export function closeWebDemo() {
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
    await updateInbox().catch(() => {});
  }
}

// Only the demonstration frame of this page's own origin may end a line.
export function onWindowMessage(event) {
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

// Start-up's backend switch: a stored address other than the built-in
// origin is replaced by it; the token survives only when the address was
// that origin with trailing "/"s. Null when nothing changes.
export function switchBackend(cfg) {
  if (cfg.serverUrl === OFFICIAL_BETA_ORIGIN) return null;
  const same = typeof cfg.serverUrl === "string" && cfg.serverUrl.replace(/\/+$/, "") === OFFICIAL_BETA_ORIGIN;
  return { cfg: { ...cfg, serverUrl: OFFICIAL_BETA_ORIGIN, token: same ? cfg.token : "" }, dropped: !same && cfg.token !== "" };
}

// Reconnecting from the account screen's connection help.
export async function reconnect() {
  if (state.reconnecting) return;
  state.reconnecting = true;
  try {
    const endpoint = $("serverUrl").value.trim().replace(/\/$/, "");
    if (state.cfg.token && endpoint !== state.cfg.serverUrl) throw new Error(FRAME_TEXTS.otherServer);
    const health = await api("GET", "/api/health", null, "", endpoint);
    if (!health || !health.ok) throw new Error(FRAME_TEXTS.healthFailed);
    const previous = state.cfg.serverUrl;
    state.cfg.serverUrl = endpoint;
    if (!(await loadCapabilities())) {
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
