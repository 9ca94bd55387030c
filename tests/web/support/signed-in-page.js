/*
 * The main page signed in to a fresh account of the fake backend, on the
 * settings view, with the web view's dialogs scripted:
 *
 *   const page = await openSignedIn(t, fake, { capabilities, account: { legacy: true } });
 *   page.replies.confirm.push(false);    // the next confirm is declined (default: accepted)
 *   page.replies.prompt.push("QX-...");  // the next prompt's answer (default: cancelled)
 *   page.asked                           // every confirm and prompt text, in order
 *   await page.secret("tovik-beta-pass") // answers the open secret dialog; its question
 *   await page.holdCode(true)            // answers the open "do you hold the recovery code" dialog
 *   await page.tokenWorks(token)         // GET /api/me with it answers 200
 *   await page.log()                     // the fake backend's /api/ requests
 */
"use strict";

const assert = require("node:assert/strict");
const { request } = require("./fake-client.js");
const { loadMainPage } = require("./main-page.js");

async function openSignedIn(t, fake, { capabilities = {}, account = {}, ...options } = {}) {
  const control = (method, path, body) => request(fake, method, path, { body });
  await control("POST", "/__test/capabilities", capabilities);
  const made = await control("POST", "/__test/users", { name: "小林", ...account });
  assert.equal(made.status, 201, made.text);
  const { user, token, recoveryCode } = made.body;
  const settings = options.mode === "browser" ? undefined : { token };
  const stored = options.mode === "browser" ? JSON.stringify({ serverUrl: fake.origin, token }) : undefined;
  const page = await loadMainPage({ fake, settings, stored, ...options });
  t.after(page.close);
  await page.idle();
  assert.equal(page.$("dashboard").hidden, false, "signed in");

  page.account = { user, token, recoveryCode };
  page.asked = [];
  page.replies = { confirm: [], prompt: [] };
  page.window.confirm = (text) => {
    page.asked.push(text);
    return page.replies.confirm.length ? page.replies.confirm.shift() : true;
  };
  page.window.prompt = (text) => {
    page.asked.push(text);
    return page.replies.prompt.length ? page.replies.prompt.shift() : null;
  };
  page.secret = async (answer) => {
    const dialog = page.$("secretPrompt");
    assert.equal(dialog.open, true, "the secret dialog is open");
    const question = page.text("secretPromptText");
    assert.equal(page.$("secretPromptInput").type, "password");
    if (answer === null) page.$("secretPromptCancel").click();
    else {
      page.$("secretPromptInput").value = answer;
      page.$("secretPromptOk").click();
    }
    await page.idle();
    return question;
  };
  // Answers the in-page question whether the user holds the recovery code.
  page.holdCode = async (held) => {
    assert.equal(page.$("recoveryHoldConfirm").open, true, "the recovery-code question is open");
    page.$(held ? "confirmRecoveryHold" : "cancelRecoveryHold").click();
    await page.idle();
  };
  page.type = (id, value) => {
    page.$(id).value = value;
  };
  page.signedIn = () => !page.$("dashboard").hidden && page.$("accountSection").hidden;
  page.tokenWorks = async (value) => (await request(fake, "GET", "/api/me", { token: value })).status === 200;
  page.log = async () => (await control("GET", "/__test/requests")).body.requests;
  page.control = control;
  page.window.document.querySelector('[data-view="settings"]').click();
  await page.idle();
  await control("DELETE", "/__test/requests");
  return page;
}

module.exports = { openSignedIn };
