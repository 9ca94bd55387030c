/*
 * Controls on a page in Chromium that a pointer cannot click: every visible,
 * enabled control inside `scope` (a selector) is brought into view the way a
 * scroll would bring it, and the element at its centre must be the control
 * or inside it. Answers one "which is covered by what" text per control
 * that fails, so decoration or a neighbour lying over a control shows by name.
 *
 *   assert.deepEqual(await coveredControls(page, "#dashboard"), []);
 */
"use strict";

const CONTROLS = "button, a[href], input:not([type=hidden]), select, textarea, summary, [tabindex]:not([tabindex='-1'])";

function coveredControls(page, scope) {
  return page.evaluate(
    ([scopeSelector, controls]) => {
      const name = (e) => (e.id ? "#" + e.id : [e.localName, ...e.classList].join(".")) + (e.textContent.trim() ? ` "${e.textContent.trim().slice(0, 20)}"` : "");
      const visible = (e) => {
        const box = e.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && getComputedStyle(e).visibility === "visible" && !e.closest("[inert]");
      };
      const found = [];
      for (const root of document.querySelectorAll(scopeSelector)) {
        for (const control of root.querySelectorAll(controls)) {
          if (control.disabled || !visible(control)) continue;
          control.scrollIntoView({ block: "center", inline: "nearest" });
          const box = control.getBoundingClientRect();
          const x = box.left + box.width / 2;
          const y = box.top + box.height / 2;
          const hit = document.elementFromPoint(x, y);
          if (!hit || !(hit === control || control.contains(hit))) found.push(`${name(control)} under ${hit ? name(hit) : "nothing"} at ${Math.round(x)},${Math.round(y)}`);
        }
      }
      return found;
    },
    [scope, CONTROLS],
  );
}

module.exports = { coveredControls };
