/*
 * Long lists drawn in pieces. A list shows its first rows and, while more
 * wait, a "show more" button right after it; more rows are drawn as that
 * button comes near the visible part of the main column, as keyboard focus
 * nears the last drawn row, or when the button is pressed (focus then goes
 * to the first new row). A person scrolling, tabbing or reading with a
 * screen reader thus reaches every row, while opening a view with thousands
 * of friends lays out only a few dozen, and a refresh compares only the
 * rows drawn. The list says what it is to assistive technology, and each
 * drawn row its place in the whole list and the whole list's length.
 */

import { focusStandIn } from "./focus-return.js";
import { syncRows } from "./keyed-list.js";
import { elem, setText } from "./ui.js";

export const LONG_LIST_TEXTS = Object.freeze({
  more: (count) => "显示更多（还有 " + count + " 项）",
});

const PIECE = 40; // rows drawn at first and added each time
const NEAR = 8; // focus this close to the last drawn row draws more
const NONE = { none: true };

const lists = new WeakMap(); // container -> { items, rows, shown, more, observer, mark }

// Draws the first rows of `items` into `container` as syncRows does (same
// `key`, `look`, `make`), keeping as many rows as were drawn before. With no
// items, `empty()`, when given, makes the note the container shows instead.
export function syncLongList(container, items, rows) {
  const list = lists.get(container) ?? start(container);
  list.items = items;
  list.rows = rows;
  draw(container, list);
}

function start(container) {
  const list = { items: [], rows: null, shown: PIECE, more: null, observer: null, mark: null };
  lists.set(container, list);
  container.addEventListener("focusin", (event) => {
    const row = rowOf(container, event.target);
    if (row && indexOf(container, row) >= list.shown - NEAR) grow(container, list);
  });
  if (typeof IntersectionObserver === "function") {
    // The main column scrolls, not the window: watch the button within it,
    // one screen ahead.
    list.observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting && entry.target === list.more)) grow(container, list);
      },
      { root: container.closest("main"), rootMargin: "0px 0px 100% 0px" },
    );
  }
  return list;
}

// The button stays one element, outside the list, while rows are added
// before it, so a focus it holds stays.
function draw(container, list, grown = false) {
  const { items, rows } = list;
  const drawnItems = items.length > 0 ? items.slice(0, list.shown) : rows.empty ? [NONE] : [];
  const at = new Map(drawnItems.map((item, i) => [item, i]));
  syncRows(container, drawnItems, {
    key: (item) => (item === NONE ? "\u0000none" : rows.key(item)),
    look: (item) => (item === NONE ? "" : rows.look(item)),
    make: (item) => (item === NONE ? rows.empty() : describeRow(rows.make(item), at.get(item), items.length)),
  });
  describe(container, items.length);
  const left = items.length - Math.min(list.shown, items.length);
  const shown = Boolean(list.more && list.more.isConnected);
  if (left === 0) {
    if (!shown) return;
    const held = list.more === document.activeElement;
    if (list.observer) list.observer.unobserve(list.more);
    list.more.remove();
    // The rows the button would have drawn are there: focus goes to the last.
    if (held) focusStandIn(container.lastElementChild ?? container);
    return;
  }
  list.more ??= moreButton(container, list);
  setText(list.more, LONG_LIST_TEXTS.more(left));
  if (!shown) container.after(list.more);
  else if (!grown) return;
  // Watched afresh after rows were added, so a button still in sight draws
  // the next piece too.
  if (list.observer) {
    list.observer.unobserve(list.more);
    list.observer.observe(list.more);
  }
}

// A list with rows is a list of `size` items, of which the drawn ones say
// where they stand; a note in place of rows is no list.
function describe(container, size) {
  const rows = size > 0 ? [...container.children] : [];
  setAttribute(container, "role", rows.length > 0 ? "list" : null);
  rows.forEach((row, i) => describeRow(row, i, size));
}

// New rows are described before they are put in, kept rows when their
// place or the list's length changed.
function describeRow(row, index, size) {
  setAttribute(row, "role", "listitem");
  setAttribute(row, "aria-posinset", String(index + 1));
  setAttribute(row, "aria-setsize", String(size));
  return row;
}

// Writes only a changed value: a refresh that changes nothing leaves the
// document alone.
function setAttribute(node, name, value) {
  if (node.getAttribute(name) === value) return;
  if (value === null) node.removeAttribute(name);
  else node.setAttribute(name, value);
}

function grow(container, list) {
  if (list.shown >= list.items.length) return;
  list.shown += PIECE;
  draw(container, list, true);
}

function moreButton(container, list) {
  const button = elem("button", "button outline list-more");
  button.type = "button";
  // Pressing the button focuses the first row drawn since the button got
  // focus, also rows that scrolling it into view drew meanwhile.
  button.addEventListener("focus", () => {
    list.mark = list.shown;
  });
  button.addEventListener("blur", () => {
    list.mark = null;
  });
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
