/*
 * The one seam through which the frame calls the screens built on it
 * (profile, lists, keepsakes, sign-in forms, updates, account safety). Each
 * entry does nothing until the module that owns it fills it with `fill`, so
 * the frame runs whole with or without them.
 */

const ENTRIES = [
  "syncProfile",
  "applyPreferences",
  "renderFriends",
  "renderHistory",
  "renderRequests",
  "renderAchievements",
  "checkPendingMeet",
  "showMeet",
  "selectAuthMethod",
  "setupDesktopUpdater",
  "placeDesktopUpdater",
  "refreshRecoveryStatus",
  "rowsHiddenByAccount",
  "endDeletedAccount",
];

export const seam = Object.seal(Object.fromEntries(ENTRIES.map((name) => [name, () => undefined])));

// Puts a screen's function behind one entry of the seam.
export function fill(name, fn) {
  if (!Object.hasOwn(seam, name)) throw new Error("no seam entry " + name);
  seam[name] = fn;
}
