/*
 * The collapsed boxes (details with their summary) carry explicit roles in
 * the markup, because not every web view's accessibility tree knows them:
 * the summary is a button, and this keeps its expanded state with the box.
 */

export function registerActions() {
  for (const box of document.querySelectorAll("details")) {
    const summary = box.querySelector(":scope > summary");
    if (!summary) continue;
    const sync = () => summary.setAttribute("aria-expanded", String(box.open));
    sync();
    box.addEventListener("toggle", sync);
  }
}
