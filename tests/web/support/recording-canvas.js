/*
 * A drawing surface for node tests: records every 2D context call with the
 * drawing state at that moment, and follows translate/scale/save/restore so a
 * test can read where a picture really lands and whether it is mirrored.
 */
"use strict";

const STATE_KEYS = ["fillStyle", "strokeStyle", "lineWidth", "font", "textAlign", "textBaseline"];

class RecordingGradient {
  constructor(kind, args) {
    this.kind = kind;
    this.args = args;
    this.stops = [];
  }

  addColorStop(offset, color) {
    this.stops.push([offset, color]);
  }
}

function recordingContext() {
  const calls = [];
  const stack = [];
  // Only translation and axis scaling are ever needed: x' = sx·x + tx, y' = sy·y + ty.
  let matrix = { sx: 1, sy: 1, tx: 0, ty: 0 };
  const ctx = {
    calls,
    fillStyle: "#000000",
    strokeStyle: "#000000",
    lineWidth: 1,
    font: "10px sans-serif",
    textAlign: "start",
    textBaseline: "alphabetic",
    get matrix() {
      return { ...matrix };
    },
  };
  const record = (op, args) => {
    const state = {};
    for (const key of STATE_KEYS) state[key] = ctx[key];
    calls.push({ op, args, state, matrix: { ...matrix } });
  };
  const methods = [
    "beginPath", "closePath", "moveTo", "lineTo", "quadraticCurveTo", "arc",
    "fill", "stroke", "fillRect", "fillText", "drawImage",
  ];
  for (const op of methods) ctx[op] = (...args) => record(op, args);
  ctx.createLinearGradient = (...args) => {
    record("createLinearGradient", args);
    return new RecordingGradient("linear", args);
  };
  ctx.save = () => {
    record("save", []);
    stack.push({ ...matrix });
  };
  ctx.restore = () => {
    record("restore", []);
    matrix = stack.pop() ?? matrix;
  };
  ctx.translate = (x, y) => {
    record("translate", [x, y]);
    matrix = { ...matrix, tx: matrix.tx + matrix.sx * x, ty: matrix.ty + matrix.sy * y };
  };
  ctx.scale = (x, y) => {
    record("scale", [x, y]);
    matrix = { ...matrix, sx: matrix.sx * x, sy: matrix.sy * y };
  };
  return ctx;
}

// A canvas-like surface; `options` removes or breaks parts of it.
function recordingCanvas({ context = true, toBlob = true, blob = { type: "image/png", size: 1 } } = {}) {
  const surface = { width: 300, height: 150, contextRequests: [], exports: [] };
  surface.ctx = recordingContext();
  surface.getContext = (kind) => {
    surface.contextRequests.push({ kind, width: surface.width, height: surface.height });
    return context ? surface.ctx : null;
  };
  if (toBlob) {
    surface.toBlob = (callback, type) => {
      surface.exports.push(type);
      if (typeof toBlob === "function") return toBlob(callback, type);
      setImmediate(() => callback(blob));
      return undefined;
    };
  }
  return surface;
}

// Where a drawImage call lands on the card: left edge, width, and mirroring.
function placedImage(call) {
  const [, x, y, width, height] = call.args;
  const { sx, sy, tx, ty } = call.matrix;
  const a = sx * x + tx;
  const b = sx * (x + width) + tx;
  return { left: Math.min(a, b), right: Math.max(a, b), top: sy * y + ty, height: sy * height, mirrored: sx < 0 };
}

module.exports = { recordingCanvas, placedImage };
