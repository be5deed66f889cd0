// Zoom at the speed of a key: once the current photo is on screen and the page
// is idle, the tiles that Space shows first (the centre at 100 % for this
// frame) are fetched and decoded, so they paint in the next frame. Only the
// current photo's centre is held, and it is let go when the photo changes.

import { useEffect } from "react";
import type { CacheManifest } from "../bridge";
import { FULL_SIZE, NO_PAN, tileUrls, tilesInView, type Size } from "./zoom";

/** The most tiles held ahead: the centre of a 1920 × 1080 frame needs 15. */
export const CENTRE_TILES_HELD = 16;
/** Where the page never reports idle time, the wait after the photo is drawn. */
const IDLE_FALLBACK_MS = 200;

function whenIdle(run: () => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(run, { timeout: 1000 });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(run, IDLE_FALLBACK_MS);
  return () => window.clearTimeout(timer);
}

function decodeAhead(url: string): HTMLImageElement {
  const image = new Image();
  image.decoding = "async";
  image.fetchPriority = "low";
  image.src = url;
  // A tile that fails here fails again in the layer, which shows the preview under it.
  image.decode?.().catch(() => undefined);
  return image;
}

/**
 * Holds the decoded centre tiles of `photo` while it is current and `drawn`;
 * the tile list comes from `loadTiles`, as for the layer, so the URLs match.
 */
export function useCentreTiles(
  photo: CacheManifest | undefined,
  frame: Size,
  drawn: boolean,
  loadTiles: (photo: CacheManifest) => Promise<string[]>,
  assetUrl: (path: string) => string,
): void {
  const { width, height } = frame;
  useEffect(() => {
    if (!photo || !drawn || width <= 0 || height <= 0) return undefined;
    let live = true;
    let held: HTMLImageElement[] = [];
    const cancelIdle = whenIdle(() => {
      loadTiles(photo).then(
        (paths) => {
          if (!live) return;
          const urls = tileUrls(photo, paths, assetUrl);
          const centre = tilesInView(photo, NO_PAN, FULL_SIZE, { width, height });
          held = centre
            .slice(0, CENTRE_TILES_HELD)
            .flatMap((index) => (urls[index] ? [decodeAhead(urls[index])] : []));
        },
        () => {
          // Without a tile list there is nothing to fetch ahead; the zoom reports nothing either.
        },
      );
    });
    return () => {
      live = false;
      cancelIdle();
      // Letting go of the source stops a load in flight and frees the decoded pixels.
      for (const image of held) image.removeAttribute("src");
      held = [];
    };
  }, [photo, drawn, width, height, loadTiles, assetUrl]);
}
