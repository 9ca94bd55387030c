/*
 * The /api/ dispatcher: gathers the route tables of routes/*.js, matches a
 * request to one, checks its credential and runs it against the store.
 *
 * A route is { method, path, auth, run }. `path` names its id segments with
 * ":name" (one path segment, percent-decoded). `auth` is "token" (a live
 * session is required, else 401), "link" (a token is optional; a given one
 * must be live, and makes the call act for that account) or "none" (any
 * header is ignored). `run(ctx)` answers the reply body, or a Reply for
 * another success status, or throws HttpError.
 */
"use strict";

const { HttpError, Reply, fail, BAD_BODY } = require("./wire.js");

const GROUPS = ["service", "accounts", "codes", "wechat", "profile", "friends", "letters", "invites", "keepsakes", "safety"];

const UNAUTHORIZED = "登录已失效，请重新登录";

function compile(route) {
  const names = [];
  const source = route.path.replace(/:([A-Za-z]+)/g, (_, name) => {
    names.push(name);
    return "([^/]+)";
  });
  return { ...route, names, pattern: new RegExp(`^${source}$`) };
}

class Api {
  constructor(store) {
    this.store = store;
    this.routes = GROUPS.flatMap((group) => require(`./routes/${group}.js`).routes).map(compile);
  }

  // The bearer token of an Authorization header, or null.
  static bearer(authorization) {
    const match = /^Bearer (\S+)$/.exec(authorization || "");
    return match ? match[1] : null;
  }

  // Answers { status, body } for one request; body is the parsed JSON or undefined.
  handle({ method, path, authorization, body, origin }) {
    try {
      const result = this.dispatch({ method, path, authorization, body, origin });
      return result instanceof Reply ? { status: result.status, body: result.body } : { status: 200, body: result };
    } catch (error) {
      if (error instanceof HttpError) return { status: error.status, body: { error: error.message } };
      throw error;
    }
  }

  dispatch({ method, path, authorization, body, origin }) {
    const matching = this.routes.filter((r) => r.pattern.test(path));
    if (matching.length === 0) fail(404, "接口不存在");
    const route = matching.find((r) => r.method === method);
    if (!route) fail(405, "不支持的请求方法");
    const params = {};
    const values = route.pattern.exec(path).slice(1);
    for (const [i, name] of route.names.entries()) {
      try {
        params[name] = decodeURIComponent(values[i]);
      } catch {
        fail(404, "接口不存在");
      }
    }
    const ctx = { store: this.store, body, params, origin, token: null, session: null, uid: null, user: null };
    if (route.auth !== "none") {
      const token = Api.bearer(authorization);
      const session = this.store.session(token);
      if (session === null && (route.auth === "token" || authorization !== undefined)) fail(401, UNAUTHORIZED);
      if (session !== null) Object.assign(ctx, { token, session, uid: session.userId, user: this.store.users.get(session.userId) });
    }
    if (method !== "GET" && (body === null || typeof body !== "object" || Array.isArray(body))) {
      // Every POST and PATCH carries one JSON object, at least {}.
      fail(400, BAD_BODY);
    }
    return route.run(ctx);
  }
}

module.exports = { Api };
