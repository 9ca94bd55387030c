/*
 * Sideways overflow on a page in Chromium: every element that scrolls
 * (overflow auto or scroll) and is wider inside than it shows, plus the
 * document's root and body, which the page keeps from scrolling at all.
 * Reading only the document's scroll width misses the main column, which
 * scrolls on its own. Answers one "where by how much" text per element.
 *
 *   assert.deepEqual(await sidewaysOverflow(page), []);
 */
"use strict";

function sidewaysOverflow(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("*")]
      .filter((e) => {
        const scrolls = /auto|scroll/.test(getComputedStyle(e).overflowX) || e === document.documentElement || e === document.body;
        return scrolls && e.scrollWidth > e.clientWidth;
      })
      .map((e) => `${e.id ? "#" + e.id : [e.localName, ...e.classList].join(".")} by ${e.scrollWidth - e.clientWidth}px`),
  );
}

module.exports = { sidewaysOverflow };
