/*
 * Small helpers every screen of the main page uses: the toast, the status
 * line, running an action with its button disabled, making elements with
 * text (backend text reaches the page only as text), copying, and dates.
 */

import { focusLost, giveFocusBack, lendFocus, placeOf } from "./focus-return.js";
import { state } from "./state.js";

const TOAST_MS = 3900;

export const UI_TEXTS = Object.freeze({
  copied: "已复制，快去派Bimo吧！",
  copiedFallback: "已复制",
  copyFailed: "复制失败，请手动选择后复制",
  badTime: "请选择有效的送达时间",
});

export const $ = (id) => document.getElementById(id);

// The text of a failure: an error's message, or a plain text as it is.
export function messageOf(error) {
  return error && typeof error === "object" && "message" in error ? String(error.message) : String(error);
}

export function toast(message, bad = false) {
  const box = $("toast");
  box.textContent = String(message);
  box.classList.toggle("error", Boolean(bad));
  box.classList.add("active");
  clearTimeout(state.toastTimer);
  state.toastTimer = setTimeout(() => box.classList.remove("active"), TOAST_MS);
}

// Writes a text only when it differs: the periodic refresh writes the same
// status and counters again and again, and each write would lay out and
// paint the page anew while it rests.
export function setText(element, text) {
  const value = String(text);
  if (element.textContent !== value) element.textContent = value;
}

export function status(message) {
  setText($("connectionStatus"), message);
}

// Writers that leave the document alone when nothing changes, so that a
// refresh bringing the same data makes no work for the page.
export function setHidden(node, hidden) {
  if (node.hidden !== Boolean(hidden)) node.hidden = Boolean(hidden);
}

export function setDisabled(node, disabled) {
  if (node.disabled !== Boolean(disabled)) node.disabled = Boolean(disabled);
}

// Runs `work` with the button disabled; a failure becomes an error toast.
// Disabling drops the button's focus: it comes back when the work ends, or
// goes to what still shows around the button when the work took it away.
export async function withButton(button, work) {
  const place = placeOf(focusLost() ? button : document.activeElement);
  const held = document.activeElement === button;
  button.disabled = true;
  if (held) lendFocus(place);
  try {
    return await work();
  } catch (error) {
    toast(messageOf(error), true);
    return undefined;
  } finally {
    button.disabled = false;
    giveFocusBack(place);
  }
}

// Runs `work` through `withButton` on every click of the button `id`.
export function actionButton(id, work) {
  const button = $(id);
  button.addEventListener("click", () => withButton(button, work));
}

export function elem(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// Backend text among the page's own words, its writing direction isolated:
// a name cannot reorder the text around it, whatever controls it holds.
export function isolated(text) {
  return elem("bdi", "", text);
}

// The spoken name of a row's action: its visible words, then whose row it
// is, then what it does. The name is set apart by isolate marks, as on
// screen, so a name's direction controls cannot reorder the words after it.
export function actionLabel(words, name, about = "") {
  return words + " \u2068" + String(name) + "\u2069" + (about ? "：" + about : "");
}

export async function copy(value) {
  try {
    await navigator.clipboard.writeText(value);
    toast(UI_TEXTS.copied);
    return;
  } catch {
    // Some web views refuse the clipboard API; a selected text area still copies.
  }
  const area = elem("textarea", "copy-buffer");
  area.value = value;
  area.setAttribute("readonly", "");
  document.body.append(area);
  area.select();
  const copied = document.execCommand("copy");
  area.remove();
  if (copied) toast(UI_TEXTS.copiedFallback);
  else toast(UI_TEXTS.copyFailed, true);
}

// One formatter for every date shown: making one per call is what costs,
// and a refresh formats a date for every friendship and badge.
let dateFormat = null;

export function localDateTime(iso) {
  const moment = new Date(iso);
  if (Number.isNaN(moment.getTime())) return moment.toLocaleString("zh-CN");
  dateFormat ??= new Intl.DateTimeFormat("zh-CN", { month: "long", day: "numeric", hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
  return dateFormat.format(moment);
}

// The moment a local date-time field names, as ISO text; now when it is empty.
export function futureTime(inputId) {
  const value = $(inputId).value;
  if (!value) return new Date().toISOString();
  const moment = new Date(value);
  if (Number.isNaN(moment.getTime())) throw new Error(UI_TEXTS.badTime);
  return moment.toISOString();
}
