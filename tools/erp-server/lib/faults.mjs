// Test-only fault switches. Each API request asks `decide` once; the answer
// says whether to drop the connection, answer with a failure status, or go on.
import { ApiError } from "./errors.mjs";
import { seededRandom } from "./seededRandom.mjs";

export const ROUTES = [
  "order-context",
  "create-session",
  "post-events",
  "get-session",
  "complete-session",
];
const FAIL_STATUSES = new Map([
  [401, "DEVICE_AUTH_REQUIRED"],
  [422, "VALIDATION_FAILED"],
  [429, "RATE_LIMITED"],
  [500, "INTERNAL_ERROR"],
]);
const RANDOM_OUTCOMES = ["500", "429", "drop"];
const REDIRECT_STATUSES = [301, 302, 303, 307, 308];

// Answers that are not the ERP's, as a broken or hostile network gives them.
// Each switch is {count, route?}; the redirect also takes {status?, location?}.
export const MISBEHAVIOURS = {
  hangNext: "hang",
  redirectNext: "redirect",
  endlessBodyNext: "endless-body",
  htmlNext: "html",
};

const fail = (message, field) => new ApiError(400, "INVALID_FAULT", message, { field });

function checkCount(value, field) {
  if (!Number.isSafeInteger(value) || value < 0)
    throw fail("must be a non-negative integer", field);
  return value;
}

function checkRoute(value, field) {
  if (value === undefined || value === null) return null;
  if (!ROUTES.includes(value)) throw fail(`must be one of ${ROUTES.join(", ")}`, field);
  return value;
}

export function failureBody(status) {
  const code = FAIL_STATUSES.get(status) ?? `INJECTED_${status}`;
  return new ApiError(status, code, "failure injected by the test control", { injected: true });
}

export class Faults {
  constructor() {
    this.clear();
  }

  clear() {
    this.failNext = null; // {count, status, route}
    this.dropNext = null; // {count, route, afterHandling}
    this.random = null; // {rate, seed, mix}
    this.delayMs = 0;
    this.acceptLimit = null;
    this.conflictNext = 0;
    this.noteOverrides = new Map();
    this.nextRandom = null;
    for (const key of Object.keys(MISBEHAVIOURS)) this[key] = null; // {count, route, …}
  }

  // Merges a settings object; a member set to null switches that fault off.
  // Everything is checked before anything is changed.
  update(settings) {
    if (typeof settings !== "object" || settings === null || Array.isArray(settings)) {
      throw fail("the body must be a JSON object", "");
    }
    const known = [
      "failNext",
      "dropNext",
      "random",
      "delayMs",
      "acceptLimit",
      "conflictNext",
      "noteOverride",
      ...Object.keys(MISBEHAVIOURS),
    ];
    for (const key of Object.keys(settings)) {
      if (!known.includes(key)) throw fail(`unknown fault; known: ${known.join(", ")}`, key);
    }
    const next = {};
    if ("failNext" in settings) next.failNext = parseFailNext(settings.failNext);
    if ("dropNext" in settings) next.dropNext = parseDropNext(settings.dropNext);
    if ("random" in settings) next.random = parseRandom(settings.random);
    if ("delayMs" in settings) next.delayMs = checkCount(settings.delayMs ?? 0, "delayMs");
    if ("acceptLimit" in settings) {
      next.acceptLimit =
        settings.acceptLimit === null ? null : checkCount(settings.acceptLimit, "acceptLimit");
    }
    if ("conflictNext" in settings)
      next.conflictNext = checkCount(settings.conflictNext ?? 0, "conflictNext");
    if ("noteOverride" in settings) next.noteOverride = parseNoteOverride(settings.noteOverride);
    for (const key of Object.keys(MISBEHAVIOURS)) {
      if (key in settings) next[key] = parseMisbehaviour(settings[key], key);
    }

    for (const [key, value] of Object.entries(next)) {
      if (key === "noteOverride") {
        if (value === null) this.noteOverrides.clear();
        else this.noteOverrides.set(value.photoKey, value.note);
      } else if (key === "random") {
        this.random = value;
        this.nextRandom = value ? seededRandom(value.seed) : null;
      } else {
        this[key] = value;
      }
    }
  }

  // Called once per API request after the delay. Returns {drop: "before"},
  // {drop: "after"}, {misbehave: {kind, status?, location?}}, {fail: ApiError} or null.
  decide(route) {
    if (this.dropNext && this.dropNext.count > 0 && matches(this.dropNext.route, route)) {
      this.dropNext.count -= 1;
      return { drop: this.dropNext.afterHandling ? "after" : "before" };
    }
    for (const [key, kind] of Object.entries(MISBEHAVIOURS)) {
      const setting = this[key];
      if (setting && setting.count > 0 && matches(setting.route, route)) {
        setting.count -= 1;
        return { misbehave: { kind, status: setting.status, location: setting.location } };
      }
    }
    if (this.failNext && this.failNext.count > 0 && matches(this.failNext.route, route)) {
      this.failNext.count -= 1;
      return { fail: failureBody(this.failNext.status) };
    }
    if (this.random && this.nextRandom() < this.random.rate) {
      const outcome = this.random.mix[Math.floor(this.nextRandom() * this.random.mix.length)];
      return outcome === "drop" ? { drop: "before" } : { fail: failureBody(Number(outcome)) };
    }
    return null;
  }

  takeForcedConflict() {
    if (this.conflictNext <= 0) return false;
    this.conflictNext -= 1;
    return true;
  }

  describe() {
    return {
      failNext: this.failNext && { ...this.failNext },
      dropNext: this.dropNext && { ...this.dropNext },
      random: this.random && { ...this.random, mix: [...this.random.mix] },
      delayMs: this.delayMs,
      acceptLimit: this.acceptLimit,
      conflictNext: this.conflictNext,
      noteOverrides: Object.fromEntries(this.noteOverrides),
      ...Object.fromEntries(
        Object.keys(MISBEHAVIOURS).map((key) => [key, this[key] && { ...this[key] }]),
      ),
    };
  }
}

const matches = (wanted, route) => wanted === null || wanted === route;

function parseFailNext(value) {
  if (value === null) return null;
  if (typeof value !== "object") throw fail("must be {count, status, route?}", "failNext");
  const status = value.status;
  if (!Number.isSafeInteger(status) || status < 400 || status > 599) {
    throw fail("status must be an HTTP error status (400-599)", "failNext.status");
  }
  return {
    count: checkCount(value.count ?? 1, "failNext.count"),
    status,
    route: checkRoute(value.route, "failNext.route"),
  };
}

function parseDropNext(value) {
  if (value === null) return null;
  if (typeof value !== "object") throw fail("must be {count, route?, afterHandling?}", "dropNext");
  return {
    count: checkCount(value.count ?? 1, "dropNext.count"),
    route: checkRoute(value.route, "dropNext.route"),
    afterHandling: value.afterHandling === true,
  };
}

function parseRandom(value) {
  if (value === null) return null;
  if (typeof value !== "object") throw fail("must be {rate, seed, mix?}", "random");
  const { rate, seed } = value;
  if (typeof rate !== "number" || !(rate >= 0 && rate <= 1))
    throw fail("rate must be in [0, 1]", "random.rate");
  const mix = value.mix ?? RANDOM_OUTCOMES;
  if (
    !Array.isArray(mix) ||
    mix.length === 0 ||
    !mix.every((m) => RANDOM_OUTCOMES.includes(String(m)))
  ) {
    throw fail(`mix must list some of ${RANDOM_OUTCOMES.join(", ")}`, "random.mix");
  }
  return { rate, seed: checkCount(seed ?? 1, "random.seed"), mix: mix.map(String) };
}

function parseMisbehaviour(value, field) {
  if (value === null) return null;
  const isRedirect = field === "redirectNext";
  const form = isRedirect ? "{count, route?, status?, location?}" : "{count, route?}";
  if (typeof value !== "object" || Array.isArray(value)) throw fail(`must be ${form}`, field);
  const known = isRedirect ? ["count", "route", "status", "location"] : ["count", "route"];
  for (const key of Object.keys(value)) {
    if (!known.includes(key)) throw fail(`must be ${form}`, `${field}.${key}`);
  }
  const setting = {
    count: checkCount(value.count ?? 1, `${field}.count`),
    route: checkRoute(value.route, `${field}.route`),
  };
  if (!isRedirect) return setting;
  const status = value.status ?? 307;
  if (!REDIRECT_STATUSES.includes(status)) {
    throw fail(`status must be one of ${REDIRECT_STATUSES.join(", ")}`, `${field}.status`);
  }
  const location = value.location ?? null;
  if (location !== null && (typeof location !== "string" || location === "")) {
    throw fail("location must be a non-empty text", `${field}.location`);
  }
  return { ...setting, status, location };
}

function parseNoteOverride(value) {
  if (value === null) return null;
  if (
    typeof value !== "object" ||
    typeof value.photoKey !== "string" ||
    typeof value.note !== "string"
  ) {
    throw fail("must be {photoKey, note}", "noteOverride");
  }
  return { photoKey: value.photoKey, note: value.note };
}
