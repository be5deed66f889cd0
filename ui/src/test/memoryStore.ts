// The one in-memory stand-in for the backend's selection store in the page's
// tests. It keeps the store's rules and its error envelopes: events are
// numbered without gaps ("EVENT_SEQUENCE_GAP"), a known event id changes
// nothing, a completed session takes only a reopening ("SESSION_LOCKED"),
// every event waits in the delivery queue until marked synced. It answers
// the fake host's commands, and hands out a repository bound to one session
// whose appends can be made to fail, to wait, or be watched.

import { fromEventRecord, toEventRecord } from "../bridge/eventRecords";
import type {
  LocalSessionSnapshot,
  NewLocalPhoto,
  OrderSummary,
  SelectionEventRecord,
  SnapshotPhoto,
  UiSelectionEvent,
} from "../bridge";
import { commandFailure, type CommandHandler } from "../bridge/fakeHost";

interface StoredSession {
  snapshot: Omit<LocalSessionSnapshot, "pendingSyncCount">;
  events: SelectionEventRecord[];
  pending: Set<string>;
  /** Pending events the session was seeded with, which have no record here. */
  seededPending: number;
  /** The ERP the session delivers to, kept from its creation. */
  erpBaseUrl: string | null;
}

const failure = (code: string) => commandFailure(code);

/** What the backend answers while another process holds the store's write lock. */
export const storeBusy = () =>
  commandFailure("DATABASE_ERROR", "database operation failed: database is locked");

export class MemoryStore {
  private readonly sessions = new Map<string, StoredSession>();
  readonly conflictReports: { sessionId: string; localJson: string; serverJson: string }[] = [];
  /** Set to an error envelope to make the next conflict report write fail. */
  failNextReport: unknown;

  createSession(
    sessionId: string,
    orderId: string,
    photos: NewLocalPhoto[],
    erpBaseUrl: string | null = null,
  ): LocalSessionSnapshot {
    const hiddenCount = 0;
    const created = this.seed({
      sessionId,
      orderId,
      status: "in_progress",
      totalCount: photos.length,
      keptCount: photos.length - hiddenCount,
      hiddenCount,
      lastSequence: 0,
      pendingSyncCount: 0,
      photos: photos.map((photo) => ({ ...photo, state: "kept", note: "" })),
    });
    this.sessions.get(sessionId)!.erpBaseUrl = erpBaseUrl;
    return created;
  }

  /** Puts a session into the store exactly as the snapshot shows it, replacing any earlier one. */
  seed(snapshot: LocalSessionSnapshot): LocalSessionSnapshot {
    const { pendingSyncCount, ...session } = structuredClone(snapshot);
    const earlier = this.sessions.get(snapshot.sessionId);
    this.sessions.set(snapshot.sessionId, {
      snapshot: session,
      events: earlier?.events ?? [],
      pending: new Set(),
      seededPending: pendingSyncCount,
      erpBaseUrl: earlier?.erpBaseUrl ?? null,
    });
    return this.snapshot(snapshot.sessionId);
  }

  snapshot(sessionId: string): LocalSessionSnapshot {
    const stored = this.sessions.get(sessionId);
    if (!stored) throw failure("SESSION_NOT_FOUND");
    return {
      ...structuredClone(stored.snapshot),
      pendingSyncCount: stored.seededPending + stored.pending.size,
    };
  }

  append(record: SelectionEventRecord): LocalSessionSnapshot {
    for (const stored of this.sessions.values()) {
      if (stored.events.some((event) => event.id === record.id)) {
        return this.snapshot(record.sessionId);
      }
    }
    const stored = this.sessions.get(record.sessionId);
    if (!stored) throw failure("SESSION_NOT_FOUND");
    const session = stored.snapshot;
    if (record.sequenceNumber !== session.lastSequence + 1) throw failure("EVENT_SEQUENCE_GAP");
    if (session.status === "completed" && record.eventType !== "session_reopened") {
      throw failure("SESSION_LOCKED");
    }
    const photo = (): SnapshotPhoto => {
      const found = session.photos.find((candidate) => candidate.photoKey === record.photoKey);
      if (!found) throw failure("PHOTO_NOT_FOUND");
      return found;
    };
    switch (record.eventType) {
      case "photo_hidden":
        photo().state = "hidden";
        break;
      case "photo_restored":
        photo().state = "kept";
        break;
      case "note_changed": {
        const note: unknown = JSON.parse(record.payloadJson).note;
        if (typeof note !== "string") throw failure("EVENT_PAYLOAD_INVALID");
        photo().note = note;
        break;
      }
      case "session_completed":
        session.status = "completed";
        break;
      case "session_reopened":
        session.status = "reopened";
        break;
      default:
        throw failure("EVENT_TYPE_INVALID");
    }
    session.hiddenCount = session.photos.filter((p) => p.state === "hidden").length;
    session.keptCount = session.totalCount - session.hiddenCount;
    session.lastSequence = record.sequenceNumber;
    stored.events.push({ ...record });
    stored.pending.add(record.id);
    return this.snapshot(record.sessionId);
  }

  pendingRecords(sessionId: string, limit: number): SelectionEventRecord[] {
    const stored = this.sessions.get(sessionId);
    if (!stored || limit <= 0) return [];
    return stored.events
      .filter((event) => stored.pending.has(event.id))
      .sort((a, b) => a.sequenceNumber - b.sequenceNumber)
      .slice(0, limit)
      .map((event) => ({ ...event }));
  }

  /** The ERP the session delivers to, as the store keeps it. */
  erpBaseUrlOf(sessionId: string): string | null {
    const stored = this.sessions.get(sessionId);
    if (!stored) throw failure("SESSION_NOT_FOUND");
    return stored.erpBaseUrl;
  }

  /** The order-list rows of the sessions with waiting events, in the order they were made. */
  waitingSessions(): OrderSummary[] {
    return [...this.sessions.entries()]
      .map(([sessionId, stored]) => ({ sessionId, stored, snapshot: this.snapshot(sessionId) }))
      .filter(({ snapshot }) => snapshot.pendingSyncCount > 0)
      .map(({ sessionId, stored, snapshot }) => ({
        sessionId,
        orderId: snapshot.orderId,
        createdAt: "",
        updatedAt: "",
        status: snapshot.status,
        orderStatus: snapshot.status === "completed" ? "completed" : "in_progress",
        totalCount: snapshot.totalCount,
        keptCount: snapshot.keptCount,
        hiddenCount: snapshot.hiddenCount,
        targetCount: null,
        erpBaseUrl: stored.erpBaseUrl,
        erpState: stored.erpBaseUrl === null ? "not_connected" : "waiting",
        pendingSyncCount: snapshot.pendingSyncCount,
        conflictReport: null,
      }));
  }

  markSynced(eventIds: string[]): void {
    for (const stored of this.sessions.values()) {
      for (const id of eventIds) stored.pending.delete(id);
    }
  }

  /** A session repository bound to one session of this store. */
  repository(sessionId: string): MemoryRepository {
    return new MemoryRepository(this, sessionId);
  }

  /** Command handlers for a fake host. */
  commands(): Record<string, CommandHandler> {
    return {
      create_local_session: ({ input }) => {
        const { id, orderId, photos, erpBaseUrl } = input as {
          id: string;
          orderId: string;
          photos: NewLocalPhoto[];
          erpBaseUrl?: string;
        };
        return this.createSession(id, orderId, photos, erpBaseUrl ?? null);
      },
      list_waiting_sessions: () => this.waitingSessions(),
      set_session_erp_connection: ({ sessionId, erpBaseUrl }) => {
        const stored = this.sessions.get(sessionId as string);
        if (!stored) throw failure("SESSION_NOT_FOUND");
        stored.erpBaseUrl = (erpBaseUrl as string | null) ?? null;
        return null;
      },
      append_selection_event: ({ event }) => this.append(event as SelectionEventRecord),
      load_session_snapshot: ({ sessionId }) => this.snapshot(sessionId as string),
      list_pending_sync_events: ({ sessionId, limit }) =>
        this.pendingRecords(sessionId as string, limit as number),
      mark_events_synced: ({ eventIds }) => {
        this.markSynced(eventIds as string[]);
        return null;
      },
      write_sync_conflict_report: ({ input }) => {
        if (this.failNextReport !== undefined) {
          const error = this.failNextReport;
          this.failNextReport = undefined;
          throw error;
        }
        const report = input as { sessionId: string; localJson: string; serverJson: string };
        this.conflictReports.push(report);
        return [
          `/reports/${report.sessionId}-local.json`,
          `/reports/${report.sessionId}-server.json`,
        ];
      },
    };
  }
}

/**
 * The repository of one session, answering from the memory store with
 * copies, as the bridge does. Appends can be made to fail as a busy store
 * does, or held until the test lets them through.
 */
export class MemoryRepository {
  /** Every append the page asked for, in order, stored or not. */
  readonly attempts: UiSelectionEvent[] = [];
  /** The events the store took, in order. */
  readonly stored: UiSelectionEvent[] = [];
  /** How many of the following appends fail as a busy store does, before reaching the log. */
  failAppends = 0;
  /** How many of the following snapshot loads fail as a busy store does. */
  failLoads = 0;
  /** While set, appends wait for `settleNext` before they run. */
  holdAppends = false;
  /** Number of appends that have started but not settled. */
  inFlight = 0;
  private readonly waiting: (() => void)[] = [];

  constructor(
    readonly store: MemoryStore,
    readonly sessionId: string,
  ) {}

  /** The store's current snapshot of the session. */
  get snapshot(): LocalSessionSnapshot {
    return this.store.snapshot(this.sessionId);
  }

  async appendEvent(event: UiSelectionEvent): Promise<LocalSessionSnapshot> {
    this.attempts.push(structuredClone(event));
    this.inFlight += 1;
    try {
      if (this.holdAppends) await new Promise<void>((resolve) => this.waiting.push(resolve));
      if (this.failAppends > 0) {
        this.failAppends -= 1;
        throw storeBusy();
      }
      const known = this.stored.some((earlier) => earlier.id === event.id);
      const snapshot = this.store.append(toEventRecord(this.sessionId, event));
      if (!known) this.stored.push(structuredClone(event));
      return snapshot;
    } finally {
      this.inFlight -= 1;
    }
  }

  async loadSnapshot(sessionId: string): Promise<LocalSessionSnapshot> {
    if (this.failLoads > 0) {
      this.failLoads -= 1;
      throw storeBusy();
    }
    return this.store.snapshot(sessionId);
  }

  async pendingEvents(sessionId: string, limit: number): Promise<UiSelectionEvent[]> {
    return this.store.pendingRecords(sessionId, limit).map(fromEventRecord);
  }

  async markSynced(eventIds: string[]): Promise<void> {
    this.store.markSynced(eventIds);
  }

  /** Lets the oldest held append run; resolves once the page has had its answer. */
  async settleNext(): Promise<void> {
    this.waiting.shift()?.();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }

  get heldCount(): number {
    return this.waiting.length;
  }
}

/** A store holding just this session, and the session's repository. */
export function memoryRepository(snapshot: LocalSessionSnapshot): MemoryRepository {
  const store = new MemoryStore();
  store.seed(snapshot);
  return store.repository(snapshot.sessionId);
}
