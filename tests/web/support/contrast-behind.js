/*
 * The contrast of dark text with the darkest pixel behind it, for text on
 * gradients and pictures, where axe leaves the question open. Each shown
 * element that `selector` matches, and that no layer covers at its middle,
 * has its text made transparent for a screenshot of the text's own box; its
 * colour is then compared with the darkest pixel found there.
 *
 *   const lines = await contrastBehind(page, ".eyebrow");
 *   // [{ text, fg: "#586553", bg: "#f6e3b1", ratio: 4.86 }, ...]
 */
"use strict";

const MARK = "data-contrast-behind";

async function contrastBehind(page, selector) {
  const boxes = await page.evaluate(([selector, mark]) => {
    const shown = [...document.querySelectorAll(selector)].filter((e) => e.checkVisibility({ opacityProperty: true, visibilityProperty: true }));
    return shown.flatMap((e, i) => {
      e.scrollIntoView({ block: "nearest", inline: "nearest" });
      const range = document.createRange();
      range.selectNodeContents(e);
      const { x, y, width, height } = range.getBoundingClientRect();
      const top = document.elementFromPoint(x + width / 2, y + height / 2);
      if (width < 1 || height < 1 || !top || !(top === e || e.contains(top))) return [];
      e.setAttribute(mark, String(i));
      return [{ i, text: e.textContent.trim().slice(0, 40), color: getComputedStyle(e).color, box: { x, y, width, height } }];
    });
  }, [selector, MARK]);
  const found = [];
  for (const { i, text, color, box } of boxes) {
    const element = page.locator(`[${MARK}="${i}"]`);
    await element.evaluate((e) => e.style.setProperty("color", "transparent", "important"));
    const shot = await page.screenshot({ clip: box });
    await element.evaluate((e, mark) => {
      e.style.removeProperty("color");
      e.removeAttribute(mark);
    }, MARK);
    found.push(await page.evaluate(async ([base64, color, text]) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const channel = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
      let darkest = null;
      for (let p = 0; p < data.length; p += 4) {
        const pixel = [data[p], data[p + 1], data[p + 2]];
        if (!darkest || luminance(pixel) < luminance(darkest)) darkest = pixel;
      }
      const fg = color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
      const [light, dark] = [luminance(fg), luminance(darkest)].sort((a, b) => b - a);
      const hex = (rgb) => "#" + rgb.map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
      return { text, fg: hex(fg), bg: hex(darkest), ratio: Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100 };
    }, [shot.toString("base64"), color, text]));
  }
  return found;
}

module.exports = { contrastBehind };
