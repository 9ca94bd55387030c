/*
 * A build made without a backend: the core's desktop_info names its origin a
 * placeholder that no server answers. The page then says so where the user
 * looks (the status line, the sidebar and, in place of the sign-in forms, a
 * notice) instead of waiting for a connection that cannot come, and api.js
 * sends nothing to the placeholder.
 */

import { $, setHidden, setText, status } from "./ui.js";

export const NO_BACKEND_TEXTS = Object.freeze({
  status: "● 此版本没有设置云端地址，无法注册或登录",
  sidebar: "未设置云端",
});

// Everything of the account screen that offers to sign up or sign in, and
// the reconnect button, which could only fail.
const SIGN_IN_PARTS = [
  ".account-form > .lead",
  "#authMethodSwitch",
  ".account-form > .auth-provider",
  ".account-form > .account-recovery",
  "#retryConnection",
].join(", ");

// Whether desktop_info says this build has no backend.
export function isPlaceholderBackend(info) {
  return Boolean(info && info.placeholderBackend === true);
}

export function showNoBackend() {
  // The status line and the sidebar's dot leave the connected green.
  document.body.classList.add("no-backend");
  for (const node of document.querySelectorAll(SIGN_IN_PARTS)) setHidden(node, true);
  setHidden($("noBackendNotice"), false);
  setText($("sidebarStatus"), NO_BACKEND_TEXTS.sidebar);
  status(NO_BACKEND_TEXTS.status);
}
