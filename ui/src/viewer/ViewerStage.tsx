import type { CacheManifest, SnapshotPhoto } from "../bridge";
import { TileLayer, type ZoomView } from "../photo";
import { FadingPreview } from "./FadingPreview";
import type { PreviewLayer } from "./previewLayers";
import type { LayerFlip } from "./visibleLayers";
import type { RefObject } from "react";

export interface ViewerStageProps {
  photo: SnapshotPhoto;
  cachePhoto: CacheManifest;
  url: string;
  zoom: ZoomView;
  tileUrls: string[] | undefined;
  /** The previews kept ready around the photo, the photo among them. */
  around: readonly PreviewLayer[];
  loadFailed: boolean;
  onError: () => void;
  onLoad: () => void;
  onShown: (photoKey: string | undefined) => void;
  onQuiet: (photoKey: string) => void;
  /** Given the stage's flip onto a kept neighbour, while no tiles cover the preview. */
  flipRef: RefObject<LayerFlip | undefined>;
}

/** The photo, its 100 % tiles while zoomed, and the overlay of a photo that cannot be shown. */
export function ViewerStage({
  photo,
  cachePhoto,
  url,
  zoom,
  tileUrls,
  around,
  loadFailed,
  onError,
  onLoad,
  onShown,
  onQuiet,
  flipRef,
}: ViewerStageProps) {
  const { bindFrame, frame, zoomed, pan, scale, handlers } = zoom;
  return (
    <div
      ref={bindFrame}
      className={zoomed ? "viewer-stage is-zoomed" : "viewer-stage"}
      data-testid="viewer-stage"
      {...handlers}
    >
      <FadingPreview
        photoKey={photo.photoKey}
        url={url}
        alt={photo.displayName}
        around={around}
        failed={loadFailed}
        onError={onError}
        onLoad={onLoad}
        onShown={onShown}
        onQuiet={onQuiet}
        flipRef={zoomed ? undefined : flipRef}
      />
      {zoomed && tileUrls && (
        <TileLayer photo={cachePhoto} urls={tileUrls} pan={pan} scale={scale} frame={frame} />
      )}
      {loadFailed && <LoadFailure />}
    </div>
  );
}

/** What covers the stage when a photo cannot be shown. */
export function LoadFailure() {
  return (
    <div className="viewer-load-error" role="status">
      <strong>照片加载失败</strong>
      <span>本张不会被跳过，请联系工作人员</span>
    </div>
  );
}
