// An in-memory stand-in for the session store, for the viewer's and the
// workbench's tests. It keeps the store's rules that matter to the page: an
// event's number must follow the last one, a known id is skipped, a completed
// session takes nothing more. Failures and slow answers can be switched on.

import { commandFailure } from "../bridge/fakeHost";
import type { LocalSessionSnapshot, UiSelectionEvent } from "../bridge";

export class FakeSessionStore {
  /** Every append the page asked for, in order, stored or not. */
  readonly attempts: UiSelectionEvent[] = [];
  /** The events the store took, in order. */
  readonly stored: UiSelectionEvent[] = [];
  /** How many of the following appends fail before reaching the log. */
  failAppends = 0;
  /** How many of the following snapshot loads fail. */
  failLoads = 0;
  /** While set, appends wait for `settleNext` before they run. */
  holdAppends = false;
  /** Number of appends that have started but not settled. */
  inFlight = 0;
  private readonly waiting: (() => void)[] = [];

  constructor(public snapshot: LocalSessionSnapshot) {}

  get sessionId(): string {
    return this.snapshot.sessionId;
  }

  async appendEvent(event: UiSelectionEvent): Promise<LocalSessionSnapshot> {
    this.attempts.push(structuredClone(event));
    this.inFlight += 1;
    try {
      if (this.holdAppends) await new Promise<void>((resolve) => this.waiting.push(resolve));
      return structuredClone(this.apply(event));
    } finally {
      this.inFlight -= 1;
    }
  }

  async loadSnapshot(sessionId: string): Promise<LocalSessionSnapshot> {
    if (this.failLoads > 0) {
      this.failLoads -= 1;
      throw commandFailure("DATABASE_ERROR", "database error: disk I/O error");
    }
    if (sessionId !== this.sessionId) throw commandFailure("SESSION_NOT_FOUND");
    return structuredClone(this.snapshot);
  }

  /** Lets the oldest held append run; resolves once the page has had its answer. */
  async settleNext(): Promise<void> {
    this.waiting.shift()?.();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }

  get heldCount(): number {
    return this.waiting.length;
  }

  private apply(event: UiSelectionEvent): LocalSessionSnapshot {
    if (this.failAppends > 0) {
      this.failAppends -= 1;
      throw commandFailure("DATABASE_ERROR", "database error: database is locked");
    }
    if (this.stored.some((known) => known.id === event.id)) return this.snapshot;
    if (event.sequence !== this.snapshot.lastSequence + 1) {
      throw commandFailure("SEQUENCE_CONFLICT", "sequence conflict");
    }
    if (this.snapshot.status === "completed") throw commandFailure("SESSION_COMPLETED");
    const photos = this.snapshot.photos.map((photo) => {
      if (photo.photoKey !== event.photoKey) return photo;
      if (event.type === "photo_hidden") return { ...photo, state: "hidden" as const };
      if (event.type === "photo_restored") return { ...photo, state: "kept" as const };
      if (event.type === "note_changed") return { ...photo, note: event.note ?? "" };
      return photo;
    });
    const hiddenCount = photos.filter((photo) => photo.state === "hidden").length;
    this.snapshot = {
      ...this.snapshot,
      status: event.type === "session_completed" ? "completed" : this.snapshot.status,
      photos,
      hiddenCount,
      keptCount: photos.length - hiddenCount,
      lastSequence: event.sequence,
      pendingSyncCount: this.snapshot.pendingSyncCount + 1,
    };
    this.stored.push(structuredClone(event));
    return this.snapshot;
  }
}
