/*
 * Letters in desktop mode in happy-dom (the real app.js on the real
 * index.html, the fake command bridge, the fake backend): the preview
 * through `preview_bimo`, the line's fields as sent (release moment as UTC
 * text, a blank line sent as empty), and the history's empty state.
 */
"use strict";

process.env.TZ = "Asia/Shanghai";

const test = require("node:test");
const assert = require("node:assert/strict");
const { startFakeBackend } = require("../fake-backend/server.js");
const { request } = require("./support/fake-client.js");
const { loadMainPage } = require("./support/main-page.js");

let fake;
test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
});
test.after(() => fake.close());

const control = (method, path, body) => request(fake, method, path, { body });
const account = async (name) => (await control("POST", "/__test/users", { name })).body;

async function openAs(t, person) {
  const page = await loadMainPage({ fake, settings: { token: person.token } });
  t.after(page.close);
  await page.idle();
  return page;
}

function type(page, id, value) {
  page.$(id).value = value;
  page.$(id).dispatchEvent(new page.window.Event("input", { bubbles: true }));
}

async function submit(page, formId) {
  page.$(formId).querySelector('button[type="submit"]').click();
  await page.idle();
}

test("the desktop preview hands the trimmed line to the core and shows its refusal", async (t) => {
  const page = await openAs(t, await account("阿楠"));
  const cases = [
    { typed: "  早安  ", anonymous: true, body: "早安" },
    { typed: "   ", anonymous: false, body: "有人让我告诉你：今天也要开心呀！" },
  ];
  page.bridge.fail("preview_bimo", "有一只Bimo正在说话，请稍后再试");
  for (const c of cases) {
    type(page, "friendMessage", c.typed);
    page.$("friendAnon").checked = c.anonymous;
    await page.click("btnPreview");
    assert.deepEqual(page.bridge.named("preview_bimo").at(-1).args, { body: c.body, anonymous: c.anonymous });
    assert.deepEqual(page.toast(), { text: "有一只Bimo正在说话，请稍后再试", error: true });
  }
  assert.equal(page.$("webDemo").hidden, true, "desktop mode never uses the demonstration frame");
});

test("a line goes out with its chosen moment as UTC text; a blank line is sent empty and refused", async (t) => {
  const a = await account("阿楠");
  const b = await account("小林");
  await control("POST", "/__test/friendships", { a: a.user.id, b: b.user.id });
  const page = await openAs(t, a);
  assert.equal(page.text("sentList").trim(), "今天还没有派出Bimo。");

  type(page, "friendMessage", "   ");
  await submit(page, "messageForm");
  assert.deepEqual(page.toast(), { text: "一句话需要1到60个字", error: true });
  assert.equal(page.$("friendMessage").value, "   ", "a refused line stays in the form");

  type(page, "friendMessage", " 明早见 ");
  page.$("friendTime").value = "2030-03-02T09:30";
  await submit(page, "messageForm");
  const sent = page.bridge.named("api_request").filter((c) => c.args.path === "/api/messages").map((c) => c.args.body);
  assert.deepEqual(sent.at(-1), { to: b.user.id, message: "明早见", anonymous: false, releaseAt: "2030-03-02T01:30:00.000Z" });
  assert.equal(page.toast().text, "Bimo已出发！今天对这位Bimo友的邮递额度已用完。");
  assert.equal(page.$("friendTime").value, "2030-03-02T09:30", "the time field keeps its value");
  assert.equal(page.text("friendLength"), "0 / 60");
  assert.equal(page.$("sentList").querySelector(".status-pill").textContent, "尚未到预约时间");
  assert.equal(page.window.document.querySelector('[data-view-panel="history"]').hidden, false);
});
