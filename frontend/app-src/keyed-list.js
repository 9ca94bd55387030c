/*
 * Lists redrawn in place. Each row has a key and a look (the texts it
 * shows); a row whose key and look are unchanged is kept as it is, so a
 * refresh that brings the same list touches nothing in the document, and a
 * changed list makes, moves or removes only the rows that changed: every
 * other row stays where it is, the same element, and keeps focus.
 * The focused row is never the one moved; focus in a row that goes away
 * goes to the row that took its place.
 */

import { focusStandIn, inPlaceOf, noteRemovedRow } from "./focus-return.js";

const drawn = new WeakMap(); // container -> Map(key and look -> rows drawn for them, in order)

// Draws `items` into `container` as its only children, in order. `key(item)`
// names a row (rows may share a key), `look(item)` is a text that changes
// whenever the row would look different, `make(item)` builds it.
export function syncRows(container, items, { key, look, make }) {
  const page = container.ownerDocument;
  const focused = page.activeElement;
  const focusedRow = focused !== container && container.contains(focused) ? rowOf(container, focused) : null;
  const previous = drawn.get(container) ?? new Map();
  const entries = items.map((item) => ({ item, alike: String(key(item)) + "\u0000" + look(item) }));
  const wanted = new Map();
  for (const { alike } of entries) wanted.set(alike, (wanted.get(alike) ?? 0) + 1);
  const kept = new Map();
  for (const [alike, count] of wanted) kept.set(alike, keepAlike(previous.get(alike) ?? [], count, focusedRow));
  const next = new Map();
  const nodes = entries.map(({ item, alike }) => {
    const node = kept.get(alike).shift() ?? make(item);
    if (!next.has(alike)) next.set(alike, []);
    next.get(alike).push(node);
    return node;
  });
  drawn.set(container, next);
  place(container, nodes, focusedRow);
  if (focusedRow && !container.contains(page.activeElement)) focusStandIn(inPlaceOf(focusedRow, container));
}

// Of the rows drawn for one key and look, the `count` to keep: rows alike
// are interchangeable, so when fewer are wanted the focused one stays.
function keepAlike(rows, count, focusedRow) {
  if (!rows.includes(focusedRow)) return rows.slice(0, count);
  let others = count - 1;
  return rows.filter((row) => row === focusedRow || others-- > 0);
}

// Makes `nodes` the children of `container` with the fewest moves. Rows that
// go leave first; then the longest run of kept rows already in order that
// holds the focused row stays put and only the others are inserted. Moving
// a row out and back in would drop the focus it holds.
function place(container, nodes, focusedRow) {
  const wanted = new Set(nodes);
  const position = new Map();
  for (const child of [...container.childNodes]) {
    if (wanted.has(child)) position.set(child, position.size);
    else {
      child.remove();
      // Its place: after the rows before it that stay.
      noteRemovedRow(child, container, position.size);
    }
  }
  const staying = inOrder(
    nodes.map((node) => position.get(node) ?? -1),
    nodes.indexOf(focusedRow),
  );
  let anchor = null;
  for (let i = nodes.length - 1; i >= 0; i--) {
    if (!staying.has(i)) container.insertBefore(nodes[i], anchor);
    anchor = nodes[i];
  }
}

// The indexes of a longest strictly increasing run of `values` that holds
// index `must` (when it is one), skipping the -1 of new rows (patience
// sorting, n log n). Values that cannot share a run with `must` are left
// out, so that `must` joins whatever run is found.
function inOrder(values, must) {
  const pinned = values[must] ?? -1;
  const usable = pinned < 0 ? values : values.map((value, i) => ((i < must && value >= pinned) || (i > must && value <= pinned) ? -1 : value));
  const tails = []; // tails[k]: index of the smallest last value of a run of k + 1
  const before = new Array(usable.length).fill(-1);
  usable.forEach((value, i) => {
    if (value < 0) return;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (usable[tails[mid]] < value) low = mid + 1;
      else high = mid;
    }
    if (low > 0) before[i] = tails[low - 1];
    tails[low] = i;
  });
  const run = new Set();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i !== -1; i = before[i]) run.add(i);
  if (pinned >= 0) run.add(must);
  return run;
}

function rowOf(container, node) {
  while (node.parentNode !== container) node = node.parentNode;
  return node;
}

// The look of a row from the values it shows.
export const lookOf = (...values) => JSON.stringify(values);
