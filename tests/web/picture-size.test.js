/*
 * A picture's size read from its header: PNG, JPEG (segments skipped by
 * their length, fill bytes, a thumbnail inside EXIF), WebP in its three
 * forms, and the headers that give no size. Pictures made by a real encoder
 * are checked in Chromium (settings-browser.test.js).
 */
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");

let pictureSize;
test.before(async () => {
  ({ pictureSize } = await import("../../frontend/app-src/picture-size.js"));
});

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be16 = (n) => [n >> 8, n & 255];
const be32 = (n) => [n >>> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255];
const le16 = (n) => [n & 255, n >> 8];
const le24 = (n) => [n & 255, (n >> 8) & 255, n >> 16];
const le32 = (n) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, n >>> 24];

const png = (w, h) => bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), "IHDR", be32(w), be32(h), [8, 6, 0, 0, 0], be32(0));
const segment = (marker, body) => [0xff, marker, ...be16(body.length + 2), ...body];
const sof = (marker, w, h) => segment(marker, [8, ...be16(h), ...be16(w), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
const exifWithThumbnail = segment(0xe1, [...bytes("Exif", [0, 0]), 0xff, 0xd8, ...sof(0xc0, 160, 120), 0xff, 0xd9]);
const riff = (chunk, body) => bytes("RIFF", le32(4 + 8 + body.length), "WEBP", chunk, le32(body.length), body);
const vp8 = (w, h) => riff("VP8 ", [0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, ...le16(w), ...le16(h), 0, 0]);
const vp8l = (w, h) => riff("VP8L", [0x2f, ...le32((w - 1) | ((h - 1) << 14) | (1 << 28)), 0]);
const vp8x = (w, h) => riff("VP8X", [0x10, 0, 0, 0, ...le24(w - 1), ...le24(h - 1)]);

test("sizes from PNG, JPEG and WebP headers", () => {
  const cases = [
    ["PNG", png(20000, 20000), { width: 20000, height: 20000 }],
    ["PNG, 2^31 wide", png(0x80000000, 1), { width: 0x80000000, height: 1 }],
    ["baseline JPEG", bytes([0xff, 0xd8], sof(0xc0, 640, 480)), { width: 640, height: 480 }],
    ["progressive JPEG after JFIF and tables", bytes([0xff, 0xd8], segment(0xe0, bytes("JFIF", [0, 1, 1, 0, 0, 1, 0, 1, 0, 0])), segment(0xdb, new Array(65).fill(1)), sof(0xc2, 3000, 1000)), { width: 3000, height: 1000 }],
    ["JPEG whose EXIF holds a thumbnail", bytes([0xff, 0xd8], exifWithThumbnail, sof(0xc0, 4032, 3024)), { width: 4032, height: 3024 }],
    ["JPEG with fill bytes and a Huffman table first", bytes([0xff, 0xd8, 0xff, 0xff], segment(0xc4, [0, 1, 2]), sof(0xc1, 65535, 65535)), { width: 65535, height: 65535 }],
    ["lossy WebP", vp8(16383, 300), { width: 16383, height: 300 }],
    ["lossless WebP", vp8l(16384, 7), { width: 16384, height: 7 }],
    ["extended WebP", vp8x(16777216, 1), { width: 16777216, height: 1 }],
  ];
  for (const [name, data, size] of cases) assert.deepEqual(pictureSize(data), size, name);
});

test("no size from other or cut-off headers", () => {
  const cases = [
    ["empty", bytes()],
    ["GIF", bytes("GIF89a", le16(20000), le16(20000), [0, 0, 0])],
    ["PNG cut before its height", png(10, 10).subarray(0, 22)],
    ["PNG without IHDR first", bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), "tEXt", new Array(17).fill(0))],
    ["JPEG with scan data before any frame", bytes([0xff, 0xd8], segment(0xda, [1, 2, 3]), sof(0xc0, 10, 10))],
    ["JPEG with a broken segment", bytes([0xff, 0xd8, 0x12, 0x34], sof(0xc0, 10, 10))],
    ["JPEG cut inside its frame header", bytes([0xff, 0xd8], sof(0xc0, 10, 10).slice(0, 7))],
    ["JPEG whose only frame is the EXIF thumbnail's, cut after it", bytes([0xff, 0xd8], exifWithThumbnail)],
    ["WebP with an unknown chunk", riff("ALPH", new Array(12).fill(0))],
    ["lossy WebP without its start code", riff("VP8 ", new Array(10).fill(0))],
  ];
  for (const [name, data] of cases) assert.equal(pictureSize(data), null, name);
});
