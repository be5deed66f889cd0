import { useEffect, useRef } from "react";
import type { SetupServices } from "../bridge";
import { PreparationProgress } from "./PreparationProgress";
import { SETUP_TEXT } from "./texts";

interface SetupLinesProps {
  status: string;
  error: string;
  /** The session whose preparation is running, for its progress bar. */
  progressOf: string | null;
  listenCacheProgress: SetupServices["listenCacheProgress"];
  /** Offered when a damaged photo stopped the last preparation. */
  onExclude: (() => void) | undefined;
  excludeDisabled: boolean;
}

/** What the screen is doing and what went wrong, below the submit button. */
export function SetupLines({
  status,
  error,
  progressOf,
  listenCacheProgress,
  onExclude,
  excludeDisabled,
}: SetupLinesProps) {
  const errorLine = useRef<HTMLParagraphElement>(null);

  // A long form may put the error line below the fold: bring it into view.
  useEffect(() => {
    if (error !== "") errorLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);

  return (
    <>
      <p className="setup-status" role="status" aria-live="polite">
        {status}
      </p>
      {progressOf !== null && (
        <PreparationProgress sessionId={progressOf} listen={listenCacheProgress} />
      )}
      {error !== "" && (
        <p ref={errorLine} className="setup-error" role="alert">
          {error}
        </p>
      )}
      {onExclude !== undefined && (
        <button
          type="button"
          className="secondary-button"
          disabled={excludeDisabled}
          onClick={onExclude}
        >
          {SETUP_TEXT.excludeAndContinue}
        </button>
      )}
    </>
  );
}
