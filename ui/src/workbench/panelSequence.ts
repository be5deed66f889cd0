import { useLayoutEffect, useState } from "react";
import type { LocalSessionSnapshot } from "../bridge";

/**
 * The sequence counter of one workbench panel. It is only ever raised: to at
 * least the session's last sequence on every draw and the store's answer
 * after each stored event, so events stored elsewhere (the viewer, other
 * panels, an answer that arrives while a later number is out) are never
 * numbered twice. A refused event gives its number back only down to the
 * highest number still on its way, or to the last sequence seen.
 */
export class PanelSequence {
  private counter: number;
  private seen: number;
  private readonly outstanding = new Set<number>();

  constructor(lastSequence: number) {
    this.counter = lastSequence;
    this.seen = lastSequence;
  }

  /** The session's last sequence as drawn. */
  raise(lastSequence: number): void {
    this.seen = Math.max(this.seen, lastSequence);
    this.counter = Math.max(this.counter, this.seen);
  }

  /** The number for the panel's next event. */
  take(): number {
    this.counter += 1;
    this.outstanding.add(this.counter);
    return this.counter;
  }

  /** The store took event `sequence`; its snapshot's last sequence raises the counter. */
  stored(sequence: number, snapshot: LocalSessionSnapshot): void {
    this.outstanding.delete(sequence);
    this.raise(snapshot.lastSequence);
  }

  /** The store refused event `sequence`. */
  failed(sequence: number): void {
    this.outstanding.delete(sequence);
    this.counter = Math.max(this.seen, ...this.outstanding);
  }
}

export function usePanelSequence(session: LocalSessionSnapshot): PanelSequence {
  const [sequence] = useState(() => new PanelSequence(session.lastSequence));
  useLayoutEffect(() => sequence.raise(session.lastSequence), [sequence, session.lastSequence]);
  return sequence;
}
