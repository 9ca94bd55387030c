/*
 * Sending one line: the compose form with its counters, the mascot preview
 * (the overlay window in desktop mode, the demonstration frame in browser
 * mode) and the history of sent lines with their state pills.
 */

import { api } from "./api.js";
import { invoke, isNative } from "./bridge.js";
import { onSubmit } from "./forms.js";
import { openView, openWebDemo, refresh } from "./frame.js";
import { registerFriendActions } from "./friends.js";
import { registerInviteActions } from "./invites.js";
import {
  ANONYMOUS_PICTURE,
  NAMED_PICTURE,
  TEXTS,
  historyRecipient,
  historyRecipientParts,
  historyStatus,
  lengthLabel,
  previewArrival,
  previewLine,
} from "./letters-logic.js";
import { lookOf } from "./keyed-list.js";
import { syncLongList } from "./long-list.js";
import { fill } from "./seam.js";
import { state } from "./state.js";
import { $, elem, futureTime, isolated, localDateTime, messageOf, toast } from "./ui.js";

export function setFormLengths() {
  $("friendLength").textContent = lengthLabel($("friendMessage").value);
  $("inviteLength").textContent = lengthLabel($("inviteMessage").value);
}

export async function sendLine() {
  const to = $("toFriend").value;
  if (!to) throw new Error(TEXTS.noRecipient);
  await api("POST", "/api/messages", {
    to,
    message: $("friendMessage").value.trim(),
    anonymous: $("friendAnon").checked,
    releaseAt: futureTime("friendTime"),
  });
  $("friendMessage").value = "";
  setFormLengths();
  toast(TEXTS.sent);
  await refresh();
  openView("history", { focus: true });
}

// The preview never reaches the backend and never sends a receipt.
export async function showDemo() {
  const text = $("friendMessage").value;
  const anonymous = $("friendAnon").checked;
  if (isNative) {
    await invoke("preview_bimo", { body: previewLine(text), anonymous });
    return;
  }
  openWebDemo();
  // Posted at once: the frame loads with the page, and the overlay page
  // listens from its first script run.
  $("demoFrame").contentWindow.postMessage(
    { type: "bimo-arrival", message: previewArrival(text, anonymous, state.me) },
    location.origin,
  );
}

function historyRow({ line, pill, release }) {
  const row = elem("div", "history-item");
  const text = elem("div", "history-text");
  const [to, name, anonymous] = historyRecipientParts(line);
  const recipient = elem("strong", "history-to", to);
  recipient.append(isolated(name));
  if (anonymous) recipient.append(anonymous);
  text.append(recipient, elem("p", "history-line", line.message), elem("span", "history-time", release));
  row.append(text, elem("span", pill.done ? "status-pill done" : "status-pill", pill.text));
  return row;
}

export function renderHistory(messages) {
  const lines = Array.isArray(messages) ? messages : [];
  const now = Date.now();
  const rows = lines.map((line) => ({
    line,
    pill: historyStatus(line, now),
    release: TEXTS.historyRelease + localDateTime(line.releaseAt),
  }));
  // Sent lines carry no id: a row is known by everything it shows.
  const look = (row) => lookOf(historyRecipient(row.line), String(row.line.message), row.release, row.pill);
  syncLongList($("sentList"), rows, {
    key: look,
    look,
    make: historyRow,
    empty: () => elem("p", "muted empty-note", TEXTS.historyEmpty),
  });
}

function onAnonymousChange() {
  $("sendBimoPreview").src = $("friendAnon").checked ? ANONYMOUS_PICTURE : NAMED_PICTURE;
}

// Wires the compose, invitation, friends and history views and gives the
// frame their list drawers.
export function registerActions() {
  fill("renderHistory", renderHistory);
  $("friendMessage").addEventListener("input", setFormLengths);
  $("inviteMessage").addEventListener("input", setFormLengths);
  $("friendAnon").addEventListener("change", onAnonymousChange);
  onSubmit("messageForm", sendLine);
  $("btnPreview").addEventListener("click", () => {
    showDemo().catch((error) => toast(messageOf(error), true));
  });
  registerFriendActions();
  registerInviteActions();
  setFormLengths();
}
