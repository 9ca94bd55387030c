/*
 * The settings view in Chromium, served by the fake backend with the page
 * policy, in browser mode: the avatar's picture work on real pictures (PNG,
 * JPEG and WebP in, the centred square at 128 x 128 out, a file of exactly
 * 8 MiB taken, an undecodable one refused, the header's size against real
 * encoders, a 20000 x 20000 PNG refused), the export downloaded as a file,
 * the pass-phrase dialog, the recovery-code question before a sign-out by
 * keyboard alone, an enrolment and a deletion whose connection drops after
 * the backend acted, deletions whose outcome stays open (refused before
 * sending, answered 401, a successful call before a 401, a reload, two
 * buttons in one task, a key that cannot be cleared), a deletion code request
 * without a reply, the sign-out button after a finished upgrade, and
 * screenshots of the view at 1120 x 810 and 900 x 650
 * under build/artifacts/settings-browser/. The export order of
 * WebP and JPEG is checked on its own with made-up encoders.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { launchChromium } = require("./support/chromium.js");

const ARTIFACTS = process.env.ARTIFACTS || path.join(__dirname, "../../build/artifacts/settings-browser");
const MIB8 = 8 * 1024 * 1024;

const backend = useFakeBackend();
let browser;

test.before(async () => {
  browser = await launchChromium({ width: 1120, height: 810 });
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});
test.after(() => browser?.close());

const { control } = backend;

function prepare({ origin, token }) {
  window.TOVIK_SERVER_URL = origin;
  // A test that reloads the page keeps what the page stored.
  if (sessionStorage.getItem("keepStored") === null) {
    localStorage.setItem("tovik-desktop-v3", JSON.stringify({ serverUrl: origin, token, quietStart: "23:00", quietEnd: "08:00" }));
  }
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
}

async function openSettings(t, { capabilities = {}, account = {} } = {}) {
  await control("POST", "/__test/capabilities", capabilities);
  const made = (await control("POST", "/__test/users", { name: "小林", ...account })).body;
  const page = await browser.context.newPage();
  t.after(() => page.close());
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(prepare, { origin: backend.fake.origin, token: made.token });
  await page.goto(`${backend.fake.origin}/index.html`);
  await page.waitForFunction(() => !document.getElementById("dashboard").hidden);
  await page.click('[data-view="settings"]');
  page.errors = errors;
  page.account = made;
  page.toastText = () => page.$eval("#toast", (e) => ({ text: e.textContent, error: e.classList.contains("error") }));
  return page;
}

// Chooses a picture the page draws itself: `bands` vertical colour bands over
// width x height, encoded as `type`, padded with zeros to `size` bytes.
async function choosePicture(page, { width, height, type, bands, size }) {
  await page.evaluate(async ({ width, height, type, bands, size }) => {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    bands.forEach((colour, i) => {
      context.fillStyle = colour;
      context.fillRect(Math.round((i * width) / bands.length), 0, Math.ceil(width / bands.length), height);
    });
    let bytes = new Uint8Array(await (await canvas.convertToBlob({ type, quality: 0.9 })).arrayBuffer());
    if (size) {
      const padded = new Uint8Array(size);
      padded.set(bytes);
      bytes = padded;
    }
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "picture", { type }));
    document.getElementById("avatarFile").files = transfer.files;
  }, { width, height, type, bands, size });
}

// The uploaded avatar as the backend keeps it: its type, size and pixel colours.
async function storedAvatar(page) {
  const me = (await backend.get("/api/me", page.account.token)).body.user;
  if (!me.avatarData) return null;
  return page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data.slice(data.indexOf(",") + 1)), (c) => c.charCodeAt(0));
    const picture = await createImageBitmap(new Blob([bytes]));
    const canvas = new OffscreenCanvas(picture.width, picture.height);
    const context = canvas.getContext("2d");
    context.drawImage(picture, 0, 0);
    const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
    return { type: /^data:(image\/[a-z]+);/.exec(data)[1], length: data.length, width: picture.width, height: picture.height, corners: [at(2, 2), at(125, 2), at(2, 125), at(125, 125), at(64, 64)] };
  }, me.avatarData);
}

const near = (rgb, target) => rgb.every((v, i) => Math.abs(v - target[i]) < 40);

test("avatar: a 3000 x 1000 picture becomes its centred square at 128 x 128, sent as WebP", async (t) => {
  const page = await openSettings(t);
  await choosePicture(page, { width: 3000, height: 1000, type: "image/png", bands: ["#ff0000", "#00ff00", "#0000ff"] });
  await page.click("#avatarUpload");
  await page.waitForFunction(() => document.getElementById("toast").textContent === "头像已上传并裁剪为正方形");
  const stored = await storedAvatar(page);
  assert.deepEqual([stored.type, stored.width, stored.height], ["image/webp", 128, 128]);
  assert.ok(stored.length <= 132000);
  assert.ok(stored.corners.every((rgb) => near(rgb, [0, 255, 0])), JSON.stringify(stored.corners));
  assert.equal(await page.$eval("#customAvatarPreview", (e) => e.src.startsWith("data:image/webp")), true);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
});

test("avatar: JPEG and WebP pictures, a tall one, and a PNG of exactly 8 MiB are taken", async (t) => {
  const page = await openSettings(t);
  const cases = [
    { width: 300, height: 900, type: "image/jpeg", bands: ["#ffffff"], expect: [255, 255, 255] },
    { width: 640, height: 480, type: "image/webp", bands: ["#000000", "#ffff00", "#ffff00", "#000000"], expect: [255, 255, 0] },
    { width: 200, height: 200, type: "image/png", bands: ["#3366cc"], size: MIB8, expect: [0x33, 0x66, 0xcc] },
  ];
  for (const c of cases) {
    await backend.post("/api/me/avatar/delete", {}, page.account.token);
    await choosePicture(page, c);
    await page.click("#avatarUpload");
    await page.waitForFunction(() => !document.getElementById("avatarUpload").disabled);
    assert.deepEqual(await page.toastText(), { text: "头像已上传并裁剪为正方形", error: false }, c.type);
    const stored = await storedAvatar(page);
    assert.deepEqual([stored.width, stored.height], [128, 128]);
    assert.ok(near(stored.corners[4], c.expect), `${c.type} ${JSON.stringify(stored.corners)}`);
  }
});

test("avatar: a picture whose header reads but whose data does not decode fails with the decoder's message; nothing is sent", async (t) => {
  const page = await openSettings(t);
  await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(40, 30);
    canvas.getContext("2d").fillRect(0, 0, 10, 10);
    const good = new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
    const broken = new Uint8Array(64);
    broken.set(good.subarray(0, 33));
    const transfer = new DataTransfer();
    transfer.items.add(new File([broken], "broken.png", { type: "image/png" }));
    document.getElementById("avatarFile").files = transfer.files;
  });
  await control("DELETE", "/__test/requests");
  await page.click("#avatarUpload");
  await page.waitForFunction(() => !document.getElementById("avatarUpload").disabled);
  const shown = await page.toastText();
  assert.equal(shown.error, true);
  assert.ok(!["", "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片", "图片尺寸过大，请选择不超过 5000 万像素的图片"].includes(shown.text), shown.text);
  assert.deepEqual((await control("GET", "/__test/requests")).body.requests, []);
});

test("avatar: the header's size matches what the encoders wrote; a 20000 x 20000 PNG is refused undecoded", async (t) => {
  const { pictureSize } = await import("../../frontend/app-src/picture-size.js");
  const page = await openSettings(t);
  const encoded = await page.evaluate(async () => {
    const kinds = [["image/png", 0.9], ["image/jpeg", 0.8], ["image/webp", 0.8], ["image/webp", 1]];
    const out = [];
    for (const [type, quality] of kinds) {
      const canvas = new OffscreenCanvas(123, 45);
      canvas.getContext("2d").fillRect(0, 0, 60, 20);
      out.push({ type, bytes: Array.from(new Uint8Array(await (await canvas.convertToBlob({ type, quality })).arrayBuffer())) });
    }
    return out;
  });
  for (const { type, bytes } of encoded) assert.deepEqual(pictureSize(Uint8Array.from(bytes)), { width: 123, height: 45 }, type);

  // The header of a 20000 x 20000 PNG, padded to 1.2 MB: decoding it would take 1.6 GB.
  await page.evaluate(() => {
    const bytes = new Uint8Array(1_200_000);
    bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    new DataView(bytes.buffer).setUint32(16, 20000);
    new DataView(bytes.buffer).setUint32(20, 20000);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "huge.png", { type: "image/png" }));
    document.getElementById("avatarFile").files = transfer.files;
  });
  await control("DELETE", "/__test/requests");
  await page.click("#avatarUpload");
  await page.waitForFunction(() => !document.getElementById("avatarUpload").disabled);
  assert.deepEqual(await page.toastText(), { text: "图片尺寸过大，请选择不超过 5000 万像素的图片", error: true });
  assert.deepEqual((await control("GET", "/__test/requests")).body.requests, []);
});

test("the export is a download named after the public id, two-space JSON", async (t) => {
  const page = await openSettings(t, { capabilities: { accountRecovery: true } });
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#exportAccount")]);
  assert.equal(download.suggestedFilename(), `tovik-account-${page.account.user.publicId}.json`);
  const text = fs.readFileSync(await download.path(), "utf8");
  assert.equal(text, JSON.stringify(JSON.parse(text), null, 2));
  assert.equal(JSON.parse(text).account.publicId, page.account.user.publicId);
});

test("screenshots: the settings view at 1120 x 810 and 900 x 650, and the pass-phrase dialog", async (t) => {
  const capabilities = { accountRecovery: true, legacyCredentialUpgrade: true, emailRegistration: true, phoneSmsRegistration: true, wechatLogin: true };
  const page = await openSettings(t, { capabilities, account: { legacy: true } });
  await page.waitForFunction(() => !document.getElementById("legacyUpgradePanel").hidden);
  for (const [width, height] of [[1120, 810], [900, 650]]) {
    await page.setViewportSize({ width, height });
    await page.$eval("#main", (e) => e.scrollTo(0, 0));
    await page.screenshot({ path: path.join(ARTIFACTS, `settings-top-${width}x${height}.png`) });
    await page.$eval("#profileForm", (e) => e.scrollIntoView({ block: "start" }));
    await page.screenshot({ path: path.join(ARTIFACTS, `settings-profile-${width}x${height}.png`) });
    await page.$eval("#accountSafetyPanel", (e) => e.scrollIntoView({ block: "end" }));
    await page.screenshot({ path: path.join(ARTIFACTS, `settings-safety-${width}x${height}.png`) });
  }
  page.on("dialog", (dialog) => dialog.accept());
  await page.click("#enrollRecoveryCode");
  await page.waitForFunction(() => document.getElementById("secretPrompt").open);
  await page.fill("#secretPromptInput", "tovik-beta-pass");
  await page.screenshot({ path: path.join(ARTIFACTS, "secret-dialog-900x650.png") });
  assert.equal(await page.$eval("#secretPromptInput", (e) => e.type), "password");
  await page.click("#secretPromptOk");
  await page.waitForFunction(() => !document.getElementById("recoveryCodeModal").hidden);
  assert.equal(await page.$eval("#secretPromptInput", (e) => e.value), "");
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.errors, []);
});

test("the recovery-code question before a sign-out works by keyboard alone: Escape and its cancel keep the account", async (t) => {
  const page = await openSettings(t, { capabilities: { accountRecovery: true }, account: { recoveryCode: true } });
  await page.waitForFunction(() => !document.getElementById("revokeCurrentSession").hidden);
  const held = () => page.$eval("#recoveryHoldConfirm", (e) => e.open);
  const focused = () => page.evaluate(() => document.activeElement.id);
  page.on("dialog", (dialog) => dialog.accept());

  await page.focus("#revokeCurrentSession");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("recoveryHoldConfirm").open);
  assert.equal(await focused(), "cancelRecoveryHold", "the safe answer has the focus");
  await page.screenshot({ path: path.join(ARTIFACTS, "recovery-hold-1120x810.png") });
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.getElementById("revokeCurrentSession").disabled);
  assert.equal(await held(), false);

  await page.focus("#revokeCurrentSession");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("recoveryHoldConfirm").open);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.getElementById("revokeCurrentSession").disabled);
  assert.equal(await held(), false);
  assert.equal(await page.isVisible("#dashboard"), true, "cancelled: still signed in");
  const stillStored = await page.evaluate(() => JSON.parse(localStorage.getItem("tovik-desktop-v3")).token);
  assert.equal(stillStored, page.account.token);

  await page.setViewportSize({ width: 900, height: 650 });
  await page.focus("#revokeCurrentSession");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("recoveryHoldConfirm").open);
  await page.screenshot({ path: path.join(ARTIFACTS, "recovery-hold-900x650.png") });
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "confirmRecoveryHold");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.getElementById("accountSection").hidden);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("tovik-desktop-v3")).token), "");
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.errors, []);
});

test("an enrolment whose connection drops after the backend acted: the screen says a code may exist unshown", async (t) => {
  const page = await openSettings(t, { capabilities: { accountRecovery: true }, account: { recoveryCode: false } });
  await page.waitForFunction(() => !document.getElementById("enrollRecoveryCode").hidden);
  await control("DELETE", "/__test/requests");
  await control("POST", "/__test/faults", { method: "POST", path: "/api/account/recovery/enroll", kind: "lost", times: 1 });
  page.on("dialog", (dialog) => dialog.accept());
  await page.click("#enrollRecoveryCode");
  await page.waitForFunction(() => document.getElementById("secretPrompt").open);
  await page.fill("#secretPromptInput", "tovik-beta-pass");
  await page.click("#secretPromptOk");
  await page.waitForFunction(() => document.getElementById("enrollRecoveryCode").hidden);
  await page.waitForFunction(() => !document.getElementById("enrollRecoveryCode").disabled);
  const enrolments = (await control("GET", "/__test/requests")).body.requests.filter((r) => r.path === "/api/account/recovery/enroll");
  // Chromium may send the POST again on a kept connection (the second copy
  // answers 409) or report the failure (no reply): both say the code was not shown.
  const said = { 1: "没有收到服务器的答复，恢复码可能已经创建，但没有显示给你。", 2: "服务器表示这个账号已经有恢复码，但这次没有显示给你，" }[enrolments.length];
  assert.ok(said, `enrolments sent: ${enrolments.length}`);
  const toast = await page.toastText();
  assert.ok(toast.text.startsWith(said) && toast.error, toast.text);
  assert.equal(await page.$eval("#recoveryStatusText", (e) => e.textContent), "恢复码已创建，只能使用你自己保存的副本；服务器无法再次显示原文。");
  assert.equal(await page.isVisible("#recoveryCodeModal"), false);
  await page.$eval("#accountSafetyPanel", (e) => e.scrollIntoView({ block: "end" }));
  await page.screenshot({ path: path.join(ARTIFACTS, "enrolment-unshown-1120x810.png") });
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.errors, []);
});

const DELETE_UNKNOWN = "没有收到服务器的答复，也无法确定注销请求是否送达：账号可能已经注销，也可能仍在。请检查网络后再次操作，本机会确认结果。";
const GONE_UNKNOWN = "服务器已不再接受当前登录。之前的注销请求没有得到确认，也无法确定是否送达：账号可能已经注销，也可能仍在。本机已退出登录，重新登录即可确认。";
const REFUSED = "服务器不再接受当前登录，注销没有得到确认：账号可能已经注销，也可能仍在。本机已退出登录，重新登录即可确认。";
const storedSettings = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("tovik-desktop-v3")));
const accountExists = async (page) =>
  (await backend.post("/api/auth/recover", { publicId: page.account.user.publicId, recoveryCode: page.account.recoveryCode })).status === 200;

// Deletes by recovery code through the page's dialogs; ends when the click's work is done.
async function deleteByRecoveryCode(page) {
  await page.click("#deleteAccount");
  await page.waitForFunction(() => document.getElementById("secretPrompt").open);
  await page.fill("#secretPromptInput", page.account.recoveryCode);
  await page.click("#secretPromptOk");
  await page.waitForFunction(() => !document.getElementById("deleteAccount").disabled || !document.getElementById("accountSection").hidden);
}

async function clickAndWait(page, id) {
  await page.click(`#${id}`);
  await page.waitForFunction((button) => !document.getElementById(button).disabled, id);
}

test("a deletion whose connection drops after the backend acted: the page signs out and says the outcome is open", async (t) => {
  const page = await openSettings(t, { capabilities: { accountRecovery: true }, account: { recoveryCode: true } });
  await page.waitForFunction(() => !document.getElementById("revokeCurrentSession").hidden);
  await control("POST", "/__test/faults", { method: "POST", path: "/api/account/delete", kind: "lost", times: 1 });
  page.on("dialog", (dialog) => (dialog.type() === "prompt" ? dialog.accept(page.account.user.publicId) : dialog.accept()));
  await deleteByRecoveryCode(page);
  // Chromium may send the deletion again on a kept connection: its 401 is
  // the deletion's own and ends the session at once. Otherwise the page says
  // the outcome is unknown and the next click meets the 401.
  let ended = REFUSED;
  if (await page.isVisible("#dashboard")) {
    assert.deepEqual(await page.toastText(), { text: DELETE_UNKNOWN, error: true });
    await page.click("#deleteAccount");
    await page.waitForFunction(() => !document.getElementById("accountSection").hidden);
    ended = GONE_UNKNOWN;
  }
  assert.deepEqual(await page.toastText(), { text: ended, error: false });
  assert.equal(await page.$eval("#connectionStatus", (e) => e.textContent), ended === REFUSED ? "● 登录已失效，注销结果未知" : "● 账号可能已注销");
  assert.equal((await storedSettings(page)).token, "");
  assert.equal((await backend.get("/api/me", page.account.token)).status, 401);
  await page.screenshot({ path: path.join(ARTIFACTS, "deletion-unconfirmed-1120x810.png") });
  assert.deepEqual(page.errors, []);
});

// The deletion's request: not sent at all, or sent with its reply lost.
const notSent = (route) => route.abort("connectionrefused");
const replyLost = async (route) => {
  await route.fetch();
  await route.abort("connectionreset");
};

const DELETIONS = [
  {
    name: "refused before reaching the backend, then a 401 from a revocation",
    route: notSent,
    said: { text: DELETE_UNKNOWN, error: true },
    then: async (page) => {
      await backend.post("/api/auth/logout", {}, page.account.token);
      await clickAndWait(page, "exportAccount");
    },
    // A browser cannot tell the two apart: the text says so, and never that the account is gone.
    ends: { status: "● 账号可能已注销", toast: { text: GONE_UNKNOWN, error: false } },
    exists: true,
  },
  {
    name: "answered 401 while the account stays",
    fault: { kind: "status", status: 401, error: "登录已失效，请重新登录" },
    said: { text: REFUSED, error: false },
    ends: { status: "● 登录已失效，注销结果未知", toast: { text: REFUSED, error: false } },
    exists: true,
  },
  {
    name: "without a reply, then a successful call, then a 401 from a revocation",
    route: notSent,
    said: { text: DELETE_UNKNOWN, error: true },
    then: async (page) => {
      await page.click('[data-view="home"]');
      await page.click('[data-view="settings"]');
      await page.waitForFunction(() => !JSON.parse(localStorage.getItem("tovik-desktop-v3")).deletionUnconfirmed);
      await backend.post("/api/auth/logout", {}, page.account.token);
      await clickAndWait(page, "exportAccount");
    },
    alive: true,
    exists: true,
  },
  {
    name: "reply lost after the backend acted, then a reload",
    route: replyLost,
    said: { text: DELETE_UNKNOWN, error: true },
    then: async (page) => {
      assert.equal((await storedSettings(page)).deletionUnconfirmed, true, "the mark is stored with the key");
      await page.evaluate(() => sessionStorage.setItem("keepStored", "yes"));
      await page.reload();
      await page.waitForFunction(() => !document.getElementById("accountSection").hidden && document.getElementById("toast").textContent !== "");
    },
    ends: { status: "● 账号可能已注销", toast: { text: GONE_UNKNOWN, error: false } },
    exists: false,
  },
  {
    name: "reply lost after the backend acted, then two buttons in one task",
    route: replyLost,
    said: { text: DELETE_UNKNOWN, error: true },
    then: async (page) => {
      await page.evaluate(() => {
        document.getElementById("revokeCurrentSession").click();
        document.getElementById("exportAccount").click();
      });
      await page.waitForFunction(() => !document.getElementById("accountSection").hidden);
      await page.waitForFunction(() => !document.getElementById("revokeCurrentSession").disabled && !document.getElementById("exportAccount").disabled);
    },
    ends: { status: "● 账号可能已注销", toast: { text: GONE_UNKNOWN, error: false } },
    exists: false,
  },
  {
    name: "deleted, but the key cannot be cleared here",
    before: (page) => page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException("存储空间已满", "QuotaExceededError");
      };
    }),
    said: { text: "账号已在服务器注销，但本机凭证清理失败。旧凭证已失效，请检查系统凭证管理器", error: true },
    ends: { status: "● 账号已注销", toast: { text: "账号已在服务器注销，但本机凭证清理失败。旧凭证已失效，请检查系统凭证管理器", error: true }, stored: true },
    exists: false,
  },
];

test("deletion without a confirmed outcome: the account screen says what is known, after the next step and after a reload", async (t) => {
  for (const c of DELETIONS) {
    const page = await openSettings(t, { capabilities: { accountRecovery: true }, account: { recoveryCode: true } });
    await page.waitForFunction(() => !document.getElementById("revokeCurrentSession").hidden);
    page.on("dialog", (dialog) => (dialog.type() === "prompt" ? dialog.accept(page.account.user.publicId) : dialog.accept()));
    if (c.route) await page.route("**/api/account/delete", c.route, { times: 1 });
    if (c.fault) await control("POST", "/__test/faults", { method: "POST", path: "/api/account/delete", times: 1, ...c.fault });
    if (c.before) await c.before(page);
    await deleteByRecoveryCode(page);
    assert.deepEqual(await page.toastText(), c.said, c.name);
    if (c.then) await c.then(page);
    const line = await page.$eval("#connectionStatus", (e) => e.textContent);
    const toast = await page.toastText();
    const stored = await storedSettings(page);
    if (c.alive) {
      assert.equal(line.includes("注销") || toast.text.includes("注销"), false, `${c.name}: ${line} ${toast.text}`);
      assert.equal(await page.isVisible("#dashboard"), true, c.name);
      assert.equal(stored.token, page.account.token, c.name);
    } else {
      assert.equal(line, c.ends.status, c.name);
      assert.deepEqual(toast, c.ends.toast, c.name);
      assert.equal(await page.isVisible("#accountSection"), true, c.name);
      assert.equal(stored.token, c.ends.stored ? page.account.token : "", c.name);
    }
    assert.equal(stored.deletionUnconfirmed, undefined, c.name);
    assert.equal(await accountExists(page), c.exists, `${c.name}: the account on the backend`);
    const shot = c.name.replace(/[^a-z0-9]+/g, "-");
    await page.screenshot({ path: path.join(ARTIFACTS, `deletion-${shot}.png`) });
    assert.deepEqual(page.errors, [], c.name);
  }
});

test("a deletion code request without a reply is told in the page's own words", async (t) => {
  const page = await openSettings(t, { capabilities: { accountRecovery: true, emailRegistration: true }, account: { email: "lin@example.com" } });
  page.on("dialog", (dialog) => (dialog.type() === "prompt" ? dialog.accept(page.account.user.publicId) : dialog.accept()));
  await page.route("**/api/account/delete/start", (route) => route.abort("connectionreset"), { times: 1 });
  await clickAndWait(page, "deleteAccount");
  assert.deepEqual(await page.toastText(), { text: "网络请求失败：请检查服务器地址和网络", error: true });
});

test("a finished key upgrade shows the sign-out button at once", async (t) => {
  const page = await openSettings(t, { capabilities: { accountRecovery: true, legacyCredentialUpgrade: true }, account: { legacy: true, recoveryCode: true } });
  await page.waitForFunction(() => !document.getElementById("legacyUpgradePanel").hidden);
  assert.equal(await page.isVisible("#revokeCurrentSession"), false, "a legacy key cannot be signed out");
  page.on("dialog", (dialog) => dialog.accept());
  await page.click("#upgradeLegacyCredential");
  await page.waitForFunction(() => document.getElementById("secretPrompt").open);
  await page.fill("#secretPromptInput", "tovik-beta-pass");
  await page.click("#secretPromptOk");
  await page.waitForFunction(() => document.getElementById("legacyUpgradePanel").hidden);
  assert.equal(await page.isVisible("#revokeCurrentSession"), true);
  await page.$eval("#accountSafetyPanel", (e) => e.scrollIntoView({ block: "end" }));
  await page.screenshot({ path: path.join(ARTIFACTS, "upgrade-finished-1120x810.png") });
});

test("export order: WebP first, JPEG when WebP is too long, refused when both are", async () => {
  const { exportWithin, AVATAR } = await import("../../frontend/app-src/avatar.js");
  const data = (n) => "d".repeat(n);
  const cases = [
    [{ webp: 132000, jpeg: 10 }, ["image/webp"], 132000],
    [{ webp: 132001, jpeg: 132000 }, ["image/webp", "image/jpeg"], 132000],
    [{ webp: 200000, jpeg: 132001 }, ["image/webp", "image/jpeg"], "图片处理后仍过大，请选择另一张"],
  ];
  for (const [sizes, asked, outcome] of cases) {
    const calls = [];
    const encode = (type, quality) => {
      calls.push([type, quality]);
      return data(type === "image/webp" ? sizes.webp : sizes.jpeg);
    };
    if (typeof outcome === "string") assert.throws(() => exportWithin(encode), { message: outcome });
    else assert.equal(exportWithin(encode).length, outcome);
    assert.deepEqual(calls.map(([type]) => type), asked);
    assert.deepEqual(calls.map(([, q]) => q), asked.map((type) => (type === "image/webp" ? AVATAR.webpQuality : AVATAR.jpegQuality)));
  }
  assert.deepEqual([AVATAR.webpQuality, AVATAR.jpegQuality, AVATAR.maxChars, AVATAR.maxBytes], [0.76, 0.65, 132000, MIB8]);
});
