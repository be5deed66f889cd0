import { useSyncExternalStore, type ReactNode } from "react";

export const MIN_VIEWER_WIDTH = 1280;
export const MIN_VIEWER_HEIGHT = 720;

function subscribe(onChange: () => void): () => void {
  window.addEventListener("resize", onChange);
  return () => window.removeEventListener("resize", onChange);
}

const windowTooSmall = () =>
  window.innerWidth < MIN_VIEWER_WIDTH || window.innerHeight < MIN_VIEWER_HEIGHT;

/**
 * Refuses to show photos on a window smaller than 1280 × 720 points. The size
 * is read on every draw and followed on resize: the window becomes full screen
 * after the viewer first draws, and a screen too small must be refused then,
 * not at the customer's first key.
 */
export function ViewerViewport({ children }: { children: ReactNode }) {
  const tooSmall = useSyncExternalStore(subscribe, windowTooSmall);
  return (
    <div className="viewer-viewport" data-testid="viewer-viewport">
      {tooSmall ? <div className="viewport-blocker">屏幕分辨率不足，请联系管理员</div> : children}
    </div>
  );
}
