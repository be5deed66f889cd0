import type { ReactNode } from "react";

export const MIN_VIEWER_WIDTH = 1280;
export const MIN_VIEWER_HEIGHT = 720;

/**
 * Refuses to show photos on a window smaller than 1280 × 720 points. The size
 * is read on every draw rather than on resize, so it follows the viewer's redraws.
 */
export function ViewerViewport({ children }: { children: ReactNode }) {
  const tooSmall = window.innerWidth < MIN_VIEWER_WIDTH || window.innerHeight < MIN_VIEWER_HEIGHT;
  return (
    <div className="viewer-viewport" data-testid="viewer-viewport">
      {tooSmall ? <div className="viewport-blocker">屏幕分辨率不足，请联系管理员</div> : children}
    </div>
  );
}
