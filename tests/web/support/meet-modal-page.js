/*
 * The meeting scene's test page: fixtures/meet-modal.html with the main
 * page's own meeting modal (taken from index.html) at its marker, so the
 * scene's tests run on exactly the markup the main page holds.
 */
"use strict";

const fs = require("node:fs");
const path = require("node:path");

const MARKER = "<!-- the meeting modal of index.html -->";
const START = '<div id="friendshipMeetModal"';
const END = "\n</div>\n";

function meetModalPage() {
  const page = fs.readFileSync(path.join(__dirname, "../fixtures/meet-modal.html"), "utf8");
  const index = fs.readFileSync(path.join(__dirname, "../../../frontend/index.html"), "utf8");
  const start = index.indexOf(START);
  const end = index.indexOf(END, start);
  if (start < 0 || end < 0 || !page.includes(MARKER)) throw new Error("the meeting modal or the fixture's marker is missing");
  return page.replace(MARKER, index.slice(start, end + END.length - 1));
}

module.exports = { meetModalPage };
