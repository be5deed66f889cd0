import { useEffect } from "react";
import { LoadFailure } from "./ViewerStage";

export interface PendingStageProps {
  photoKey: string;
  /** The preparation ended without this photo. */
  failed: boolean;
  /** Told once the stage is on screen, as a shown photo tells it. */
  onShown: (photoKey: string) => void;
}

/** The quiet mark over a photo that is still being prepared in the background. */
export function WaitingMark({ photoKey }: { photoKey: string }) {
  return (
    <div
      className="viewer-waiting"
      role="progressbar"
      aria-label="照片准备中"
      aria-busy="true"
      data-testid={`waiting-${photoKey}`}
    />
  );
}

/**
 * The stage of a photo still prepared in the background: a quiet mark until it arrives (no file
 * is shown before it was read back as recorded), or the load failure when it will not come.
 */
export function PendingStage({ photoKey, failed, onShown }: PendingStageProps) {
  useEffect(() => {
    const frame = requestAnimationFrame(() => onShown(photoKey));
    return () => cancelAnimationFrame(frame);
  }, [photoKey, failed, onShown]);
  return (
    <div className="viewer-stage" data-testid="viewer-stage">
      {failed ? <LoadFailure /> : <WaitingMark photoKey={photoKey} />}
    </div>
  );
}
