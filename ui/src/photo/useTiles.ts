import { useEffect, useState } from "react";
import type { CacheManifest } from "../bridge";
import { tileUrls } from "./zoom";

/**
 * The URLs of a photo's tiles, asked for while `wanted`; only the latest
 * request can deliver, and a list that never arrives leaves none.
 */
export function useTiles(
  photo: CacheManifest | undefined,
  wanted: boolean,
  loadTiles: (photo: CacheManifest) => Promise<string[]>,
  assetUrl: (path: string) => string,
): string[] | undefined {
  const [loaded, setLoaded] = useState<{ photo: CacheManifest; urls: string[] }>();
  useEffect(() => {
    if (!photo || !wanted) return undefined;
    let current = true;
    loadTiles(photo).then(
      (paths) => {
        if (!current) return;
        setLoaded({ photo, urls: tileUrls(photo, paths, assetUrl) });
      },
      () => {
        // Without tiles the zoom stays over the screen preview; it can still be left.
      },
    );
    return () => {
      current = false;
      // A new request starts without the last one's tiles.
      setLoaded(undefined);
    };
  }, [photo, wanted, loadTiles, assetUrl]);
  return wanted && loaded && loaded.photo === photo ? loaded.urls : undefined;
}
