import { useRef } from "react";
import type { LocalSessionSnapshot } from "../bridge";

export interface PanelSequence {
  /** The number for the panel's next event. */
  take(): number;
  /** The store took an event: its snapshot's last sequence is the counter now. */
  stored(snapshot: LocalSessionSnapshot): void;
  /** The store refused the event: its number is given back. */
  failed(): void;
}

/**
 * The sequence counter of one workbench panel. It starts at the session's last
 * sequence and catches up with it on every draw, so events stored elsewhere
 * (the viewer, other panels) are never numbered twice.
 */
export function usePanelSequence(session: LocalSessionSnapshot): PanelSequence {
  const counter = useRef(session.lastSequence);
  counter.current = Math.max(counter.current, session.lastSequence);
  const sequence = useRef<PanelSequence>({
    take: () => (counter.current += 1),
    stored: (snapshot) => {
      counter.current = snapshot.lastSequence;
    },
    failed: () => {
      counter.current -= 1;
    },
  });
  return sequence.current;
}
