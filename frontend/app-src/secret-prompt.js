/*
 * Asks for a secret (a pass phrase, a recovery code) in the page's own
 * dialog with a password field, where the web view's prompt would show it in
 * the clear. The answer goes back as typed and the field is emptied at once,
 * so the secret stays nowhere on the page.
 */

import { closeModal, openModal } from "./modal-layer.js";
import { $ } from "./ui.js";

let pending = null;

function finish(answer) {
  const dialog = $("secretPrompt");
  const input = $("secretPromptInput");
  const resolve = pending;
  pending = null;
  input.value = "";
  closeModal(dialog);
  if (resolve) resolve(answer);
}

// The typed text, or null when the user cancels (button, Escape).
export function askSecret(question) {
  if (pending) finish(null);
  const dialog = $("secretPrompt");
  $("secretPromptText").textContent = question;
  $("secretPromptInput").value = "";
  return new Promise((resolve) => {
    pending = resolve;
    openModal(dialog, $("secretPromptInput"));
  });
}

export function registerActions() {
  $("secretPromptForm").addEventListener("submit", (event) => {
    event.preventDefault();
    finish($("secretPromptInput").value);
  });
  $("secretPromptCancel").addEventListener("click", () => finish(null));
  // Escape closes the dialog by itself; the question then counts as cancelled.
  $("secretPrompt").addEventListener("close", (event) => {
    if (pending && !event.currentTarget.open) finish(null);
  });
}
