/*
 * Modal layers (the meeting, the recovery code, the demonstration, the update
 * confirmation, the secret prompt) hold the keyboard while they are open:
 * opening moves focus into the layer, Tab and Shift+Tab go round inside it,
 * the rest of the page is inert (no focus, no clicks, nothing for assistive
 * technology), a press on the backdrop leaves focus where it is, and closing
 * gives focus back to where it was. A `<dialog>` opens modally; any
 * other layer is shown by clearing its `hidden`.
 */

import { giveFocusBack, shown, takeFocusPlace } from "./focus-return.js";

// The open layers, the last on top: {layer, returnTo, onClose, onEscape}.
const open = [];
// The elements this module made inert, so that it clears only those.
const madeInert = new Set();

const TAB_STOPS = "a[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable='true']";

function isDialog(layer) {
  return typeof HTMLDialogElement === "function" && layer instanceof HTMLDialogElement;
}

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

const TAB_KEY_CODE = 9;

function onKeydown(event) {
  if (open.length === 0 || event.altKey || event.ctrlKey || event.metaKey) return;
  const { layer, onEscape } = open[open.length - 1];
  if (event.key === "Escape" && onEscape) {
    event.preventDefault();
    onEscape();
    return;
  }
  // WebKitGTK may name Shift+Tab by its own key (ISO_Left_Tab); the key
  // code stays Tab's.
  if (event.key !== "Tab" && event.keyCode !== TAB_KEY_CODE) return;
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

function release(layer) {
  const index = open.findIndex((entry) => entry.layer === layer);
  if (index < 0) return;
  const [{ returnTo, onClose }] = open.splice(index, 1);
  if (onClose) layer.removeEventListener("close", onClose);
  applyInert();
  listenInFrames(layer, false);
  if (open.length === 0) {
    document.removeEventListener("keydown", onKeydown, true);
    document.removeEventListener("mousedown", onBackdropPress, true);
  }
  // Back to where the user was, when the top layer closes.
  if (index === open.length) giveFocusBack(returnTo);
}

export const anyModalOpen = () => open.length > 0;

// Keys pressed inside a frame of the layer (the demonstration's, after a
// click in it) reach the frame's document, not this one.
function listenInFrames(layer, on) {
  for (const frame of layer.querySelectorAll("iframe")) {
    const inner = frame.contentDocument;
    if (!inner) continue;
    if (on) inner.addEventListener("keydown", onKeydown, true);
    else inner.removeEventListener("keydown", onKeydown, true);
  }
}

// A press on the backdrop around a layer's card keeps focus where it is:
// the backdrop is no control, and the press would leave focus on the document.
function onBackdropPress(event) {
  const { layer } = open[open.length - 1];
  if (event.target !== layer) return;
  if (isDialog(layer)) {
    const box = layer.getBoundingClientRect();
    const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (inside) return;
  }
  event.preventDefault();
}

// Opens `layer` over the page and moves focus to `focus` (an element inside
// it, or the layer itself), by default to its first control. `onEscape`
// lets Escape end a layer that is no `<dialog>`.
export function openModal(layer, focus, { onEscape = null } = {}) {
  if (open.some((entry) => entry.layer === layer)) return;
  // A layer that follows another one's action returns to that action's button.
  const returnTo = takeFocusPlace();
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
  if (open.length === 0) {
    document.addEventListener("keydown", onKeydown, true);
    document.addEventListener("mousedown", onBackdropPress, true);
  }
  open.push({ layer, returnTo, onClose, onEscape });
  listenInFrames(layer, true);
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
