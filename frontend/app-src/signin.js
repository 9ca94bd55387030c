/*
 * The account screen: choosing the code method, the e-mail and SMS code
 * flows (also in linking mode from the settings view), the WeChat attempt's
 * controls, the pass-phrase registration, the one-time recovery code modal,
 * the recovery-code sign-in and the access-key restore. Every way in ends in
 * the frame's `signIn`. Secrets typed here never reach a toast, the status
 * line or a log.
 */

import { state } from "./state.js";
import { isNative, invoke } from "./bridge.js";
import { api } from "./api.js";
import { closeModal, openModal } from "./modal-layer.js";
import { $, copy, toast, withButton } from "./ui.js";
import { signIn } from "./frame.js";
import { fill, seam } from "./seam.js";
import {
  ADDRESS_REFUSALS, isRecoveryCode, isPublicId, isSmsCode, normalizePublicId, signInAddress,
} from "./signin-validate.js";
import { makeRegistration, REGISTRATION_VIEW } from "./registration.js";
import { makeWechatFlow } from "./wechat-flow.js";

const field = (id) => String($(id)?.value ?? "").trim();

const TEXTS = Object.freeze({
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
  welcomeBack: "欢迎回来！",
});

// The controls of the two places a code or WeChat flow runs: the account screen and the settings view.
const BOXES = {
  false: { wechatStart: "startWechatLogin", wechatCancel: "cancelWechatLogin", wechatLink: "wechatScanLink", wechatStatus: "wechatScanStatus" },
  true: { wechatStart: "bindWechatStart", wechatCancel: "bindWechatCancel", wechatLink: "bindWechatLink", wechatStatus: "bindWechatStatus" },
};

export function authOrigin() {
  return signInAddress($("serverUrl")?.value, ADDRESS_REFUSALS.signIn);
}

export function selectAuthMethod(method) {
  const flags = { email: "emailRegistration", phone: "phoneSmsRegistration" };
  if (!Object.hasOwn(flags, method) || !state.capabilities[flags[method]]) return;
  state.activeAuthMethod = method;
  $("emailAuthBox").hidden = method !== "email";
  $("phoneAuthBox").hidden = method !== "phone";
  $("chooseEmailAuth").setAttribute("aria-pressed", String(method === "email"));
  $("choosePhoneAuth").setAttribute("aria-pressed", String(method === "phone"));
}

// Sign-in calls go to the sign-in address without credential; linking calls to the account with its token.
function codeRoute(bind) {
  return bind ? { base: state.cfg.serverUrl, token: state.cfg.token } : { base: authOrigin(), token: "" };
}

// The two code channels: their fields on the account screen and in the settings view, and their texts.
const CODE_CHANNELS = {
  email: {
    key: "email", fields: { false: "loginEmail", true: "bindEmail" }, codes: { false: "loginCode", true: "bindCode" },
    nickname: "loginNickname", missing: TEXTS.noEmail, sent: TEXTS.emailSent,
    signedIn: TEXTS.emailSignedIn, mismatch: TEXTS.emailMismatch, bound: TEXTS.emailBound,
  },
  phone: {
    key: "phone", fields: { false: "loginPhone", true: "bindPhone" }, codes: { false: "loginPhoneCode", true: "bindPhoneCode" },
    nickname: "loginPhoneNickname", missing: TEXTS.noPhone, sent: TEXTS.smsSent,
    signedIn: TEXTS.phoneSignedIn, mismatch: TEXTS.phoneMismatch, bound: TEXTS.phoneBound,
    // SMS codes are checked here; e-mail codes go to the backend as typed.
    checkCode: (code) => { if (!isSmsCode(code)) throw new Error(TEXTS.badSmsCode); },
  },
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
    // A linking reply must confirm the link and name the signed-in account.
    if (reply?.bound !== true || !reply.user || reply.user.id !== state.me?.id) throw new Error(spec.mismatch);
    state.me = reply.user;
    seam.syncProfile();
    toast(spec.bound);
    return;
  }
  await signIn(reply?.user, reply?.token, base);
  toast(spec.signedIn);
}

export const startEmail = (bind) => startCode("email", bind);
export const verifyEmail = (bind) => verifyCode("email", bind);
export const startPhone = (bind) => startCode("phone", bind);
export const verifyPhone = (bind) => verifyCode("phone", bind);

export function showOneTimeRecoveryCode(secret, publicId = state.me?.publicId) {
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

export async function recoverAccount() {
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

export async function importAccount() {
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

const registration = makeRegistration({
  state,
  api,
  signIn,
  showOneTimeRecoveryCode,
  toast,
  render: renderRegistration,
  readForm: () => ({ address: $("serverUrl")?.value, nickname: $("nickname").value, betaCode: $("betaCode").value }),
});

function setWechatRunning(bind) {
  for (const box of Object.values(BOXES)) {
    const start = $(box.wechatStart);
    if (start) start.disabled = bind !== null;
    const cancel = $(box.wechatCancel);
    if (cancel) cancel.hidden = true;
  }
  const cancel = bind === null ? null : $(BOXES[bind].wechatCancel);
  if (cancel) cancel.hidden = false;
}

function setWechatLink(bind, href) {
  for (const box of Object.values(BOXES)) {
    const link = $(box.wechatLink);
    if (!link) continue;
    link.hidden = true;
    link.removeAttribute("href");
  }
  const link = bind === null ? null : $(BOXES[bind].wechatLink);
  if (link && href) {
    link.href = href;
    link.hidden = false;
  }
}

const wechat = makeWechatFlow({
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
    status: (bind, text) => { const line = $(BOXES[bind].wechatStatus); if (line) line.textContent = text; },
    link: setWechatLink,
    running: setWechatRunning,
  },
});

// The start buttons stay disabled while an attempt runs, also after their own action has ended.
async function startWechatFrom(button, bind) {
  await withButton(button, () => wechat.startWechatLogin(bind));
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

export function registerActions() {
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
