/*
 * Where keyboard focus goes back after an action or a layer took it away:
 * to the control that acted, or, when the action hid or removed it, to the
 * nearest part of the page still shown around it (the row of its list that
 * took its place, its list, its panel), which takes focus for this once;
 * with nothing of it left, to the screen on show. A keyboard user is never
 * left on the document, where the next Tab starts again at the top and a
 * screen reader says nothing.
 */

// Laid out and not behind an open layer.
export const shown = (node) => !node.closest("[inert]") && node.getClientRects().length > 0;

// Focus lies where a keyboard user cannot go on from: on the document, or on
// a control that a closed layer, a hidden view or a removed row took away.
export function focusLost() {
  const node = document.activeElement;
  return !node || node === document.body || node === document.documentElement || !node.isConnected || !shown(node);
}

// The control and the elements around it, outermost last: where to look
// for a place once the control itself is gone.
export function placeOf(node) {
  const place = [];
  for (let at = node; at && at !== document.body && at !== document.documentElement; at = at.parentElement) place.push(at);
  return place;
}

// The screen on show: the open view, or the account screen.
const SCREENS = "[data-view-panel], #accountSection";

// Where each row a list's redraw removed stood: {list, index}.
const removedRows = new WeakMap();

export function noteRemovedRow(row, list, index) {
  removedRows.set(row, { list, index });
}

// The row that took the place of `row`, which a redraw removed from `list`:
// the row now at its index, or the last one when it stood at the end; the
// list itself when it is empty, or when `row` was no row of it.
export function inPlaceOf(row, list) {
  const removed = removedRows.get(row);
  if (!removed || removed.list !== list) return list;
  const rows = list.children;
  return rows[Math.min(removed.index, rows.length - 1)] ?? list;
}

// Focuses a part of the page that is no control, until focus leaves it.
export function focusStandIn(node) {
  if (!node.hasAttribute("tabindex")) {
    node.tabIndex = -1;
    node.addEventListener("blur", () => node.removeAttribute("tabindex"), { once: true });
  }
  node.focus({ preventScroll: true });
}

// A control waiting to take focus back from its stand-in once it is enabled:
// {place, observer}.
let waiting = null;

// The control focused last: a button loses focus when its action disables
// it, which is when a layer may open.
let lastFocused = null;

export function registerActions() {
  document.addEventListener("focusin", (event) => {
    lastFocused = event.target;
  });
}

// The control whose running action lent its focus to the part around it:
// {place, around}. A layer that opens meanwhile gives focus back to the
// control, not to its stand-in.
let lent = null;

function stopWaiting() {
  if (waiting) waiting.observer.disconnect();
  waiting = null;
  lent = null;
}

// Whether focus may be moved for `place`: it is lost, or it rests on the
// place's stand-in; a user who has moved on keeps where they are.
const mayMove = (place) => focusLost() || (document.activeElement !== place[0] && place.includes(document.activeElement));

// While the focused control of `place` waits, disabled, for its own running
// action, the part around it holds focus (a disabled control loses it to
// the document), so that a Tab meanwhile goes on from there rather than
// from the top of the page.
export function lendFocus(place) {
  const around = place.slice(1).find((node) => node.isConnected && shown(node));
  if (!around) return;
  focusStandIn(around);
  lent = { place, around };
}

// Gives focus back to `place` (from `placeOf`) unless the user has moved on.
// A control disabled by its own running action lends focus to the part
// around it and takes it back when the action ends.
export function giveFocusBack(place) {
  stopWaiting();
  const at = place ? place.findIndex((node) => node.isConnected && shown(node)) : -1;
  if (at < 0) {
    // Nothing of the place is left (or there was none, as for a layer that
    // opened by itself): the screen on show holds focus.
    const screen = focusLost() && [...document.querySelectorAll(SCREENS)].find(shown);
    if (screen) focusStandIn(screen);
    return;
  }
  if (!mayMove(place)) return;
  const target = place[at];
  if (at > 0) {
    focusStandIn(inPlaceOf(place[at - 1], target));
    return;
  }
  if (!target.disabled) {
    target.focus({ preventScroll: true });
    // A stand-in (a row, a note) gave up its tabindex when focus left it.
    if (document.activeElement !== target) focusStandIn(target);
    return;
  }
  const around = place.slice(1).find((node) => node.isConnected && shown(node));
  if (around) focusStandIn(around);
  const observer = new MutationObserver(() => {
    if (target.disabled) return;
    stopWaiting();
    giveFocusBack(place);
  });
  observer.observe(target, { attributes: true, attributeFilter: ["disabled"] });
  waiting = { place, observer };
}

// Where focus should go back to once what opens now (a layer) ends: the
// control still waiting for it, else the control that lent focus to the
// focused stand-in, else the focused control, else, when
// focus is lost, the control focused last. Nothing waits any more.
export function takeFocusPlace() {
  const borrowed = lent && document.activeElement === lent.around ? lent.place : null;
  const place = waiting ? waiting.place : borrowed || placeOf(focusLost() ? lastFocused : document.activeElement);
  stopWaiting();
  return place;
}
