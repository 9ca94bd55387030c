/*
 * Test certificates for the fake backend, made with the openssl command line
 * at every start: a throw-away CA and a server certificate for the built-in
 * backend host, localhost and 127.0.0.1, so the native program can trust the
 * fake through the CA file alone.
 */
"use strict";

const { execFileSync } = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const BACKEND_HOST = "api.tovik.example";

function openssl(args, cwd) {
  execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
}

// Returns { key, cert, ca, caPath, caDir }; the CA certificate is written to
// caOut when given, otherwise into a fresh folder of this run's own (caDir),
// which the caller removes when done. The server certificate names `host` (the built-in backend host
// unless another server, such as a test update feed, asks for its own).
function makeCertificates(caOut, host = BACKEND_HOST) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-fake-tls-"));
  try {
    const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
    openssl(["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
      "-subj", "/CN=Tovik fake backend test CA",
      "-addext", "basicConstraints=critical,CA:TRUE",
      "-addext", "keyUsage=critical,keyCertSign,cRLSign"], dir);
    openssl(["req", "-new", ...ec, "-keyout", "server.key", "-out", "server.csr",
      "-subj", `/CN=${host}`], dir);
    fs.writeFileSync(path.join(dir, "server.ext"),
      `subjectAltName=DNS:${host},DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n`);
    openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
      "-set_serial", "0x" + crypto.randomBytes(8).toString("hex"), "-days", "2",
      "-extfile", "server.ext", "-out", "server.pem"], dir);
    const ca = fs.readFileSync(path.join(dir, "ca.pem"));
    const caDir = caOut ? null : fs.mkdtempSync(path.join(os.tmpdir(), "tovik-fake-ca-"));
    const caPath = caOut ? path.resolve(caOut) : path.join(caDir, "ca.pem");
    fs.mkdirSync(path.dirname(caPath), { recursive: true });
    fs.writeFileSync(caPath, ca);
    return {
      key: fs.readFileSync(path.join(dir, "server.key")),
      cert: fs.readFileSync(path.join(dir, "server.pem")),
      ca,
      caPath,
      caDir,
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { makeCertificates };
