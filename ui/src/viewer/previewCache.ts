// The preview cache of the viewer: the screen previews of the photos around
// the current one are asked for ahead, so that moving is served from memory.

import { useEffect, useMemo } from "react";
import type { CacheManifest } from "../bridge";
import { neighbourWindow, versionedUrl } from "./viewerModel";

/** The same URL for the preload and the shown photo, so that the shown one comes from memory. */
export function previewUrl(photo: CacheManifest, assetUrl: (path: string) => string): string {
  return versionedUrl(assetUrl(photo.screenPreview.path), photo.screenPreview.blake3);
}

/**
 * Preloaded previews are kept referenced for a while, so the browser keeps
 * their decoded pixels and the next photo paints in the following frame.
 */
const recentPreloads: HTMLImageElement[] = [];
const PRELOADS_KEPT = 12;

function preloadImage(url: string): void {
  const image = new Image();
  image.decoding = "async";
  image.src = url;
  // Failures are of no interest: the viewer shows its own overlay when the photo is current.
  image.decode?.().catch(() => undefined);
  recentPreloads.push(image);
  if (recentPreloads.length > PRELOADS_KEPT) recentPreloads.shift();
}

/**
 * Asks for the neighbours' previews once the current photo is on screen (`drawn`), and again
 * whenever the kept list changes or a neighbour's preview arrives. Not before: fetching and
 * decoding them would compete with the step's own first frame, and the next photo was asked for
 * steps ago. A cache record made afresh with the same neighbours (each poll of a preparation in
 * the background) asks for nothing again.
 */
export function usePreloadNeighbours(
  keptKeys: readonly string[],
  currentKey: string,
  cachePhotos: ReadonlyMap<string, CacheManifest>,
  assetUrl: (path: string) => string,
  drawn: boolean,
): void {
  const urls = useMemo(() => {
    if (!drawn || !keptKeys.includes(currentKey)) return "";
    const around = neighbourWindow(keptKeys, currentKey);
    return [...around.previous, ...around.next]
      .flatMap((key) => {
        const photo = cachePhotos.get(key);
        return photo ? [previewUrl(photo, assetUrl)] : [];
      })
      .join("\n");
  }, [keptKeys, currentKey, cachePhotos, assetUrl, drawn]);
  useEffect(() => {
    if (urls !== "") for (const url of urls.split("\n")) preloadImage(url);
  }, [urls]);
}
