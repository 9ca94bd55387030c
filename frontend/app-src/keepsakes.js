/*
 * Keepsakes: the collection view's badge lists (personal, and one set per
 * friendship with a replay of its first meeting) and the first-meeting flow
 * (pending meetings shown once per page life, acknowledged on closing;
 * replays from the album never acknowledged). The scene inside the meeting
 * modal is meet-motion.js's: it starts and stops with the modal's `hidden`.
 */

import { api, pathSegment } from "./api.js";
import {
  BADGES,
  TEXTS,
  drawableFriendship,
  earnedBadge,
  friendshipsOf,
  meetTexts,
  nextPendingMeet,
  personalBadges,
  personalOf,
  sharedBadges,
} from "./keepsakes-logic.js";
import { NAMED_PICTURE } from "./letters-logic.js";
import { lookOf, syncRows } from "./keyed-list.js";
import { syncLongList } from "./long-list.js";
import { anyModalOpen, closeModal, openModal } from "./modal-layer.js";
import { fill } from "./seam.js";
import { state } from "./state.js";
import { $, actionLabel, elem, isolated, localDateTime, toast, withButton } from "./ui.js";

// After a closed meeting is acknowledged, the next pending one follows.
const RECHECK_MS = 450;

const modal = () => $("friendshipMeetModal");
const modalOpen = () => !modal().hidden;

// What a badge card says under its title: when it was earned, or that it is not.
function badgeNote(key, earned) {
  return earned ? BADGES[key].description + TEXTS.earnedJoin + localDateTime(earned.unlockedAt) : TEXTS.locked;
}

function badgeCard({ key, note, earned }) {
  const badge = BADGES[key];
  const card = elem("div", "badge-item " + (earned ? "unlocked" : "locked"));
  card.dataset.badge = key;
  const text = elem("div", "badge-text");
  text.append(elem("strong", "", badge.title), elem("small", "", note));
  card.append(elem("span", "badge-art", key === "lucky_friendship" ? "✦" : "✧"), text);
  return card;
}

function badgeStates(keys, earned) {
  return keys.map((key) => {
    const found = earnedBadge(earned, key);
    return { key, earned: Boolean(found), note: badgeNote(key, found) };
  });
}

function badgeCards(keys, earned) {
  return badgeStates(keys, earned).map(badgeCard);
}

function mascotIcon() {
  const icon = elem("img", "collection-bimo-icon");
  icon.src = NAMED_PICTURE;
  icon.alt = "";
  icon.setAttribute("aria-hidden", "true");
  return icon;
}

async function replayMeet(friendId) {
  const reply = await api("GET", "/api/friendships/" + pathSegment(friendId) + "/album");
  const event = reply && reply.album && reply.album.friendshipEvent;
  if (!event) throw new Error(TEXTS.noAlbum);
  showMeet({ ...event, replay: true });
}

function friendshipSection(entry) {
  const { friend } = entry;
  const section = elem("div", "friendship-collection");
  section.dataset.friendId = String(friend.id);
  const who = elem("strong", "friendship-collection-name");
  const name = isolated(String(friend.name ?? ""));
  name.className = "friendship-collection-friend";
  who.append(mascotIcon(), TEXTS.withFriend, name);
  const about = elem("div", "friendship-collection-who");
  about.append(who, elem("small", "", sinceLine(entry)));
  const replay = elem("button", "button outline", TEXTS.replay);
  replay.type = "button";
  replay.setAttribute("aria-label", actionLabel(TEXTS.replay, friend.name ?? "", TEXTS.replayAbout));
  replay.addEventListener("click", () => withButton(replay, () => replayMeet(friend.id)));
  const head = elem("div", "friendship-collection-head");
  head.append(about, replay);
  const grid = elem("div", "achievements");
  grid.append(...badgeCards(sharedBadges, entry.achievements));
  section.append(head, grid);
  return section;
}

const sinceLine = (entry) => String(entry.friend.publicId ?? "") + TEXTS.since + localDateTime(entry.since);

const friendshipLook = (entry) =>
  lookOf(String(entry.friend.name ?? ""), sinceLine(entry), badgeStates(sharedBadges, entry.achievements));

// Redraws both badge lists, keeping the cards that did not change. An entry
// that cannot be drawn stops the drawing there and fails, so the refresh
// reports it.
export function renderAchievements(data = {}) {
  syncRows($("achievementList"), badgeStates(personalBadges, personalOf(data)), {
    key: (badge) => badge.key,
    look: (badge) => lookOf(badge),
    make: badgeCard,
  });
  const friendships = friendshipsOf(data);
  const broken = friendships.findIndex((entry) => !drawableFriendship(entry));
  const drawable = broken === -1 ? friendships : friendships.slice(0, broken);
  syncLongList($("friendshipAchievementList"), drawable, {
    key: (entry) => "friend " + entry.friend.id,
    look: friendshipLook,
    make: friendshipSection,
    empty: friendships.length === 0 ? () => elem("p", "muted", TEXTS.noFriendships) : null,
  });
  if (broken !== -1) throw new Error(TEXTS.badFriendship);
}

// Opens the modal for one meeting; a replay carries `replay` and is never
// acknowledged. An open meeting blocks every other one.
export function showMeet(event) {
  if (!event || !event.id) return;
  if (modalOpen() && state.currentMeetEventId !== event.id) return;
  const replay = Boolean(event.replay);
  state.currentMeetEventId = replay ? null : event.id;
  state.meetShownThisSession.add(event.id);
  const box = modal();
  box.dataset.meetingAt = typeof event.createdAt === "string" ? event.createdAt : "";
  const lucky = Boolean(event.lucky);
  box.classList.toggle("lucky", lucky);
  const texts = meetTexts(lucky, replay);
  $("meetKind").textContent = texts.kind;
  $("meetTitle").textContent = texts.title;
  $("meetDesc").textContent = texts.desc;
  openModal(box, box);
}

// Shows the first pending meeting not yet shown in this page's life. Quiet on
// failure: a backend without the route must not disturb the page.
export async function checkPendingMeet() {
  // Another open layer holds the keyboard; the meeting waits for a later check.
  if (!state.me || !state.cfg.token || state.meetCheckBusy || anyModalOpen()) return;
  state.meetCheckBusy = true;
  try {
    const next = nextPendingMeet(await api("GET", "/api/friendship-events/pending"), state.meetShownThisSession);
    // A meeting may have opened while the request was under way.
    if (next && !anyModalOpen()) showMeet(next);
  } catch {
    // Shown again at a later check.
  } finally {
    state.meetCheckBusy = false;
  }
}

export async function dismissMeet() {
  const id = state.currentMeetEventId;
  closeModal(modal());
  state.currentMeetEventId = null;
  if (!id) return;
  try {
    await api("POST", "/api/friendship-events/" + pathSegment(id) + "/ack", {});
  } catch {
    state.meetShownThisSession.delete(id);
    toast(TEXTS.ackFailed, true);
    return;
  }
  setTimeout(() => checkPendingMeet().catch(() => {}), RECHECK_MS);
}

export function registerActions() {
  fill("renderAchievements", renderAchievements);
  fill("checkPendingMeet", checkPendingMeet);
  fill("showMeet", showMeet);
  $("closeMeet").addEventListener("click", () => {
    dismissMeet().catch(() => {});
  });
}
