/*
 * Where the page's settings live between loads: the core's settings file and
 * keychain in desktop mode, local storage in browser mode. Every save of
 * `cfg` goes through `persist`; start-up reads through `loadStoredConfig`.
 */

import { invoke, isNative } from "./bridge.js";
import { STORAGE_KEY, state } from "./state.js";
import { messageOf } from "./ui.js";

const BAD_STORED = "本地配置不是有效的设置对象";

// Saves `cfg`; fails with the failure's text.
export async function persist() {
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

// Makes `next` the live settings and saves them; a failed save puts the
// previous settings back and fails with the save's failure.
export async function persistConfig(next) {
  const previous = state.cfg;
  state.cfg = next;
  try {
    await persist();
  } catch (error) {
    state.cfg = previous;
    throw error;
  }
}

// The stored settings to lay over the defaults: the core's answer, or the
// object kept in local storage (none when the key is absent).
export async function loadStoredConfig() {
  if (isNative) return invoke("get_config");
  const text = localStorage.getItem(STORAGE_KEY);
  if (text === null) return {};
  const parsed = JSON.parse(text);
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) throw new Error(BAD_STORED);
  return parsed;
}
