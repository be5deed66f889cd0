// The page's client of the shop's ERP API: five requests with the device's
// bearer token, every failure turned into an ErpClientError. Retrying and
// timing belong to the sync worker, not to this client.

import type { LocalSessionSnapshot, UiSelectionEvent } from "../bridge";

export type Fetcher = (url: string, init: RequestInit) => Promise<Response>;

/** Resolves with the current device token, or with nothing when none is configured. */
export type DeviceTokenSource = () => Promise<string | null | undefined>;

export interface ErpClientConfig {
  baseUrl: string;
  deviceToken: DeviceTokenSource;
  fetcher?: Fetcher;
}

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

function parseBody(text: string): unknown {
  if (text === "") return {};
  try {
    return JSON.parse(text);
  } catch {
    return {};
  }
}

/** Maps the ERP's session answer to the local snapshot shape. */
export function toErpSessionSnapshot(answer: unknown): FetchedSession {
  if (!isJsonObject(answer) || !isJsonObject(answer.session) || !Array.isArray(answer.items)) {
    // Not a session answer at all: a coded failure instead of a crash while reading it.
    throw new Error("ERP_SESSION_ANSWER_INVALID");
  }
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

export class ErpClient {
  readonly baseUrl: string;
  private readonly deviceToken: DeviceTokenSource;
  private readonly fetcher: Fetcher;

  constructor(config: ErpClientConfig) {
    this.baseUrl = config.baseUrl.replace(/\/+$/, "");
    this.deviceToken = config.deviceToken;
    this.fetcher = config.fetcher ?? defaultFetcher;
  }

  /** The common step of every request. The token is read anew each time and never kept. */
  async request(path: string, options: RequestOptions = {}): Promise<unknown> {
    // A failing token read (no token in the keychain) passes on unchanged.
    const token = await this.deviceToken();
    if (!token) throw new ErpClientError("DEVICE_AUTH_REQUIRED", 401);

    const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
    const init: RequestInit = { method: options.method ?? "GET", headers };
    if (options.body !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(options.body);
    }

    let status: number;
    let text: string;
    try {
      const response = await this.fetcher(this.baseUrl + path, init);
      status = response.status;
      // A connection lost while the body arrives counts as no answer.
      text = await response.text();
    } catch {
      throw new ErpClientError("NETWORK_ERROR", 0);
    }

    const body = parseBody(text);
    if (status < 200 || status > 299) {
      const code =
        isJsonObject(body) && typeof body.code === "string" ? body.code : `HTTP_${status}`;
      throw new ErpClientError(code, status, isJsonObject(body) ? body : undefined);
    }
    return body;
  }

  /** Makes sure the ERP holds the session; an existing one (409) is read back instead. */
  async ensureSession(session: LocalSessionSnapshot): Promise<EnsuredSession> {
    const context = await this.request(
      `/api/orders/${encodeURIComponent(session.orderId)}/selection-context`,
    );
    const order = isJsonObject(context) && isJsonObject(context.order) ? context.order : {};
    try {
      await this.request("/api/photo-selection-sessions", {
        method: "POST",
        body: {
          sessionId: session.sessionId,
          orderId: order.id,
          photos: session.photos.map((photo) => ({
            photoKey: photo.photoKey,
            sequenceNumber: photo.sequenceNumber,
            displayName: photo.displayName,
          })),
        },
      });
      return { sessionId: session.sessionId };
    } catch (error) {
      if (!isErpClientError(error) || error.status !== 409) throw error;
      const existing = await this.fetchSession(session.sessionId);
      return { sessionId: session.sessionId, version: existing.version };
    }
  }

  /** Posts events in the order given; a 409 carries the ERP's view as `serverSnapshot`. */
  async postEvents(sessionId: string, events: UiSelectionEvent[]): Promise<PostedEvents> {
    let answer: unknown;
    try {
      answer = await this.request(`${sessionPath(sessionId)}/events`, {
        method: "POST",
        body: { events: events.map(toErpEvent) },
      });
    } catch (error) {
      if (!isErpClientError(error) || error.status !== 409) throw error;
      throw await this.withServerSnapshot(sessionId, error);
    }
    const accepted = isJsonObject(answer) ? answer.acceptedEventIds : undefined;
    const snapshot = isJsonObject(answer) && isJsonObject(answer.snapshot) ? answer.snapshot : {};
    return {
      acceptedEventIds: Array.isArray(accepted)
        ? accepted.filter((id): id is string => typeof id === "string")
        : [],
      version: snapshot.version as number,
    };
  }

  async fetchSession(sessionId: string): Promise<FetchedSession> {
    return toErpSessionSnapshot(await this.request(sessionPath(sessionId)));
  }

  /** Asks the ERP to complete the session at the version last read. */
  complete(sessionId: string, expectedVersion: number): Promise<unknown> {
    return this.request(`${sessionPath(sessionId)}/complete`, {
      method: "POST",
      body: { expectedVersion },
    });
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

function sessionPath(sessionId: string): string {
  return `/api/photo-selection-sessions/${encodeURIComponent(sessionId)}`;
}
