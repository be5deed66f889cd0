import { useCallback, useEffect, useRef } from "react";

/** A repeat's time is the platform's (same clock as performance.now()); guard against others. */
const saneTime = (time: number) => time > 0 && time <= performance.now() + 1000;

/**
 * Held keys never run away: after each step a held key's repeats are dropped
 * until the step is on screen, and so is every repeat made while it was being
 * drawn (they queue up behind a slow step and would otherwise be replayed
 * after the key is released). `photoStep` names the photo on screen, which
 * tells `onDrawn` when it is painted; `coverStep` names a change drawn without
 * a new photo (the end card), on screen a frame later.
 */
export function useStepGate(
  photoStep: string,
  coverStep: string,
): { acceptRepeat: (event: KeyboardEvent) => boolean; onDrawn: () => void } {
  const pending = useRef(false);
  const drawnAt = useRef(0);
  const onDrawn = useCallback(() => {
    pending.current = false;
    drawnAt.current = performance.now();
  }, []);
  useEffect(() => {
    pending.current = true;
  }, [photoStep]);
  useEffect(() => {
    pending.current = true;
    const frame = requestAnimationFrame(onDrawn);
    return () => cancelAnimationFrame(frame);
  }, [coverStep, onDrawn]);
  const acceptRepeat = useCallback(
    (event: KeyboardEvent) =>
      !pending.current && (!saneTime(event.timeStamp) || event.timeStamp >= drawnAt.current),
    [],
  );
  return { acceptRepeat, onDrawn };
}
