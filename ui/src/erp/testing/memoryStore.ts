// A test stand-in for the backend's selection store, answering the commands
// the sync worker and the completion use, with the store's own rules: events
// are numbered without gaps, a repeated event id changes nothing, a completed
// session takes only a reopening, every event is queued until marked synced.

import type {
  LocalSessionSnapshot,
  NewLocalPhoto,
  SelectionEventRecord,
  SnapshotPhoto,
} from "../../bridge";
import type { CommandHandler } from "../../bridge/fakeHost";

interface StoredSession {
  snapshot: Omit<LocalSessionSnapshot, "pendingSyncCount">;
  events: SelectionEventRecord[];
  pending: Set<string>;
}

const failure = (code: string) => ({ code, message: code });

export class MemoryStore {
  private readonly sessions = new Map<string, StoredSession>();
  readonly conflictReports: { sessionId: string; localJson: string; serverJson: string }[] = [];
  /** Set to an error envelope to make the next conflict report write fail. */
  failNextReport: unknown;

  createSession(sessionId: string, orderId: string, photos: NewLocalPhoto[]): LocalSessionSnapshot {
    this.sessions.set(sessionId, {
      snapshot: {
        sessionId,
        orderId,
        status: "in_progress",
        totalCount: photos.length,
        keptCount: photos.length,
        hiddenCount: 0,
        lastSequence: 0,
        photos: photos.map((photo) => ({ ...photo, state: "kept", note: "" })),
      },
      events: [],
      pending: new Set(),
    });
    return this.snapshot(sessionId);
  }

  snapshot(sessionId: string): LocalSessionSnapshot {
    const stored = this.sessions.get(sessionId);
    if (!stored) throw failure("SESSION_NOT_FOUND");
    const { photos, ...session } = stored.snapshot;
    return {
      ...session,
      pendingSyncCount: stored.pending.size,
      photos: photos.map((photo) => ({ ...photo })),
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

  markSynced(eventIds: string[]): void {
    for (const stored of this.sessions.values()) {
      for (const id of eventIds) stored.pending.delete(id);
    }
  }

  /** Command handlers for a fake host. */
  commands(): Record<string, CommandHandler> {
    return {
      create_local_session: ({ input }) => {
        const { id, orderId, photos } = input as {
          id: string;
          orderId: string;
          photos: NewLocalPhoto[];
        };
        return this.createSession(id, orderId, photos);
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
