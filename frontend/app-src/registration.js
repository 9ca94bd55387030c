/*
 * The pass-phrase registration as a state machine. The backend creates the
 * account before the page can save it, so the recovery code is shown first
 * and, once an account exists, later clicks only retry the local save: one
 * click sequence never makes a second account.
 */

import { ADDRESS_REFUSALS, signInAddress } from "./signin-validate.js";

export const REGISTRATION_STATES = Object.freeze(
  ["IDLE", "REQUESTING", "SERVER_CREATED", "SAVING_LOCALLY", "SUCCESS", "SAVE_FAILED"]);

const CREATE_LABEL = "开启我的Tovik ↗";
const SAVE_FAILED_LINE = "账号已创建，但本机登录信息尚未保存。请保持恢复码在安全位置，点击上方按钮重试本地保存；不会再次创建账号。";

// What the button and the status line show in each state; `null` leaves that part as it is.
export const REGISTRATION_VIEW = Object.freeze({
  IDLE: { button: CREATE_LABEL, line: "" },
  REQUESTING: { button: null, line: null },
  SERVER_CREATED: { button: null, line: null },
  SAVING_LOCALLY: { button: "正在保存本地登录信息…", line: "正在保存本机登录信息，请不要关闭Tovik。" },
  SUCCESS: { button: "账号已创建", line: "" },
  SAVE_FAILED: { button: "重新保存本地登录信息", line: SAVE_FAILED_LINE },
});

export const REGISTRATION_TEXTS = Object.freeze({
  busy: "注册正在处理中，请稍候",
  noNickname: "先给自己起一个昵称",
  noRecoveryCode: "服务器没有返回恢复码，请不要关闭窗口或重复注册",
  nothingPending: "没有待保存的注册结果，请不要重复创建账号",
  saveFailed: "账号已创建，但本地登录信息保存失败；请保管好恢复码并点击“重新保存本地登录信息”重试。",
  created: "你的Tovik开张啦！",
});

/*
 * deps: `state` (the page state: registrationState, pendingRegistration),
 * `api`, `signIn`, `showOneTimeRecoveryCode`, `toast`, `render` (state →
 * the button and status line), and `readForm` → {address, nickname, betaCode}.
 */
export function makeRegistration(deps) {
  const { state } = deps;

  function setRegistrationState(next) {
    state.registrationState = next;
    deps.render(next);
  }

  async function savePendingRegistration() {
    const pending = state.pendingRegistration;
    if (!pending) throw new Error(REGISTRATION_TEXTS.nothingPending);
    setRegistrationState("SAVING_LOCALLY");
    try {
      await deps.signIn(pending.user, pending.token, pending.serverUrl);
    } catch {
      setRegistrationState("SAVE_FAILED");
      throw new Error(REGISTRATION_TEXTS.saveFailed);
    }
    state.pendingRegistration = null;
    setRegistrationState("SUCCESS");
    deps.toast(REGISTRATION_TEXTS.created);
  }

  async function createAccount() {
    const current = state.registrationState;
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
    state.pendingRegistration = { user: reply?.user, token: reply?.token, serverUrl: address };
    setRegistrationState("SERVER_CREATED");
    if (typeof reply?.recoveryCode !== "string") throw new Error(REGISTRATION_TEXTS.noRecoveryCode);
    deps.showOneTimeRecoveryCode(reply.recoveryCode, reply.user?.publicId);
    return savePendingRegistration();
  }

  return { createAccount, savePendingRegistration, setRegistrationState };
}
