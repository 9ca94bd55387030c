/*
 * Asks, in the page's own dialog, whether the user holds the recovery code,
 * before an action after which that code is the only way back into the
 * account. Cancel and Escape keep everything as it was.
 */

import { askInDialog } from "./modal-layer.js";
import { $ } from "./ui.js";

// Resolves true only when the user says they hold the code.
export function confirmRecoveryHeld() {
  const dialog = $("recoveryHoldConfirm");
  if (dialog.open) return Promise.resolve(false);
  const cancel = $("cancelRecoveryHold");
  // The safe answer has the focus.
  return askInDialog(dialog, $("confirmRecoveryHold"), cancel, cancel).catch(() => false);
}
