/*
 * Letters, friends and invitations: the rules that need no page. Counters,
 * public ids, invitation codes, the history pills, the request rows' texts
 * and every text these views show the user.
 */

export const LINE_LIMIT = 60;
export const PUBLIC_ID_PATTERN = /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/;
// Not anchored at the start: any text ending in 32 code characters (and an
// optional "/" with a query or fragment) gives those last 32.
const INVITE_CODE_RULE = /(?:\/i\/)?([A-Za-z0-9_-]{32})(?:\/?(?:[?#].*)?)?$/;
const LOCAL_LINK_PREFIXES = ["http://127.0.0.1", "http://localhost"];

export const TEXTS = {
  noRecipient: "请先添加一位Bimo友",
  sent: "Bimo已出发！今天对这位Bimo友的邮递额度已用完。",
  previewDefault: "有人让我告诉你：今天也要开心呀！",
  previewSender: "神秘Bimo友",
  historyEmpty: "今天还没有派出Bimo。",
  historyTo: "寄给 ",
  historyAnonymous: "（匿名）",
  historyRelease: "预约 ",
  acked: "已经签收",
  scheduled: "尚未到预约时间",
  waiting: "已投递服务器 · 等待签收",
  noFriendsOption: "还没有Bimo友，先交换邀请码吧",
  noFriendsList: "还没有Bimo友，试试输入Bimo ID 添加一位朋友。",
  canAnonymous: "可匿名",
  namedOnly: "仅实名",
  block: "拉黑",
  blockTip: "永久停止接收这位朋友的消息",
  blocked: "已阻止这位Bimo友",
  requestsNone: "暂时没有新的申请",
  incomingNone: "今天还没有新的好友申请。",
  requestSender: "一只Bimo",
  accept: "同意",
  reject: "拒绝",
  accepted: "你们成为Bimo友啦！",
  rejected: "申请已拒绝",
  withdraw: "撤回",
  withdrawn: "已撤回好友申请",
  noPublicId: "Bimo ID 尚未分配，请等待服务端升级",
  badOwnId: "当前还没有有效的Bimo ID，请重新连接后重试",
  qrMissing: "本地二维码组件尚未准备好，请使用复制 ID 功能",
  qrFailed: "二维码生成失败，请先使用复制 ID",
  capabilitiesFailed: "暂时无法读取服务器功能，请检查网络后重试",
  searchOff: "当前服务器暂不支持Bimo ID 查找，请确认已连接 V6.2 Beta",
  badPublicId: "请输入格式为 QX-XXXX-XXXX 的Bimo ID",
  alreadyFriends: "已经是Bimo友啦",
  sendRequest: "发送Bimo友申请 ↗",
  searchFirst: "先查找你想认识的Bimo友",
  requestSent: "好友申请已寄出，等对方收下吧！",
  inviteReady: "专属邀请函已生成！",
  badInviteCode: "邀请码格式不对，请粘贴完整链接",
  welcomeQueued: "欢迎Bimo已排队",
};

export const ANONYMOUS_PICTURE = "assets/tovik-v62-anonymous.webp";
export const NAMED_PICTURE = "assets/tovik-v5-full.webp";

// What the counters show: characters as a person counts them (code points), as typed.
export function codePointCount(text) {
  return Array.from(String(text ?? "")).length;
}

export function lengthLabel(text) {
  return `${codePointCount(text)} / ${LINE_LIMIT}`;
}

export function normalizePublicId(text) {
  return String(text ?? "").trim().toUpperCase();
}

export function isPublicId(text) {
  return typeof text === "string" && PUBLIC_ID_PATTERN.test(text);
}

// The 32-character invitation code in a pasted link or code, or null.
export function extractInviteCode(text) {
  const match = INVITE_CODE_RULE.exec(String(text ?? "").trim());
  return match ? match[1] : null;
}

export function isLocalInviteLink(url) {
  const link = String(url ?? "");
  return LOCAL_LINK_PREFIXES.some((prefix) => link.startsWith(prefix));
}

// The pill of one sent line: the first state that applies.
export function historyStatus(message, now = Date.now()) {
  if (message.ackedAt) return { text: TEXTS.acked, done: true };
  if (Date.parse(message.releaseAt) > now) return { text: TEXTS.scheduled, done: false };
  return { text: TEXTS.waiting, done: false };
}

export function historyRecipientParts(message) {
  return [TEXTS.historyTo, message.toName, message.anonymous ? TEXTS.historyAnonymous : ""];
}

export const historyRecipient = (message) => historyRecipientParts(message).join("");

export function visibleFriends(friends) {
  return (Array.isArray(friends) ? friends : []).filter((friend) => !friend.blocked);
}

// The recipient to select after a redraw: the remembered one while listed, else the first.
export function keptRecipient(options, remembered) {
  const ids = options.map((friend) => friend.id);
  return ids.includes(remembered) ? remembered : ids[0] ?? "";
}

// A name inside a plain text (a dialog, a toast), between first-strong
// isolate marks: its writing direction, or an unterminated override in it,
// cannot reorder the words around it.
export function isolate(name) {
  return "\u2068" + name + "\u2069";
}

export function blockQuestion(name) {
  return "确定阻止 " + isolate(name) + " 向你派Bimo吗？";
}

export function pendingRequests(list) {
  return (Array.isArray(list) ? list : []).filter((request) => request && request.status === "pending");
}

export function requestBadgeText(pendingCount) {
  return pendingCount > 0 ? pendingCount + " 条待处理" : TEXTS.requestsNone;
}

// The request rows' texts in parts: [before, name, after], so that the
// page can isolate the name's writing direction from its own words.
export function incomingParts(request) {
  const from = request.from || {};
  return ["", from.name || TEXTS.requestSender, " · " + (from.publicId || "")];
}

export function outgoingParts(request) {
  return ["等待 ", (request.to && request.to.name) || "对方", " 同意"];
}

export const incomingLabel = (request) => incomingParts(request).join("");
export const outgoingLabel = (request) => outgoingParts(request).join("");

// The request button under a found profile: nobody befriends a friend or themselves.
export function requestButtonState(reply, me) {
  const own = Boolean(me && me.publicId && reply.user.publicId === me.publicId);
  return {
    disabled: Boolean(reply.alreadyFriends) || own,
    text: reply.alreadyFriends ? TEXTS.alreadyFriends : TEXTS.sendRequest,
  };
}

export function acceptedInviteText(reply) {
  const name = reply && reply.friend && reply.friend.name != null ? reply.friend.name : "";
  return "与 " + isolate(name) + " 成为Bimo友啦！" + (reply && reply.welcomeQueued ? TEXTS.welcomeQueued : "");
}

export function previewLine(text) {
  return String(text ?? "").trim() || TEXTS.previewDefault;
}

// The line the demonstration frame plays in browser mode; it never gets a receipt.
export function previewArrival(text, anonymous, me) {
  return {
    id: "demo",
    message: previewLine(text),
    anonymous: Boolean(anonymous),
    senderName: me ? me.name : TEXTS.previewSender,
  };
}
