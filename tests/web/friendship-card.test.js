/*
 * The keepsake card module on a recording canvas: metadata and file names,
 * the layout of every text, disc, frame and mascot, the date line, each
 * failure text, and the local date in time zones far from UTC.
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { recordingCanvas, placedImage } = require("./support/recording-canvas.js");

const MODULE = path.join(__dirname, "../../frontend/friendship-card.mjs");
const load = () => import(MODULE);
const FONT_A = '-apple-system, BlinkMacSystemFont, "PingFang SC", sans-serif';
const FONT_B = "-apple-system, BlinkMacSystemFont, sans-serif";

async function draw(options = {}) {
  const { buildFriendshipCard } = await load();
  const surface = recordingCanvas(options.surface);
  const card = await buildFriendshipCard({ canvasFactory: () => surface, ...options.card });
  return { card, surface, calls: surface.ctx.calls };
}

const texts = (calls) => calls.filter((c) => c.op === "fillText").map((c) => ({
  text: c.args[0], x: c.args[1], y: c.args[2], font: c.state.font, color: c.state.fillStyle,
  align: c.state.textAlign, baseline: c.state.textBaseline,
}));

// Each arc with the colour of the fill that follows it.
function discs(calls) {
  return calls.flatMap((c, i) => {
    if (c.op !== "arc") return [];
    const fill = calls.slice(i).find((next) => next.op === "fill");
    const [x, y, r, start, end] = c.args;
    assert.equal(start, 0);
    assert.equal(end, Math.PI * 2);
    return [{ x, y, r, color: fill.state.fillStyle }];
  });
}

// Each closed path drawn with quadratic corners: its start, its corner control points, how it was painted.
function roundedRects(calls) {
  const rects = [];
  calls.forEach((c, i) => {
    if (c.op !== "beginPath") return;
    const end = calls.findIndex((next, j) => j > i && next.op === "closePath");
    const body = calls.slice(i + 1, end);
    if (end < 0 || !body.some((b) => b.op === "quadraticCurveTo")) return;
    const next = calls.findIndex((later, j) => j > end && (later.op === "beginPath" || later.op === "fillText"));
    const painted = calls.slice(end + 1, next).filter((p) => p.op === "fill" || p.op === "stroke")
      .map((p) => ({ op: p.op, fill: p.state.fillStyle, stroke: p.state.strokeStyle, lineWidth: p.state.lineWidth }));
    rects.push({
      start: body[0].args,
      corners: body.filter((b) => b.op === "quadraticCurveTo").map((b) => b.args.slice(0, 2)),
      ends: body.filter((b) => b.op === "quadraticCurveTo").map((b) => b.args.slice(2)),
      painted,
    });
  });
  return rects;
}

test("metadata: variants, local date parts, file names; only boolean true is lucky", async () => {
  const { cardMetadata, CARD_SIZE } = await load();
  assert.deepEqual(CARD_SIZE, { width: 1200, height: 1600 });
  assert.ok(Object.isFrozen(CARD_SIZE));
  const day = new Date(2024, 0, 5, 23, 59, 59);
  const normal = {
    variant: "first-meeting", date: "2024-01-05", filename: "tovik-first-meeting-20240105.png",
    heading: "初遇纪念", english: "OUR FIRST HELLO", subtitle: "从今天起，问候有了回声。",
  };
  const lucky = {
    variant: "lucky", date: "2024-01-05", filename: "tovik-lucky-20240105.png",
    heading: "幸运相遇", english: "LUCKY FRIENDSHIP", subtitle: "小概率的相遇，也是值得珍藏的缘分。",
  };
  for (const [flag, expected] of [[true, lucky], [false, normal], ["true", normal], [1, normal], [undefined, normal]]) {
    const meta = cardMetadata(flag, day);
    assert.deepEqual({ ...meta }, expected, String(flag));
    assert.ok(Object.isFrozen(meta));
  }
  assert.equal(cardMetadata(false, new Date(2031, 11, 31)).filename, "tovik-first-meeting-20311231.png");
  const today = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  assert.equal(cardMetadata(false).date, `${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}`);
  for (const bad of [new Date(NaN), "2024-01-05", 1704412800000, null, {}]) {
    assert.throws(() => cardMetadata(false, bad), { message: "Invalid card date" }, String(bad));
  }
});

test("the card's layout: frame, texts, discs and the simple figures, in drawing order", async () => {
  const { card, surface, calls } = await draw({ card: { milestoneDate: "2024-03-09T08:00:00" } });
  assert.deepEqual(surface.contextRequests, [{ kind: "2d", width: 1200, height: 1600 }]);
  assert.deepEqual(surface.exports, ["image/png"]);
  assert.deepEqual(card, { blob: { type: "image/png", size: 1 }, filename: "tovik-first-meeting-20240309.png", variant: "first-meeting", date: "2024-03-09" });

  const gradient = calls.find((c) => c.op === "createLinearGradient");
  assert.deepEqual(gradient.args, [0, 0, 1200, 1600]);
  const background = calls.find((c) => c.op === "fillRect");
  assert.deepEqual(background.args, [0, 0, 1200, 1600]);
  assert.deepEqual(background.state.fillStyle.stops, [[0, "#fdf8e6"], [0.5, "#f6e7bc"], [1, "#dfe9d9"]]);

  const [outer, inner] = roundedRects(calls);
  assert.deepEqual(outer.start, [65 + 48, 64]);
  assert.deepEqual(outer.corners, [[1135, 64], [1135, 1536], [65, 1536], [65, 64]]);
  assert.deepEqual(outer.ends, [[1135, 112], [1087, 1536], [65, 1488], [113, 64]]);
  assert.deepEqual(outer.painted, [
    { op: "fill", fill: "#fffdf4", stroke: "#000000", lineWidth: 1 },
    { op: "stroke", fill: "#fffdf4", stroke: "#e1e7d8", lineWidth: 3 },
  ]);
  assert.deepEqual(inner.start, [93 + 32, 94]);
  assert.deepEqual(inner.corners, [[1107, 94], [1107, 1506], [93, 1506], [93, 94]]);
  assert.deepEqual(inner.painted.map((p) => [p.op, p.stroke, p.lineWidth]), [["stroke", "#d9e2d0", 2]]);

  const line = (text, weight, size, family, color, y) => ({
    text, x: 600, y, font: `${weight} ${size}px ${family}`, color, align: "center", baseline: "alphabetic",
  });
  assert.deepEqual(texts(calls), [
    line("TOVIK", 700, 26, FONT_A, "#829a82", 222),
    line("初遇纪念", 700, 112, FONT_A, "#314d3b", 400),
    line("OUR FIRST HELLO", 700, 30, FONT_B, "#729075", 470),
    line("♡", 700, 76, FONT_B, "#688d76", 840),
    line("从今天起，问候有了回声。", 600, 35, FONT_A, "#405d45", 1272),
    line("初遇于 2024-03-09", 500, 25, FONT_A, "#8d9a85", 1340),
    line("默认不包含姓名、账号 ID、私聊和邮箱", 500, 23, FONT_A, "#acb5a2", 1440),
  ]);

  const figure = (x, side) => [
    { x, y: 900, r: 138, color: "#f4ce70" },
    { x, y: 757, r: 91, color: "#f4ce70" },
    { x: x - 31 * side, y: 735, r: 10, color: "#344d3d" },
    { x: x + 37 * side, y: 735, r: 10, color: "#344d3d" },
  ];
  assert.deepEqual(discs(calls), [
    { x: 600, y: 933, r: 372, color: "#ecf3e5" },
    { x: 600, y: 933, r: 280, color: "#e5eee0" },
    { x: 410, y: 682, r: 14, color: "#e9bd68" },
    { x: 820, y: 714, r: 11, color: "#99b395" },
    { x: 284, y: 994, r: 10, color: "#cfddc2" },
    { x: 941, y: 1031, r: 12, color: "#e6c27f" },
    ...figure(420, 1),
    ...figure(780, -1),
  ]);
  const bars = calls.filter((c) => c.op === "fillRect").slice(1).map((c) => ({ rect: c.args, color: c.state.fillStyle }));
  assert.deepEqual(bars, [
    { rect: [396, 795, 48, 5], color: "#344d3d" },
    { rect: [756, 795, 48, 5], color: "#344d3d" },
    { rect: [307, 1385, 586, 2], color: "#acb5a2" },
  ]);
  assert.ok(calls.every((c) => c.op !== "fillText" || c.matrix.sx === 1), "texts are never mirrored");
  assert.equal(calls.at(-1).op, "fillText", "nothing is drawn after the footnote");
});

test("the lucky card's colours and glyph; 'true' and 1 do not make it lucky", async () => {
  const { card, calls } = await draw({ card: { lucky: true, date: new Date(2025, 6, 1) } });
  assert.deepEqual({ ...card, blob: undefined }, { blob: undefined, filename: "tovik-lucky-20250701.png", variant: "lucky", date: "2025-07-01" });
  assert.deepEqual(texts(calls).map((t) => [t.text, t.color]), [
    ["TOVIK", "#829a82"], ["幸运相遇", "#314d3b"], ["LUCKY FRIENDSHIP", "#729075"], ["✦", "#c39b41"],
    ["小概率的相遇，也是值得珍藏的缘分。", "#405d45"], ["纪念卡生成于 2025-07-01", "#8d9a85"],
    ["默认不包含姓名、账号 ID、私聊和邮箱", "#acb5a2"],
  ]);
  assert.deepEqual(discs(calls).slice(0, 2).map((d) => d.color), ["#f8edc3", "#f7dfa0"]);
  for (const lucky of ["true", 1, {}]) {
    const normal = await draw({ card: { lucky, date: new Date(2025, 6, 1) } });
    assert.equal(normal.card.variant, "first-meeting", String(lucky));
    assert.equal(texts(normal.calls)[3].text, "♡");
  }
});

test("a loaded mascot is drawn 510 high, at most 345 wide, left plain and right mirrored", async () => {
  const cases = [
    { size: [635, 1378], width: (635 * 510) / 1378 },
    { size: [2000, 1000], width: 345 },
  ];
  for (const { size: [naturalWidth, naturalHeight], width } of cases) {
    const mascot = { complete: true, naturalWidth, naturalHeight };
    const { calls } = await draw({ card: { mascot } });
    const images = calls.filter((c) => c.op === "drawImage");
    assert.equal(images.length, 2);
    assert.ok(images.every((c) => c.args[0] === mascot));
    const [left, right] = images.map(placedImage);
    for (const [placed, x, mirrored] of [[left, 420, false], [right, 780, true]]) {
      assert.equal(placed.mirrored, mirrored);
      assert.ok(Math.abs(placed.left - (x - width / 2)) < 1e-9 && Math.abs(placed.right - (x + width / 2)) < 1e-9);
      assert.deepEqual([placed.top, placed.height], [690, 510]);
    }
    assert.equal(discs(calls).length, 6, "no simple figure beside a picture");
    const last = calls.filter((c) => c.op === "fillText").at(-1);
    assert.deepEqual(last.matrix, { sx: 1, sy: 1, tx: 0, ty: 0 }, "the transform is restored");
  }
});

test("a picture not loaded or without a size gives the simple figures", async () => {
  const pictures = [
    { complete: false, naturalWidth: 635, naturalHeight: 1378 },
    { complete: true, naturalWidth: 0, naturalHeight: 0 },
    { complete: true, naturalWidth: 635, naturalHeight: 0 },
    null,
  ];
  for (const mascot of pictures) {
    const { calls } = await draw({ card: { mascot } });
    assert.equal(calls.filter((c) => c.op === "drawImage").length, 0);
    assert.equal(discs(calls).length, 14, JSON.stringify(mascot));
  }
});

test("each failure rejects with its text and nothing is returned in part", async () => {
  const { buildFriendshipCard } = await load();
  const exportError = new Error("SecurityError: tainted");
  const cases = [
    [{ surface: { context: false } }, "此设备不支持生成纪念卡"],
    [{ surface: { toBlob: false } }, "当前客户端不支持保存 PNG"],
    [{ surface: { blob: null } }, "图片保存失败"],
    [{ surface: { toBlob: () => { throw exportError; } } }, exportError.message],
    [{ card: { milestoneDate: "not a date" } }, "Invalid card date"],
    [{ card: { date: new Date(NaN) } }, "Invalid card date"],
  ];
  for (const [options, message] of cases) {
    await assert.rejects(draw(options), { message }, message);
  }
  await assert.rejects(buildFriendshipCard({ canvasFactory: () => ({}) }), { message: "此设备不支持生成纪念卡" });
  await assert.rejects(buildFriendshipCard({ canvasFactory: () => null }), { message: "此设备不支持生成纪念卡" });
  let made = 0;
  await assert.rejects(
    buildFriendshipCard({ milestoneDate: "2024-13-45", canvasFactory: () => { made += 1; return recordingCanvas(); } }),
    { message: "Invalid card date" },
  );
  assert.equal(made, 0, "an invalid date stops before any drawing");
});

test("an empty milestone date falls back to the given moment, then to now", async () => {
  const { card, calls } = await draw({ card: { milestoneDate: "", date: new Date(2020, 1, 29, 12) } });
  assert.equal(card.date, "2020-02-29");
  assert.equal(texts(calls)[5].text, "纪念卡生成于 2020-02-29");
  const now = await draw({ card: { milestoneDate: null } });
  const today = new Date();
  assert.equal(now.card.date.slice(0, 4), String(today.getFullYear()));
  assert.match(texts(now.calls)[5].text, /^纪念卡生成于 \d{4}-\d{2}-\d{2}$/);
});

test("the date and file name follow the local calendar of the machine's time zone", () => {
  // 22:30 UTC on 9 March: already 10 March where the clock is 14 hours ahead.
  const script = `
    const { buildFriendshipCard } = await import(${JSON.stringify(MODULE)});
    const { recordingCanvas } = await import(${JSON.stringify(path.join(__dirname, "support/recording-canvas.js"))});
    const surface = recordingCanvas();
    const card = await buildFriendshipCard({ milestoneDate: "2024-03-09T22:30:00Z", canvasFactory: () => surface });
    const line = surface.ctx.calls.filter((c) => c.op === "fillText")[5].args[0];
    console.log(JSON.stringify({ date: card.date, filename: card.filename, line }));
  `;
  const cases = [
    ["Pacific/Kiritimati", "2024-03-10"],
    ["Asia/Shanghai", "2024-03-10"],
    ["UTC", "2024-03-09"],
    ["Pacific/Pago_Pago", "2024-03-09"],
  ];
  for (const [zone, date] of cases) {
    const out = execFileSync(process.execPath, ["--input-type=module", "-e", script], {
      env: { ...process.env, TZ: zone },
      encoding: "utf8",
    });
    assert.deepEqual(JSON.parse(out), {
      date,
      filename: `tovik-first-meeting-${date.replaceAll("-", "")}.png`,
      line: `初遇于 ${date}`,
    }, zone);
  }
});
