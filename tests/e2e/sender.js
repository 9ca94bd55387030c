/*
 * The other person of the end-to-end road: their main page in browser mode
 * in Chromium, served by the fake backend and signed in through its stored
 * settings. One step a run; the step's result goes to standard output, a
 * failure to standard error with status 1.
 *
 *   node sender.js ORIGIN TOKEN request PUBLIC_ID   find a person, ask them
 *   node sender.js ORIGIN TOKEN send TEXT           a line to the first friend
 *   node sender.js ORIGIN TOKEN history [SHOT.png]  the history's pills, one
 *                                                   a line ("text|done" when
 *                                                   marked received)
 */
"use strict";

const { launchChromium } = require("../web/support/chromium.js");
const { view, toastSays, closeMeeting } = require("../web/support/main-page-browser.js");

// Only stops a hang: at a load of 70 on 8 cores the page took most of a
// minute to open a new friendship's meeting, and once not within one.
const STEP_LIMIT_MS = 300000;

async function openPage(browser, origin, token, errors) {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(STEP_LIMIT_MS);
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(([serverUrl, session]) => {
    localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl, token: session }));
  }, [origin, token]);
  await page.goto(origin + "/");
  await page.locator("#dashboard").waitFor({ state: "visible" });
  return page;
}


const steps = {
  async request(page, publicId) {
    await view(page, "friends");
    await page.fill("#friendPublicId", publicId);
    await page.click("#idSearchForm button[type=submit]");
    await page.locator("#foundPublicId", { hasText: publicId }).waitFor();
    await page.click("#sendFriendRequest");
    await toastSays(page, "好友申请已寄出，等对方收下吧！");
    return (await page.textContent("#foundName")) || "";
  },
  async send(page, text) {
    // The first visit after the friend accepted opens their first meeting.
    await closeMeeting(page);
    await view(page, "compose");
    await page.locator("#toFriend option:not([value=''])").first().waitFor({ state: "attached" });
    await page.fill("#friendMessage", text);
    await page.click("#messageForm button[type=submit]");
    await toastSays(page, "Bimo已出发！今天对这位Bimo友的邮递额度已用完。");
    return page.locator("#toFriend option:checked").textContent();
  },
  async history(page, shot) {
    await view(page, "history");
    const pills = page.locator("#sentList .status-pill");
    // The view can show before the page's first refresh has filled its list.
    await pills.first().waitFor({ state: "attached" });
    const lines = [];
    for (const pill of await pills.all()) {
      const done = /\bdone\b/.test((await pill.getAttribute("class")) || "");
      lines.push((await pill.textContent()) + (done ? "|done" : ""));
    }
    if (shot) await page.screenshot({ path: shot });
    return lines.join("\n");
  },
};

async function main([origin, token, step, argument]) {
  if (!Object.hasOwn(steps, step)) throw new Error(`unknown step ${step}`);
  const browser = await launchChromium({ width: 1120, height: 810 });
  try {
    const errors = [];
    const page = await openPage(browser, origin, token, errors);
    const result = await steps[step](page, argument);
    if (errors.length) throw new Error(`script errors on the page: ${errors.join("; ")}`);
    process.stdout.write(result + "\n");
  } finally {
    await browser.close();
  }
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
