/*
 * Lists redrawn in place: rows kept while key and look stay, moved when the
 * order changes, rebuilt when their look changes, repeated keys told apart,
 * and foreign children (a note drawn before) removed; focus kept on a row
 * that moves, and handed to the row that took a removed row's place.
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

// What a redraw did to the children of a list: the rows it took out and put
// in, as texts, from the mutation records.
function recordsOf(window, list, work) {
  const observer = new window.MutationObserver(() => {});
  observer.observe(list, { childList: true });
  work();
  const records = observer.takeRecords();
  observer.disconnect();
  const texts = (nodes) => records.flatMap((r) => [...r[nodes]].map((node) => node.textContent)).sort();
  return { removed: texts("removedNodes"), added: texts("addedNodes") };
}

test("a changed or moved row is the only one touched: the rows around it stay where they are", () => {
  const window = new Window();
  const list = window.document.createElement("ul");
  const names = Array.from({ length: 500 }, (_, i) => `友${i}`);
  const draw = (items) =>
    syncRows(list, items, {
      key: (item) => item.id,
      look: (item) => item.name,
      make: (item) => {
        const row = window.document.createElement("li");
        row.textContent = item.name;
        return row;
      },
    });
  const friends = (list) => list.map((name, id) => ({ id, name }));
  const moved = (from, to) => {
    const order = friends(names);
    order.splice(to, 0, ...order.splice(from, 1));
    return order;
  };
  const renamed = friends(names).map((f) => (f.id === 10 ? { ...f, name: "改名" } : f));
  const cases = [
    { what: "one renamed", items: renamed, removed: ["友10"], added: ["改名"] },
    { what: "the first moved to the end", items: moved(0, 499), removed: ["友0"], added: ["友0"] },
    { what: "one moved down the list", items: moved(5, 300), removed: ["友5"], added: ["友5"] },
    { what: "one removed", items: friends(names).filter((f) => f.id !== 42), removed: ["友42"], added: [] },
    { what: "one added in the middle", items: [...friends(names).slice(0, 7), { id: "new", name: "新友" }, ...friends(names).slice(7)], removed: [], added: ["新友"] },
  ];
  for (const c of cases) {
    draw(friends(names));
    const before = new Map([...list.children].map((row) => [row.textContent, row]));
    const done = recordsOf(window, list, () => draw(c.items));
    assert.deepEqual(done, { removed: c.removed, added: c.added }, c.what);
    assert.deepEqual([...list.children].map((row) => row.textContent), c.items.map((item) => item.name), c.what);
    const remade = [...list.children].filter((row) => before.has(row.textContent) && before.get(row.textContent) !== row);
    assert.deepEqual(remade, [], `${c.what}: every row that was there is the same element`);
  }
  window.close();
});

// A drawing of `list`: a row with a button per letter it is given, keyed by
// `key` of the letter, its look the letter.
function letterRows(list, key) {
  const document = list.ownerDocument;
  return (letters) =>
    syncRows(list, [...letters], {
      key,
      look: (letter) => letter,
      make: (letter) => {
        const row = document.createElement("div");
        row.textContent = letter;
        row.append(document.createElement("button"));
        return row;
      },
    });
}

// Each case draws `from`, focuses the row `focus` (its index), draws `to`
// and names the row that holds focus after (by its text), or the list.
const FOCUS_CASES = [
  { what: "the focused row removed: the row that took its place", from: "abcde", focus: 2, to: "abde", lands: "d" },
  { what: "the focused row and the one before removed", from: "abcde", focus: 2, to: "ade", lands: "d" },
  { what: "the focused last row removed: the one before", from: "abcde", focus: 4, to: "abcd", lands: "d" },
  { what: "every row removed: the list", from: "ab", focus: 1, to: "", lands: "list" },
  { what: "the focused row remade with a new look: its new row", from: "abc", focus: 1, to: "aBc", lands: "B" },
  { what: "the focused row moved to the end", from: "abcde", focus: 1, to: "acdeb", lands: "b", kept: true },
  { what: "the focused row moved to the start", from: "abcde", focus: 3, to: "dabce", lands: "d", kept: true },
  { what: "two rows swapped around the focused one", from: "abcde", focus: 2, to: "dbcae", lands: "c", kept: true },
  { what: "two rows of one key, the first removed", from: "xxy", focus: 1, to: "xy", lands: "x", kept: true },
  { what: "two rows of one key, the second removed", from: "xxy", focus: 0, to: "xy", lands: "x", kept: true },
];

test("focus stays on a kept row wherever it moves, and goes to the row that took a removed row's place", () => {
  const window = new Window();
  const document = window.document;
  const list = document.createElement("div");
  document.body.append(list);
  // Its key is the letter in lower case, its look the letter.
  const draw = letterRows(list, (letter) => letter.toLowerCase());
  for (const c of FOCUS_CASES) {
    draw("");
    draw(c.from);
    const button = list.children[c.focus].querySelector("button");
    button.focus();
    draw(c.to);
    const active = document.activeElement;
    const at = active === list ? "list" : active.closest("div > div")?.textContent;
    assert.equal(at, c.lands, c.what);
    if (c.kept) assert.equal(active, button, `${c.what}: the same control keeps focus`);
    assert.deepEqual([...list.children].map((row) => row.textContent), [...c.to], c.what);
  }
  window.close();
});

test("600 random redraws: a kept row always keeps its focus, a removed one hands it to a row of the list", () => {
  const window = new Window();
  const document = window.document;
  const list = document.createElement("div");
  document.body.append(list);
  let seed = 44;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  // A few letters repeat, so keys repeat too.
  const randomRows = () => Array.from({ length: 1 + random(12) }, () => "abcdefgh"[random(8)]);
  const draw = letterRows(list, (letter) => letter);
  for (let round = 0; round < 600; round++) {
    draw(randomRows());
    const focused = list.children[random(list.children.length)];
    focused.querySelector("button").focus();
    const next = randomRows();
    draw(next);
    if (next.includes(focused.textContent)) assert.equal(document.activeElement, focused.querySelector("button"), `round ${round}`);
    else assert.equal(document.activeElement.parentNode === list || document.activeElement === list, true, `round ${round}`);
  }
  window.close();
});
