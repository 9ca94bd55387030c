/*
 * Keepsake card: draws the 1200 × 1600 PNG that remembers a first meeting.
 * It is drawn locally from fixed texts, the variant and a date only, so it can
 * hold nothing private (no name, id, address, message or token) and makes no
 * request. Loaded by the meeting scene on the first save or share.
 */

export const CARD_SIZE = Object.freeze({ width: 1200, height: 1600 });

const FONT_A = '-apple-system, BlinkMacSystemFont, "PingFang SC", sans-serif';
const FONT_B = "-apple-system, BlinkMacSystemFont, sans-serif";
const CENTRE_X = 600;

const VARIANTS = {
  normal: {
    variant: "first-meeting",
    heading: "初遇纪念",
    english: "OUR FIRST HELLO",
    subtitle: "从今天起，问候有了回声。",
    outerDisc: "#ecf3e5",
    innerDisc: "#e5eee0",
    glyph: { text: "♡", color: "#688d76" },
  },
  lucky: {
    variant: "lucky",
    heading: "幸运相遇",
    english: "LUCKY FRIENDSHIP",
    subtitle: "小概率的相遇，也是值得珍藏的缘分。",
    outerDisc: "#f8edc3",
    innerDisc: "#f7dfa0",
    glyph: { text: "✦", color: "#c39b41" },
  },
};

const SPECKS = [
  { x: 410, y: 682, r: 14, color: "#e9bd68" },
  { x: 820, y: 714, r: 11, color: "#99b395" },
  { x: 284, y: 994, r: 10, color: "#cfddc2" },
  { x: 941, y: 1031, r: 12, color: "#e6c27f" },
];

const MASCOT = { top: 690, height: 510, maxWidth: 345 };
const RULE_COLOR = "#acb5a2";

const TEXTS = {
  noSurface: "此设备不支持生成纪念卡",
  noPng: "当前客户端不支持保存 PNG",
  emptyPng: "图片保存失败",
  invalidDate: "Invalid card date",
  metOn: "初遇于 ",
  madeOn: "纪念卡生成于 ",
  footnote: "默认不包含姓名、账号 ID、私聊和邮箱",
};

function isValidDate(value) {
  // Checked by tag, not instanceof, so a date from another frame also counts.
  return Object.prototype.toString.call(value) === "[object Date]" && !Number.isNaN(value.getTime());
}

const twoDigits = (n) => String(n).padStart(2, "0");

export function cardMetadata(lucky, moment = new Date()) {
  if (!isValidDate(moment)) throw new Error(TEXTS.invalidDate);
  const look = VARIANTS[lucky === true ? "lucky" : "normal"];
  const year = String(moment.getFullYear());
  const month = twoDigits(moment.getMonth() + 1);
  const day = twoDigits(moment.getDate());
  return Object.freeze({
    variant: look.variant,
    date: `${year}-${month}-${day}`,
    filename: `tovik-${look.variant}-${year}${month}${day}.png`,
    heading: look.heading,
    english: look.english,
    subtitle: look.subtitle,
  });
}

function roundedRect(ctx, x, y, width, height, radius) {
  const r = Math.min(radius, width / 2, height / 2);
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.lineTo(x + width - r, y);
  ctx.quadraticCurveTo(x + width, y, x + width, y + r);
  ctx.lineTo(x + width, y + height - r);
  ctx.quadraticCurveTo(x + width, y + height, x + width - r, y + height);
  ctx.lineTo(x + r, y + height);
  ctx.quadraticCurveTo(x, y + height, x, y + height - r);
  ctx.lineTo(x, y + r);
  ctx.quadraticCurveTo(x, y, x + r, y);
  ctx.closePath();
}

function disc(ctx, x, y, radius, color) {
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, Math.PI * 2);
  ctx.fillStyle = color;
  ctx.fill();
}

function text(ctx, value, { weight, size, family, color, y }) {
  ctx.font = `${weight} ${size}px ${family}`;
  ctx.fillStyle = color;
  ctx.fillText(value, CENTRE_X, y);
}

function pictureReady(picture) {
  return Boolean(picture) && picture.complete === true && picture.naturalWidth > 0 && picture.naturalHeight > 0;
}

// The stand-in when no picture is ready; `side` is 1, or -1 for the mirror image.
function simpleFigure(ctx, x, side) {
  const ink = "#344d3d";
  disc(ctx, x, 900, 138, "#f4ce70");
  disc(ctx, x, 757, 91, "#f4ce70");
  disc(ctx, x - 31 * side, 735, 10, ink);
  disc(ctx, x + 37 * side, 735, 10, ink);
  ctx.fillStyle = ink;
  ctx.fillRect(x - 24, 795, 48, 5);
}

function drawMascot(ctx, picture, x, mirrored) {
  if (!pictureReady(picture)) {
    simpleFigure(ctx, x, mirrored ? -1 : 1);
    return;
  }
  const width = Math.min(MASCOT.maxWidth, (picture.naturalWidth * MASCOT.height) / picture.naturalHeight);
  ctx.save();
  ctx.translate(x, 0);
  if (mirrored) ctx.scale(-1, 1);
  ctx.drawImage(picture, -width / 2, MASCOT.top, width, MASCOT.height);
  ctx.restore();
}

function drawCard(ctx, meta, look, dateLine, mascot) {
  const { width, height } = CARD_SIZE;
  const background = ctx.createLinearGradient(0, 0, width, height);
  background.addColorStop(0, "#fdf8e6");
  background.addColorStop(0.5, "#f6e7bc");
  background.addColorStop(1, "#dfe9d9");
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, width, height);

  roundedRect(ctx, 65, 64, 1070, 1472, 48);
  ctx.fillStyle = "#fffdf4";
  ctx.fill();
  ctx.strokeStyle = "#e1e7d8";
  ctx.lineWidth = 3;
  ctx.stroke();

  roundedRect(ctx, 93, 94, 1014, 1412, 32);
  ctx.strokeStyle = "#d9e2d0";
  ctx.lineWidth = 2;
  ctx.stroke();

  ctx.textAlign = "center";
  ctx.textBaseline = "alphabetic";
  text(ctx, "TOVIK", { weight: 700, size: 26, family: FONT_A, color: "#829a82", y: 222 });
  text(ctx, meta.heading, { weight: 700, size: 112, family: FONT_A, color: "#314d3b", y: 400 });
  text(ctx, meta.english, { weight: 700, size: 30, family: FONT_B, color: "#729075", y: 470 });

  disc(ctx, 600, 933, 372, look.outerDisc);
  disc(ctx, 600, 933, 280, look.innerDisc);
  for (const speck of SPECKS) disc(ctx, speck.x, speck.y, speck.r, speck.color);

  drawMascot(ctx, mascot, 420, false);
  drawMascot(ctx, mascot, 780, true);

  text(ctx, look.glyph.text, { weight: 700, size: 76, family: FONT_B, color: look.glyph.color, y: 840 });
  text(ctx, meta.subtitle, { weight: 600, size: 35, family: FONT_A, color: "#405d45", y: 1272 });
  text(ctx, dateLine, { weight: 500, size: 25, family: FONT_A, color: "#8d9a85", y: 1340 });

  ctx.fillStyle = RULE_COLOR;
  ctx.fillRect(307, 1385, 586, 2);
  text(ctx, TEXTS.footnote, { weight: 500, size: 23, family: FONT_A, color: RULE_COLOR, y: 1440 });
}

function exportPng(surface) {
  return new Promise((resolve, reject) => {
    try {
      surface.toBlob(resolve, "image/png");
    } catch (error) {
      reject(error);
    }
  });
}

const defaultSurface = () => document.createElement("canvas");

export async function buildFriendshipCard({
  lucky = false,
  milestoneDate,
  date,
  mascot,
  canvasFactory = defaultSurface,
} = {}) {
  const fromMilestone = milestoneDate !== undefined && milestoneDate !== null && milestoneDate !== "";
  const moment = fromMilestone ? new Date(milestoneDate) : date === undefined || date === null ? new Date() : date;
  const isLucky = lucky === true;
  const meta = cardMetadata(isLucky, moment);

  const surface = canvasFactory();
  if (!surface || typeof surface.getContext !== "function") throw new Error(TEXTS.noSurface);
  surface.width = CARD_SIZE.width;
  surface.height = CARD_SIZE.height;
  const ctx = surface.getContext("2d");
  if (!ctx) throw new Error(TEXTS.noSurface);
  if (typeof surface.toBlob !== "function") throw new Error(TEXTS.noPng);

  const dateLine = (fromMilestone ? TEXTS.metOn : TEXTS.madeOn) + meta.date;
  drawCard(ctx, meta, VARIANTS[isLucky ? "lucky" : "normal"], dateLine, mascot);

  const blob = await exportPng(surface);
  if (!blob) throw new Error(TEXTS.emptyPng);
  return { blob, filename: meta.filename, variant: meta.variant, date: meta.date };
}
