import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { CacheManifest } from "../bridge";
import { cacheTilePaths, fitScale, sourceSize, TileLayer, useTiles, type Size } from "../photo";

export interface ComparePhoto {
  photoKey: string;
  displayName: string;
  previewUrl: string;
  /** The photo's cache record: its source size and 100 % tiles. */
  cachePhoto?: CacheManifest | undefined;
}

/** One transform shared by both panes: a pan in points, then a zoom about the image centre. */
export interface CompareTransform {
  zoom: number;
  panX: number;
  panY: number;
}

export const FIT_TRANSFORM: CompareTransform = { zoom: 1, panX: 0, panY: 0 };

const ZOOM_STEP = 0.25;
const MIN_ZOOM = 0.5;
const MAX_ZOOM = 3;

/** "+" never takes the zoom below where it is, so it also works above 3 after "100% 细节". */
export function zoomIn(transform: CompareTransform): CompareTransform {
  const limit = Math.max(MAX_ZOOM, transform.zoom);
  return { ...transform, zoom: Math.min(limit, transform.zoom + ZOOM_STEP) };
}

export function zoomOut(transform: CompareTransform): CompareTransform {
  return { ...transform, zoom: Math.max(MIN_ZOOM, transform.zoom - ZOOM_STEP) };
}

export function compareImageTransform({ zoom, panX, panY }: CompareTransform): string {
  return `translate(${panX}px, ${panY}px) scale(${zoom})`;
}

export interface CompareViewProps {
  /** Only the first two are shown. */
  photos: ComparePhoto[];
  initialTransform?: CompareTransform;
  assetUrl?: (path: string) => string;
}

const identity = (path: string) => path;

/** The size of an element, followed on window resize; none until it is laid out. */
function usePaneSize(): [(element: HTMLElement | null) => void, Size | undefined] {
  const [pane, bindPane] = useState<HTMLElement | null>(null);
  const [size, setSize] = useState<Size>();
  useEffect(() => {
    if (!pane) return undefined;
    const measure = () => {
      const box = pane.getBoundingClientRect();
      setSize(
        box.width > 0 && box.height > 0 ? { width: box.width, height: box.height } : undefined,
      );
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [pane]);
  return [bindPane, size];
}

/** A pane's photo fitted whole, and over it the 100 % tiles once zoomed past fitted. */
function ComparePane({
  photo,
  transform,
  pane,
  bindPane,
  assetUrl,
}: {
  photo: ComparePhoto;
  transform: CompareTransform;
  pane: Size | undefined;
  bindPane?: ((element: HTMLElement | null) => void) | undefined;
  assetUrl: (path: string) => string;
}) {
  const source = photo.cachePhoto;
  const fit = source && pane ? fitScale(sourceSize(source), pane) : undefined;
  const tiles = useTiles(source, fit !== undefined && transform.zoom > 1, cacheTilePaths, assetUrl);
  return (
    <figure>
      <div ref={bindPane}>
        <img
          data-testid="compare-photo"
          src={photo.previewUrl}
          alt={photo.displayName}
          draggable={false}
          style={{ transform: compareImageTransform(transform) }}
        />
        {source && pane && fit !== undefined && tiles && (
          <TileLayer
            photo={source}
            urls={tiles}
            pan={{ x: transform.panX, y: transform.panY }}
            scale={fit * transform.zoom}
            frame={pane}
          />
        )}
      </div>
      <figcaption>{photo.displayName}</figcaption>
    </figure>
  );
}

interface DragStart {
  x: number;
  y: number;
  panX: number;
  panY: number;
}

export function CompareView({
  photos,
  initialTransform = FIT_TRANSFORM,
  assetUrl = identity,
}: CompareViewProps) {
  const [transform, setTransform] = useState(initialTransform);
  const dragStart = useRef<DragStart | null>(null);
  const shown = photos.slice(0, 2);
  const [bindPane, pane] = usePaneSize();

  /** One source pixel per screen point for the first photo; fitted size while unmeasured. */
  function fullSize() {
    const source = shown[0]?.cachePhoto;
    const zoom = source && pane ? 1 / fitScale(sourceSize(source), pane) : 1;
    setTransform((current) => ({ ...current, zoom }));
  }

  function onPointerDown(event: ReactPointerEvent<HTMLElement>) {
    dragStart.current = {
      x: event.clientX,
      y: event.clientY,
      panX: transform.panX,
      panY: transform.panY,
    };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  }

  function onPointerMove(event: ReactPointerEvent<HTMLElement>) {
    const start = dragStart.current;
    if (!start) return;
    setTransform((current) => ({
      ...current,
      panX: start.panX + event.clientX - start.x,
      panY: start.panY + event.clientY - start.y,
    }));
  }

  function onPointerUp() {
    dragStart.current = null;
  }

  return (
    <section className="compare-view">
      <div className="panel-title-row">
        <div>
          <h2>双图同步对比</h2>
          <p>拖动与放大会同步作用于两张照片</p>
        </div>
        <div className="compare-controls">
          <button type="button" onClick={() => setTransform(FIT_TRANSFORM)}>
            适应屏幕
          </button>
          <button type="button" onClick={fullSize}>
            100% 细节
          </button>
          <button type="button" onClick={() => setTransform(zoomIn)}>
            +
          </button>
          <button type="button" onClick={() => setTransform(zoomOut)}>
            −
          </button>
        </div>
      </div>
      {shown.length < 2 && <p className="compare-empty">至少需要两张保留照片</p>}
      <div
        className="compare-grid"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
      >
        {shown.map((photo, index) => (
          <ComparePane
            key={`${index}-${photo.photoKey}`}
            photo={photo}
            transform={transform}
            pane={pane}
            bindPane={index === 0 ? bindPane : undefined}
            assetUrl={assetUrl}
          />
        ))}
      </div>
    </section>
  );
}
