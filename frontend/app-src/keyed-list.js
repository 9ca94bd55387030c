/*
 * Lists redrawn in place. Each row has a key and a look (the texts it
 * shows); a row whose key and look are unchanged is kept as it is, so a
 * refresh that brings the same list touches nothing in the document, and a
 * changed list makes, moves or removes only the rows that changed. Focus
 * in a row that goes away stays in the list.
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
  let cursor = container.firstChild;
  for (const node of nodes) {
    if (node === cursor) cursor = cursor.nextSibling;
    else container.insertBefore(node, cursor);
  }
  while (cursor) {
    const after = cursor.nextSibling;
    cursor.remove();
    cursor = after;
  }
  if (held && !container.contains(page.activeElement)) focusStandIn(container);
}

// The look of a row from the values it shows.
export const lookOf = (...values) => JSON.stringify(values);
