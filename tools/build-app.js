/*
 * Bundles the main page's modules (frontend/app-src/) into frontend/app.js:
 * one classic script, an IIFE that adds no global name, stored with CRLF
 * line endings. `npm run build:app` writes it; the tests compare the
 * committed file with a fresh bundle.
 */
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const esbuild = require("esbuild");

const ROOT = path.resolve(__dirname, "..");
const ENTRY = path.join(ROOT, "frontend/app-src/main.js");
const OUTPUT = path.join(ROOT, "frontend/app.js");
const BANNER = "// Built from frontend/app-src/ by `npm run build:app`; edit the modules there.\n\"use strict\";";

// The bundle's text with CRLF line endings.
async function bundleApp() {
  const result = await esbuild.build({
    entryPoints: [ENTRY],
    bundle: true,
    format: "iife",
    target: "es2022",
    charset: "utf8",
    legalComments: "none",
    banner: { js: BANNER },
    write: false,
    logLevel: "silent",
  });
  return result.outputFiles[0].text.replace(/\r?\n/g, "\r\n");
}

if (require.main === module) {
  bundleApp().then((text) => fs.writeFileSync(OUTPUT, text), (error) => {
    process.stderr.write(`build:app failed: ${error.message}\n`);
    process.exit(1);
  });
}

module.exports = { bundleApp, OUTPUT };
