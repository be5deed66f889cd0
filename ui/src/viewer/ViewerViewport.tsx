import { useSyncExternalStore, type CSSProperties, type ReactNode } from "react";

export const MIN_VIEWER_WIDTH = 1280;
export const MIN_VIEWER_HEIGHT = 720;

function subscribe(onChange: () => void): () => void {
  window.addEventListener("resize", onChange);
  return () => window.removeEventListener("resize", onChange);
}

const windowSize = () => `${window.innerWidth}x${window.innerHeight}`;

/** The window's inner size in points, followed on resize. */
export function useWindowSize(): { width: number; height: number } {
  const [width, height] = useSyncExternalStore(subscribe, windowSize).split("x").map(Number);
  return { width: width!, height: height! };
}

/** Whether the window is large enough to show photos. */
export function useWindowFits(): boolean {
  const { width, height } = useWindowSize();
  return width >= MIN_VIEWER_WIDTH && height >= MIN_VIEWER_HEIGHT;
}

/**
 * The viewer's type and bar sizes for a window, read from two metres: on
 * 1920 × 1080 the position is 28 points and the key hints 20, in proportion
 * on other screens, never below the page's small sizes (13 and 12).
 */
export function viewerTextSizes(width: number, height: number): CSSProperties {
  const k = Math.min(width / 1920, height / 1080);
  const px = (base: number, floor: number) => `${Math.max(floor, Math.round(base * k))}px`;
  return {
    "--viewer-title": px(20, 13),
    "--viewer-position": px(28, 13),
    "--viewer-hint": px(20, 12),
    "--viewer-message": px(36, 18),
    "--viewer-header-height": px(76, 56),
    "--viewer-footer-height": px(68, 48),
  } as CSSProperties;
}

/**
 * Refuses to show photos on a window smaller than 1280 × 720 points. The size
 * is read on every draw and followed on resize: the window becomes full screen
 * after the viewer first draws, and a screen too small must be refused then,
 * not at the customer's first key.
 */
export function ViewerViewport({ children }: { children: ReactNode }) {
  const { width, height } = useWindowSize();
  const fits = width >= MIN_VIEWER_WIDTH && height >= MIN_VIEWER_HEIGHT;
  return (
    <div
      className="viewer-viewport"
      data-testid="viewer-viewport"
      style={viewerTextSizes(width, height)}
    >
      {fits ? children : <div className="viewport-blocker">屏幕分辨率不足，请联系管理员</div>}
    </div>
  );
}
