// The HTTP side: CORS for the kiosk page, the bearer token check, the five
// API requests, the test-only control endpoint, and the fault switches.
import { createHash, timingSafeEqual } from "node:crypto";
import http from "node:http";
import { ApiError } from "./errors.mjs";
import { Faults } from "./faults.mjs";
import { SessionStore, erpOrderIdFor, sessionDump, sessionSummary, sessionView } from "./store.mjs";

export const CONTROL_PREFIX = "/__control";
const MAX_BODY_BYTES = 8 * 1024 * 1024;
const REQUEST_LOG_LIMIT = 1000;
const ALLOWED_METHODS = "GET, POST, OPTIONS";
const ALLOWED_HEADERS = "Authorization, Content-Type";

// Start-up settings; `reset` returns the server to exactly these.
export const defaultConfig = () => ({
  basePath: "",
  tokens: [],
  allowedOrigins: ["kavri://localhost"],
  unknownOrders: [],
  // Order number → the package's photo count; other orders get the default.
  packagePhotoCounts: {},
  faults: {},
});

export const DEFAULT_PACKAGE_PHOTO_COUNT = 20;

const digest = (text) => createHash("sha256").update(text).digest();

function isLoopback(address) {
  return address === "::1" || /^(::ffff:)?127\./.test(address ?? "");
}

function freshCounters() {
  return {
    requests: 0,
    byRoute: {},
    unauthorized: 0,
    faultsInjected: 0,
    dropped: 0,
    eventsCalls: 0,
    eventsReceived: 0,
    eventsApplied: 0,
    duplicateEvents: 0,
    conflicts: 0,
  };
}

// The five API requests. ":name" segments are path parameters.
const API_ROUTES = [
  { name: "order-context", method: "GET", pattern: "/api/orders/:orderNumber/selection-context" },
  { name: "create-session", method: "POST", pattern: "/api/photo-selection-sessions" },
  { name: "get-session", method: "GET", pattern: "/api/photo-selection-sessions/:sessionId" },
  {
    name: "post-events",
    method: "POST",
    pattern: "/api/photo-selection-sessions/:sessionId/events",
  },
  {
    name: "complete-session",
    method: "POST",
    pattern: "/api/photo-selection-sessions/:sessionId/complete",
  },
].map((route) => ({ ...route, segments: route.pattern.split("/").slice(1) }));

// Matches a path (below the base path) to its route. Parameters are
// percent-decoded after splitting, so an encoded "/" stays inside its parameter.
function matchApiRoute(method, pathname) {
  const raw = pathname.split("/").slice(1);
  const route = API_ROUTES.find(
    ({ segments }) =>
      segments.length === raw.length &&
      segments.every((segment, i) => segment.startsWith(":") || segment === raw[i]),
  );
  if (!route) return null;
  if (route.method !== method) {
    throw new ApiError(405, "METHOD_NOT_ALLOWED", `use ${route.method}`, { allow: route.method });
  }
  const params = {};
  route.segments.forEach((segment, i) => {
    if (!segment.startsWith(":")) return;
    try {
      params[segment.slice(1)] = decodeURIComponent(raw[i]);
    } catch {
      throw new ApiError(400, "INVALID_PATH", "the path is not valid percent-encoding");
    }
  });
  return { name: route.name, params };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new ApiError(413, "BODY_TOO_LARGE", "the body is too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

async function readJson(req) {
  const text = await readBody(req);
  if (text.trim() === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError(400, "INVALID_JSON", "the body is not JSON");
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What a captive portal answers in place of the ERP.
const PORTAL_PAGE =
  "<!doctype html><html><head><title>Shop Wi-Fi</title></head>" +
  "<body><h1>Welcome</h1><p>Accept the terms to continue.</p></body></html>";

export class ErpTestServer {
  constructor(config = {}) {
    this.startConfig = { ...defaultConfig(), ...config };
    this.basePath = normalizeBasePath(this.startConfig.basePath);
    this.store = new SessionStore();
    this.faults = new Faults();
    this.httpServer = http.createServer((req, res) => {
      this.#handle(req, res).catch((error) => this.#answerError(req, res, error));
    });
    this.reset();
  }

  // Back to the start-up settings: no sessions, zero counters, start-up faults.
  reset() {
    const config = this.startConfig;
    this.store.clear();
    this.faults.clear();
    this.faults.update(config.faults);
    this.tokenDigests = config.tokens.map(digest);
    this.allowedOrigins = [...config.allowedOrigins];
    this.unknownOrders = new Set(config.unknownOrders);
    this.packagePhotoCounts = photoCountMap(config.packagePhotoCounts);
    this.counters = freshCounters();
    this.requestLog = [];
    this.nextRequestNumber = 1;
  }

  listen(port = 0) {
    return new Promise((resolve, reject) => {
      this.httpServer.once("error", reject);
      this.httpServer.listen(port, "127.0.0.1", () => {
        this.httpServer.off("error", reject);
        resolve(`http://127.0.0.1:${this.httpServer.address().port}`);
      });
    });
  }

  close() {
    return new Promise((resolve) => {
      this.httpServer.close(() => resolve());
      this.httpServer.closeAllConnections();
    });
  }

  async #handle(req, res) {
    const url = new URL(req.url, "http://127.0.0.1");
    // The control endpoint is for test harnesses, not pages: it grants no CORS.
    if (url.pathname === CONTROL_PREFIX || url.pathname.startsWith(`${CONTROL_PREFIX}/`)) {
      return this.#handleControl(req, res, url);
    }
    this.#addCorsHeaders(req, res);
    if (req.method === "OPTIONS") {
      return this.#answerPreflight(req, res);
    }

    const entry = {
      number: this.nextRequestNumber++,
      method: req.method,
      path: url.pathname,
      route: null,
      status: null,
      fault: null,
    };
    this.#logRequest(entry);
    this.counters.requests += 1;
    let route = null;
    try {
      const apiPath = this.#belowBasePath(url.pathname);
      route = apiPath === null ? null : matchApiRoute(req.method, apiPath);
    } catch (error) {
      // A bad path still meets the faults below before it is refused.
      route = { name: null, error };
    }
    entry.route = route?.name ?? null;
    if (entry.route)
      this.counters.byRoute[entry.route] = (this.counters.byRoute[entry.route] ?? 0) + 1;

    if (this.faults.delayMs > 0) await sleep(this.faults.delayMs);
    const fault = this.faults.decide(entry.route);
    if (fault?.drop === "before") {
      return this.#drop(req, res, entry, "drop");
    }
    if (fault?.misbehave) {
      this.counters.faultsInjected += 1;
      entry.fault = fault.misbehave.kind;
      return this.#misbehave(req, res, entry, fault.misbehave);
    }
    if (fault?.fail) {
      this.counters.faultsInjected += 1;
      entry.fault = "fail";
      return this.#answerError(req, res, fault.fail, entry);
    }
    try {
      this.#checkToken(req);
      if (route?.error) throw route.error;
      if (!route) throw new ApiError(404, "NOT_FOUND", "no such path", { path: url.pathname });
      const body = req.method === "POST" ? await readJson(req) : undefined;
      const answer = this.#dispatch(route, body);
      if (fault?.drop === "after") {
        return this.#drop(req, res, entry, "drop-after-handling");
      }
      this.#answerJson(res, answer.status ?? 200, answer.body, entry);
    } catch (error) {
      if (fault?.drop === "after") return this.#drop(req, res, entry, "drop-after-handling");
      this.#answerError(req, res, error, entry);
    }
  }

  // The API may sit below a path prefix, as a shop's ERP often does.
  #belowBasePath(pathname) {
    if (this.basePath === "") return pathname;
    return pathname.startsWith(`${this.basePath}/`) ? pathname.slice(this.basePath.length) : null;
  }

  #dispatch(route, body) {
    const { sessionId, orderNumber } = route.params;
    switch (route.name) {
      case "order-context": {
        if (this.unknownOrders.has(orderNumber)) {
          throw new ApiError(404, "ORDER_NOT_FOUND", "no such order", { orderNumber });
        }
        const photoCount = this.packagePhotoCounts.get(orderNumber) ?? DEFAULT_PACKAGE_PHOTO_COUNT;
        return {
          body: { order: { id: erpOrderIdFor(orderNumber), orderNumber }, package: { photoCount } },
        };
      }
      case "create-session": {
        const session = this.store.createSession(body, (number) => !this.unknownOrders.has(number));
        return { status: 201, body: { session: sessionSummary(session) } };
      }
      case "get-session":
        return { body: sessionView(this.store.get(sessionId), this.faults.noteOverrides) };
      case "post-events":
        return { body: this.#postEvents(sessionId, body) };
      case "complete-session": {
        const session = this.store.complete(sessionId, body);
        return { body: { session: sessionSummary(session) } };
      }
    }
    throw new Error(`unhandled route ${route.name}`);
  }

  #postEvents(sessionId, body) {
    this.counters.eventsCalls += 1;
    if (body && Array.isArray(body.events)) this.counters.eventsReceived += body.events.length;
    try {
      const result = this.store.postEvents(sessionId, body, {
        acceptLimit: this.faults.acceptLimit,
        takeForcedConflict: () => this.faults.takeForcedConflict(),
      });
      this.counters.eventsApplied += result.applied;
      this.counters.duplicateEvents += result.duplicates;
      return {
        acceptedEventIds: result.acceptedEventIds,
        snapshot: sessionSummary(this.store.get(sessionId)),
      };
    } catch (error) {
      if (error instanceof ApiError && error.status === 409) this.counters.conflicts += 1;
      throw error;
    }
  }

  #checkToken(req) {
    const header = req.headers.authorization ?? "";
    const match = /^Bearer (.+)$/.exec(header);
    const offered = match ? digest(match[1]) : null;
    // Compare digests in constant time so the answer time says nothing about the token.
    const accepted =
      offered !== null && this.tokenDigests.some((known) => timingSafeEqual(known, offered));
    if (!accepted) {
      this.counters.unauthorized += 1;
      throw new ApiError(401, "DEVICE_AUTH_REQUIRED", "a valid device token is required");
    }
  }

  #originAllowed(origin) {
    return (
      typeof origin === "string" &&
      (this.allowedOrigins.includes("*") || this.allowedOrigins.includes(origin))
    );
  }

  #addCorsHeaders(req, res) {
    res.setHeader("Vary", "Origin");
    if (this.#originAllowed(req.headers.origin)) {
      res.setHeader("Access-Control-Allow-Origin", req.headers.origin);
      res.setHeader("Access-Control-Expose-Headers", "Retry-After");
    }
  }

  #answerPreflight(req, res) {
    if (!this.#originAllowed(req.headers.origin)) {
      return this.#answerJson(res, 403, {
        code: "ORIGIN_NOT_ALLOWED",
        message: "this origin may not call the API",
      });
    }
    res.writeHead(204, {
      "Access-Control-Allow-Methods": ALLOWED_METHODS,
      "Access-Control-Allow-Headers": ALLOWED_HEADERS,
      "Access-Control-Max-Age": "600",
    });
    res.end();
  }

  #answerJson(res, status, body, entry = null) {
    if (entry) entry.status = status;
    const text = JSON.stringify(body);
    res.writeHead(status, {
      "Content-Type": "application/json; charset=utf-8",
      "Content-Length": Buffer.byteLength(text),
    });
    res.end(text);
  }

  #answerError(req, res, error, entry = null) {
    if (res.headersSent) {
      res.destroy();
      return;
    }
    if (!(error instanceof ApiError)) {
      console.error(error);
      error = new ApiError(500, "INTERNAL_ERROR", "the server failed");
    }
    if (error.status === 429) res.setHeader("Retry-After", "1");
    if (error.status === 405) res.setHeader("Allow", error.details.allow);
    this.#answerJson(res, error.status, error.toBody(), entry);
  }

  #drop(req, res, entry, kind) {
    this.counters.dropped += 1;
    this.counters.faultsInjected += 1;
    entry.fault = kind;
    req.socket.destroy();
  }

  // Answers that are not the ERP's. The request body is left unread: none of
  // these looks at it, and nothing of the request is handled.
  #misbehave(req, res, entry, { kind, status, location }) {
    switch (kind) {
      case "hang":
        // No answer at all; the connection stays open until the client gives up.
        return;
      case "redirect":
        entry.status = status;
        // By default back to the same address, so that a client that follows it
        // gets a real answer there and the test sees the request handled.
        res.writeHead(status, { Location: location ?? req.url, "Content-Length": 0 });
        res.end();
        return;
      case "endless-body":
        entry.status = 200;
        this.#endlessBody(res);
        return;
      case "html":
        entry.status = 200;
        res.writeHead(200, {
          "Content-Type": "text/html; charset=utf-8",
          "Content-Length": Buffer.byteLength(PORTAL_PAGE),
        });
        res.end(PORTAL_PAGE);
        return;
    }
  }

  // A 200 JSON answer whose body never ends, written as fast as the client
  // reads it, until the connection closes.
  #endlessBody(res) {
    const filler = Buffer.alloc(64 * 1024, " ");
    let open = true;
    res.once("close", () => (open = false));
    res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
    res.write('{"acceptedEventIds":[');
    const pump = () => {
      while (open && res.write(filler));
      if (open) res.once("drain", pump);
    };
    pump();
  }

  #logRequest(entry) {
    this.requestLog.push(entry);
    if (this.requestLog.length > REQUEST_LOG_LIMIT) this.requestLog.shift();
  }

  // Test-only control endpoint. It needs no token, only a loopback peer.
  async #handleControl(req, res, url) {
    try {
      if (!isLoopback(req.socket.remoteAddress)) {
        throw new ApiError(
          403,
          "CONTROL_LOOPBACK_ONLY",
          "the control endpoint answers loopback peers only",
        );
      }
      const action = `${req.method} ${url.pathname.slice(CONTROL_PREFIX.length)}`;
      const body = req.method === "POST" ? await readJson(req) : undefined;
      this.#answerJson(res, 200, this.#control(action, body ?? {}));
    } catch (error) {
      this.#answerError(req, res, error);
    }
  }

  #control(action, body) {
    switch (action) {
      case "GET /state":
        return this.state();
      case "GET /counters":
        return { ...this.counters, byRoute: { ...this.counters.byRoute } };
      case "GET /requests":
        return { requests: this.requestLog.map((entry) => ({ ...entry })) };
      case "POST /reset":
        this.reset();
        return this.state();
      case "POST /faults":
        this.faults.update(body);
        return { faults: this.faults.describe() };
      case "POST /faults/clear":
        this.faults.clear();
        return { faults: this.faults.describe() };
      case "POST /tokens":
        this.tokenDigests = textList(body.tokens, "tokens").map(digest);
        return { tokenCount: this.tokenDigests.length };
      case "POST /origins":
        this.allowedOrigins = textList(body.origins, "origins");
        return { allowedOrigins: [...this.allowedOrigins] };
      case "POST /packages":
        this.packagePhotoCounts = photoCountMap(body.photoCounts);
        return { photoCounts: Object.fromEntries(this.packagePhotoCounts) };
      case "POST /unknown-orders":
        this.unknownOrders = new Set(textList(body.orderNumbers, "orderNumbers"));
        return { unknownOrders: [...this.unknownOrders] };
    }
    throw new ApiError(404, "NOT_FOUND", "no such control action", { action });
  }

  state() {
    return {
      sessions: Object.fromEntries(
        this.store.all().map((session) => [session.sessionId, sessionDump(session)]),
      ),
      counters: { ...this.counters, byRoute: { ...this.counters.byRoute } },
      faults: this.faults.describe(),
      basePath: this.basePath,
      tokenCount: this.tokenDigests.length,
      allowedOrigins: [...this.allowedOrigins],
      unknownOrders: [...this.unknownOrders],
    };
  }
}

function normalizeBasePath(basePath) {
  const trimmed = (basePath ?? "").replace(/\/+$/, "");
  if (trimmed !== "" && (!trimmed.startsWith("/") || trimmed.startsWith(CONTROL_PREFIX))) {
    throw new ApiError(400, "INVALID_BASE_PATH", 'the base path must start with "/"', {
      field: "basePath",
    });
  }
  return trimmed;
}

// Order numbers with their packages' photo counts (positive whole numbers).
function photoCountMap(value) {
  const valid =
    typeof value === "object" &&
    value !== null &&
    !Array.isArray(value) &&
    Object.values(value).every((count) => Number.isSafeInteger(count) && count > 0);
  if (!valid) {
    throw new ApiError(400, "INVALID_CONTROL", "photoCounts must map order numbers to counts", {
      field: "photoCounts",
    });
  }
  return new Map(Object.entries(value));
}

function textList(value, field) {
  if (
    !Array.isArray(value) ||
    !value.every((item) => typeof item === "string" && item.length > 0)
  ) {
    throw new ApiError(400, "INVALID_CONTROL", `${field} must be an array of non-empty texts`, {
      field,
    });
  }
  return value;
}
