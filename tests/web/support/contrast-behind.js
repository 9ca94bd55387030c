/*
 * The contrast of text with the ground right under its strokes, for text on
 * gradients and pictures, where axe leaves the question open. Each shown
 * element that `selector` matches, and that no layer covers at its middle,
 * is brought into view and its text's box shot twice, the page's motion held
 * still: as drawn, and with its text (its descendants' too, their glyph
 * decorations hidden) made transparent. The pixels the text changes are its
 * strokes; the text's colour, faded by any opacity around it, is compared
 * with each of them in the bare shot, and the lowest ratio kept. `needed`
 * is the ratio WCAG asks of the text: 3 when large, 4.5 else.
 *
 *   const lines = await contrastBehind(page, ".eyebrow");
 *   // [{ text, fg: "#586553", bg: "#f6e3b1", ratio: 4.86, needed: 4.5 }, ...]
 */
"use strict";

const MARK = "data-contrast-behind";

// Hides the text of the marked element and everything inside it, or shows it again.
const hideText = (e, hide) => {
  for (const part of [e, ...e.querySelectorAll("*")]) {
    if (!hide) {
      part.style.removeProperty("color");
      part.style.removeProperty("visibility");
    } else if (part !== e && part.getAttribute("aria-hidden") === "true" && !part.textContent.trim()) {
      part.style.setProperty("visibility", "hidden", "important");
    } else {
      part.style.setProperty("color", "transparent", "important");
    }
  }
};

// Brings the marked element into view and answers its text's box, unless a layer covers it.
function placeOf(e) {
  e.scrollIntoView({ block: "nearest", inline: "nearest" });
  const range = document.createRange();
  range.selectNodeContents(e);
  const { x, y, width, height } = range.getBoundingClientRect();
  const top = document.elementFromPoint(x + width / 2, y + height / 2);
  if (width < 1 || height < 1 || !top || !(top === e || e.contains(top))) return null;
  const style = getComputedStyle(e);
  const size = parseFloat(style.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  // The text's own alpha and every opacity around it fade it towards its ground.
  let alpha = Number(style.color.match(/\d+(\.\d+)?/g)[3] ?? 1);
  for (let part = e; part; part = part.parentElement) alpha *= Number(getComputedStyle(part).opacity);
  return { text: e.textContent.trim().slice(0, 40), color: style.color, alpha, needed: large ? 3 : 4.5, box: { x, y, width, height } };
}

// The lowest ratio of `color`, faded by `alpha` over each pixel under the
// drawn text (the pixels the text changes, as the bare ground shows them),
// with that pixel.
async function worstRatio([drawn, bare, color, alpha]) {
  const pixelsOf = async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  };
  const [withText, ground] = [await pixelsOf(drawn), await pixelsOf(bare)];
  const channel = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const contrast = (a, b) => {
    const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (high + 0.05) / (low + 0.05);
  };
  const own = color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  const under = [];
  const all = [];
  for (let p = 0; p < ground.length; p += 4) {
    const pixel = [ground[p], ground[p + 1], ground[p + 2]];
    all.push(pixel);
    if (Math.max(...[0, 1, 2].map((c) => Math.abs(withText[p + c] - ground[p + c]))) > 16) under.push(pixel);
  }
  let worst = null;
  for (const pixel of under.length ? under : all) {
    const fg = own.map((c, i) => alpha * c + (1 - alpha) * pixel[i]);
    const ratio = contrast(fg, pixel);
    if (!worst || ratio < worst.ratio) worst = { fg, bg: pixel, ratio };
  }
  const hex = (rgb) => "#" + rgb.map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
  return { fg: hex(worst.fg), bg: hex(worst.bg), ratio: Math.round(worst.ratio * 100) / 100 };
}

async function contrastBehind(page, selector) {
  const count = await page.evaluate(([selector, mark]) => {
    const shown = [...document.querySelectorAll(selector)].filter((e) => e.checkVisibility({ opacityProperty: true, visibilityProperty: true }));
    shown.forEach((e, i) => e.setAttribute(mark, String(i)));
    return shown.length;
  }, [selector, MARK]);
  // Motion held still, so that the two shots differ in the text alone.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Animation.enable");
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
  try {
    return await measure(page, count);
  } finally {
    await cdp.send("Animation.setPlaybackRate", { playbackRate: 1 });
    await cdp.detach();
  }
}

async function measure(page, count) {
  const found = [];
  for (let i = 0; i < count; i++) {
    const element = page.locator(`[${MARK}="${i}"]`);
    const place = await element.evaluate(placeOf);
    if (place) {
      const drawn = await page.screenshot({ clip: place.box });
      await element.evaluate(hideText, true);
      const bare = await page.screenshot({ clip: place.box });
      await element.evaluate(hideText, false);
      const base64 = [drawn, bare].map((shot) => shot.toString("base64"));
      found.push({ text: place.text, ...(await page.evaluate(worstRatio, [...base64, place.color, place.alpha])), needed: place.needed });
    }
    await element.evaluate((e, mark) => e.removeAttribute(mark), MARK);
  }
  return found;
}

module.exports = { contrastBehind };
