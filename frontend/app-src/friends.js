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
  isPublicId,
  keptRecipient,
  normalizePublicId,
  outgoingLabel,
  pendingRequests,
  requestBadgeText,
  requestButtonState,
  visibleFriends,
} from "./letters-logic.js";
import { fill, seam } from "./seam.js";
import { state } from "./state.js";
import { $, copy, elem, messageOf, toast, withButton } from "./ui.js";

function miniAvatar() {
  const picture = elem("img", "bimo-mini-avatar");
  picture.src = NAMED_PICTURE;
  picture.alt = "";
  return picture;
}

function option(text, value) {
  const node = elem("option", "", text);
  node.value = value;
  return node;
}

function button(className, text) {
  const node = elem("button", className, text);
  node.type = "button";
  return node;
}

async function blockFriend(friend) {
  if (!window.confirm(blockQuestion(friend.name))) return;
  try {
    await api("POST", "/api/friends/" + pathSegment(friend.id) + "/block", {});
    toast(TEXTS.blocked);
    await refresh();
  } catch (error) {
    toast(messageOf(error), true);
  }
}

function friendRow(friend) {
  const row = elem("div", "friend-item");
  const block = button("button outline block-button", TEXTS.block);
  block.title = TEXTS.blockTip;
  block.addEventListener("click", () => blockFriend(friend));
  const who = elem("div", "friend-who");
  who.append(elem("strong", "friend-name", friend.name), elem("span", "muted", friend.allowAnonymous ? TEXTS.canAnonymous : TEXTS.namedOnly));
  row.append(miniAvatar(), who, block);
  return row;
}

export function renderFriends() {
  const choice = $("toFriend");
  const list = $("friendsList");
  const remembered = choice.value;
  choice.replaceChildren();
  list.replaceChildren();
  const shown = visibleFriends(state.friends);
  if (shown.length === 0) {
    choice.append(option(TEXTS.noFriendsOption, ""));
    list.append(elem("p", "muted empty-note", TEXTS.noFriendsList));
    return;
  }
  for (const friend of shown) {
    choice.append(option(friend.name, String(friend.id)));
    list.append(friendRow(friend));
  }
  choice.value = keptRecipient(shown, remembered);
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

function actionButton(className, text, work) {
  const node = button(className, text);
  node.addEventListener("click", () => withButton(node, work));
  return node;
}

function incomingRow(request) {
  const row = elem("div", "request-item");
  const who = elem("div", "request-who");
  who.append(elem("strong", "request-name", incomingLabel(request)));
  if (request.note) who.append(elem("p", "request-note", request.note));
  const actions = elem("div", "request-actions");
  actions.append(
    actionButton("button dark", TEXTS.accept, () => respond(request, "accept")),
    actionButton("button outline", TEXTS.reject, () => respond(request, "reject")),
  );
  row.append(who, actions);
  return row;
}

function outgoingRow(request) {
  const row = elem("div", "request-item outgoing");
  row.append(elem("span", "request-name", outgoingLabel(request)), actionButton("button outline", TEXTS.withdraw, () => withdraw(request)));
  return row;
}

export function renderRequests(data) {
  const incoming = pendingRequests(data && data.incoming);
  const outgoing = pendingRequests(data && data.outgoing);
  $("incomingRequests").replaceChildren();
  $("outgoingRequests").replaceChildren();
  $("requestBadge").textContent = requestBadgeText(incoming.length);
  if (incoming.length === 0) $("incomingRequests").append(elem("p", "muted empty-note", TEXTS.incomingNone));
  for (const request of incoming) $("incomingRequests").append(incomingRow(request));
  for (const request of outgoing) $("outgoingRequests").append(outgoingRow(request));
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
