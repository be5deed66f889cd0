import type { CacheManifest, SnapshotPhoto } from "../bridge";
import { FadingPreview } from "./FadingPreview";
import type { ZoomPan } from "./useZoomPan";
import { tileLayerStyle } from "./viewerModel";

export interface ViewerStageProps {
  photo: SnapshotPhoto;
  cachePhoto: CacheManifest;
  url: string;
  zoom: ZoomPan;
  loadFailed: boolean;
  onError: () => void;
  onLoad: () => void;
}

/** The photo, its 100 % tiles while zoomed, and the overlay of a photo that cannot be shown. */
export function ViewerStage({
  photo,
  cachePhoto,
  url,
  zoom,
  loadFailed,
  onError,
  onLoad,
}: ViewerStageProps) {
  const { zoomed, tileUrls, pan } = zoom;
  return (
    <div
      className={zoomed ? "viewer-stage is-zoomed" : "viewer-stage"}
      data-testid="viewer-stage"
      {...zoom.stageHandlers}
    >
      <FadingPreview
        photoKey={photo.photoKey}
        url={url}
        alt={photo.displayName}
        failed={loadFailed}
        onError={onError}
        onLoad={onLoad}
      />
      {zoomed && tileUrls && (
        <div
          className="tile-layer"
          data-testid="tile-layer"
          style={tileLayerStyle(cachePhoto, pan)}
        >
          {cachePhoto.tiles.map((tile, index) => (
            <img
              key={`${tile.x}-${tile.y}`}
              src={tileUrls[index]}
              alt=""
              draggable={false}
              style={{
                left: `${tile.x}px`,
                top: `${tile.y}px`,
                width: `${tile.width}px`,
                height: `${tile.height}px`,
              }}
            />
          ))}
        </div>
      )}
      {loadFailed && (
        <div className="viewer-load-error" role="status">
          <strong>照片加载失败</strong>
          <span>本张不会被跳过，请联系工作人员</span>
        </div>
      )}
    </div>
  );
}
