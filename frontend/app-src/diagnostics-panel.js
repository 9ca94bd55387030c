/*
 * The connection report's two buttons: two timed probes of the backend
 * without credential, written by connection-diagnostics.mjs into a short
 * report that holds no secret, shown beside the clicked button and copied
 * for the user to pass on. The report module is loaded on first use.
 */

import { api } from "./api.js";
import { invoke, isNative } from "./bridge.js";
import { state } from "./state.js";
import { $, messageOf, toast, withButton } from "./ui.js";

const PROBES = ["/api/health", "/api/capabilities"];

export const DIAGNOSTIC_TEXTS = Object.freeze({
  browserVersion: "Web preview",
  unknownVersion: "桌面端（版本未知）",
  unknownPlatform: "unknown",
  copied: "脱敏连接报告已生成并复制，可以发给开发者排查。",
  notCopied: "诊断完成。可直接在设置中选中并复制报告。",
});

let reportModule = null;

// Resolved against the page, so the bundler leaves the import to run time.
function loadReportModule() {
  reportModule ??= import(new URL("connection-diagnostics.mjs", document.baseURI).href).catch((error) => {
    reportModule = null;
    throw error;
  });
  return reportModule;
}

// The version, and which build-time addresses are placeholders (only a
// build without a real backend names any).
async function desktopFacts() {
  if (!isNative) return { version: DIAGNOSTIC_TEXTS.browserVersion, placeholders: {} };
  try {
    const info = await invoke("desktop_info");
    return {
      version: info.version,
      placeholders: { backend: info.placeholderBackend === true, updateFeed: info.placeholderUpdateFeed === true },
    };
  } catch {
    return { version: DIAGNOSTIC_TEXTS.unknownVersion, placeholders: {} };
  }
}

function platformName() {
  const reported = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform;
  return reported ? reported : DIAGNOSTIC_TEXTS.unknownPlatform;
}

// One GET without credential; only whether it succeeded and how long it took
// are kept, never the reply.
async function probe(path, endpoint) {
  const started = performance.now();
  try {
    await api("GET", path, null, "", endpoint);
    return { path, ok: true, elapsedMs: performance.now() - started };
  } catch (error) {
    const failure = { path, ok: false, elapsedMs: performance.now() - started };
    if (error && typeof error === "object" && error.status !== undefined) failure.status = error.status;
    failure.error = messageOf(error);
    return failure;
  }
}

export async function diagnoseConnection() {
  const { formatConnectionReport } = await loadReportModule();
  const endpoint = $("serverUrl").value.trim() || state.cfg.serverUrl;
  const { version, placeholders } = await desktopFacts();
  const results = [];
  for (const path of PROBES) results.push(await probe(path, endpoint));
  const report = formatConnectionReport({
    version,
    platform: platformName(),
    online: navigator.onLine,
    endpoint,
    hasSession: Boolean(state.cfg.token),
    results,
    placeholders,
  });
  const output = $(state.me ? "connectionDiagnosticResult" : "connectionDiagnosticResultLogin");
  output.textContent = report;
  output.hidden = false;
  try {
    await navigator.clipboard.writeText(report);
    toast(DIAGNOSTIC_TEXTS.copied);
  } catch {
    toast(DIAGNOSTIC_TEXTS.notCopied);
  }
}

export function registerActions() {
  for (const id of ["diagnoseConnectionLogin", "diagnoseConnectionLogged"]) {
    const button = $(id);
    button.addEventListener("click", () => withButton(button, diagnoseConnection));
  }
}
