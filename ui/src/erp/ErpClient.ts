// The page's client of the shop's ERP API: five requests with the device's
// bearer token, every failure turned into an ErpClientError. Retrying belongs
// to the sync worker; the client only bounds each request (a time-out, no
// redirects, a size limit) and refuses answers of the wrong shape, so that a
// hostile or broken network can neither stall sync nor feed it junk.

import { isTokenForOtherErp, type LocalSessionSnapshot, type UiSelectionEvent } from "../bridge";

export type Fetcher = (url: string, init: RequestInit) => Promise<Response>;

/** Given the ERP base URL a request goes to, the device token saved for it, or nothing. */
export type DeviceTokenSource = (erpBaseUrl: string) => Promise<string | null | undefined>;

export interface ErpClientConfig {
  baseUrl: string;
  deviceToken: DeviceTokenSource;
  fetcher?: Fetcher;
  /** How long one request (answer and body) may take; `ERP_REQUEST_TIMEOUT_MS` by default. */
  timeoutMs?: number;
}

/** Long enough for a batch of 100 events on a slow shop line; a hung ERP must not stall sync. */
export const ERP_REQUEST_TIMEOUT_MS = 30_000;

/** The largest answer body read; the ERP's largest answer (a session read) is far below it. */
export const ERP_ANSWER_LIMIT_BYTES = 8 * 1024 * 1024;

/** An answer body larger than `ERP_ANSWER_LIMIT_BYTES`; retryable. */
export const ERP_ANSWER_TOO_LARGE = "ERP_ANSWER_TOO_LARGE";

/** A success answer that is not the JSON the request expects (a captive portal's page); retryable. */
export const ERP_ANSWER_INVALID = "ERP_ANSWER_INVALID";
/** The stored device token was saved for another ERP: this one needs its own. */
export const TOKEN_FOR_OTHER_ERP = "DEVICE_TOKEN_FOR_OTHER_ERP";

/** Every failure of the ERP client; its message is its code. */
export class ErpClientError extends Error {
  override readonly name = "ErpClientError";

  constructor(
    readonly code: string,
    /** The HTTP status; 0 when no answer arrived. */
    readonly status: number,
    readonly details?: Record<string, unknown>,
  ) {
    super(code);
  }
}

export function isErpClientError(error: unknown): error is ErpClientError {
  return error instanceof ErpClientError;
}

/**
 * An answer that arrived but could not be taken as the ERP's: too large, or not
 * the expected JSON. The network or a middlebox is the likely cause, so it is
 * worth another try; its status is kept for what it tells.
 */
export function isUnreadableAnswer(error: unknown): boolean {
  return (
    isErpClientError(error) &&
    (error.code === ERP_ANSWER_TOO_LARGE || error.code === ERP_ANSWER_INVALID)
  );
}

function invalidAnswer(status: number, field: string): ErpClientError {
  return new ErpClientError(ERP_ANSWER_INVALID, status, { field });
}

/** One item of the ERP's session, taken as received; only these three members are relied on. */
export interface ErpSessionItem {
  photoKey?: unknown;
  state?: unknown;
  note?: unknown;
}

/** The ERP's view of a session in the shape of the local snapshot, so the two can be compared. */
export interface ErpSessionSnapshot {
  sessionId: string;
  orderId: string;
  /** "in_progress", "completed" or "reopened" from a well-behaved ERP; taken as received. */
  status: string;
  totalCount: number;
  keptCount: number;
  hiddenCount: number;
  lastSequence: number;
  pendingSyncCount: 0;
  photos: ErpSessionItem[];
}

export interface ErpEvent {
  clientEventId: string;
  sequence: number;
  type: UiSelectionEvent["type"];
  photoKey?: string;
  note?: string;
  at: string;
}

export interface FetchedSession {
  version: number;
  snapshot: ErpSessionSnapshot;
}

export interface PostedEvents {
  acceptedEventIds: string[];
  version: number;
}

/** What the ERP says about an order; only `orderId` is relied on. */
export interface OrderContext {
  /** The ERP's own id of the order, sent when the session is created. */
  orderId: string | number;
  orderNumber?: string;
  /** The package's photo count, when the ERP gives one. */
  packagePhotoCount?: number;
}

export interface EnsuredSession {
  sessionId: string;
  /** Known only when the session already existed and was read back. */
  version?: number;
}

type JsonObject = Record<string, unknown>;

export interface RequestOptions {
  method?: "GET" | "POST";
  body?: unknown;
}

const PHOTO_EVENT_TYPES: ReadonlySet<string> = new Set([
  "photo_hidden",
  "photo_restored",
  "note_changed",
]);

/** The outgoing form of one event; members in the order the ERP documents them. */
export function toErpEvent(event: UiSelectionEvent): ErpEvent {
  return {
    clientEventId: event.id,
    sequence: event.sequence,
    type: event.type,
    ...(PHOTO_EVENT_TYPES.has(event.type) ? { photoKey: event.photoKey } : {}),
    ...(event.type === "note_changed" ? { note: event.note } : {}),
    at: event.at,
  };
}

function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** An answer body: its JSON value; an empty or non-JSON body reads as an empty object. */
interface ParsedBody {
  form: "empty" | "json" | "other";
  value: unknown;
}

function parseBody(text: string): ParsedBody {
  if (text === "") return { form: "empty", value: {} };
  try {
    return { form: "json", value: JSON.parse(text) };
  } catch {
    return { form: "other", value: {} };
  }
}

/** A success answer, as the operations read it. */
interface Answer {
  status: number;
  body: ParsedBody;
}

/** The value of `record[name]` when it is a non-empty text or a finite number. */
function idMember(record: JsonObject, name: string): string | number | undefined {
  const value = record[name];
  if (typeof value === "string" && value !== "") return value;
  if (typeof value === "number" && Number.isFinite(value)) return value;
  return undefined;
}

/**
 * Maps the ERP's session answer to the local snapshot shape. An answer that is
 * not a session (no session, no items, no version) fails with
 * "ERP_ANSWER_INVALID" carrying `status`.
 */
export function toErpSessionSnapshot(answer: unknown, status = 200): FetchedSession {
  if (!isJsonObject(answer) || !isJsonObject(answer.session)) {
    throw invalidAnswer(status, "session");
  }
  if (!Array.isArray(answer.items)) throw invalidAnswer(status, "items");
  if (typeof answer.session.version !== "number") throw invalidAnswer(status, "session.version");
  const session = answer.session;
  const snapshot = {
    sessionId: session.sessionId,
    orderId: session.orderId,
    status: session.status,
    totalCount: session.totalCount,
    keptCount: session.keptCount,
    hiddenCount: session.hiddenCount,
    lastSequence: session.lastEventSequence,
    pendingSyncCount: 0,
    photos: answer.items,
  } as ErpSessionSnapshot;
  return { version: session.version as number, snapshot };
}

const defaultFetcher: Fetcher = (url, init) => fetch(url, init);

const networkError = () => new ErpClientError("NETWORK_ERROR", 0);

/** Reads at most `limit` bytes of the body as UTF-8; undefined when it is longer. */
async function readLimited(response: Response, limit: number): Promise<string | undefined> {
  const declared = Number(response.headers.get("Content-Length") ?? "");
  if (declared > limit || response.body === null) {
    if (declared > limit) {
      await response.body?.cancel().catch(() => undefined);
      return undefined;
    }
    return "";
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => undefined);
      return undefined;
    }
    chunks.push(value);
  }
  const whole = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    whole.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return new TextDecoder().decode(whole);
}

export class ErpClient {
  private currentBaseUrl: string;
  private readonly deviceToken: DeviceTokenSource;
  private readonly fetcher: Fetcher;
  private readonly timeoutMs: number;

  constructor(config: ErpClientConfig) {
    this.currentBaseUrl = withoutTrailingSlashes(config.baseUrl);
    this.deviceToken = config.deviceToken;
    this.fetcher = config.fetcher ?? defaultFetcher;
    this.timeoutMs = config.timeoutMs ?? ERP_REQUEST_TIMEOUT_MS;
  }

  get baseUrl(): string {
    return this.currentBaseUrl;
  }

  /** Points every later request at another ERP base URL (staff corrected a mistyped one). */
  useBaseUrl(baseUrl: string): void {
    this.currentBaseUrl = withoutTrailingSlashes(baseUrl);
  }

  /** The common step of every request. The token is read anew each time and never kept. */
  async request(path: string, options: RequestOptions = {}): Promise<unknown> {
    return (await this.answer(path, options)).body.value;
  }

  /**
   * Sends one request and reads its answer; error statuses fail here. A body
   * that is empty or not JSON reads as an empty object.
   */
  private async answer(path: string, options: RequestOptions): Promise<Answer> {
    // A failing token read (no token in the keychain) passes on unchanged; a token saved for
    // another ERP is one this ERP does not have, and it is not sent.
    const token = await this.deviceToken(this.currentBaseUrl).catch((error: unknown) => {
      if (isTokenForOtherErp(error)) throw new ErpClientError(TOKEN_FOR_OTHER_ERP, 401);
      throw error;
    });
    if (!token) throw new ErpClientError("DEVICE_AUTH_REQUIRED", 401);

    const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
    // A redirect would carry the token and the selection to another address.
    const init: RequestInit = { method: options.method ?? "GET", headers, redirect: "error" };
    if (options.body !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(options.body);
    }

    const { status, text } = await this.exchange(this.currentBaseUrl + path, init);
    if (text === undefined) {
      throw new ErpClientError(ERP_ANSWER_TOO_LARGE, status, {
        limitBytes: ERP_ANSWER_LIMIT_BYTES,
      });
    }
    const body = parseBody(text);
    if (status < 200 || status > 299) {
      const value = body.value;
      const code =
        isJsonObject(value) && typeof value.code === "string" ? value.code : `HTTP_${status}`;
      throw new ErpClientError(code, status, isJsonObject(value) ? value : undefined);
    }
    return { status, body };
  }

  /**
   * The fetch and the body read under one time-out. The race settles even
   * when a fetcher ignores the abort signal.
   */
  private async exchange(
    url: string,
    init: RequestInit,
  ): Promise<{ status: number; text: string | undefined }> {
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        controller.abort();
        reject(networkError());
      }, this.timeoutMs);
    });
    const exchanged = (async () => {
      try {
        const response = await this.fetcher(url, { ...init, signal: controller.signal });
        // A fetcher that followed a redirect after all is refused like one that did not.
        if (response.redirected || response.type === "opaqueredirect") throw networkError();
        // A connection lost while the body arrives counts as no answer.
        return {
          status: response.status,
          text: await readLimited(response, ERP_ANSWER_LIMIT_BYTES),
        };
      } catch {
        throw networkError();
      }
    })();
    try {
      return await Promise.race([exchanged, timedOut]);
    } finally {
      clearTimeout(timer);
      // The loser of the race settles later; its outcome is no longer wanted.
      exchanged.catch(() => undefined);
    }
  }

  /**
   * A success answer whose body is JSON, or empty where the request reads
   * nothing from it. Anything else (an HTML page with 200) is not the ERP's.
   */
  private async jsonAnswer(
    path: string,
    options: RequestOptions,
    body: "required" | "optional",
  ): Promise<Answer> {
    const answer = await this.answer(path, options);
    const { form } = answer.body;
    if (form === "other" || (form === "empty" && body === "required")) {
      throw invalidAnswer(answer.status, "body");
    }
    return answer;
  }

  /**
   * The ERP's context of an order, by the order number typed at setup. Fails
   * with "ERP_ANSWER_INVALID" when the answer names no ERP order id.
   */
  async orderContext(orderNumber: string): Promise<OrderContext> {
    const { status, body } = await this.jsonAnswer(
      `/api/orders/${encodeURIComponent(orderNumber)}/selection-context`,
      {},
      "required",
    );
    const order = isJsonObject(body.value) ? body.value.order : undefined;
    const orderId = isJsonObject(order) ? idMember(order, "id") : undefined;
    if (!isJsonObject(order) || orderId === undefined) throw invalidAnswer(status, "order.id");
    const context: OrderContext = { orderId };
    if (typeof order.orderNumber === "string") context.orderNumber = order.orderNumber;
    const pack = isJsonObject(body.value) ? body.value.package : undefined;
    const photoCount = isJsonObject(pack) ? pack.photoCount : undefined;
    if (Number.isSafeInteger(photoCount) && (photoCount as number) > 0) {
      context.packagePhotoCount = photoCount as number;
    }
    return context;
  }

  /** Makes sure the ERP holds the session; an existing one (409) is read back instead. */
  async ensureSession(session: LocalSessionSnapshot): Promise<EnsuredSession> {
    // Without the ERP's order id the create call would be refused for good, so
    // a context answer without one fails here, before anything is created.
    const { orderId } = await this.orderContext(session.orderId);
    try {
      await this.jsonAnswer(
        "/api/photo-selection-sessions",
        {
          method: "POST",
          body: {
            sessionId: session.sessionId,
            orderId,
            photos: session.photos.map((photo) => ({
              photoKey: photo.photoKey,
              sequenceNumber: photo.sequenceNumber,
              displayName: photo.displayName,
            })),
          },
        },
        "optional",
      );
      return { sessionId: session.sessionId };
    } catch (error) {
      if (!isErpClientError(error) || error.status !== 409) throw error;
      const existing = await this.fetchSession(session.sessionId);
      return { sessionId: session.sessionId, version: existing.version };
    }
  }

  /** Posts events in the order given; a 409 carries the ERP's view as `serverSnapshot`. */
  async postEvents(sessionId: string, events: UiSelectionEvent[]): Promise<PostedEvents> {
    let answer: Answer;
    try {
      answer = await this.jsonAnswer(
        `${sessionPath(sessionId)}/events`,
        { method: "POST", body: { events: events.map(toErpEvent) } },
        "required",
      );
    } catch (error) {
      if (!isErpClientError(error) || error.status !== 409) throw error;
      throw await this.withServerSnapshot(sessionId, error);
    }
    const value = answer.body.value;
    const accepted = isJsonObject(value) ? value.acceptedEventIds : undefined;
    // An answer without the list, or with ids that are no texts, would leave every event
    // pending for ever unnoticed while the run reports them delivered.
    if (!Array.isArray(accepted) || !accepted.every((id) => typeof id === "string")) {
      throw invalidAnswer(answer.status, "acceptedEventIds");
    }
    const snapshot = isJsonObject(value) && isJsonObject(value.snapshot) ? value.snapshot : {};
    return {
      acceptedEventIds: accepted as string[],
      version: snapshot.version as number,
    };
  }

  async fetchSession(sessionId: string): Promise<FetchedSession> {
    const { status, body } = await this.jsonAnswer(sessionPath(sessionId), {}, "required");
    return toErpSessionSnapshot(body.value, status);
  }

  /** Asks the ERP to complete the session at the version last read. */
  async complete(sessionId: string, expectedVersion: number): Promise<unknown> {
    const answer = await this.jsonAnswer(
      `${sessionPath(sessionId)}/complete`,
      { method: "POST", body: { expectedVersion } },
      "optional",
    );
    return answer.body.value;
  }

  private async withServerSnapshot(
    sessionId: string,
    conflict: ErpClientError,
  ): Promise<ErpClientError> {
    try {
      const { snapshot } = await this.fetchSession(sessionId);
      return new ErpClientError(conflict.code, 409, {
        ...conflict.details,
        serverSnapshot: snapshot,
      });
    } catch (readError) {
      if (isErpClientError(readError) && readError.status === 409) return readError;
      return conflict;
    }
  }
}

function withoutTrailingSlashes(baseUrl: string): string {
  return baseUrl.replace(/\/+$/, "");
}

function sessionPath(sessionId: string): string {
  return `/api/photo-selection-sessions/${encodeURIComponent(sessionId)}`;
}
