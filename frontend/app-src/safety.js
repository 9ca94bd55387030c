/*
 * Account safety: the recovery code's state and its enrolment, the upgrade
 * of a legacy access key to a revocable session, signing the session out on
 * the server, the data export and deletion. Three rules hold throughout: a
 * new key is saved here before the old one is revoked; what the backend has
 * revoked or deleted is never restored here, even when clearing the local
 * key fails; and no way out is offered to an account that would then have
 * no way back in.
 */

import { ApiError, api, mayHaveReached } from "./api.js";
import { isNative, listen } from "./bridge.js";
import { clearDeletionMark, deletionInFlight, deletionUnconfirmed, sendingDeletion, unmarked } from "./deletion-mark.js";
import { isSessionToken, toggleDashboard } from "./frame.js";
import { confirmRecoveryHeld } from "./hold-confirm.js";
import { persist, persistConfig } from "./persist.js";
import { fill } from "./seam.js";
import { askSecret } from "./secret-prompt.js";
import { showOneTimeRecoveryCode } from "./signin.js";
import { isRecoveryCode, isSmsCode } from "./signin-validate.js";
import { state } from "./state.js";
import { $, actionButton, status, toast } from "./ui.js";

export const SAFETY_TEXTS = Object.freeze({
  hasCode: "恢复码已创建，只能使用你自己保存的副本；服务器无法再次显示原文。",
  noCode: "还没有独立恢复码。建议先设置，防止会话失效后无法找回。",
  enrollSignedOut: "请先登录自己的账号",
  enrollOff: "此服务器尚未开放独立恢复码",
  enrollConfirm: "恢复码将只显示一次，必须与账号访问密钥分开保存。旧账号创建恢复码后，24 小时内不能用它执行永久注销。继续吗？",
  enrollAsk: "请输入当前 Beta 内测口令确认首次设置恢复码（不会保存）：",
  enrollUnknown: (hint) =>
    "没有收到服务器的答复，恢复码可能已经创建，但没有显示给你。如果下方显示“恢复码已创建”，你并没有这个恢复码，请不要靠它找回账号" + hint + "。",
  enrollRepeated: (hint) =>
    "服务器表示这个账号已经有恢复码，但这次没有显示给你，可能是网络把请求重复发送了一次。如果你没有自己保存过这个恢复码，就并不拥有它，请不要靠它找回账号" + hint + "。",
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
  exportNoFolder: (path) =>
    "个人数据未能保存：无法写入" + (path ? " " + path : "下载文件夹") + "。请确认下载文件夹存在且可以写入，然后重试",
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
  endedSaveFailed: "本机已退出登录，但本机凭证清理失败，请检查系统凭证管理器。账号可能已经注销，也可能仍在，重新登录即可确认。",
});

const URL_RELEASE_MS = 1000;
// The shell's report of a download that a page started.
const DOWNLOAD_EVENT = "tovik-download";

const signedIn = () => Boolean(state.me && state.cfg.token);
// A linked e-mail address or phone number whose sign-in this backend offers.
const hasContactWayBack = () =>
  Boolean(
    (state.me.emailLinked && state.capabilities.emailRegistration) ||
      (state.me.phoneLinked && state.capabilities.phoneSmsRegistration),
  );
// A way back in once this key is gone: the recovery code or a contact.
const hasWayBack = (recovery) => Boolean(recovery && recovery.hasRecoveryCode) || hasContactWayBack();
// A 409 to the page's own enrolment: a network layer sent it again after the
// backend had enrolled, or another device enrolled first.
const enrolledAlready = (error) => error instanceof ApiError && error.status === 409;
const unauthorized = (error) => error instanceof ApiError && error.status === 401;
// Without a deletion in doubt, a 401 means the key is revoked already (a
// sign-out whose reply was lost).
const revokedAlready = (error) => unauthorized(error) && !deletionUnconfirmed();
// A 401 for a key this page no longer holds: another call has already ended
// that session, and its words stand. While a deletion is on its way, its own
// outcome speaks instead.
const endedElsewhere = (error, token) => unauthorized(error) && (token !== state.cfg.token || deletionInFlight());

// The panels that let this account link an e-mail address or a phone number.
function bindHint() {
  const email = state.capabilities.emailRegistration && !state.me.emailLinked;
  const phone = state.capabilities.phoneSmsRegistration && !state.me.phoneLinked;
  if (email && phone) return SAFETY_TEXTS.bindBoth;
  if (email) return SAFETY_TEXTS.bindEmail;
  return phone ? SAFETY_TEXTS.bindPhone : "";
}

// Rows that this account's state hides whatever the backend's switches say;
// the frame shows a row by its switch only when this allows it.
export function rowsHiddenByAccount() {
  const recovery = state.recoveryState;
  return {
    legacyUpgradePanel: state.legacyUpgradeDone || Boolean(recovery && !(recovery.legacyKey || recovery.pendingLegacyUpgrade)),
    revokeCurrentSession: Boolean(recovery && recovery.legacyKey),
  };
}

// Reads the recovery state and shows the rows that follow from it.
export async function refreshRecoveryStatus() {
  if (!state.me || !state.capabilities.accountRecovery) {
    $("recoverySettingsPanel").hidden = true;
    return undefined;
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

export async function enrollRecoveryCode() {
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
    // A code made but never shown is no way back in: say so plainly.
    await refreshRecoveryStatus().catch(() => {});
    if (!state.me) throw error;
    const words = enrolledAlready(error) ? SAFETY_TEXTS.enrollRepeated : SAFETY_TEXTS.enrollUnknown;
    throw new Error(words(bindHint()));
  }
  showOneTimeRecoveryCode(reply && reply.recoveryCode, state.me.publicId);
  await refreshRecoveryStatus();
}

// No legacy key is left: the row stays hidden for this account, and the
// session, revocable now, may be signed out.
function upgradeFinished() {
  state.legacyUpgradeDone = true;
  if (state.recoveryState) state.recoveryState = { ...state.recoveryState, legacyKey: false, pendingLegacyUpgrade: false };
  $("legacyUpgradePanel").hidden = true;
  $("revokeCurrentSession").hidden = !state.capabilities.accountRecovery || rowsHiddenByAccount().revokeCurrentSession;
}

export async function upgradeLegacyCredential() {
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
  // Only the new key can finish a pending upgrade. While the stored key is
  // still the legacy one, the new key never reached this device (a failed
  // save, a lost reply): the upgrade starts again.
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
  // The new key is stored before the commit revokes the old one.
  try {
    await persistConfig({ ...state.cfg, token });
  } catch {
    // The unsaved key is of no use to anyone: it does not outlive this click.
    await api("POST", "/api/auth/logout", {}, token).catch(() => {});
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

// What the backend has ended stays ended: the account is forgotten in
// memory and the account screen returns even when the local save fails.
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

// The sign-out's calls; true once the key is revoked. A 401 means it is
// revoked already (an earlier sign-out whose reply was lost): the sign-out
// completes here as a successful one does.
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
  // When the recovery code is the only way back, the user must hold it.
  if (!hasContactWayBack() && !(await confirmRecoveryHeld())) return false;
  if (!window.confirm(SAFETY_TEXTS.revokeConfirm)) return false;
  try {
    await api("POST", "/api/auth/logout", {});
  } catch (error) {
    if (endedElsewhere(error, token)) return false;
    if (!revokedAlready(error)) throw error;
  }
  return true;
}

export async function revokeCurrentSession() {
  if (!signedIn()) throw new Error(SAFETY_TEXTS.revokeSignedOut);
  if (!state.capabilities.accountRecovery) throw new Error(SAFETY_TEXTS.revokeOff);
  if (!(await revokeOnBackend())) return;
  const failure = await forgetAccount({ clearRecovery: true });
  if (failure !== null) throw new Error(SAFETY_TEXTS.revokeSaveFailed);
  status(SAFETY_TEXTS.revokedStatus);
  toast(SAFETY_TEXTS.revokedToast);
}

// The archive as the file a user keeps: two-space JSON named after the id.
export function exportFile(archive, publicId) {
  return {
    name: "tovik-account-" + publicId + ".json",
    blob: new Blob([JSON.stringify(archive, null, 2)], { type: "application/json" }),
  };
}

// Hands the file at `address` to the web engine through a temporary link.
function offerDownload(address, name) {
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

// In the program: offers the file and answers the shell's report of how its
// download ended, {outcome, destination, reason}; the address is released
// only then, so that a slow engine still finds the file behind it.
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

// The user's words for a download the shell reported as failed.
export function exportFailureText(report) {
  if (report.reason === "destination") return SAFETY_TEXTS.exportNoFolder(report.destination);
  if (report.reason === "no_space") return SAFETY_TEXTS.exportNoSpace;
  if (report.reason === "cancelled") return SAFETY_TEXTS.exportCancelled;
  return SAFETY_TEXTS.exportFailed;
}

// The export file, made in a frame of its own: the parsed reply, many times
// the file's size, is not kept while the download runs.
async function fetchExportFile() {
  const reply = await api("GET", "/api/account/export");
  return exportFile(reply && reply.archive, state.me.publicId);
}

export async function exportAccount() {
  const { name, blob } = await fetchExportFile();
  const address = URL.createObjectURL(blob);
  if (!isNative) {
    // A browser keeps its own downloads: handing the file over is all this
    // page can know of.
    offerDownload(address, name);
    setTimeout(() => URL.revokeObjectURL(address), URL_RELEASE_MS);
    toast(SAFETY_TEXTS.exported);
    return;
  }
  const report = await downloadInProgram(address, name);
  if (report.outcome !== "finished") throw new Error(exportFailureText(report));
  toast(SAFETY_TEXTS.exportedTo(report.destination));
}

// Which proof deletion asks for: e-mail, then SMS, then the recovery code.
export function deletionMethod(me, capabilities) {
  if (me.emailLinked && capabilities.emailRegistration) return "email";
  if (me.phoneLinked && capabilities.phoneSmsRegistration) return "sms";
  return "recovery";
}

// The deletion itself; true once the backend has deleted the account, false
// when it refused this key. The mark stays while the outcome is open: when
// the request may have reached the backend and no reply came. A 401 after an
// earlier deletion in doubt is that deletion's, for the caller to read.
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
    const typed = window.prompt(SAFETY_TEXTS.deleteAskPhone);
    if (typed === null) return null;
    phone = typed.trim();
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

// The signed-in state ends on a refusal of the key: the account screen, the
// status `line` and `words`, or what is known when the key stays stored.
async function endRefusedSession(line, words) {
  const failure = await forgetAccount({ clearRecovery: true });
  status(line);
  if (failure === null) toast(words);
  else toast(SAFETY_TEXTS.endedSaveFailed, true);
}

export async function deleteAccount() {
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
  // This sign-in no longer works; whether the account went, only signing in
  // again can tell.
  if (!deleted) {
    await endRefusedSession(SAFETY_TEXTS.deleteRefusedStatus, SAFETY_TEXTS.deleteRefusedToast);
    return;
  }
  const failure = await forgetAccount({ clearRecovery: method === "recovery" });
  status(SAFETY_TEXTS.deletedStatus);
  if (failure === null) toast(SAFETY_TEXTS.deletedToast);
  else toast(SAFETY_TEXTS.deleteSaveFailed, true);
}

// After a deletion in doubt, a 401 for the same key ends the signed-in
// state; true when the 401 needs nothing more (also when another call has
// already ended the session that `token`, the call's key, belonged to).
export async function endDeletedAccount(error, token = state.cfg.token) {
  if (endedElsewhere(error, token)) return true;
  if (!unauthorized(error) || !deletionUnconfirmed()) return false;
  await endRefusedSession(
    SAFETY_TEXTS.deletedProbablyStatus,
    isNative ? SAFETY_TEXTS.deletedProbablyToast : SAFETY_TEXTS.deletedUnknownToast,
  );
  return true;
}

// An action whose 401 may tell that an earlier deletion went through.
const awareOfDeletion = (action) => async () => {
  const token = state.cfg.token;
  try {
    await action();
  } catch (error) {
    if (!(await endDeletedAccount(error, token))) throw error;
  }
};

export function registerActions() {
  fill("refreshRecoveryStatus", refreshRecoveryStatus);
  fill("rowsHiddenByAccount", rowsHiddenByAccount);
  fill("endDeletedAccount", endDeletedAccount);
  actionButton("enrollRecoveryCode", awareOfDeletion(enrollRecoveryCode));
  actionButton("upgradeLegacyCredential", awareOfDeletion(upgradeLegacyCredential));
  actionButton("revokeCurrentSession", awareOfDeletion(revokeCurrentSession));
  actionButton("exportAccount", awareOfDeletion(exportAccount));
  actionButton("deleteAccount", awareOfDeletion(deleteAccount));
}
