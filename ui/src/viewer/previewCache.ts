// The previews around the current photo: kept in the page by the stage, so that moving is served
// from decoded elements already there.

import { useMemo } from "react";
import type { CacheManifest } from "../bridge";
import type { PreviewLayer } from "./previewLayers";
import { neighbourWindow, versionedUrl } from "./viewerModel";

/** The same URL for the kept neighbour and the shown photo, so that the shown one is that element. */
export function previewUrl(photo: CacheManifest, assetUrl: (path: string) => string): string {
  return versionedUrl(assetUrl(photo.screenPreview.path), photo.screenPreview.blake3);
}

/**
 * The current photo and those around it that are prepared (2 before, 3 after), in the order's
 * order. The same list while they stay the same: a cache record made afresh with the same
 * neighbours (each poll of a preparation in the background) changes nothing.
 */
export function useNeighbourPreviews(
  keptKeys: readonly string[],
  currentKey: string,
  cachePhotos: ReadonlyMap<string, CacheManifest>,
  assetUrl: (path: string) => string,
): PreviewLayer[] {
  const layers = useMemo(() => {
    if (!keptKeys.includes(currentKey)) return "";
    const around = neighbourWindow(keptKeys, currentKey);
    return [...[...around.previous].reverse(), currentKey, ...around.next]
      .flatMap((key) => {
        const photo = cachePhotos.get(key);
        return photo ? [`${key}\n${previewUrl(photo, assetUrl)}`] : [];
      })
      .join("\n");
  }, [keptKeys, currentKey, cachePhotos, assetUrl]);
  return useMemo(() => {
    const parts = layers === "" ? [] : layers.split("\n");
    const list: PreviewLayer[] = [];
    for (let index = 0; index + 1 < parts.length; index += 2)
      list.push({ photoKey: parts[index]!, url: parts[index + 1]! });
    return list;
  }, [layers]);
}
