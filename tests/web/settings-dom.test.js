/*
 * The settings view in happy-dom (the real app.js on the real index.html)
 * against the fake backend: the profile filled from the account, the
 * preferences checked, sent and saved (and restored when the save fails),
 * the profile saved, avatar files refused before decoding (by type, size,
 * or the pixel count in their header), the avatar
 * removed, the link panels in linking mode, and the access key copied.
 * The picture work itself runs in Chromium (settings-browser.test.js).
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { useFakeBackend } = require("../fake-backend/harness.js");
const { openSignedIn } = require("./support/signed-in-page.js");

const backend = useFakeBackend();

const open = (t, options) => openSignedIn(t, backend.fake, options);
const LINKS = ["bindEmailPanel", "bindPhonePanel", "bindWechatPanel"];
const ALL_LINKS = { emailRegistration: true, phoneSmsRegistration: true, wechatLogin: true };

test("the profile is filled from the account; missing fields take their defaults", async (t) => {
  const page = await open(t, { account: { allowRequests: false } });
  assert.deepEqual(
    [page.$("profileName").value, page.$("profileAvatar").value, page.$("allowRequests").checked, page.text("myPublicIdSettings")],
    ["小林", "classic", false, page.account.user.publicId],
  );
  assert.equal(page.$("customAvatarPreview").getAttribute("src"), "assets/tovik-v5-full.webp");
  // A reply whose account lacks the optional fields.
  const bare = await open(t, {
    answer: (method, path) => (method === "PATCH" && path === "/api/me" ? Promise.resolve({ status: 200, body: { user: { id: "u1", name: "阿周" } } }) : undefined),
  });
  await bare.click("saveProfile");
  assert.deepEqual(
    [bare.$("profileBio").value, bare.$("profileAvatar").value, bare.$("allowRequests").checked, bare.text("myPublicIdSettings")],
    ["", "classic", true, "待服务器升级"],
  );
  assert.deepEqual([bare.text("myName"), bare.text("sidebarName")], ["阿周", "阿周"]);
});

test("a link panel shows only while its switch is on and the way is not linked yet", async (t) => {
  const cases = [
    [ALL_LINKS, {}, LINKS],
    [ALL_LINKS, { email: "lin@example.com", phone: "13800138000", wechatId: "wx-lin" }, []],
    [ALL_LINKS, { phone: "13800138000" }, ["bindEmailPanel", "bindWechatPanel"]],
    [{ wechatLogin: true }, {}, ["bindWechatPanel"]],
    [{}, {}, []],
  ];
  for (const [capabilities, account, shown] of cases) {
    const page = await open(t, { capabilities, account });
    assert.deepEqual(LINKS.filter((id) => !page.$(id).hidden), shown, JSON.stringify([capabilities, account]));
  }
});

test("linking e-mail and phone: codes go with the account's key; the panel hides once linked", async (t) => {
  const channels = [
    { panel: "bindEmailPanel", field: "bindEmail", to: "lin@example.com", start: "bindEmailStart", code: "bindCode", verify: "bindEmailVerify", done: "邮箱绑定成功，以后可以用邮箱登录" },
    { panel: "bindPhonePanel", field: "bindPhone", to: "13800138000", start: "bindPhoneStart", code: "bindPhoneCode", verify: "bindPhoneVerify", done: "手机号已验证并绑定成功" },
  ];
  for (const c of channels) {
    const page = await open(t, { capabilities: ALL_LINKS });
    page.type(c.field, ` ${c.to} `);
    await page.click(c.start);
    page.type(c.code, (await page.control("GET", `/__test/codes?to=${c.to}`)).body.code);
    await page.click(c.verify);
    assert.deepEqual(page.toast(), { text: c.done, error: false });
    assert.equal(page.$(c.panel).hidden, true);
    assert.ok((await page.log()).every((r) => r.userId === page.account.user.id), "linking calls carry the account's key");
    assert.equal(page.signedIn(), true);
  }
});

test("preferences: malformed or equal quiet times are refused before anything is sent", async (t) => {
  const page = await open(t);
  const cases = [["23:00", "23:00", "开始和结束时间不能一样"], ["", "08:00", "安静时间格式不正确"], ["7:00", "08:00", "安静时间格式不正确"]];
  for (const [start, end, text] of cases) {
    page.type("quietStart", start);
    page.type("quietEnd", end);
    await page.click("saveSettings");
    assert.deepEqual(page.toast(), { text, error: true }, `${start}-${end}`);
  }
  assert.deepEqual(await page.log(), []);
  assert.equal(page.bridge.named("save_config").length, 1, "only the sign-in's save");
});

test("preferences: sent, then saved for the core; the status line and toast follow", async (t) => {
  const page = await open(t);
  page.$("pausePopup").checked = true;
  page.$("allowAnonymous").checked = false;
  page.type("quietStart", "22:30");
  page.type("quietEnd", "07:15");
  await page.click("saveSettings");
  assert.deepEqual((await page.log()).map((r) => [r.method, r.path, r.body]), [["POST", "/api/settings", { allowAnonymous: false }]]);
  const saved = page.bridge.saves.at(-1);
  assert.deepEqual([saved.paused, saved.quietStart, saved.quietEnd, saved.token], [true, "22:30", "07:15", page.account.token]);
  assert.equal(page.text("connectionStatus"), "● 桌面突袭已暂停");
  assert.deepEqual(page.toast(), { text: "设置已保存；解除免打扰后约 4 秒内恢复轮询，未签收消息仍会补投递。", error: false });

  // A save that fails puts the previous settings back; the backend keeps its flag.
  page.$("pausePopup").checked = false;
  page.$("allowAnonymous").checked = true;
  page.bridge.fail("save_config", "安静时间无效", 1);
  await page.click("saveSettings");
  assert.deepEqual(page.toast(), { text: "安静时间无效", error: true });
  assert.deepEqual(page.bridge.settings, saved);
  await page.tick();
  assert.equal(page.text("connectionStatus"), "● 桌面突袭已暂停", "the page's settings are the stored ones");
  assert.equal((await page.tokenWorks(page.account.token)), true);
  const me = await backend.get("/api/me", page.account.token);
  assert.equal(me.body.user.allowAnonymous, true);
});

test("preferences in browser mode: stored in local storage and the manual inbox read again", async (t) => {
  const page = await open(t, { mode: "browser" });
  page.$("pausePopup").checked = true;
  await page.click("saveSettings");
  assert.deepEqual(page.toast(), { text: "设置已保存；网页版不会自动弹出，请到首页点「查看待收的Bimo」。", error: false });
  assert.equal(JSON.parse(page.stored()).paused, true);
  assert.deepEqual((await page.log()).map((r) => r.path), ["/api/settings", "/api/inbox"]);
  assert.equal(page.text("connectionStatus"), "● 浏览器测试：不会自动弹出Bimo");
});

test("profile: trimmed fields sent; the names follow; a refusal leaves the fields as typed", async (t) => {
  const page = await open(t);
  page.type("profileName", "  阿周 ");
  page.type("profileBio", " 早睡早起 ");
  page.$("profileAvatar").value = "wink";
  page.$("allowRequests").checked = false;
  await page.click("saveProfile");
  assert.deepEqual((await page.log()).at(-1).body, { name: "阿周", bio: "早睡早起", avatarPreset: "wink", allowRequests: false });
  assert.deepEqual(page.toast(), { text: "个人资料已保存", error: false });
  assert.deepEqual([page.text("myName"), page.text("sidebarName"), page.$("profileName").value], ["阿周", "阿周", "阿周"]);

  page.type("profileName", "   ");
  await page.click("saveProfile");
  assert.equal(page.toast().error, true);
  assert.deepEqual([page.$("profileName").value, page.text("sidebarName")], ["   ", "阿周"]);
});

test("avatar files are refused before anything is decoded or sent", async (t) => {
  const page = await open(t);
  const { File } = page.window;
  const choose = (file) => Object.defineProperty(page.$("avatarFile"), "files", { value: file ? [file] : [], configurable: true });
  page.window.createImageBitmap = () => assert.fail("nothing is decoded");
  const nineMb = new File([new Uint8Array(9 * 1000 * 1000)], "big.jpg", { type: "image/jpeg" });
  const over = new File([new Uint8Array(8 * 1024 * 1024 + 1)], "over.png", { type: "image/png" });
  const cases = [
    [null, "请先选择图片"],
    [nineMb, "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片"],
    [over, "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片"],
    [new File(["GIF89a"], "a.gif", { type: "image/gif" }), "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片"],
    [new File(["x"], "noname", { type: "" }), "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片"],
  ];
  for (const [file, text] of cases) {
    choose(file);
    await page.click("avatarUpload");
    assert.deepEqual(page.toast(), { text, error: true }, file ? file.name : "none");
  }
  assert.deepEqual(await page.log(), []);
});

// A PNG's header alone: the size is read from it, nothing else is needed.
const pngHeader = (width, height) => {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(bytes.buffer).setUint32(16, width);
  new DataView(bytes.buffer).setUint32(20, height);
  return bytes;
};

test("avatar pictures are measured by their header: beyond 50 million pixels, or not a picture, nothing is decoded", async (t) => {
  const page = await open(t);
  const { File } = page.window;
  const decoded = [];
  page.window.createImageBitmap = async (file) => {
    decoded.push(file.name);
    throw new Error("解码器拒绝了这张图片");
  };
  const cases = [
    ["huge.png", "image/png", pngHeader(20000, 20000), "图片尺寸过大，请选择不超过 5000 万像素的图片"],
    ["wide.png", "image/png", pngHeader(50_000_001, 1), "图片尺寸过大，请选择不超过 5000 万像素的图片"],
    ["gif.png", "image/png", new TextEncoder().encode("GIF89a" + "\0".repeat(20)), "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片"],
    ["limit.png", "image/jpeg", pngHeader(10000, 5000), "解码器拒绝了这张图片"],
  ];
  for (const [name, type, bytes, text] of cases) {
    Object.defineProperty(page.$("avatarFile"), "files", { value: [new File([bytes], name, { type })], configurable: true });
    await page.click("avatarUpload");
    assert.deepEqual(page.toast(), { text, error: true }, name);
  }
  assert.deepEqual(decoded, ["limit.png"], "only the picture within the limit reaches the decoder");
  assert.deepEqual(await page.log(), []);
});

test("removing the avatar shows the standing mascot again and empties the file field", async (t) => {
  const page = await open(t);
  const png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  assert.equal((await backend.post("/api/me/avatar", { data: png }, page.account.token)).status, 200);
  await page.click("saveProfile");
  assert.equal(page.$("customAvatarPreview").getAttribute("src"), png);
  await page.click("avatarDelete");
  assert.equal(page.$("customAvatarPreview").getAttribute("src"), "assets/tovik-v5-full.webp");
  assert.equal(page.$("avatarFile").value, "");
  assert.deepEqual(page.toast(), { text: "自定义头像已删除，恢复默认头像", error: false });
});

test("the access key is the session token, masked, and copies as it is", async (t) => {
  const page = await open(t);
  assert.deepEqual([page.$("myToken").type, page.$("myToken").value], ["password", page.account.token]);
  const copied = [];
  Object.defineProperty(page.window.navigator, "clipboard", { value: { writeText: async (text) => copied.push(text) }, configurable: true });
  await page.click("copyToken");
  assert.deepEqual(copied, [page.account.token]);
  assert.deepEqual(page.toast(), { text: "已复制，快去派Bimo吧！", error: false });
});
