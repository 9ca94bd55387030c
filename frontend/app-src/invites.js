/*
 * Invitations: creating a link that carries a first line to someone without
 * an account, copying it, and accepting one by pasted link or bare code.
 */

import { API_TEXTS, api, pathSegment } from "./api.js";
import { onSubmit } from "./forms.js";
import { refresh } from "./frame.js";
import { TEXTS, acceptedInviteText, extractInviteCode, isLocalInviteLink } from "./letters-logic.js";
import { $, copy, futureTime, toast } from "./ui.js";

export async function createInvite() {
  const reply = await api("POST", "/api/invites", {
    message: $("inviteMessage").value.trim(),
    anonymous: $("inviteAnon").checked,
    releaseAt: futureTime("inviteTime"),
  });
  if (!reply || typeof reply.url !== "string") throw new Error(API_TEXTS.badReply);
  $("shareLink").value = reply.url;
  $("inviteResult").hidden = false;
  $("inviteLinkWarning").hidden = !isLocalInviteLink(reply.url);
  toast(TEXTS.inviteReady);
}

export async function joinFriend() {
  const code = extractInviteCode($("inviteCode").value);
  if (!code) throw new Error(TEXTS.badInviteCode);
  const reply = await api("POST", "/api/invites/" + pathSegment(code) + "/accept", {});
  toast(acceptedInviteText(reply));
  $("inviteCode").value = "";
  await refresh();
}

export function registerInviteActions() {
  onSubmit("inviteForm", createInvite);
  onSubmit("acceptForm", joinFriend);
  $("copyShare").addEventListener("click", () => copy($("shareLink").value));
}
