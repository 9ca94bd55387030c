/*
 * The update panel in happy-dom (the real app.js on the real index.html)
 * with the fake command bridge: set-up from desktop_info, placement by
 * sign-in state, the silent check 2500 ms after set-up, one check or
 * installation at a time, the confirmation with the offer re-read after
 * approval, the download's progress, a failed installation and postponing.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { startFakeBackend } = require("../fake-backend/server.js");
const { request } = require("./support/fake-client.js");
const { loadMainPage } = require("./support/main-page.js");
const { VirtualClock } = require("./support/virtual-clock.js");

const EVENT = "tovik-update-progress";
const OFFER = { version: "0.6.3-beta.1", currentVersion: "0.6.2-beta.5", notes: "修复了投递动画的位置\n<b>更稳定</b>" };
const NEVER_QUIET = { quietStart: "00:00", quietEnd: "00:00" };

let fake;
test.before(async () => {
  fake = await startFakeBackend({ port: 0 });
});
test.after(() => fake.close());

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setImmediate(resolve));
};

async function open(t, options = {}) {
  const clock = new VirtualClock();
  const page = await loadMainPage({ fake, clock, ...options });
  t.after(page.close);
  await page.idle();
  page.clock = clock;
  return page;
}

// Lets the silent check fall due and settle.
async function silentCheck(page) {
  await page.clock.advance(2500);
  await page.idle();
}

const visible = (page, id) => !page.$(id).hidden;
const panelState = (page) => ({
  status: page.text("desktopUpdateStatus"),
  install: visible(page, "installDesktopUpdate"),
  later: visible(page, "laterDesktopUpdate"),
  notes: visible(page, "desktopUpdateNotes") ? page.text("desktopUpdateNotes") : null,
});
const checks = (page) => page.bridge.named("check_for_update").length;

// An offered update, with the confirmation dialog open.
async function confirming(t, offer = OFFER) {
  const page = await open(t);
  page.bridge.offer = offer;
  await silentCheck(page);
  page.$("installDesktopUpdate").click();
  await flush();
  assert.equal(page.$("desktopUpdateConfirm").open, true, "the confirmation is open");
  return page;
}

// Approved and installing: the listener is set and install_update runs.
async function installing(t, offer = OFFER) {
  const page = await confirming(t, offer);
  page.$("confirmDesktopUpdate").click();
  await flush();
  assert.ok(page.bridge.installing, "install_update runs");
  return page;
}

test("set-up follows desktop_info", async (t) => {
  const cases = [
    { name: "updates enabled", info: { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true }, shown: true },
    { name: "updates not enabled", info: { version: "0.6.2-beta.5", updatesEnabled: false, backendLocked: true }, shown: false },
    { name: "enabled only as text", info: { version: "0.6.2-beta.5", updatesEnabled: "true", backendLocked: true }, shown: false },
    { name: "desktop_info fails", fail: "仅主窗口可以操作软件更新", shown: false },
  ];
  for (const { name, info, fail, shown } of cases) {
    await t.test(name, async (t) => {
      const clock = new VirtualClock();
      const page = await loadMainPage({ fake, clock, desktopInfo: info });
      t.after(page.close);
      if (fail) page.bridge.fail("desktop_info", fail);
      await page.idle();
      await clock.advance(2500);
      await page.idle();
      assert.equal(visible(page, "desktopUpdatePanel"), shown);
      assert.equal(visible(page, "preloginDesktopUpdateHost"), shown, "the signed-out host follows the panel");
      assert.equal(page.$("checkDesktopUpdate").disabled, !shown);
      assert.equal(checks(page), shown ? 1 : 0, "only an enabled panel checks");
      if (shown) {
        assert.equal(page.text("desktopVersion"), "当前版本 0.6.2-beta.5");
        assert.equal(page.text("desktopUpdateStatus"), "已经是最新版本。");
      }
    });
  }
});

test("a build without an update feed says so in the panel and never checks", async (t) => {
  const info = { version: "0.6.2-beta.5", updatesEnabled: true, backendLocked: true, placeholderUpdateFeed: true };
  const page = await open(t, { desktopInfo: info });
  await page.clock.advance(10000);
  await page.idle();
  assert.equal(visible(page, "desktopUpdatePanel"), true);
  assert.equal(page.text("desktopVersion"), "当前版本 0.6.2-beta.5");
  assert.equal(
    page.text("desktopUpdateStatus"),
    "这个版本构建时没有设置更新地址（TOVIK_UPDATE_FEED），用的是占位地址，所以检查不到更新。",
  );
  assert.equal(visible(page, "checkDesktopUpdate"), false, "no check is offered");
  assert.equal(checks(page), 0, "no silent check either");
});

test("browser mode never shows the panel", async (t) => {
  const page = await open(t, { mode: "browser" });
  await page.clock.advance(5000);
  await page.idle();
  assert.equal(visible(page, "desktopUpdatePanel"), false);
  assert.equal(visible(page, "preloginDesktopUpdateHost"), false);
});

test("the panel stands on the account screen while signed out and in settings after signing in", async (t) => {
  const me = (await request(fake, "POST", "/__test/users", { body: { name: "小林" } })).body;
  const page = await open(t, { settings: NEVER_QUIET });
  const panel = page.$("desktopUpdatePanel");
  assert.equal(panel.parentElement.id, "preloginDesktopUpdateHost");
  assert.equal(visible(page, "preloginDesktopUpdateHost"), true);
  page.$("importToken").value = me.token;
  await page.click("btnImport");
  assert.equal(page.$("dashboard").hidden, false, "signed in");
  const settings = page.window.document.querySelector('[data-view-panel="settings"]');
  assert.equal(panel.parentElement, settings);
  assert.equal(visible(page, "preloginDesktopUpdateHost"), false);
  assert.equal(visible(page, "desktopUpdatePanel"), true);
});

test("signed in at start-up: the panel is in the settings view; the blocked start keeps it on the account screen", async (t) => {
  const me = (await request(fake, "POST", "/__test/users", { body: { name: "小满" } })).body;
  const signedIn = await open(t, { settings: { token: me.token, ...NEVER_QUIET } });
  assert.equal(signedIn.$("desktopUpdatePanel").parentElement.dataset.viewPanel, "settings");
  const blocked = await open(t, { getConfigError: "设置文件损坏" });
  blocked.bridge.offer = OFFER;
  await silentCheck(blocked);
  assert.equal(blocked.$("desktopUpdatePanel").parentElement.id, "preloginDesktopUpdateHost");
  assert.equal(blocked.text("desktopUpdateStatus"), "发现新版本 0.6.3-beta.1（当前 0.6.2-beta.5）", "updates work while blocked");
});

test("checks: status, toast, offer buttons and notes", async (t) => {
  const cases = [
    {
      name: "silent, offer with notes",
      offer: OFFER,
      silent: true,
      status: "发现新版本 0.6.3-beta.1（当前 0.6.2-beta.5）",
      toast: { text: "新版本 0.6.3-beta.1 已就绪，可在桌面更新面板安装。", error: false },
      offered: true,
      notes: OFFER.notes,
    },
    {
      name: "requested, offer without notes",
      offer: { ...OFFER, notes: null },
      status: "发现新版本 0.6.3-beta.1（当前 0.6.2-beta.5）",
      toast: { text: "新版本 0.6.3-beta.1 已就绪，可在桌面更新面板安装。", error: false },
      offered: true,
      notes: null,
    },
    { name: "silent, nothing new", offer: null, silent: true, status: "已经是最新版本。", toast: null, offered: false },
    {
      name: "requested, nothing new",
      offer: null,
      status: "已经是最新版本。",
      toast: { text: "当前已是最新版本。", error: false },
      offered: false,
    },
    { name: "silent, failure", fail: "网络检查失败：timeout", silent: true, status: "暂时无法检查更新；网络恢复后可重试。", toast: null, offered: false },
    {
      name: "requested, failure",
      fail: "网络检查失败：timeout",
      status: "暂时无法检查更新；网络恢复后可重试。",
      toast: { text: "检查更新失败：网络检查失败：timeout", error: true },
      offered: false,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const page = await open(t);
      page.$("toast").textContent = "";
      if (!c.silent) {
        await silentCheck(page);
        page.$("toast").textContent = "";
      }
      page.bridge.offer = c.offer ?? null;
      if (c.fail) page.bridge.fail("check_for_update", c.fail);
      if (c.silent) await silentCheck(page);
      else await page.click("checkDesktopUpdate");
      assert.deepEqual(panelState(page), {
        status: c.status,
        install: c.offered,
        later: c.offered,
        notes: c.notes ?? null,
      });
      assert.deepEqual(c.toast ? page.toast() : page.text("toast"), c.toast ?? "");
      assert.equal(page.$("checkDesktopUpdate").disabled, false);
    });
  }
});

test("notes from the feed stay text", async (t) => {
  const page = await open(t);
  page.bridge.offer = OFFER;
  await silentCheck(page);
  assert.equal(page.$("desktopUpdateNotes").querySelector("b"), null);
  assert.equal(page.$("desktopUpdateNotes").textContent, OFFER.notes);
});

test("one check at a time: a click while the silent check runs does nothing", async (t) => {
  const page = await open(t);
  const held = page.bridge.hold("check_for_update");
  await page.clock.advance(2500);
  await flush();
  assert.equal(page.$("checkDesktopUpdate").disabled, true);
  assert.equal(page.text("desktopUpdateStatus"), "正在检查更新…");
  page.$("checkDesktopUpdate").click();
  page.$("checkDesktopUpdate").dispatchEvent(new page.window.Event("click"));
  await flush();
  assert.equal(checks(page), 1);
  held.release(null);
  await page.idle();
  assert.equal(page.$("checkDesktopUpdate").disabled, false);
  await page.click("checkDesktopUpdate");
  assert.equal(checks(page), 2, "the next click checks again");
});

test("the silent check falls due during an installation: skipped, not repeated", async (t) => {
  const clock = new VirtualClock();
  const page = await loadMainPage({ fake, clock });
  t.after(page.close);
  page.bridge.offer = OFFER;
  await page.idle();
  await page.click("checkDesktopUpdate");
  page.$("installDesktopUpdate").click();
  await flush();
  page.$("confirmDesktopUpdate").click();
  await flush();
  assert.ok(page.bridge.installing);
  await clock.advance(10000);
  await flush();
  assert.equal(checks(page), 1);
  page.$("checkDesktopUpdate").click();
  await flush();
  assert.equal(checks(page), 1, "a click while installing does nothing");
});

test("the confirmation: approve installs; cancel and Escape keep the offer", async (t) => {
  const cases = [
    { name: "approve", act: (page) => page.$("confirmDesktopUpdate").click(), installs: true },
    { name: "cancel", act: (page) => page.$("cancelDesktopUpdate").click(), installs: false },
    {
      name: "Escape",
      act: (page) => page.$("desktopUpdateConfirm").dispatchEvent(new page.window.Event("cancel", { cancelable: true })),
      installs: false,
    },
  ];
  for (const { name, act, installs } of cases) {
    await t.test(name, async (t) => {
      const page = await confirming(t);
      assert.equal(page.text("desktopUpdateConfirmText"), "将安装 0.6.3-beta.1。完成后应用会重新启动。是否继续？");
      act(page);
      await flush();
      assert.equal(page.$("desktopUpdateConfirm").open, false, "the dialog closed");
      assert.equal(page.bridge.named("install_update").length, installs ? 1 : 0);
      if (!installs) {
        assert.deepEqual(panelState(page).install, true, "the offer stays");
        assert.equal(page.bridge.listening(EVENT), 0);
        // The dialog's listeners are gone: a later click approves nothing.
        page.$("confirmDesktopUpdate").click();
        await flush();
        assert.equal(page.bridge.named("install_update").length, 0);
      }
    });
  }
});

test("a second click on 立即更新 while the dialog is open opens nothing more", async (t) => {
  const page = await confirming(t);
  page.$("installDesktopUpdate").click();
  await flush();
  page.$("confirmDesktopUpdate").click();
  await flush();
  assert.equal(page.bridge.named("install_update").length, 1);
});

test("after approval the offer is read again", async (t) => {
  const cases = [
    { name: "replaced by another version", between: { offer: { ...OFFER, version: "0.6.3-beta.2" } }, installs: false },
    { name: "checked again, same version", between: { offer: OFFER }, installs: true },
    { name: "nothing newer any more", between: { offer: null }, installs: false },
    { name: "postponed", between: { later: true }, installs: false },
    { name: "a check still runs", between: { hold: true }, installs: false },
  ];
  for (const { name, between, installs } of cases) {
    await t.test(name, async (t) => {
      const page = await confirming(t);
      let held = null;
      if (between.later) page.$("laterDesktopUpdate").click();
      else if (between.hold) {
        held = page.bridge.hold("check_for_update");
        page.$("checkDesktopUpdate").click();
        await flush();
      } else {
        page.bridge.offer = between.offer;
        await page.click("checkDesktopUpdate");
      }
      page.$("confirmDesktopUpdate").click();
      await flush();
      assert.equal(page.bridge.named("install_update").length, installs ? 1 : 0);
      assert.equal(page.bridge.listening(EVENT), installs ? 1 : 0);
      if (held) held.release(null);
    });
  }
});

test("progress: the listener comes first, then the bar follows the chunks", async (t) => {
  const cases = [
    {
      name: "1000 bytes in 300, 300, 400",
      total: 1000,
      chunks: [300, 300, 400],
      after: [
        { value: 30, status: "下载更新中 30%" },
        { value: 60, status: "下载更新中 60%" },
        { value: 100, status: "下载更新中 100%" },
      ],
    },
    {
      name: "more bytes than announced stays at 100",
      total: 100,
      chunks: [99, 50],
      after: [
        { value: 99, status: "下载更新中 99%" },
        { value: 100, status: "下载更新中 100%" },
      ],
    },
    {
      name: "no announced size: indeterminate",
      total: null,
      chunks: [300, 700],
      after: [
        { value: null, status: "正在下载经过签名保护的更新包…" },
        { value: null, status: "正在下载经过签名保护的更新包…" },
      ],
    },
  ];
  for (const { name, total, chunks, after } of cases) {
    await t.test(name, async (t) => {
      const page = await installing(t);
      const order = page.bridge.calls.map((c) => c.name).filter((n) => n === "listen" || n === "install_update");
      assert.deepEqual(order, ["listen", "install_update"]);
      assert.equal(page.$("checkDesktopUpdate").disabled, true);
      assert.equal(page.$("installDesktopUpdate").disabled, true);
      assert.equal(visible(page, "laterDesktopUpdate"), false);
      const bar = page.$("desktopUpdateProgress");
      page.bridge.emit(EVENT, { phase: "started", contentLength: total });
      assert.equal(bar.hidden, false);
      assert.equal(bar.hasAttribute("value"), total !== null);
      assert.equal(page.text("desktopUpdateStatus"), "正在下载经过签名保护的更新包…");
      chunks.forEach((chunkLength, i) => {
        page.bridge.emit(EVENT, { phase: "progress", chunkLength });
        const seen = { value: bar.hasAttribute("value") ? Number(bar.value) : null, status: page.text("desktopUpdateStatus") };
        assert.deepEqual(seen, after[i], `after chunk ${i + 1}`);
      });
      page.bridge.emit(EVENT, { phase: "downloaded" });
      assert.equal(page.text("desktopUpdateStatus"), "下载完成，正在验证签名并安装…");
      page.bridge.emit(EVENT, { phase: "unpacking" });
      page.bridge.emit(EVENT, undefined);
      assert.equal(page.text("desktopUpdateStatus"), "下载完成，正在验证签名并安装…", "other phases are ignored");
    });
  }
});

test("a failed installation: the core's text, only 检查更新 left (the dropped offer's notes too are gone), the listener removed", async (t) => {
  const page = await installing(t);
  page.bridge.emit(EVENT, { phase: "started", contentLength: 1000 });
  page.bridge.emit(EVENT, { phase: "progress", chunkLength: 300 });
  page.bridge.installing.reject("更新包下载、签名验证或安装失败：the archive's signature does not verify");
  await page.idle();
  assert.deepEqual(page.toast(), { text: "自动更新失败：更新包下载、签名验证或安装失败：the archive's signature does not verify", error: true });
  assert.deepEqual(panelState(page), {
    status: "更新未完成，当前版本仍可使用。请重新检查后再试。",
    install: false,
    later: false,
    notes: null,
  });
  assert.equal(page.$("desktopUpdateProgress").hidden, true);
  assert.equal(page.$("checkDesktopUpdate").disabled, false);
  assert.equal(page.bridge.listening(EVENT), 0);
  page.bridge.emit(EVENT, { phase: "progress", chunkLength: 700 });
  assert.equal(page.text("desktopUpdateStatus"), "更新未完成，当前版本仍可使用。请重新检查后再试。", "no event reaches a finished installation");
  await page.click("checkDesktopUpdate");
  assert.deepEqual([panelState(page).install, panelState(page).notes], [true, OFFER.notes], "a new check offers it again");
});

test("a refused subscription fails the installation before install_update", async (t) => {
  const page = await confirming(t);
  page.bridge.listen = () => Promise.reject("event bridge closed");
  page.$("confirmDesktopUpdate").click();
  await page.idle();
  assert.equal(page.bridge.named("install_update").length, 0);
  assert.deepEqual(page.toast(), { text: "自动更新失败：event bridge closed", error: true });
  assert.equal(visible(page, "installDesktopUpdate"), false);
});

test("稍后 withdraws the offer without a command; a new check brings it back", async (t) => {
  const page = await open(t);
  page.bridge.offer = OFFER;
  await silentCheck(page);
  const calls = page.bridge.calls.length;
  await page.click("laterDesktopUpdate");
  assert.equal(page.bridge.calls.length, calls, "no command");
  assert.deepEqual(panelState(page), { status: "已暂缓更新。下次启动时仍会检查新版本。", install: false, later: false, notes: null });
  await page.click("checkDesktopUpdate");
  assert.deepEqual(panelState(page), {
    status: "发现新版本 0.6.3-beta.1（当前 0.6.2-beta.5）",
    install: true,
    later: true,
    notes: OFFER.notes,
  });
});
