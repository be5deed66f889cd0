import { useEffect, useRef, useState } from "react";
import type { CacheProgress } from "../bridge";
import { formatDuration, SETUP_TEXT } from "./texts";

/** Where the estimate starts: the first report of this preparation and when it came. */
interface Start {
  completed: number;
  at: number;
}

/**
 * "已完成 37 / 150 · 约剩 1 分 10 秒": the time left from the pace of the photos done since the first
 * report (photos taken from disk are counted in that first report, so they do not speed it up).
 */
export function progressText(progress: CacheProgress, start: Start, now: number): string {
  const done = Math.min(progress.completed, progress.total);
  const count = SETUP_TEXT.progressCount(done, progress.total);
  const rendered = done - start.completed;
  if (rendered <= 0 || done >= progress.total || now <= start.at) return count;
  const secondsLeft = (((now - start.at) / 1000) * (progress.total - done)) / rendered;
  return `${count} · ${SETUP_TEXT.timeLeft(formatDuration(secondsLeft))}`;
}

const performanceNow = () => performance.now();

/**
 * The preparation's progress bar and count. It listens to the progress itself, so that an update
 * repaints the bar and nothing else of the screen: each one takes processor time from the
 * preparation. Not a <progress> element: drawn by WebKitGTK's theme, it cost the preparation
 * measurably more.
 */
export function PreparationProgress({
  sessionId,
  listen,
  now = performanceNow,
}: {
  sessionId: string;
  listen: (callback: (progress: CacheProgress) => void) => () => void;
  now?: () => number;
}) {
  const [shown, setShown] = useState<{ progress: CacheProgress; text: string } | null>(null);
  const start = useRef<Start | null>(null);
  useEffect(
    () =>
      listen((update) => {
        if (update.sessionId !== sessionId) return;
        const at = now();
        start.current ??= { completed: update.completed, at };
        setShown({ progress: update, text: progressText(update, start.current, at) });
      }),
    [listen, sessionId, now],
  );
  if (shown === null || shown.progress.total <= 0) return null;
  const { progress, text } = shown;
  const done = Math.min(progress.completed, progress.total);
  return (
    <>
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
      <p className="setup-progress-text">{text}</p>
    </>
  );
}
