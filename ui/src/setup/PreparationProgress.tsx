import { useEffect, useState } from "react";
import type { CacheProgress } from "../bridge";
import { SETUP_TEXT } from "./texts";

/**
 * The preparation's progress bar. It listens to the progress itself, so that an update repaints
 * the bar and nothing else of the screen: each one takes processor time from the preparation. Not
 * a <progress> element: drawn by WebKitGTK's theme, it cost the preparation measurably more.
 */
export function PreparationProgress({
  sessionId,
  listen,
}: {
  sessionId: string;
  listen: (callback: (progress: CacheProgress) => void) => () => void;
}) {
  const [progress, setProgress] = useState<CacheProgress | null>(null);
  useEffect(
    () =>
      listen((update) => {
        if (update.sessionId === sessionId) setProgress(update);
      }),
    [listen, sessionId],
  );
  if (progress === null || progress.total <= 0) return null;
  const done = Math.min(progress.completed, progress.total);
  return (
    <div
      className="setup-progress"
      role="progressbar"
      aria-label={SETUP_TEXT.progress}
      aria-valuemin={0}
      aria-valuemax={progress.total}
      aria-valuenow={done}
    >
      <div
        className="setup-progress-value"
        style={{ transform: `scaleX(${done / progress.total})` }}
      />
    </div>
  );
}
