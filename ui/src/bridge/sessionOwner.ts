// The one owner of a session's snapshot in customer mode. It holds the
// store's latest answer and the session's one event log, and shows the first
// with the customer's waiting events applied on top. Every part of the page
// (the viewer, the workbench's counts and panels, the export, the completion
// review) reads this one view and hands its events to this one log, so no
// older copy can replace a newer one and no two parts number events.

import { invariant } from "./invariant";
import {
  type EventStore,
  type NewSelectionEvent,
  type RecordOptions,
  type RetryPause,
  type SessionEvents,
  SessionLog,
  type StoredEvent,
} from "./sessionLog";
import type { LocalSessionSnapshot, PhotoState } from "./types";

const EVENT_STATE: Partial<Record<NewSelectionEvent["type"], PhotoState>> = {
  photo_hidden: "hidden",
  photo_restored: "kept",
};

/** The session as it will be once the store has taken a hide or restore: the photo's state and the counts change. */
export function withPhotoState(
  session: LocalSessionSnapshot,
  photoKey: string,
  state: PhotoState,
): LocalSessionSnapshot {
  const photo = session.photos.find((candidate) => candidate.photoKey === photoKey);
  if (photo === undefined || photo.state === state) return session;
  const keptChange = state === "kept" ? 1 : -1;
  return {
    ...session,
    keptCount: session.keptCount + keptChange,
    hiddenCount: session.hiddenCount - keptChange,
    photos: session.photos.map((candidate) =>
      candidate === photo ? { ...candidate, state } : candidate,
    ),
  };
}

/**
 * The store's snapshot with the waiting events applied in order. Its last
 * sequence stays the store's: a waiting event has no number yet.
 */
export function withWaitingEvents(
  stored: LocalSessionSnapshot,
  waiting: readonly NewSelectionEvent[],
): LocalSessionSnapshot {
  let view = stored;
  for (const event of waiting) {
    const state = EVENT_STATE[event.type];
    if (state !== undefined && "photoKey" in event) {
      view = withPhotoState(view, event.photoKey, state);
    }
  }
  return view;
}

export class SessionOwner implements SessionEvents {
  private stored: LocalSessionSnapshot;
  private waiting: readonly NewSelectionEvent[] = [];
  private view: LocalSessionSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly log: SessionLog;

  /** `pause` spaces the retries of the customer's events; replaced in tests. */
  constructor(handedOver: LocalSessionSnapshot, store: EventStore, pause?: RetryPause) {
    this.stored = handedOver;
    this.view = handedOver;
    this.log = new SessionLog({
      store,
      lastStored: () => this.stored.lastSequence,
      onAnswer: this.accept,
      onWaitingChange: this.setWaiting,
      ...(pause && { pause }),
    });
  }

  /** The current view; the same object until something changes (for `useSyncExternalStore`). */
  readonly getSnapshot = (): LocalSessionSnapshot => this.view;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Hands an event to the session's log, which numbers, stores and retries it. */
  readonly record = (event: NewSelectionEvent, options: RecordOptions): Promise<StoredEvent> =>
    this.log.record(event, options);

  readonly settled = (): Promise<void> => this.log.settled();

  /**
   * A snapshot the store answered. One older than the snapshot held (a lower
   * last sequence) or of another session is ignored; one as new replaces it,
   * since only the delivery count can differ.
   */
  readonly accept = (snapshot: LocalSessionSnapshot): void => {
    if (snapshot.sessionId !== this.stored.sessionId) return;
    if (snapshot.lastSequence < this.stored.lastSequence) return;
    this.stored = snapshot;
    this.refresh();
  };

  private readonly setWaiting = (events: readonly NewSelectionEvent[]): void => {
    this.waiting = events;
    this.refresh();
  };

  private refresh(): void {
    const before = this.view.lastSequence;
    this.view = withWaitingEvents(this.stored, this.waiting);
    // The counter the page shows is only ever raised.
    invariant(this.view.lastSequence >= before, "the session's last sequence never goes back");
    for (const listener of [...this.listeners]) listener();
  }
}
