import { useCallback, useEffect, useLayoutEffect, useRef } from "react";

/** A repeat's time is the platform's (same clock as performance.now()); guard against others. */
const saneTime = (time: number) => time > 0 && time <= performance.now() + 1000;

export type Step = -1 | 1;

export interface StepGate {
  /** Whether a held key's repeat may step now. */
  acceptRepeat: (event: KeyboardEvent) => boolean;
  /** Told the photo now on screen (none once the stage is gone). */
  onDrawn: (photoKey: string | undefined) => void;
  /** A step asked for by a press, a click or a swipe: now, or once the current photo is on screen. */
  step: (step: Step) => void;
  /** Whether the photo on screen is the current one: a hide may act on it. */
  isDrawn: () => boolean;
}

/**
 * The customer acts only on what they see. While the current photo is still
 * being drawn (the previous one still on screen), a held key's repeats are
 * dropped, and so is every repeat made while it was being drawn (they queue
 * up behind a slow step and would otherwise be replayed after the key is
 * released); a fresh press waits, at most one, and steps once the photo is on
 * screen. `covered` tells whether a card (the end card) is drawn over the
 * photo, on screen a frame after it comes or goes; a held key never leaves it.
 * `move` is the latest draw's step.
 */
export function useStepGate(
  currentKey: string,
  covered: boolean,
  move: (step: Step) => void,
): StepGate {
  const current = useRef(currentKey);
  const isCovered = useRef(covered);
  const drawnKey = useRef<string | undefined>(undefined);
  const coverDrawn = useRef(true);
  const drawnAt = useRef(0);
  const waiting = useRef<Step | undefined>(undefined);
  const latestMove = useRef(move);
  useLayoutEffect(() => {
    // A step waits for this photo: once another is shown instead (undo, the overview), it is void.
    if (current.current !== currentKey) waiting.current = undefined;
    current.current = currentKey;
    isCovered.current = covered;
    latestMove.current = move;
  });

  const isDrawn = useCallback(
    () =>
      coverDrawn.current && drawnKey.current !== undefined && drawnKey.current === current.current,
    [],
  );
  const settled = useCallback(() => {
    drawnAt.current = performance.now();
    const step = waiting.current;
    if (step === undefined || !isDrawn()) return;
    waiting.current = undefined;
    latestMove.current(step);
  }, [isDrawn]);
  const onDrawn = useCallback(
    (photoKey: string | undefined) => {
      drawnKey.current = photoKey;
      if (photoKey === undefined) waiting.current = undefined;
      settled();
    },
    [settled],
  );
  useEffect(() => {
    coverDrawn.current = false;
    const frame = requestAnimationFrame(() => {
      coverDrawn.current = true;
      settled();
    });
    return () => cancelAnimationFrame(frame);
  }, [covered, settled]);

  const acceptRepeat = useCallback(
    (event: KeyboardEvent) =>
      isDrawn() &&
      !isCovered.current &&
      waiting.current === undefined &&
      (!saneTime(event.timeStamp) || event.timeStamp >= drawnAt.current),
    [isDrawn],
  );
  const step = useCallback(
    (direction: Step) => {
      if (isDrawn() && waiting.current === undefined) {
        latestMove.current(direction);
        return;
      }
      // One step waits; a press the other way takes it back.
      waiting.current = waiting.current === -direction ? undefined : direction;
    },
    [isDrawn],
  );
  return { acceptRepeat, onDrawn, step, isDrawn };
}
