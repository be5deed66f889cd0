// The one owner of a session's snapshot in customer mode. It holds the
// store's latest answer and the customer's events that wait to be stored,
// and shows the first with the second applied on top. Every part of the page
// (the viewer, the workbench's counts and panels, the export, the completion
// review) reads this one view, so no older copy can replace a newer one.

import type { LocalSessionSnapshot, PhotoState, UiSelectionEvent } from "./types";

const EVENT_STATE: Partial<Record<UiSelectionEvent["type"], PhotoState>> = {
  photo_hidden: "hidden",
  photo_restored: "kept",
};

/**
 * The session as it will be once the store has taken a hide or restore:
 * the photo's state and the counts change, and the sequence moves on.
 */
export function withPhotoState(
  session: LocalSessionSnapshot,
  photoKey: string,
  state: PhotoState,
  sequence: number,
): LocalSessionSnapshot {
  const photo = session.photos.find((candidate) => candidate.photoKey === photoKey);
  if (photo === undefined || photo.state === state) return session;
  const keptChange = state === "kept" ? 1 : -1;
  return {
    ...session,
    keptCount: session.keptCount + keptChange,
    hiddenCount: session.hiddenCount - keptChange,
    lastSequence: Math.max(session.lastSequence, sequence),
    photos: session.photos.map((candidate) =>
      candidate === photo ? { ...candidate, state } : candidate,
    ),
  };
}

/** The store's snapshot with the waiting events applied in order. */
export function withWaitingEvents(
  stored: LocalSessionSnapshot,
  waiting: readonly UiSelectionEvent[],
): LocalSessionSnapshot {
  let view = stored;
  for (const event of waiting) {
    const state = EVENT_STATE[event.type];
    if (state !== undefined && event.photoKey !== undefined) {
      view = withPhotoState(view, event.photoKey, state, event.sequence);
    }
    // A waiting number is taken even when its change is already shown.
    if (event.sequence > view.lastSequence) view = { ...view, lastSequence: event.sequence };
  }
  return view;
}

export class SessionOwner {
  private stored: LocalSessionSnapshot;
  private waiting: readonly UiSelectionEvent[] = [];
  private view: LocalSessionSnapshot;
  private readonly listeners = new Set<() => void>();

  constructor(handedOver: LocalSessionSnapshot) {
    this.stored = handedOver;
    this.view = handedOver;
  }

  /** The current view; the same object until something changes (for `useSyncExternalStore`). */
  readonly getSnapshot = (): LocalSessionSnapshot => this.view;

  /** The last sequence number the store is known to hold. */
  get storedSequence(): number {
    return this.stored.lastSequence;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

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

  /** The customer's events not yet stored, in the order they were made. */
  readonly setWaiting = (events: readonly UiSelectionEvent[]): void => {
    this.waiting = [...events];
    this.refresh();
  };

  private refresh(): void {
    this.view = withWaitingEvents(this.stored, this.waiting);
    for (const listener of [...this.listeners]) listener();
  }
}
