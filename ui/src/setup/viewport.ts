import type { DisplayPixels } from "../bridge";

const positive = (value: unknown): value is number => typeof value === "number" && value > 0;

/**
 * The display size in device pixels, the size screen previews are rendered for.
 * Customer mode shows the photos full screen, so this is the size of the
 * screen the window is on, not of the window at setup; the window's inner
 * size stands in only where the screen's size is unknown.
 */
export function measureViewport(): DisplayPixels {
  const ratio = window.devicePixelRatio || 1;
  const { screen } = window;
  const known = screen !== undefined && positive(screen.width) && positive(screen.height);
  return {
    width: Math.round((known ? screen.width : window.innerWidth) * ratio),
    height: Math.round((known ? screen.height : window.innerHeight) * ratio),
  };
}
