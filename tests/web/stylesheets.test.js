/*
 * Every shipped style sheet closes each block it opens. A rule left open
 * swallows everything after it (breakpoints, reduced motion) without any
 * error in the browser, so the braces are counted here.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const FRONTEND = path.join(__dirname, "..", "..", "frontend");

// Comments and quoted strings may hold braces that open nothing.
const code = (css) => css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'/g, '""');

function firstUnbalanced(css) {
  let depth = 0;
  let line = 1;
  const open = [];
  for (const ch of code(css)) {
    if (ch === "\n") line += 1;
    else if (ch === "{") open.push(line), (depth += 1);
    else if (ch === "}") {
      if (depth === 0) return `a "}" with nothing open at line ${line}`;
      open.pop();
      depth -= 1;
    }
  }
  return depth ? `a block opened near line ${open[open.length - 1]} is never closed` : null;
}

test("the brace count finds an open rule and a stray close", () => {
  assert.equal(firstUnbalanced("a { color: red; }\n.b { x: y; }"), null);
  assert.match(firstUnbalanced("a {\n  color: red;\n\n.b { x: y; }"), /never closed/);
  assert.match(firstUnbalanced("a { }\n}"), /nothing open at line 2/);
  assert.equal(firstUnbalanced('a::before { content: "{"; } /* } */'), null);
});

for (const name of fs.readdirSync(FRONTEND).filter((f) => f.endsWith(".css"))) {
  test(`${name} closes every block it opens`, () => {
    assert.equal(firstUnbalanced(fs.readFileSync(path.join(FRONTEND, name), "utf8")), null);
  });
}
