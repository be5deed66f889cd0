// Small, valid records for tests and the preview build.

import type { CacheManifest, LocalSessionSnapshot, SessionCache, SnapshotPhoto } from "./types";

export function photoKeyFor(sequenceNumber: number): string {
  return sequenceNumber.toString(16).padStart(64, "0");
}

export function makePhotos(count: number): SnapshotPhoto[] {
  return Array.from({ length: count }, (_, index) => ({
    photoKey: photoKeyFor(index + 1),
    sequenceNumber: index + 1,
    displayName: `IMG_${String(index + 1).padStart(4, "0")}.jpg`,
    state: "kept",
    note: "",
  }));
}

/** A snapshot whose counts agree with its photos. */
export function makeSnapshot(
  overrides: Partial<LocalSessionSnapshot> & { photos?: SnapshotPhoto[] } = {},
): LocalSessionSnapshot {
  const photos = overrides.photos ?? makePhotos(3);
  const hiddenCount = photos.filter((photo) => photo.state === "hidden").length;
  return {
    sessionId: "0b7d3f52-6a51-4c1e-9a43-1d2f5e6b7c80",
    orderId: "KV-2026-0418",
    status: "in_progress",
    totalCount: photos.length,
    keptCount: photos.length - hiddenCount,
    hiddenCount,
    lastSequence: 0,
    pendingSyncCount: 0,
    ...overrides,
    photos,
  };
}

export function makeCacheManifest(photoKey: string, cacheRoot = "/cache/session"): CacheManifest {
  const dir = `${cacheRoot}/${photoKey}`;
  const entry = (name: string) => ({
    path: `${dir}/${name}`,
    byteLength: 1000,
    blake3: "0".repeat(64),
  });
  return {
    photoKey,
    sourceWidth: 1024,
    sourceHeight: 768,
    colorProfile: "srgb",
    thumbnail: entry("thumbnail.jpg"),
    screenPreview: entry("screen-preview.jpg"),
    tiles: [
      { x: 0, y: 0, width: 512, height: 512, entry: entry("tile-0-0.jpg") },
      { x: 512, y: 0, width: 512, height: 512, entry: entry("tile-512-0.jpg") },
      { x: 0, y: 512, width: 512, height: 256, entry: entry("tile-0-512.jpg") },
      { x: 512, y: 512, width: 512, height: 256, entry: entry("tile-512-512.jpg") },
    ],
  };
}

/** A photo of `columns` × `rows` whole 512-pixel tiles, named "tile-{x}-{y}.jpg" as in the cache. */
export function makeTiledManifest(photoKey: string, columns: number, rows: number): CacheManifest {
  const base = makeCacheManifest(photoKey);
  const tiles = Array.from({ length: columns * rows }, (_, index) => {
    const x = (index % columns) * 512;
    const y = Math.floor(index / columns) * 512;
    const path = `/cache/session/${photoKey}/tile-${x}-${y}.jpg`;
    return { x, y, width: 512, height: 512, entry: { ...base.screenPreview, path } };
  });
  return { ...base, sourceWidth: columns * 512, sourceHeight: rows * 512, tiles };
}

export function makeCache(snapshot: LocalSessionSnapshot, ready = true): SessionCache {
  return {
    sessionId: snapshot.sessionId,
    photos: snapshot.photos.map((photo) => makeCacheManifest(photo.photoKey)),
    readiness: ready
      ? { ready: true, code: "CACHE_READY" }
      : { ready: false, code: "CACHE_INTEGRITY_FAILED" },
  };
}
