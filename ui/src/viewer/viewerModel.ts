// Pure helpers of the customer viewer: the preload window, the kept keys and
// the tile layer box.

import type { CacheManifest, LocalSessionSnapshot } from "../bridge";
import type { CSSProperties } from "react";

export interface NeighbourWindow {
  /** Up to 2 keys before the current one, nearest first. */
  previous: string[];
  current: string;
  /** Up to 3 keys after the current one, in order. */
  next: string[];
}

export function neighbourWindow(keptKeys: readonly string[], key: string): NeighbourWindow {
  const index = keptKeys.indexOf(key);
  if (index < 0) throw new Error("PHOTO_NOT_FOUND");
  return {
    previous: keptKeys.slice(Math.max(0, index - 2), index).reverse(),
    current: key,
    next: keptKeys.slice(index + 1, index + 4),
  };
}

export interface Pan {
  x: number;
  y: number;
}

export const NO_PAN: Pan = { x: 0, y: 0 };

/** The 100 % layer: one source pixel per screen point, centred on the stage plus the pan. */
export function tileLayerStyle(photo: CacheManifest, pan: Pan): CSSProperties {
  return {
    width: `${photo.sourceWidth}px`,
    height: `${photo.sourceHeight}px`,
    left: `calc(50% + ${pan.x}px)`,
    top: `calc(50% + ${pan.y}px)`,
    transform: "translate(-50%, -50%)",
  };
}

/** The default tile loader: the cached tile paths, at once. */
export function cacheTilePaths(photo: CacheManifest): Promise<string[]> {
  return Promise.resolve(photo.tiles.map((tile) => tile.entry.path));
}

export function keptKeysOf(session: LocalSessionSnapshot): string[] {
  return session.photos.filter((photo) => photo.state === "kept").map((photo) => photo.photoKey);
}

/**
 * The URL of a cache file, carrying its digest: a file rewritten at the same
 * path gets a new URL, so the web view's memory cache never shows the old one.
 */
export function versionedUrl(url: string, digest: string | undefined): string {
  if (!digest) return url;
  return `${url}${url.includes("?") ? "&" : "?"}v=${encodeURIComponent(digest)}`;
}
