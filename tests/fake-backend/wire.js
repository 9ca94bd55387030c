/*
 * The wire rules every route module shares: failures as HttpError (status
 * plus a Chinese text for the user), readers for the fields of a JSON body,
 * and the random ids, tokens and codes the backend hands out.
 */
"use strict";

const crypto = require("node:crypto");

class HttpError extends Error {
  constructor(status, error) {
    super(error);
    this.status = status;
  }
}

// A success reply with a status other than 200.
class Reply {
  constructor(status, body) {
    this.status = status;
    this.body = body;
  }
}

const fail = (status, error) => {
  throw new HttpError(status, error);
};

const BAD_BODY = "请求格式不正确";

// A text field, trimmed; a missing field counts as empty, any other type is refused.
function text(body, key) {
  const value = body[key];
  if (value === undefined || value === null) return "";
  if (typeof value !== "string") fail(400, BAD_BODY);
  return value.trim();
}

// A boolean field; a missing one takes the fallback.
function flag(body, key, fallback) {
  const value = body[key];
  if (value === undefined) return fallback;
  if (typeof value !== "boolean") fail(400, BAD_BODY);
  return value;
}

// Characters as people count them: code points.
const length = (value) => Array.from(value).length;

const randomToken = (bytes) => crypto.randomBytes(bytes).toString("base64url");
const randomId = (prefix) => prefix + randomToken(12);
const sixDigits = () => String(crypto.randomInt(0, 1000000)).padStart(6, "0");
const hash = (secret) => crypto.createHash("sha256").update(secret).digest("hex");

const PUBLIC_ID_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const PUBLIC_ID = /^QX-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/;
const RECOVERY_CODE = /^[-A-Za-z0-9_]{43}$/;

function randomPublicId() {
  const group = () => Array.from({ length: 4 }, () => PUBLIC_ID_ALPHABET[crypto.randomInt(PUBLIC_ID_ALPHABET.length)]).join("");
  return `QX-${group()}-${group()}`;
}

const iso = (ms) => new Date(ms).toISOString();

module.exports = {
  HttpError, Reply, fail, BAD_BODY, text, flag, length,
  randomToken, randomId, sixDigits, hash, randomPublicId, PUBLIC_ID, RECOVERY_CODE, iso,
};
