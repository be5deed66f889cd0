// Zoom into the 100 % tiles of the current photo, and pan over them.

import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { CacheManifest } from "../bridge";
import { NO_PAN, versionedUrl, type Pan } from "./viewerModel";

/** A drag must move further than this, in points, for its closing click to keep the zoom. */
const DRAG_THRESHOLD = 3;

interface DragStart {
  x: number;
  y: number;
  pan: Pan;
}

export interface ZoomPan {
  zoomed: boolean;
  tileUrls: string[] | undefined;
  pan: Pan;
  /** Toggles the 100 % layer of the photo. */
  toggle: (photo: CacheManifest) => void;
  leave: () => void;
  stageHandlers: {
    onPointerDown: (event: ReactPointerEvent<HTMLElement>) => void;
    onPointerMove: (event: ReactPointerEvent<HTMLElement>) => void;
    onPointerUp: () => void;
    onPointerCancel: () => void;
    onClick: () => void;
  };
}

export function useZoomPan(
  loadTiles: (photo: CacheManifest) => Promise<string[]>,
  assetUrl: (path: string) => string,
): ZoomPan {
  const [zoomed, setZoomed] = useState(false);
  const [tileUrls, setTileUrls] = useState<string[]>();
  const [pan, setPan] = useState<Pan>(NO_PAN);
  const zoomToken = useRef(0);
  const dragStart = useRef<DragStart | null>(null);
  const dragged = useRef(false);

  function leave() {
    zoomToken.current += 1;
    setZoomed(false);
    setTileUrls(undefined);
    setPan(NO_PAN);
  }

  function toggle(photo: CacheManifest) {
    if (zoomed) {
      leave();
      return;
    }
    zoomToken.current += 1;
    const requested = zoomToken.current;
    setZoomed(true);
    setTileUrls(undefined);
    loadTiles(photo).then(
      (paths) => {
        if (zoomToken.current !== requested) return;
        setTileUrls(
          paths.map((path, index) =>
            versionedUrl(assetUrl(path), photo.tiles[index]?.entry.blake3),
          ),
        );
      },
      () => {
        // Without tiles the zoom stays requested over the screen preview; it can still be left.
      },
    );
  }

  function onPointerDown(event: ReactPointerEvent<HTMLElement>) {
    if (!zoomed) return;
    dragStart.current = { x: event.clientX, y: event.clientY, pan };
    dragged.current = false;
    event.currentTarget.setPointerCapture?.(event.pointerId);
  }

  function onPointerMove(event: ReactPointerEvent<HTMLElement>) {
    const start = dragStart.current;
    if (!start) return;
    const next = {
      x: start.pan.x + event.clientX - start.x,
      y: start.pan.y + event.clientY - start.y,
    };
    if (
      Math.abs(next.x - start.pan.x) > DRAG_THRESHOLD ||
      Math.abs(next.y - start.pan.y) > DRAG_THRESHOLD
    ) {
      dragged.current = true;
    }
    setPan(next);
  }

  function onPointerUp() {
    dragStart.current = null;
  }

  function onClick() {
    if (dragged.current) {
      dragged.current = false;
      return;
    }
    if (zoomed) leave();
  }

  return {
    zoomed,
    tileUrls,
    pan,
    toggle,
    leave,
    stageHandlers: {
      onPointerDown,
      onPointerMove,
      onPointerUp,
      onPointerCancel: onPointerUp,
      onClick,
    },
  };
}
