/* Service routes: the health check and the capability flags (settable through a test control). */
"use strict";

const routes = [
  { method: "GET", path: "/api/health", auth: "none", run: () => ({ ok: true }) },
  { method: "GET", path: "/api/capabilities", auth: "none", run: ({ store }) => ({ ...store.capabilities }) },
];

module.exports = { routes };
