// The session's one event log on the page. Every event of the session is
// handed in here without a number: the customer's hides, restores and undos,
// staff's notes and restores, the completion and a reopening. The log numbers
// each event only when its turn comes, as one more than the last sequence the
// store answered, and appends one event at a time in the order they were
// handed in. It is the only writer of sequence numbers on the page, which is
// what keeps the store's log gap-free.

import { commandErrorCode } from "./commands";
import { newEventId, nowInstant } from "./ids";
import { invariant } from "./invariant";
import type { LocalSessionSnapshot, UiSelectionEvent } from "./types";

/** An event as a screen hands it in: no id, number or instant yet. */
export type NewSelectionEvent =
  | { type: "photo_hidden" | "photo_restored"; photoKey: string }
  | { type: "note_changed"; photoKey: string; note: string }
  | { type: "session_completed" | "session_reopened" };

/**
 * Who made an event, which decides what a failure does. The customer's events
 * are shown at once and tried again until the store takes them or refuses
 * them for good; the customer is never told. A staff event is shown once
 * stored; when its append fails, the failure is reported to staff, who may
 * try again.
 */
export type EventAuthor = "customer" | "staff";

export interface RecordOptions {
  by: EventAuthor;
  /**
   * Store the event only right after this sequence number. When anything
   * else was stored since, it is refused with "EVENT_SEQUENCE_GAP": a
   * completion the ERP confirmed for exactly that state.
   */
  after?: number;
}

export interface StoredEvent {
  /** The event as stored, with its number. */
  event: UiSelectionEvent;
  /** The store's snapshot after it. */
  snapshot: LocalSessionSnapshot;
}

/** What the screens and the ERP completion need of the log. */
export interface SessionEvents {
  /** Queues the event behind every earlier one; resolves once it is stored. */
  record(event: NewSelectionEvent, options: RecordOptions): Promise<StoredEvent>;
  /** Resolves once every event handed in before has been stored or refused. */
  settled(): Promise<void>;
}

/** The part of the session repository the log needs. */
export interface EventStore {
  readonly sessionId: string;
  appendEvent(event: UiSelectionEvent): Promise<LocalSessionSnapshot>;
  loadSnapshot(sessionId: string): Promise<LocalSessionSnapshot>;
}

/** Waits before the given retry (1 for the first). */
export type RetryPause = (attempt: number) => Promise<void>;

const MAX_RETRY_DELAY_MS = 4000;

/** A short, growing back-off: 250 ms, doubled each time, at most 4 s. */
export const backOff: RetryPause = (attempt) =>
  new Promise((resolve) =>
    setTimeout(resolve, Math.min(250 * 2 ** (attempt - 1), MAX_RETRY_DELAY_MS)),
  );

/** The store refused the event itself and changed nothing; sending it again cannot help. */
const REFUSALS = new Set([
  "SESSION_NOT_FOUND",
  "SESSION_LOCKED",
  "EVENT_TYPE_INVALID",
  "PHOTO_NOT_FOUND",
  "EVENT_PAYLOAD_INVALID",
]);

export interface SessionLogOptions {
  store: EventStore;
  /** The last sequence number of the store's newest answer. */
  lastStored: () => number;
  /** Given every snapshot the store answers. */
  onAnswer: (snapshot: LocalSessionSnapshot) => void;
  /** Given the customer's events still waiting, in order, whenever they change. */
  onWaitingChange: (waiting: readonly NewSelectionEvent[]) => void;
  pause?: RetryPause;
}

interface EventEntry {
  kind: "event";
  event: NewSelectionEvent;
  id: string;
  at: string;
  by: EventAuthor;
  after: number | undefined;
  /** The number it was sent with, while the store may hold it although no answer came. */
  sentAs?: number;
  /** A staff event's failed append, reported once the store's state is known again. */
  failure?: unknown;
  resolve(stored: StoredEvent): void;
  reject(failure: unknown): void;
}

interface SettledMark {
  kind: "mark";
  reached(): void;
}

/** What one turn of the head event left: done with it, try again after a pause, or at once. */
type Turn = "done" | "retry" | "check";

export class SessionLog implements SessionEvents {
  private readonly queue: (EventEntry | SettledMark)[] = [];
  private draining = false;
  /** Set after a failed append: the store's state is read before anything else is sent. */
  private rebase = false;
  /** The number of a failed append that the store may have taken all the same. */
  private doubtful: number | undefined;
  /** The last number this log saw the store take; only this log writes the session's events. */
  private confirmed: number;
  private readonly pause: RetryPause;

  constructor(private readonly options: SessionLogOptions) {
    this.confirmed = options.lastStored();
    this.pause = options.pause ?? backOff;
  }

  record(event: NewSelectionEvent, { by, after }: RecordOptions): Promise<StoredEvent> {
    return new Promise((resolve, reject) => {
      const id = newEventId();
      this.queue.push({ kind: "event", event, id, at: nowInstant(), by, after, resolve, reject });
      this.waitingChanged();
      void this.drain();
    });
  }

  settled(): Promise<void> {
    return new Promise((reached) => {
      this.queue.push({ kind: "mark", reached });
      void this.drain();
    });
  }

  /** Takes the queue's head in turn until nothing waits; only one drain runs at a time. */
  private async drain(): Promise<void> {
    if (this.draining) return;
    this.draining = true;
    let failures = 0;
    try {
      while (this.queue.length > 0) {
        const head = this.queue[0]!;
        if (head.kind === "mark") {
          this.queue.shift();
          head.reached();
          continue;
        }
        const turn = await this.turn(head);
        if (turn === "retry") {
          failures += 1;
          await this.pause(failures);
        } else if (turn === "done") {
          failures = 0;
        }
      }
    } finally {
      this.draining = false;
    }
  }

  private async turn(entry: EventEntry): Promise<Turn> {
    if (this.rebase) {
      let snapshot: LocalSessionSnapshot;
      try {
        snapshot = await this.options.store.loadSnapshot(this.options.store.sessionId);
      } catch (failure) {
        return entry.by === "staff" ? this.refused(entry, entry.failure ?? failure) : "retry";
      }
      this.rebase = false;
      const doubtful = this.doubtful;
      this.doubtful = undefined;
      invariant(
        snapshot.lastSequence <= (doubtful ?? this.confirmed),
        "only this log writes the session's events",
      );
      this.options.onAnswer(snapshot);
      if (doubtful !== undefined && snapshot.lastSequence >= doubtful) {
        // The store took the event although its answer was lost.
        if (entry.sentAs === doubtful) {
          return this.stored(entry, this.numbered(entry, doubtful), snapshot);
        }
        this.confirmed = doubtful;
      }
    }
    if (entry.failure !== undefined) return this.refused(entry, entry.failure);

    const last = this.options.lastStored();
    invariant(last === this.confirmed, "only this log writes the session's events");
    if (entry.after !== undefined && entry.after !== last) {
      return this.refused(entry, new Error("EVENT_SEQUENCE_GAP"));
    }
    const event = this.numbered(entry, last + 1);
    entry.sentAs = event.sequence;
    let snapshot: LocalSessionSnapshot;
    try {
      snapshot = await this.options.store.appendEvent(event);
    } catch (failure) {
      const code = commandErrorCode(failure);
      if (REFUSALS.has(code)) return this.refused(entry, failure);
      // Whether the store took it is unknown; its state is read before anything else is sent.
      this.rebase = true;
      this.doubtful = code === "EVENT_SEQUENCE_GAP" ? undefined : event.sequence;
      if (entry.by === "customer") return "retry";
      entry.failure = failure;
      return "check";
    }
    invariant(snapshot.lastSequence >= event.sequence, "the store answers after the event");
    this.options.onAnswer(snapshot);
    return this.stored(entry, event, snapshot);
  }

  private numbered(entry: EventEntry, sequence: number): UiSelectionEvent {
    return { id: entry.id, sequence, ...entry.event, at: entry.at };
  }

  private stored(entry: EventEntry, event: UiSelectionEvent, snapshot: LocalSessionSnapshot): Turn {
    // Numbers are only ever raised, one at a time.
    invariant(event.sequence === this.confirmed + 1, "the log stays gap-free");
    this.confirmed = event.sequence;
    this.finish(entry);
    entry.resolve({ event, snapshot });
    return "done";
  }

  private refused(entry: EventEntry, failure: unknown): Turn {
    this.finish(entry);
    entry.reject(failure);
    return "done";
  }

  private finish(entry: EventEntry): void {
    invariant(this.queue[0] === entry, "events leave the log in the order they came");
    this.queue.shift();
    this.waitingChanged();
  }

  private waitingChanged(): void {
    this.options.onWaitingChange(
      this.queue.flatMap((entry) =>
        entry.kind === "event" && entry.by === "customer" ? [entry.event] : [],
      ),
    );
  }
}
