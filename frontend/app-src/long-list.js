/*
 * Long lists drawn in pieces. A list shows its first rows and, while more
 * wait, a "show more" button after them; more rows are drawn as that button
 * comes near the visible part of the main column, as keyboard focus nears
 * the last drawn row, or when the button is pressed (focus then goes to the
 * first new row). A person scrolling, tabbing or reading with a screen
 * reader thus reaches every row, while opening a view with thousands of
 * friends lays out only a few dozen, and a refresh compares only the rows
 * drawn.
 */

import { syncRows } from "./keyed-list.js";
import { elem, setText } from "./ui.js";

export const LONG_LIST_TEXTS = Object.freeze({
  more: (count) => "显示更多（还有 " + count + " 项）",
});

const PIECE = 40; // rows drawn at first and added each time
const NEAR = 8; // focus this close to the last drawn row draws more
const MORE = { more: true };

const lists = new WeakMap(); // container -> { items, rows, shown, sentinel, observer }

// Draws the first rows of `items` into `container` as syncRows does (same
// `key`, `look`, `make`), keeping as many rows as were drawn before.
export function syncLongList(container, items, rows) {
  const list = lists.get(container) ?? start(container);
  list.items = items;
  list.rows = rows;
  draw(container, list);
}

function start(container) {
  const list = { items: [], rows: null, shown: PIECE, sentinel: null, observer: null, mark: null };
  lists.set(container, list);
  container.addEventListener("focusin", (event) => {
    const row = rowOf(container, event.target);
    if (!row) return;
    // Pressing the button focuses the first row drawn since the button got
    // focus, also rows that scrolling it into view drew meanwhile.
    if (row === list.sentinel) list.mark = list.shown;
    else if (indexOf(container, row) >= list.shown - NEAR) grow(container, list);
  });
  container.addEventListener("focusout", (event) => {
    if (event.target === list.sentinel) list.mark = null;
  });
  if (typeof IntersectionObserver === "function") {
    // The main column scrolls, not the window: watch the button within it,
    // one screen ahead.
    list.observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting && entry.target === list.sentinel)) grow(container, list);
      },
      { root: container.closest("main"), rootMargin: "0px 0px 100% 0px" },
    );
  }
  return list;
}

// The button stays the same element while rows are added before it, so a
// focus it holds stays.
function draw(container, list, grown = false) {
  const { items, rows } = list;
  const left = items.length - list.shown;
  const drawnItems = left > 0 ? [...items.slice(0, list.shown), MORE] : items;
  syncRows(container, drawnItems, {
    key: (item) => (item === MORE ? "\u0000more" : rows.key(item)),
    look: (item) => (item === MORE ? "" : rows.look(item)),
    make: (item) => (item === MORE ? moreButton(container, list) : rows.make(item)),
  });
  const sentinel = left > 0 ? container.lastChild : null;
  if (sentinel) setText(sentinel, LONG_LIST_TEXTS.more(left));
  if (sentinel === list.sentinel && !grown) return;
  // Watched afresh after rows were added, so a button still in sight draws
  // the next piece too.
  if (list.observer && list.sentinel) list.observer.unobserve(list.sentinel);
  list.sentinel = sentinel;
  if (list.observer && sentinel) list.observer.observe(sentinel);
}

function grow(container, list) {
  if (list.shown >= list.items.length) return;
  list.shown += PIECE;
  draw(container, list, true);
}

function moreButton(container, list) {
  const button = elem("button", "button outline list-more");
  button.type = "button";
  button.addEventListener("click", () => {
    const first = list.mark ?? list.shown;
    grow(container, list);
    focusRow(container.children[first]);
  });
  return button;
}

// The first control of a row, or the row itself for a screen reader to
// read from.
function focusRow(row) {
  if (!row) return;
  const target = row.querySelector("button, a[href], input, select, textarea") ?? row;
  if (target === row && !row.hasAttribute("tabindex")) row.tabIndex = -1;
  target.focus();
}

function rowOf(container, node) {
  while (node && node.parentNode !== container) node = node.parentNode;
  return node;
}

const indexOf = (container, row) => Array.prototype.indexOf.call(container.children, row);
