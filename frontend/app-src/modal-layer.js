/*
 * Modal layers (the meeting, the recovery code, the update confirmation, the
 * secret prompt) hold the keyboard while they are open: opening moves focus
 * into the layer, Tab and Shift+Tab go round inside it, the rest of the page
 * is inert (no focus, no clicks, nothing for assistive technology), and
 * closing gives focus back to where it was. A `<dialog>` opens modally; any
 * other layer is shown by clearing its `hidden`.
 */

// The open layers, the last on top: {layer, returnTo, onClose}.
const open = [];
// The elements this module made inert, so that it clears only those.
const madeInert = new Set();

const TAB_STOPS = "a[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable='true']";

function isDialog(layer) {
  return typeof HTMLDialogElement === "function" && layer instanceof HTMLDialogElement;
}

const shown = (node) => !node.closest("[inert]") && node.getClientRects().length > 0;

// What Tab may land on inside the layer, in document order.
function tabStops(layer) {
  return [...layer.querySelectorAll(TAB_STOPS)].filter(
    (node) =>
      !node.disabled &&
      node.tabIndex >= 0 &&
      shown(node) &&
      getComputedStyle(node).visibility !== "hidden",
  );
}

// Everything beside the top layer is inert; with no layer open, nothing is.
function applyInert() {
  const top = open.length > 0 ? open[open.length - 1].layer : null;
  for (const node of [...madeInert]) {
    if (top && node !== top && node.parentElement === document.body) continue;
    node.removeAttribute("inert");
    madeInert.delete(node);
  }
  if (!top) return;
  for (const node of document.body.children) {
    if (node === top || node.hasAttribute("inert")) continue;
    node.setAttribute("inert", "");
    madeInert.add(node);
  }
}

function onKeydown(event) {
  if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey || open.length === 0) return;
  const { layer } = open[open.length - 1];
  event.preventDefault();
  const stops = tabStops(layer);
  if (stops.length === 0) {
    layer.focus();
    return;
  }
  const at = stops.indexOf(document.activeElement);
  let next;
  if (event.shiftKey) next = at <= 0 ? stops.length - 1 : at - 1;
  else next = (at + 1) % stops.length;
  stops[next].focus();
}

// A control waiting to take focus back once it is enabled again.
let pendingReturn = null;

function cancelPendingReturn() {
  if (pendingReturn) pendingReturn.observer.disconnect();
  pendingReturn = null;
}

const nothingFocused = () => !document.activeElement || document.activeElement === document.body;

// The control focused last: an action's button loses focus when it is
// disabled for its action, which is when a layer may open.
let lastFocused = null;

export function registerActions() {
  document.addEventListener("focusin", (event) => {
    lastFocused = event.target;
  });
}

// Where focus goes back: `target`, or when the layer's action hid it, the
// nearest shown part of the page around it, which then reads out what changed.
function returnPoint(target) {
  let node = target && target.isConnected ? target : null;
  while (node && node !== document.body && !shown(node)) node = node.parentElement;
  if (!node || node === document.body) return null;
  if (node !== target && !node.hasAttribute("tabindex")) {
    node.tabIndex = -1;
    node.addEventListener("blur", () => node.removeAttribute("tabindex"), { once: true });
  }
  return node;
}

function giveBack(returnTo) {
  cancelPendingReturn();
  const target = returnPoint(returnTo);
  if (!target) return;
  if (!target.disabled) {
    target.focus({ preventScroll: true });
    return;
  }
  // An action's button stays disabled while its action runs: focus goes back
  // when it ends, unless the user has moved on or another layer opened.
  const observer = new MutationObserver(() => {
    if (target.disabled) return;
    cancelPendingReturn();
    if (open.length === 0 && nothingFocused()) target.focus({ preventScroll: true });
  });
  observer.observe(target, { attributes: true, attributeFilter: ["disabled"] });
  pendingReturn = { target, observer };
}

function release(layer) {
  const index = open.findIndex((entry) => entry.layer === layer);
  if (index < 0) return;
  const [{ returnTo, onClose }] = open.splice(index, 1);
  if (onClose) layer.removeEventListener("close", onClose);
  applyInert();
  if (open.length === 0) document.removeEventListener("keydown", onKeydown, true);
  // Back to where the user was, when the top layer closes.
  if (index === open.length) giveBack(returnTo);
}

export const anyModalOpen = () => open.length > 0;

// Opens `layer` over the page and moves focus to `focus` (an element inside
// it, or the layer itself), by default to its first control.
export function openModal(layer, focus) {
  if (open.some((entry) => entry.layer === layer)) return;
  // A layer that follows another one's action returns to that action's button.
  let returnTo = document.activeElement;
  if (nothingFocused()) returnTo = pendingReturn ? pendingReturn.target : lastFocused;
  cancelPendingReturn();
  let onClose = null;
  if (isDialog(layer)) {
    layer.showModal();
    // Escape closes a dialog by itself.
    onClose = () => {
      if (!layer.open) release(layer);
    };
    layer.addEventListener("close", onClose);
  } else {
    layer.hidden = false;
  }
  if (open.length === 0) document.addEventListener("keydown", onKeydown, true);
  open.push({ layer, returnTo, onClose });
  applyInert();
  const target = focus || tabStops(layer)[0] || layer;
  if (!layer.contains(document.activeElement) || focus) target.focus();
}

export function closeModal(layer) {
  if (isDialog(layer)) {
    if (layer.open) layer.close();
  } else {
    layer.hidden = true;
  }
  release(layer);
}

// A yes-or-no question in a modal `<dialog>`: resolves true on `approve`,
// false on `cancel` or Escape (handled here, not by the dialog's default), and
// rejects when the dialog cannot open. `focus` is where the keyboard starts.
export function askInDialog(dialog, approve, cancel, focus) {
  return new Promise((resolve, reject) => {
    const onApprove = () => finish(true);
    const onCancel = () => finish(false);
    const onEscape = (event) => {
      event.preventDefault();
      finish(false);
    };
    function detach() {
      approve.removeEventListener("click", onApprove);
      cancel.removeEventListener("click", onCancel);
      dialog.removeEventListener("cancel", onEscape);
      closeModal(dialog);
    }
    function finish(answer) {
      detach();
      resolve(answer);
    }
    approve.addEventListener("click", onApprove);
    cancel.addEventListener("click", onCancel);
    dialog.addEventListener("cancel", onEscape);
    try {
      openModal(dialog, focus);
    } catch (error) {
      detach();
      reject(error);
    }
  });
}
