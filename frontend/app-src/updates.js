/*
 * The update panel (desktop mode only): the running version, a silent check
 * shortly after start-up and checks on request, the in-page confirmation,
 * the installation through the core with the download's progress, and where
 * the panel stands: on the account screen while signed out, in the settings
 * view while signed in, so a broken sign-in can still be mended by an update.
 * A build without an update feed (desktop_info names it a placeholder) asks
 * nothing: the panel says so, as standard error does, and offers no check.
 */

import { invoke, isNative, listen } from "./bridge.js";
import { askInDialog } from "./modal-layer.js";
import { fill } from "./seam.js";
import { state } from "./state.js";
import { $, messageOf, toast } from "./ui.js";

export const SILENT_CHECK_MS = 2500;
const PROGRESS_EVENT = "tovik-update-progress";

export const UPDATE_TEXTS = Object.freeze({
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
  noFeed: "这个版本构建时没有设置更新地址（TOVIK_UPDATE_FEED），用的是占位地址，所以检查不到更新。",
});

// The panel's own state; nothing of it outlives the page.
const updates = {
  enabled: false,
  // A check or an installation runs: only one at a time.
  busy: false,
  // The UpdateInfo of the last check that offered an update.
  pending: null,
  // The settings view, where the panel stood when it was first placed.
  settingsHost: null,
};

export function setDesktopUpdateStatus(message) {
  $("desktopUpdateStatus").textContent = message;
}

// Shows or withdraws an offer: its buttons and its release notes, as text.
function showOffer(update) {
  const offered = Boolean(update);
  $("installDesktopUpdate").hidden = !offered;
  $("laterDesktopUpdate").hidden = !offered;
  const notes = offered && update.notes !== null && update.notes !== undefined ? String(update.notes) : "";
  $("desktopUpdateNotes").textContent = notes;
  $("desktopUpdateNotes").hidden = notes === "";
}

export function placeDesktopUpdater(authenticated) {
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

export async function checkDesktopUpdates(silent) {
  if (!updates.enabled || updates.busy) return;
  updates.busy = true;
  const button = $("checkDesktopUpdate");
  button.disabled = true;
  setDesktopUpdateStatus(UPDATE_TEXTS.checking);
  try {
    const update = (await invoke("check_for_update")) ?? null;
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
    button.disabled = false;
  }
}

// The in-page confirmation: the web view's own confirm box may not appear in
// every web view. Resolves true only when the user approves.
export function confirmDesktopUpdate(version) {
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

// Shows one progress event of the download on the bar and the status line.
function showProgress(download, payload) {
  const data = payload && typeof payload === "object" ? payload : {};
  const bar = $("desktopUpdateProgress");
  if (data.phase === "started") {
    download.received = 0;
    download.total = Number(data.contentLength) || 0;
    bar.hidden = false;
    // Without an announced size the bar has no value: it shows as indeterminate.
    if (download.total > 0) bar.value = 0;
    else bar.removeAttribute("value");
    setDesktopUpdateStatus(UPDATE_TEXTS.downloading);
  } else if (data.phase === "progress") {
    download.received += Number(data.chunkLength) || 0;
    if (download.total <= 0) return;
    const percent = Math.min(100, Math.floor((download.received * 100) / download.total));
    bar.value = percent;
    setDesktopUpdateStatus(UPDATE_TEXTS.progress(percent));
  } else if (data.phase === "downloaded") {
    setDesktopUpdateStatus(UPDATE_TEXTS.verifying);
  }
}

export async function installDesktopUpdate() {
  if (!updates.enabled || !updates.pending || updates.busy) return;
  const version = updates.pending.version;
  if (!(await confirmDesktopUpdate(version))) return;
  // A check or a postponement may have run while the dialog was open: only
  // the version the user approved is installed.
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
    // Listening before the installation starts, so no event of it is missed.
    stopListening = await listen(PROGRESS_EVENT, (event) => showProgress(download, event && event.payload));
    // On success the program restarts as the new version and this call never ends.
    await invoke("install_update");
  } catch (error) {
    // The core has dropped the update: nothing of its offer stays on screen.
    updates.pending = null;
    showOffer(null);
    setDesktopUpdateStatus(UPDATE_TEXTS.installFailed);
    toast(UPDATE_TEXTS.installFailedPrefix + messageOf(error), true);
  } finally {
    if (typeof stopListening === "function") await Promise.resolve().then(stopListening).catch(() => {});
    updates.busy = false;
    check.disabled = false;
    install.disabled = false;
    $("desktopUpdateProgress").hidden = true;
  }
}

// "稍后": the offer leaves the panel; the core keeps its update until the next check.
export function postponeDesktopUpdate() {
  updates.pending = null;
  showOffer(null);
  setDesktopUpdateStatus(UPDATE_TEXTS.postponed);
}

export async function setupDesktopUpdater() {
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
    // No check could reach the placeholder: none is offered or made.
    updates.enabled = false;
    $("checkDesktopUpdate").hidden = true;
    setDesktopUpdateStatus(UPDATE_TEXTS.noFeed);
    return;
  }
  setDesktopUpdateStatus(UPDATE_TEXTS.autoCheck);
  setTimeout(() => checkDesktopUpdates(true).catch(() => {}), SILENT_CHECK_MS);
}

export function registerActions() {
  fill("setupDesktopUpdater", setupDesktopUpdater);
  fill("placeDesktopUpdater", placeDesktopUpdater);
  $("checkDesktopUpdate").addEventListener("click", () => checkDesktopUpdates(false));
  $("installDesktopUpdate").addEventListener("click", () => installDesktopUpdate());
  $("laterDesktopUpdate").addEventListener("click", postponeDesktopUpdate);
}
