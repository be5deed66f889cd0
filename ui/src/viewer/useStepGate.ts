import { useCallback, useEffect, useRef } from "react";

/**
 * Held keys never run away: after each step (a new photo, the end card) a
 * held key's repeats are dropped until the step is on screen, so repeats that
 * queued up while it was drawn are never replayed after the key is released.
 * `step` names the step; `onDrawn` is told when it is on screen.
 */
export function useStepGate(step: string): { acceptRepeat: () => boolean; onDrawn: () => void } {
  const pending = useRef(false);
  useEffect(() => {
    pending.current = true;
  }, [step]);
  const acceptRepeat = useCallback(() => !pending.current, []);
  const onDrawn = useCallback(() => {
    pending.current = false;
  }, []);
  return { acceptRepeat, onDrawn };
}
