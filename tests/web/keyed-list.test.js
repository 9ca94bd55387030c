/*
 * Lists redrawn in place: rows kept while key and look stay, moved when the
 * order changes, rebuilt when their look changes, repeated keys told apart,
 * and foreign children (a note drawn before) removed.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { Window } = require("happy-dom");

let syncRows;
test.before(async () => {
  ({ syncRows } = await import("../../frontend/app-src/keyed-list.js"));
});

test("rows are kept, moved, rebuilt or removed by key and look", () => {
  const window = new Window();
  const list = window.document.createElement("ul");
  list.append(window.document.createElement("p")); // left over from an earlier drawing
  let made = 0;
  const draw = (items) =>
    syncRows(list, items, {
      key: (item) => item.id,
      look: (item) => item.text,
      make: (item) => {
        made += 1;
        const row = window.document.createElement("li");
        row.textContent = item.text;
        return row;
      },
    });
  const texts = () => [...list.children].map((row) => row.textContent);

  draw([{ id: 1, text: "a" }, { id: 2, text: "b" }, { id: 2, text: "b2" }]);
  assert.deepEqual(texts(), ["a", "b", "b2"], "repeated keys give separate rows; the old note is gone");
  const [a, b, b2] = list.children;

  const cases = [
    { items: [{ id: 1, text: "a" }, { id: 2, text: "b" }, { id: 2, text: "b2" }], texts: ["a", "b", "b2"], same: [a, b, b2], made: 0 },
    { items: [{ id: 2, text: "b" }, { id: 2, text: "b2" }, { id: 1, text: "a" }], texts: ["b", "b2", "a"], same: [b, b2, a], made: 0 },
    { items: [{ id: 2, text: "b" }, { id: 1, text: "A" }], texts: ["b", "A"], same: [b, null], made: 1 },
    { items: [], texts: [], same: [], made: 0 },
  ];
  for (const c of cases) {
    made = 0;
    draw(c.items);
    assert.deepEqual(texts(), c.texts);
    c.same.forEach((row, i) => {
      if (row) assert.equal(list.children[i], row, `row ${i} kept`);
    });
    assert.equal(made, c.made, JSON.stringify(c.texts));
  }
  window.close();
});

test("focus in a row that goes away stays in the list", () => {
  const window = new Window();
  const list = window.document.createElement("div");
  window.document.body.append(list);
  const row = (item) => {
    const node = window.document.createElement("button");
    node.textContent = item.id;
    return node;
  };
  const draw = (items) => syncRows(list, items, { key: (item) => item.id, look: (item) => item.id, make: row });
  draw([{ id: "a" }, { id: "b" }]);
  list.lastChild.focus();
  assert.equal(window.document.activeElement, list.lastChild);
  draw([{ id: "a" }]);
  assert.equal(window.document.activeElement, list, "the list takes focus, not the document");
  assert.equal(list.tabIndex, -1);
});
