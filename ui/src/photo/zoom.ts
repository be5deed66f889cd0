// Showing a cached photo closer: the 100 % tile layer's box, the zoom about a
// point and the pan bounds that keep the photo's edges outside the frame.
// Shared by the customer's viewer and comparison and the staff comparison.

import type { CSSProperties } from "react";
import type { CacheManifest } from "../bridge";

export interface Pan {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export const NO_PAN: Pan = { x: 0, y: 0 };

/** The zoom beyond which nothing more is shown: one source pixel per screen point. */
export const FULL_SIZE = 1;

/** Screen points per source pixel when the photo is fitted whole into the frame. */
export function fitScale(photo: Size, frame: Size): number {
  if (photo.width <= 0 || photo.height <= 0) return 1;
  return Math.min(frame.width / photo.width, frame.height / photo.height);
}

/** The zoom range of a photo in a frame: from fitted whole to 100 % (or fitted, if larger). */
export function zoomRange(photo: Size, frame: Size): { min: number; max: number } {
  const fit = fitScale(photo, frame);
  return { min: Math.min(fit, FULL_SIZE), max: Math.max(fit, FULL_SIZE) };
}

/**
 * The pan nearest to the wanted one at which no edge of the photo comes
 * inside its side of the frame; a photo narrower (or lower) than the frame
 * stays centred on that axis.
 */
export function clampPan(pan: Pan, scale: number, photo: Size, frame: Size): Pan {
  const limit = (content: number, room: number) => Math.max(0, (content * scale - room) / 2);
  const clamp = (value: number, bound: number) => Math.min(bound, Math.max(-bound, value)) || 0;
  return {
    x: clamp(pan.x, limit(photo.width, frame.width)),
    y: clamp(pan.y, limit(photo.height, frame.height)),
  };
}

/**
 * The pan that keeps the photo's point under `at` (relative to the frame's
 * centre) in place while the zoom goes from `from` to `to`, within bounds.
 */
export function panForZoomAt(
  pan: Pan,
  from: number,
  to: number,
  at: Pan,
  photo: Size,
  frame: Size,
): Pan {
  const ratio = from > 0 ? to / from : 1;
  const wanted = { x: at.x - (at.x - pan.x) * ratio, y: at.y - (at.y - pan.y) * ratio };
  return clampPan(wanted, to, photo, frame);
}

export function sourceSize(photo: CacheManifest): Size {
  return { width: photo.sourceWidth, height: photo.sourceHeight };
}

/** The tile layer: the photo at one source pixel per point, scaled, centred on the frame plus the pan. */
export function tileLayerStyle(photo: CacheManifest, pan: Pan, scale = FULL_SIZE): CSSProperties {
  return {
    width: `${photo.sourceWidth}px`,
    height: `${photo.sourceHeight}px`,
    left: `calc(50% + ${pan.x}px)`,
    top: `calc(50% + ${pan.y}px)`,
    transform:
      scale === FULL_SIZE ? "translate(-50%, -50%)" : `translate(-50%, -50%) scale(${scale})`,
  };
}

/**
 * The indices of the tiles that cross the frame (grown by `margin` points on
 * every side) with the layer at `scale` and `pan`, nearest the frame's centre
 * first. A frame not measured yet (no size) shows every tile.
 */
export function tilesInView(
  photo: CacheManifest,
  pan: Pan,
  scale: number,
  frame: Size,
  margin = 0,
): number[] {
  if (frame.width <= 0 || frame.height <= 0) return photo.tiles.map((_, index) => index);
  // Tile edges relative to the frame's centre.
  const left = (x: number) => pan.x + (x - photo.sourceWidth / 2) * scale;
  const top = (y: number) => pan.y + (y - photo.sourceHeight / 2) * scale;
  const halfWidth = frame.width / 2 + margin;
  const halfHeight = frame.height / 2 + margin;
  const crossing: { index: number; distance: number }[] = [];
  photo.tiles.forEach((tile, index) => {
    const x0 = left(tile.x);
    const x1 = left(tile.x + tile.width);
    const y0 = top(tile.y);
    const y1 = top(tile.y + tile.height);
    if (x1 <= -halfWidth || x0 >= halfWidth || y1 <= -halfHeight || y0 >= halfHeight) return;
    crossing.push({ index, distance: Math.hypot((x0 + x1) / 2, (y0 + y1) / 2) });
  });
  return crossing.sort((a, b) => a.distance - b.distance).map(({ index }) => index);
}

/** The URLs of a photo's tiles from their paths, each carrying its digest. */
export function tileUrls(
  photo: CacheManifest,
  paths: readonly string[],
  assetUrl: (path: string) => string,
): string[] {
  return paths.map((path, index) => versionedUrl(assetUrl(path), photo.tiles[index]?.entry.blake3));
}

/** The default tile loader: the cached tile paths, at once. */
export function cacheTilePaths(photo: CacheManifest): Promise<string[]> {
  return Promise.resolve(photo.tiles.map((tile) => tile.entry.path));
}

/**
 * The URL of a cache file, carrying its digest: a file rewritten at the same
 * path gets a new URL, so the web view's memory cache never shows the old one.
 */
export function versionedUrl(url: string, digest: string | undefined): string {
  if (!digest) return url;
  return `${url}${url.includes("?") ? "&" : "?"}v=${encodeURIComponent(digest)}`;
}

/** A point of a pointer event relative to the centre of an element's box. */
export function fromCentre(clientX: number, clientY: number, box: DOMRect): Pan {
  return { x: clientX - box.left - box.width / 2, y: clientY - box.top - box.height / 2 };
}
