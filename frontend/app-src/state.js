/*
 * The main page's one state: the live settings, the signed-in account, the
 * lists of the last refresh and the flow states of every screen. Every module
 * reads and writes this one object, so a change made by one screen is the
 * change all screens see. Also the constants the state starts from.
 */

import { isNative } from "./bridge.js";

// The built-in backend origin. The native core is built with the same value
// (its CMake cache variable); a test compares the two.
export const OFFICIAL_BETA_ORIGIN = "https://api.tovik.example";

// Where browser mode keeps the settings.
export const STORAGE_KEY = "tovik-desktop-v3";

// The page's default settings. Desktop mode starts with no address until the
// core answers; browser mode may be pointed elsewhere by a page global.
export function configDefaults(native, globalServerUrl) {
  const browserUrl = typeof globalServerUrl === "string" && globalServerUrl !== "" ? globalServerUrl : OFFICIAL_BETA_ORIGIN;
  return {
    serverUrl: native ? "" : browserUrl,
    token: "",
    paused: false,
    quietStart: "23:00",
    quietEnd: "08:00",
  };
}

export const defaultConfig = Object.freeze(
  configDefaults(isNative, typeof window === "undefined" ? undefined : window.TOVIK_SERVER_URL),
);

// The seven views, keyed by their data-view value, with the top bar's label.
export const VIEWS = Object.freeze({
  home: "收信首页",
  compose: "派出Bimo",
  invite: "邀请好友",
  friends: "我的Bimo友",
  history: "投递记录",
  collection: "友情收藏柜",
  settings: "设置与账号",
});

export const CAPABILITY_FLAGS = Object.freeze([
  "emailRegistration",
  "phoneSmsRegistration",
  "wechatLogin",
  "publicIdSearch",
  "friendRequests",
  "legacyCredentialUpgrade",
  "accountRecovery",
]);

export function noCapabilities() {
  return Object.fromEntries(CAPABILITY_FLAGS.map((flag) => [flag, false]));
}

export const state = {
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
  meetShownThisSession: new Set(),
  browserInbox: [],
  browserPlayback: null,
  currentView: "home",
  reconnecting: false,
  // The build has no backend (desktop_info says so): no call leaves the page.
  noBackend: false,
  toastTimer: null,
  // Counts refreshes; only the latest one writes its lists.
  refreshRun: 0,
};
