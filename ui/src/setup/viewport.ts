import type { DisplayPixels } from "../bridge";

/** The window's size in device pixels, the size screen previews are rendered for. */
export function measureViewport(): DisplayPixels {
  const ratio = window.devicePixelRatio || 1;
  return {
    width: Math.round(window.innerWidth * ratio),
    height: Math.round(window.innerHeight * ratio),
  };
}
