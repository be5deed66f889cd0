// The customer's hides and undos, appended to the store one at a time and in
// sequence order. The screen runs ahead of the store; this chain makes sure
// every event it was given is eventually stored, keeping the log gap-free.

import { newEventId, nowInstant } from "../bridge";
import type { LocalSessionSnapshot, PhotoState, UiSelectionEvent } from "../bridge";

export type CustomerEventType = "photo_hidden" | "photo_restored";

/** The part of the session repository the chain needs. */
export interface CustomerEventStore {
  readonly sessionId: string;
  appendEvent(event: UiSelectionEvent): Promise<LocalSessionSnapshot>;
  loadSnapshot(sessionId: string): Promise<LocalSessionSnapshot>;
}

/** Waits before the given retry (1 for the first); a short, growing back-off. */
export type RetryPause = (attempt: number) => Promise<void>;

const MAX_RETRY_DELAY_MS = 4000;

export const backOff: RetryPause = (attempt) =>
  new Promise((resolve) =>
    setTimeout(resolve, Math.min(250 * 2 ** (attempt - 1), MAX_RETRY_DELAY_MS)),
  );

const TARGET_STATE: Record<CustomerEventType, PhotoState> = {
  photo_hidden: "hidden",
  photo_restored: "kept",
};

export class CustomerEventChain {
  private counter: number;
  /** Events given to the chain and not yet stored, in the order the customer made them. */
  private readonly unstored: UiSelectionEvent[] = [];
  private draining = false;

  constructor(
    private readonly store: CustomerEventStore,
    lastSequence: number,
    /** Receives the store's snapshot after each stored event, and after a recovery that stored nothing. */
    private readonly onStored: (snapshot: LocalSessionSnapshot) => void,
    private readonly pause: RetryPause = backOff,
    /** Receives the events not yet stored whenever that list changes. */
    private readonly onWaitingChange: (waiting: readonly UiSelectionEvent[]) => void = () => {},
  ) {
    this.counter = lastSequence;
  }

  /** The last sequence number used or seen. */
  get lastSequence(): number {
    return this.counter;
  }

  /** Sequence numbers only move forward when another part of the page stored events. */
  raiseCounter(lastSequence: number): void {
    this.counter = Math.max(this.counter, lastSequence);
  }

  /** Builds the next event and queues it behind every earlier one; returns it at once. */
  record(type: CustomerEventType, photoKey: string): UiSelectionEvent {
    this.counter += 1;
    const event: UiSelectionEvent = {
      id: newEventId(),
      sequence: this.counter,
      type,
      photoKey,
      at: nowInstant(),
    };
    this.unstored.push(event);
    this.onWaitingChange(this.unstored);
    if (!this.draining) void this.drain();
    return event;
  }

  /** Appends queued events one at a time; each starts only after the previous one settled. */
  private async drain(): Promise<void> {
    this.draining = true;
    let failures = 0;
    while (this.unstored.length > 0) {
      try {
        if (failures > 0) {
          await this.pause(failures);
          await this.renumberFromStore();
          if (this.unstored.length === 0) break;
        }
        const snapshot = await this.store.appendEvent(this.unstored[0]!);
        this.unstored.shift();
        failures = 0;
        this.raiseCounter(snapshot.lastSequence);
        this.onStored(snapshot);
        this.onWaitingChange(this.unstored);
      } catch {
        failures += 1;
      }
    }
    this.draining = false;
  }

  /**
   * After a failure the store is the truth: its last sequence becomes the
   * counter, events it already shows (or can never take) are dropped, and
   * the rest get the following numbers in their order.
   */
  private async renumberFromStore(): Promise<void> {
    const snapshot = await this.store.loadSnapshot(this.store.sessionId);
    this.counter = snapshot.lastSequence;
    // A completed session refuses every further event.
    const states = new Map(
      snapshot.status === "completed"
        ? []
        : snapshot.photos.map((photo) => [photo.photoKey, photo.state] as const),
    );
    const remaining: UiSelectionEvent[] = [];
    for (const event of this.unstored) {
      const current = states.get(event.photoKey ?? "");
      const target = TARGET_STATE[event.type as CustomerEventType];
      if (current === undefined || current === target) continue;
      states.set(event.photoKey!, target);
      this.counter += 1;
      // The id is kept: should the store hold it after all, it skips the duplicate.
      remaining.push({ ...event, sequence: this.counter });
    }
    this.unstored.splice(0, this.unstored.length, ...remaining);
    if (remaining.length === 0) this.onStored(snapshot);
    this.onWaitingChange(this.unstored);
  }
}
