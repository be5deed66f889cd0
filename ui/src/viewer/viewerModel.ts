// Pure helpers of the customer viewer: the preload window and the kept keys.

import type { LocalSessionSnapshot } from "../bridge";

export { NO_PAN, cacheTilePaths, tileLayerStyle, versionedUrl, type Pan } from "../photo";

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

export function keptKeysOf(session: LocalSessionSnapshot): string[] {
  return session.photos.filter((photo) => photo.state === "kept").map((photo) => photo.photoKey);
}
