/*
 * Profile routes: editing the public profile (nickname, self-description,
 * preset avatar, whether friend requests by public id are allowed), the
 * uploaded avatar (a PNG, JPEG or WebP data address of at most 132000
 * characters whose bytes are of the type it claims) and whether anonymous
 * lines are accepted.
 */
"use strict";

const { fail, text, flag, length } = require("../wire.js");
const { AVATAR_PRESETS } = require("../store.js");
const { nickname } = require("./accounts.js");

const MAX_BIO = 50;
const MAX_AVATAR = 132000;
const BAD_AVATAR = "头像图片格式不正确，请上传 PNG、JPEG 或 WebP 图片";

const SIGNATURES = {
  png: (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])),
  jpeg: (b) => b.length > 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff,
  webp: (b) => b.length > 12 && b.toString("latin1", 0, 4) === "RIFF" && b.toString("latin1", 8, 12) === "WEBP",
};

function update({ store, user, body }) {
  const changes = {};
  if (body.name !== undefined) changes.name = nickname(body, { allowEmpty: false });
  if (body.bio !== undefined) {
    changes.bio = text(body, "bio");
    if (length(changes.bio) > MAX_BIO) fail(400, "个人简介最多50个字");
  }
  if (body.avatarPreset !== undefined) {
    changes.avatarPreset = text(body, "avatarPreset");
    if (!AVATAR_PRESETS.includes(changes.avatarPreset)) fail(400, "没有这个头像样式");
  }
  if (body.allowRequests !== undefined) changes.allowRequests = flag(body, "allowRequests", true);
  Object.assign(user, changes);
  return { user: store.publicUser(user) };
}

function uploadAvatar({ store, user, body }) {
  if (typeof body.data !== "string") fail(400, BAD_AVATAR);
  if (body.data.length > MAX_AVATAR) fail(413, "头像图片太大，请换一张小一点的图片");
  const match = /^data:image\/(png|jpeg|webp);base64,([A-Za-z0-9+/]+={0,2})$/.exec(body.data);
  if (!match || !SIGNATURES[match[1]](Buffer.from(match[2], "base64"))) fail(400, BAD_AVATAR);
  user.avatarData = body.data;
  return { user: store.publicUser(user) };
}

function deleteAvatar({ store, user }) {
  user.avatarData = "";
  return { user: store.publicUser(user) };
}

function settings({ store, user, body }) {
  user.allowAnonymous = flag(body, "allowAnonymous", user.allowAnonymous);
  return { user: store.publicUser(user) };
}

const routes = [
  { method: "PATCH", path: "/api/me", auth: "token", run: update },
  { method: "POST", path: "/api/me/avatar", auth: "token", run: uploadAvatar },
  { method: "POST", path: "/api/me/avatar/delete", auth: "token", run: deleteAvatar },
  { method: "POST", path: "/api/settings", auth: "token", run: settings },
];

module.exports = { routes };
