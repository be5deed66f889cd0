import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { flushSync } from "react-dom";

/** A repeat's time is the platform's (same clock as performance.now()); guard against others. */
const saneTime = (time: number) => time > 0 && time <= performance.now() + 1000;

export type Step = -1 | 1;

/**
 * A step's move. It may show the next photo at once and answer the rest of the step (the state
 * the page is drawn from), which then runs once that frame is on screen.
 */
export type Move = (step: Step) => (() => void) | undefined;

/** Runs `task` once the frame drawn after now is on screen: past the next frame's start. */
function afterFrameShown(task: () => void) {
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(task, 0)));
}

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
 * `move` is the latest draw's step; a photo it shows ahead of the draw counts as being drawn
 * until the draw has caught up with it and it is reported on screen.
 */
export function useStepGate(currentKey: string, covered: boolean, move: Move): StepGate {
  const current = useRef(currentKey);
  const isCovered = useRef(covered);
  const drawnKey = useRef<string | undefined>(undefined);
  const coverDrawn = useRef(true);
  const drawnAt = useRef(0);
  const waiting = useRef<Step | undefined>(undefined);
  /** A step shown ahead of the draw, whose rest is still to run. */
  const ahead = useRef(false);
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
      !ahead.current &&
      coverDrawn.current &&
      drawnKey.current !== undefined &&
      drawnKey.current === current.current,
    [],
  );
  const run = useCallback((direction: Step) => {
    const rest = latestMove.current(direction);
    if (!rest) return;
    ahead.current = true;
    afterFrameShown(() => {
      // Drawn at once, not left to the scheduler, so that no key comes between the end of `ahead`
      // and the draw that makes the photo current. A press made meanwhile waits for that photo.
      const queued = waiting.current;
      try {
        flushSync(rest);
      } finally {
        ahead.current = false;
        waiting.current = queued;
      }
    });
  }, []);
  const settled = useCallback(() => {
    drawnAt.current = performance.now();
    const step = waiting.current;
    if (step === undefined || !isDrawn()) return;
    waiting.current = undefined;
    run(step);
  }, [isDrawn, run]);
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
        run(direction);
        return;
      }
      // One step waits; a press the other way takes it back.
      waiting.current = waiting.current === -direction ? undefined : direction;
    },
    [isDrawn, run],
  );
  return { acceptRepeat, onDrawn, step, isDrawn };
}
