/*
 * The main page's entry, bundled into app.js as one script that adds no
 * global name. Each screen is one module of this folder: the frame
 * (frame.js) with the shared state (state.js), the backend call (api.js),
 * the settings store (persist.js) and the helpers (ui.js); the screens built
 * on it (signin.js, letters.js, keepsakes.js, settings.js, safety.js,
 * updates.js) fill the entries of seam.js that the frame calls and export a
 * `registerActions` of their own controls, which this file's
 * `registerActions` calls once. Adding a screen means importing it here;
 * frame.js stays as it is.
 */

import { api } from "./api.js";
import { isNative, invoke } from "./bridge.js";
import { persistConfig, loadStoredConfig } from "./persist.js";
import { seam } from "./seam.js";
import { defaultConfig, state } from "./state.js";
import { $, messageOf, status, toast, withButton } from "./ui.js";
import {
  closeWebDemo,
  loadCapabilities,
  onWindowMessage,
  openView,
  receiveWebInbox,
  receiverSummary,
  reconnect,
  refresh,
  signIn,
  switchBackend,
  syncInboxButton,
  toggleDashboard,
} from "./frame.js";
import { registerActions as registerSigninActions } from "./signin.js";
import { registerActions as registerLetterActions } from "./letters.js";
import { registerActions as registerUpdateActions } from "./updates.js";
import { registerActions as registerDiagnosticActions } from "./diagnostics-panel.js";
import { registerActions as registerSettingsActions } from "./settings.js";
import { registerActions as registerSafetyActions } from "./safety.js";
import { registerActions as registerSecretPromptActions } from "./secret-prompt.js";
import { registerActions as registerFocusActions } from "./focus-return.js";
import { registerActions as registerDisclosureActions } from "./disclosure.js";
import { registerActions as registerKeepsakeActions } from "./keepsakes.js";
import { isPlaceholderBackend, showNoBackend } from "./no-backend.js";

const REFRESH_MS = 30000;

export const START_TEXTS = Object.freeze({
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
  dateSuffix: " · ONE LINE A DAY",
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
  registerSigninActions();
  registerLetterActions();
  registerUpdateActions();
  registerDiagnosticActions();
  registerSettingsActions();
  registerSafetyActions();
  registerSecretPromptActions();
  registerFocusActions();
  registerDisclosureActions();
  registerKeepsakeActions();
}

// Reads the stored settings and, where the core pins the backend, moves
// them to the built-in origin. Fails when the account cannot be read or
// moved safely.
async function loadSettings() {
  state.cfg = { ...defaultConfig, ...(await loadStoredConfig()) };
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

// The blocked start: the stored account stays untouched and the page keeps
// away from the network until it is loaded again.
function blockStart(error) {
  state.cfg = { ...defaultConfig, serverUrl: "", token: "" };
  $("serverUrl").value = "";
  status(START_TEXTS.blockedStatus);
  toast(START_TEXTS.blockedToastPrefix + messageOf(error), true);
  toggleDashboard(false);
}

// True when the key was refused after a deletion in doubt: the account
// screen then says what the running page said, status line included.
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
  registerActions();
  Promise.resolve()
    .then(() => seam.setupDesktopUpdater())
    .catch(() => {});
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
  $("todayDate").textContent = new Date().toLocaleDateString("zh-CN", { dateStyle: "full" }) + START_TEXTS.dateSuffix;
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
