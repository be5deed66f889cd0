import { createContext, useContext, useMemo, type ReactNode } from "react";
import type { SessionCache } from "../bridge";

/** The thumbnail address of a photo, or undefined when the cache holds none. */
type ThumbnailUrl = (photoKey: string) => string | undefined;

const ThumbnailContext = createContext<ThumbnailUrl>(() => undefined);

export interface ThumbnailProviderProps {
  cache: SessionCache;
  assetUrl: (path: string) => string;
  children: ReactNode;
}

/** Gives every list of the workbench the cache's thumbnails, read as the viewer reads them. */
export function ThumbnailProvider({ cache, assetUrl, children }: ThumbnailProviderProps) {
  const thumbnailUrl = useMemo<ThumbnailUrl>(() => {
    const paths = new Map(cache.photos.map((photo) => [photo.photoKey, photo.thumbnail.path]));
    return (photoKey) => {
      const path = paths.get(photoKey);
      return path === undefined ? undefined : assetUrl(path);
    };
  }, [cache, assetUrl]);
  return <ThumbnailContext.Provider value={thumbnailUrl}>{children}</ThumbnailContext.Provider>;
}

/** A photo's thumbnail beside its name; an empty frame keeps the rows aligned without one. */
export function PhotoThumb({ photoKey }: { photoKey: string }) {
  const url = useContext(ThumbnailContext)(photoKey);
  return url === undefined ? (
    <span className="photo-thumb is-missing" aria-hidden="true" />
  ) : (
    <img className="photo-thumb" src={url} alt="" loading="lazy" decoding="async" />
  );
}
