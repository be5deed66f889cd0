import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

export interface ComparePhoto {
  photoKey: string;
  displayName: string;
  previewUrl: string;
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

export function zoomIn(transform: CompareTransform): CompareTransform {
  return { ...transform, zoom: Math.min(MAX_ZOOM, transform.zoom + ZOOM_STEP) };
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
}

interface DragStart {
  x: number;
  y: number;
  panX: number;
  panY: number;
}

export function CompareView({ photos, initialTransform = FIT_TRANSFORM }: CompareViewProps) {
  const [transform, setTransform] = useState(initialTransform);
  const dragStart = useRef<DragStart | null>(null);
  const shown = photos.slice(0, 2);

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
          <button
            type="button"
            onClick={() => setTransform((current) => ({ ...current, zoom: 1 }))}
          >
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
          <figure key={`${index}-${photo.photoKey}`}>
            <div>
              <img
                data-testid="compare-photo"
                src={photo.previewUrl}
                alt={photo.displayName}
                draggable={false}
                style={{ transform: compareImageTransform(transform) }}
              />
            </div>
            <figcaption>{photo.displayName}</figcaption>
          </figure>
        ))}
      </div>
    </section>
  );
}
