/*
 * The uploaded avatar's picture work: which files are taken, the largest
 * centred square of the picture drawn at 128 x 128, and its export as a
 * data address small enough for the backend (WebP first, JPEG when WebP
 * comes out too long). A picture's size is read from its header first:
 * decoding takes four bytes per pixel, whatever the file's own size.
 */

import { pictureSize } from "./picture-size.js";

export const AVATAR = Object.freeze({
  types: Object.freeze(["image/png", "image/jpeg", "image/webp"]),
  maxBytes: 8 * 1024 * 1024,
  maxPixels: 50_000_000,
  side: 128,
  webpQuality: 0.76,
  jpegQuality: 0.65,
  maxChars: 132000,
});

export const AVATAR_TEXTS = Object.freeze({
  noFile: "请先选择图片",
  badFile: "请选择小于 8MB 的 PNG、JPEG 或 WebP 图片",
  tooLarge: "图片处理后仍过大，请选择另一张",
  tooManyPixels: "图片尺寸过大，请选择不超过 5000 万像素的图片",
});

// Refuses a file before anything decodes it.
export function checkAvatarFile(file) {
  if (!file) throw new Error(AVATAR_TEXTS.noFile);
  if (!AVATAR.types.includes(file.type) || file.size > AVATAR.maxBytes) throw new Error(AVATAR_TEXTS.badFile);
}

// Refuses, before decoding, what is not a PNG, JPEG or WebP picture by its
// own bytes, and a picture of more than `maxPixels` pixels.
export async function checkPictureSize(file) {
  const size = pictureSize(new Uint8Array(await file.arrayBuffer()));
  if (!size) throw new Error(AVATAR_TEXTS.badFile);
  if (size.width * size.height > AVATAR.maxPixels) throw new Error(AVATAR_TEXTS.tooManyPixels);
}

// The largest centred square of a width x height picture.
export function centredSquare(width, height) {
  const side = Math.min(width, height);
  return { sx: (width - side) / 2, sy: (height - side) / 2, side };
}

// The first export short enough: `encode(type, quality)` gives a data address.
export function exportWithin(encode) {
  const webp = encode("image/webp", AVATAR.webpQuality);
  if (webp.length <= AVATAR.maxChars) return webp;
  const jpeg = encode("image/jpeg", AVATAR.jpegQuality);
  if (jpeg.length <= AVATAR.maxChars) return jpeg;
  throw new Error(AVATAR_TEXTS.tooLarge);
}

// The file as the avatar's data address; a picture that does not decode
// fails with the decoder's message.
export async function avatarDataUrl(file) {
  checkAvatarFile(file);
  await checkPictureSize(file);
  const picture = await createImageBitmap(file);
  const canvas = document.createElement("canvas");
  canvas.width = AVATAR.side;
  canvas.height = AVATAR.side;
  try {
    const { sx, sy, side } = centredSquare(picture.width, picture.height);
    canvas.getContext("2d").drawImage(picture, sx, sy, side, side, 0, 0, AVATAR.side, AVATAR.side);
  } finally {
    picture.close();
  }
  return exportWithin((type, quality) => canvas.toDataURL(type, quality));
}
