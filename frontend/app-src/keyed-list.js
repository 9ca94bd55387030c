/*
 * Lists redrawn in place. Each row has a key and a look (the texts it
 * shows); a row whose key and look are unchanged is kept as it is, so a
 * refresh that brings the same list touches nothing in the document, and a
 * changed list makes, moves or removes only the rows that changed: every
 * other row stays where it is, the same element, and keeps focus.
 * Focus in a row that goes away stays in the list.
 */

import { focusStandIn } from "./focus-return.js";

const drawn = new WeakMap(); // container -> Map(key -> { look, node })

// Draws `items` into `container` as its only children, in order. `key(item)`
// names a row (a repeated key gets a running number), `look(item)` is a text
// that changes whenever the row would look different, `make(item)` builds it.
export function syncRows(container, items, { key, look, make }) {
  const page = container.ownerDocument;
  const focused = page.activeElement;
  const held = focused !== container && container.contains(focused);
  const previous = drawn.get(container) ?? new Map();
  const next = new Map();
  const seen = new Map();
  const nodes = [];
  for (const item of items) {
    const base = String(key(item));
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    const name = count === 0 ? base : base + "\u0000" + count;
    const shown = look(item);
    const old = previous.get(name);
    const node = old && old.look === shown ? old.node : make(item);
    next.set(name, { look: shown, node });
    nodes.push(node);
  }
  drawn.set(container, next);
  place(container, nodes);
  if (held && !container.contains(page.activeElement)) focusStandIn(container);
}

// Makes `nodes` the children of `container` with the fewest moves. Rows that
// go leave first; then the longest run of kept rows already in order stays
// put and only the others are inserted. Moving a row out and back in would
// drop the focus it holds.
function place(container, nodes) {
  const wanted = new Set(nodes);
  const position = new Map();
  for (const child of [...container.childNodes]) {
    if (wanted.has(child)) position.set(child, position.size);
    else child.remove();
  }
  const staying = inOrder(nodes.map((node) => position.get(node) ?? -1));
  let anchor = null;
  for (let i = nodes.length - 1; i >= 0; i--) {
    if (!staying.has(i)) container.insertBefore(nodes[i], anchor);
    anchor = nodes[i];
  }
}

// The indexes of a longest strictly increasing run of `values`, skipping
// the -1 of new rows (patience sorting, n log n).
function inOrder(values) {
  const tails = []; // tails[k]: index of the smallest last value of a run of k + 1
  const before = new Array(values.length).fill(-1);
  values.forEach((value, i) => {
    if (value < 0) return;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (values[tails[mid]] < value) low = mid + 1;
      else high = mid;
    }
    if (low > 0) before[i] = tails[low - 1];
    tails[low] = i;
  });
  const run = new Set();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i !== -1; i = before[i]) run.add(i);
  return run;
}

// The look of a row from the values it shows.
export const lookOf = (...values) => JSON.stringify(values);
