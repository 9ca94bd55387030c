/*
 * The mark of an account deletion sent without a confirmation. It lives in
 * the saved settings beside the key it concerns, so that a reload or a
 * restart reads a refusal of that key as the running page does. It is set
 * before the deletion goes out, and goes once the request surely never went
 * out, once the key is gone, and once any call with the key succeeds: the
 * account then plainly exists. Only a set mark is written.
 */

import { persist } from "./persist.js";
import { state } from "./state.js";

export const deletionUnconfirmed = () => state.cfg.deletionUnconfirmed === true;

// The settings without the mark.
export function unmarked(cfg) {
  const { deletionUnconfirmed: _mark, ...rest } = cfg;
  return rest;
}

// A failed save keeps the mark in memory, where this page still reads it.
async function markDeletion() {
  state.cfg = { ...state.cfg, deletionUnconfirmed: true };
  await persist().catch(() => {});
}

export async function clearDeletionMark() {
  if (!deletionUnconfirmed()) return;
  state.cfg = unmarked(state.cfg);
  await persist().catch(() => {});
}

// A call's success proves the account only when the call started after the
// last deletion's request had ended: the backend may handle a call that was
// under way beside the deletion before the deletion itself.
let sending = false;
let era = 0;

export const callEra = () => (sending ? -1 : era);
export const deletionInFlight = () => sending;

// Runs the deletion's request, marked before it goes out.
export async function sendingDeletion(work) {
  sending = true;
  era += 1;
  try {
    await markDeletion();
    return await work();
  } finally {
    sending = false;
    era += 1;
  }
}

// A call with `token`, started in `startedIn`, succeeded.
export function noteKeyWorks(token, startedIn) {
  if (startedIn === era && token && token === state.cfg.token) clearDeletionMark();
}
