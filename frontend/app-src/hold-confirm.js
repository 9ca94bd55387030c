/*
 * Asks, in the page's own dialog, whether the user holds the recovery code,
 * before an action after which that code is the only way back into the
 * account. Built like the update confirmation: a modal dialog element whose
 * cancel button and Escape both keep everything as it was.
 */

import { $ } from "./ui.js";

// Resolves true only when the user says they hold the code.
export function confirmRecoveryHeld() {
  const dialog = $("recoveryHoldConfirm");
  if (dialog.open) return Promise.resolve(false);
  const approve = $("confirmRecoveryHold");
  const cancel = $("cancelRecoveryHold");
  return new Promise((resolve) => {
    const onApprove = () => finish(true);
    const onCancel = () => finish(false);
    const onEscape = (event) => {
      event.preventDefault();
      finish(false);
    };
    function finish(answer) {
      approve.removeEventListener("click", onApprove);
      cancel.removeEventListener("click", onCancel);
      dialog.removeEventListener("cancel", onEscape);
      if (dialog.open) dialog.close();
      resolve(answer);
    }
    approve.addEventListener("click", onApprove);
    cancel.addEventListener("click", onCancel);
    dialog.addEventListener("cancel", onEscape);
    try {
      dialog.showModal();
    } catch {
      finish(false);
      return;
    }
    // The safe answer has the focus.
    cancel.focus();
  });
}
