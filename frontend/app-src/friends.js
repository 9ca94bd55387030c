/*
 * Friends: the list with blocking and the recipient choice, the own public
 * id with its QR code, looking a user up by public id, and friend requests
 * (sending, answering, withdrawing; only pending ones are drawn).
 */

import { API_TEXTS, api, pathSegment } from "./api.js";
import { onSubmit } from "./forms.js";
import { loadCapabilities, refresh } from "./frame.js";
import {
  NAMED_PICTURE,
  TEXTS,
  blockQuestion,
  incomingLabel,
  incomingParts,
  isPublicId,
  keptRecipient,
  normalizePublicId,
  outgoingLabel,
  outgoingParts,
  pendingRequests,
  requestBadgeText,
  requestButtonState,
  visibleFriends,
} from "./letters-logic.js";
import { lookOf, syncRows } from "./keyed-list.js";
import { syncLongList } from "./long-list.js";
import { fill, seam } from "./seam.js";
import { state } from "./state.js";
import { $, actionLabel, copy, elem, isolated, setText, toast, withButton } from "./ui.js";

// Lazy: a long list in a hidden view loads no picture until it is seen.
function miniAvatar() {
  const picture = elem("img", "bimo-mini-avatar");
  picture.loading = "lazy";
  picture.decoding = "async";
  picture.src = NAMED_PICTURE;
  picture.alt = "";
  return picture;
}

function option(text, value) {
  const node = elem("option", "", text);
  node.value = value;
  node.dir = "auto";
  return node;
}

const emptyNote = (text) => elem("p", "muted empty-note", text);

function button(className, text) {
  const node = elem("button", className, text);
  node.type = "button";
  return node;
}

async function blockFriend(friend) {
  if (!window.confirm(blockQuestion(friend.name))) return;
  await api("POST", "/api/friends/" + pathSegment(friend.id) + "/block", {});
  toast(TEXTS.blocked);
  await refresh();
}

function friendRow(friend) {
  const row = elem("div", "friend-item");
  const block = button("button outline block-button", TEXTS.block);
  block.title = TEXTS.blockTip;
  block.setAttribute("aria-label", actionLabel(TEXTS.block, friend.name));
  block.addEventListener("click", () => withButton(block, () => blockFriend(friend)));
  const who = elem("div", "friend-who");
  const name = elem("strong", "friend-name");
  name.append(isolated(friend.name));
  who.append(name, elem("span", "muted", friend.allowAnonymous ? TEXTS.canAnonymous : TEXTS.namedOnly));
  row.append(miniAvatar(), who, block);
  return row;
}

const EMPTY = { empty: true };

// The list value each list was last drawn from. A refresh that brings the
// very value of before (a shared read answers it while the backend's answer
// is unchanged) draws nothing and walks no record.
const drawnFrom = new WeakMap();
const drawnAlready = (container, value) => drawnFrom.has(container) && drawnFrom.get(container) === value;

export function renderFriends() {
  const list = $("friendsList");
  if (drawnAlready(list, state.friends)) return;
  const choice = $("toFriend");
  const remembered = choice.value;
  const shown = visibleFriends(state.friends);
  const empty = shown.length === 0;
  syncRows(choice, empty ? [EMPTY] : shown, {
    key: (friend) => (friend === EMPTY ? "" : "friend " + friend.id),
    look: (friend) => (friend === EMPTY ? "" : lookOf(friend.name)),
    make: (friend) => (friend === EMPTY ? option(TEXTS.noFriendsOption, "") : option(friend.name, String(friend.id))),
  });
  syncLongList(list, shown, {
    key: (friend) => "friend " + friend.id,
    look: (friend) => lookOf(friend.name, Boolean(friend.allowAnonymous)),
    make: friendRow,
    empty: () => emptyNote(TEXTS.noFriendsList),
  });
  if (!empty) {
    const kept = String(keptRecipient(shown, remembered));
    if (choice.value !== kept) choice.value = kept;
  }
  drawnFrom.set(list, state.friends);
}

// Own public id.

function copyPublicId() {
  const publicId = state.me && state.me.publicId;
  if (!publicId) {
    toast(TEXTS.noPublicId, true);
    return;
  }
  copy(publicId);
}

function setQrPanel(open) {
  $("myPublicQrPanel").hidden = !open;
  $("showPublicQr").setAttribute("aria-expanded", String(open));
}

// Drawn here, from the vendored library: the id never leaves the machine.
function togglePublicQr() {
  if (!$("myPublicQrPanel").hidden) {
    setQrPanel(false);
    return;
  }
  const publicId = state.me && state.me.publicId;
  if (!isPublicId(publicId)) {
    toast(TEXTS.badOwnId, true);
    return;
  }
  const library = globalThis.qrcode;
  if (typeof library !== "function") {
    toast(TEXTS.qrMissing, true);
    return;
  }
  try {
    const code = library(0, "M");
    code.addData(publicId, "Alphanumeric");
    code.make();
    $("myPublicQrImage").src = code.createDataURL(8, 4);
  } catch {
    toast(TEXTS.qrFailed, true);
    return;
  }
  setQrPanel(true);
}

// Finding a friend.

export async function searchBimoId() {
  if (!state.capabilities.publicIdSearch) {
    if (!(await loadCapabilities())) throw new Error(TEXTS.capabilitiesFailed);
    if (!state.capabilities.publicIdSearch) throw new Error(TEXTS.searchOff);
  }
  const publicId = normalizePublicId($("friendPublicId").value);
  if (!isPublicId(publicId)) throw new Error(TEXTS.badPublicId);
  const reply = await api("GET", "/api/users/by-public-id/" + encodeURIComponent(publicId));
  if (!reply || !reply.user || typeof reply.user !== "object") throw new Error(API_TEXTS.badReply);
  const user = reply.user;
  state.foundProfile = user;
  $("foundName").textContent = user.name ?? "";
  $("foundPublicId").textContent = user.publicId ?? "";
  $("foundBio").textContent = user.bio ?? "";
  const request = requestButtonState(reply, state.me);
  $("sendFriendRequest").disabled = request.disabled;
  $("sendFriendRequest").textContent = request.text;
  $("foundProfile").hidden = false;
  // With the QR panel open the profile lands below the fold.
  $("foundProfile").scrollIntoView({ block: "nearest" });
}

export async function sendBimoRequest() {
  if (!state.foundProfile) throw new Error(TEXTS.searchFirst);
  await api("POST", "/api/friend-requests", {
    publicId: state.foundProfile.publicId,
    note: $("friendRequestNote").value.trim(),
  });
  toast(TEXTS.requestSent);
  $("foundProfile").hidden = true;
  await refresh();
}

// Requests.

async function respond(request, action) {
  const reply = await api("POST", "/api/friend-requests/" + pathSegment(request.id) + "/respond", { action });
  toast(action === "accept" ? TEXTS.accepted : TEXTS.rejected);
  if (action === "accept") await seam.showMeet(reply && reply.friendshipEvent);
  await refresh();
}

async function withdraw(request) {
  await api("POST", "/api/friend-requests/" + pathSegment(request.id) + "/cancel", {});
  toast(TEXTS.withdrawn);
  await refresh();
}

// A row's action, named after its visible words and the person it acts on.
function actionButton(className, text, name, work) {
  const node = button(className, text);
  node.setAttribute("aria-label", actionLabel(text, name));
  node.addEventListener("click", () => withButton(node, work));
  return node;
}

function isolatedName([before, name, after]) {
  return [before, isolated(name), after].filter((part) => part !== "");
}

function incomingRow(request) {
  const row = elem("div", "request-item");
  const who = elem("div", "request-who");
  const name = elem("strong", "request-name");
  const parts = incomingParts(request);
  name.append(...isolatedName(parts));
  who.append(name);
  if (request.note) who.append(elem("p", "request-note", request.note));
  const actions = elem("div", "request-actions");
  actions.append(
    actionButton("button dark", TEXTS.accept, parts[1], () => respond(request, "accept")),
    actionButton("button outline", TEXTS.reject, parts[1], () => respond(request, "reject")),
  );
  row.append(who, actions);
  return row;
}

function outgoingRow(request) {
  const row = elem("div", "request-item outgoing");
  const name = elem("span", "request-name");
  const parts = outgoingParts(request);
  name.append(...isolatedName(parts));
  row.append(name, actionButton("button outline", TEXTS.withdraw, parts[1], () => withdraw(request)));
  return row;
}

export function renderRequests(data) {
  if (drawnAlready($("incomingRequests"), data)) return;
  const incoming = pendingRequests(data && data.incoming);
  const outgoing = pendingRequests(data && data.outgoing);
  setText($("requestBadge"), requestBadgeText(incoming.length));
  syncLongList($("incomingRequests"), incoming, {
    key: (request) => "request " + request.id,
    look: (request) => lookOf(incomingLabel(request), request.note || ""),
    make: incomingRow,
    empty: () => emptyNote(TEXTS.incomingNone),
  });
  syncLongList($("outgoingRequests"), outgoing, {
    key: (request) => "request " + request.id,
    look: (request) => lookOf(outgoingLabel(request)),
    make: outgoingRow,
  });
  drawnFrom.set($("incomingRequests"), data);
}

export function registerFriendActions() {
  fill("renderFriends", renderFriends);
  fill("renderRequests", renderRequests);
  $("copyPublicId").addEventListener("click", copyPublicId);
  $("showPublicQr").addEventListener("click", togglePublicQr);
  onSubmit("idSearchForm", searchBimoId);
  const request = $("sendFriendRequest");
  request.addEventListener("click", () => withButton(request, sendBimoRequest));
}
