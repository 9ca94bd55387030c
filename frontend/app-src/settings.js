/*
 * The settings view's own controls: this computer's delivery preferences
 * (pause and quiet hours live in the saved settings, where the core's inbox
 * loop reads them; anonymous lines are the account's), the public profile
 * with the uploaded avatar, the panels that link e-mail, phone or WeChat to
 * the account (the sign-in flows in linking mode) and the access key.
 */

import { api } from "./api.js";
import { avatarDataUrl } from "./avatar.js";
import { isNative } from "./bridge.js";
import { receiverSummary, updateInbox } from "./frame.js";
import { persistConfig } from "./persist.js";
import { fill } from "./seam.js";
import { startEmail, startPhone, verifyEmail, verifyPhone } from "./signin.js";
import { state } from "./state.js";
import { $, actionButton, copy, status, toast, withButton } from "./ui.js";

export const SETTINGS_TEXTS = Object.freeze({
  noPublicId: "待服务器升级",
  badTime: "安静时间格式不正确",
  sameTimes: "开始和结束时间不能一样",
  savedDesktop: "设置已保存；解除免打扰后约 4 秒内恢复轮询，未签收消息仍会补投递。",
  savedBrowser: "设置已保存；网页版不会自动弹出，请到首页点「查看待收的Bimo」。",
  profileSaved: "个人资料已保存",
  avatarUploaded: "头像已上传并裁剪为正方形",
  avatarDeleted: "自定义头像已删除，恢复默认头像",
});

const DEFAULT_AVATAR = "assets/tovik-v5-full.webp";
const TIME = /^\d{2}:\d{2}$/;

const setText = (id, text) => {
  const element = $(id);
  if (element) element.textContent = text;
};

// Fills the profile and the id labels from the signed-in account.
export function syncProfile() {
  const me = state.me;
  if (!me) return;
  const publicId = typeof me.publicId === "string" && me.publicId !== "" ? me.publicId : SETTINGS_TEXTS.noPublicId;
  setText("myPublicIdLabel", publicId);
  setText("myPublicIdSettings", publicId);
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

// The preference controls from the live settings and the account.
export function applyPreferences() {
  $("pausePopup").checked = Boolean(state.cfg.paused);
  $("quietStart").value = state.cfg.quietStart;
  $("quietEnd").value = state.cfg.quietEnd;
  $("allowAnonymous").checked = Boolean(state.me && state.me.allowAnonymous);
}

// The quiet times are checked before anything is sent.
export function checkQuietTimes(start, end) {
  if (!TIME.test(start) || !TIME.test(end)) throw new Error(SETTINGS_TEXTS.badTime);
  if (start === end) throw new Error(SETTINGS_TEXTS.sameTimes);
}

export async function saveSettings() {
  const next = { ...state.cfg, paused: $("pausePopup").checked, quietStart: $("quietStart").value, quietEnd: $("quietEnd").value };
  checkQuietTimes(next.quietStart, next.quietEnd);
  const reply = await api("POST", "/api/settings", { allowAnonymous: $("allowAnonymous").checked });
  // The account takes the reply only once the settings are stored; the
  // backend keeps its flag either way.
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

// Takes a reply's account and shows it.
function takeUser(reply) {
  state.me = reply && reply.user;
  syncProfile();
}

export async function saveProfile() {
  const reply = await api("PATCH", "/api/me", {
    name: $("profileName").value.trim(),
    bio: $("profileBio").value.trim(),
    avatarPreset: $("profileAvatar").value,
    allowRequests: $("allowRequests").checked,
  });
  takeUser(reply);
  const name = state.me && state.me.name !== undefined && state.me.name !== null ? String(state.me.name) : "";
  $("myName").textContent = name;
  $("sidebarName").textContent = name;
  toast(SETTINGS_TEXTS.profileSaved);
}

export async function uploadAvatar() {
  const data = await avatarDataUrl($("avatarFile").files[0]);
  takeUser(await api("POST", "/api/me/avatar", { data }));
  toast(SETTINGS_TEXTS.avatarUploaded);
}

export async function deleteAvatar() {
  takeUser(await api("POST", "/api/me/avatar/delete", {}));
  $("avatarFile").value = "";
  toast(SETTINGS_TEXTS.avatarDeleted);
}

export function registerActions() {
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
