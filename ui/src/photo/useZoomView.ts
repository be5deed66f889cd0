// Zoom and pan over a photo in a frame, by key and by pointer: a drag pans
// while zoomed, a horizontal swipe steps while not, a double click or tap
// zooms to 100 % at that point, two fingers pinch, and the wheel zooms at the
// pointer. The pan is always kept within the photo's edges.

import {
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type WheelEvent as ReactWheelEvent,
} from "react";
import {
  FULL_SIZE,
  NO_PAN,
  clampPan,
  fromCentre,
  panForZoomAt,
  zoomRange,
  type Pan,
  type Size,
} from "./zoom";
import { useElementSize } from "./useElementSize";

/** A drag must move further than this, in points, for its closing click to keep the zoom. */
const DRAG_THRESHOLD = 3;
/** A swipe travels at least this far, mostly sideways. */
const SWIPE_DISTANCE = 60;
const DOUBLE_TAP_MS = 350;
const DOUBLE_TAP_DISTANCE = 40;
const WHEEL_RATE = 0.0015;

interface Zoomed {
  /** The view (photo and visit) this zoom belongs to; another view starts fitted. */
  view: string;
  scale: number;
  pan: Pan;
}

type Gesture =
  | { kind: "one"; x: number; y: number; pan: Pan; moved: boolean }
  | { kind: "pinch"; distance: number; scale: number; pan: Pan; mid: Pan };

export interface ZoomView {
  zoomed: boolean;
  /** Points per source pixel while zoomed. */
  scale: number;
  pan: Pan;
  /** Given to the frame element as its ref. */
  bindFrame: (element: HTMLElement | null) => void;
  /** The frame's size in points (none until it is measured). */
  frame: Size;
  /** Space: 100 % at the centre, or back to fitted. */
  toggleAtCentre: () => void;
  leave: () => void;
  handlers: {
    onPointerDown: (event: ReactPointerEvent<HTMLElement>) => void;
    onPointerMove: (event: ReactPointerEvent<HTMLElement>) => void;
    onPointerUp: (event: ReactPointerEvent<HTMLElement>) => void;
    onPointerCancel: (event: ReactPointerEvent<HTMLElement>) => void;
    onClick: () => void;
    onWheel: (event: ReactWheelEvent<HTMLElement>) => void;
  };
}

const distance = (a: Pan, b: Pan) => Math.hypot(a.x - b.x, a.y - b.y);

/**
 * `content` is the photo's size in source pixels (absent: nothing to zoom);
 * `view` names what is shown, so that a new photo starts fitted.
 */
export function useZoomView(
  content: Size | undefined,
  view: string,
  onSwipe?: (step: -1 | 1) => void,
): ZoomView {
  const [state, setState] = useState<Zoomed>();
  const [frame, bindFrame] = useState<HTMLElement | null>(null);
  const frameMeasured = useElementSize(frame);
  const pointers = useRef(new Map<number, Pan>());
  const gesture = useRef<Gesture | null>(null);
  const lastTap = useRef<{ at: Pan; time: number } | null>(null);
  const swallowClick = useRef(false);

  const zoomed = state !== undefined && state.view === view && content !== undefined;
  /** The frame the pointer is over: with two frames of one size (a comparison), its own box. */
  const pointerFrame = useRef<HTMLElement | null>(null);
  const frameBox = () =>
    (pointerFrame.current?.isConnected ? pointerFrame.current : frame)?.getBoundingClientRect() ??
    new DOMRect();
  const frameSize = (): Size => {
    const box = frameBox();
    return { width: box.width, height: box.height };
  };
  const current = () => {
    const range = zoomRange(content!, frameSize());
    return zoomed
      ? { scale: state.scale, pan: state.pan, range }
      : { scale: range.min, pan: NO_PAN, range };
  };

  function leave() {
    setState(undefined);
  }

  /** Zooms to `scale` keeping the point `at` (from the frame's centre) in place. */
  function zoomTo(scale: number, at: Pan, from = current()) {
    if (!content) return;
    const { range } = from;
    const next = Math.min(range.max, Math.max(range.min, scale));
    if (next <= range.min * 1.001) {
      leave();
      return;
    }
    const pan = panForZoomAt(from.pan, from.scale, next, at, content, frameSize());
    setState({ view, scale: next, pan });
  }

  function toggleAtCentre() {
    if (!content) return;
    if (zoomed) leave();
    else zoomTo(FULL_SIZE, NO_PAN);
  }

  function onPointerDown(event: ReactPointerEvent<HTMLElement>) {
    const at = { x: event.clientX, y: event.clientY };
    if (pointers.current.size === 0) {
      swallowClick.current = false;
      pointerFrame.current = event.currentTarget;
    }
    pointers.current.set(event.pointerId, at);
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const [first, second] = [...pointers.current.values()];
    if (second && first && content) {
      const now = current();
      const mid = fromCentre((first.x + second.x) / 2, (first.y + second.y) / 2, frameBox());
      gesture.current = {
        kind: "pinch",
        distance: distance(first, second),
        scale: now.scale,
        pan: now.pan,
        mid,
      };
      swallowClick.current = true;
    } else if (!second) {
      gesture.current = {
        kind: "one",
        x: at.x,
        y: at.y,
        pan: zoomed ? state.pan : NO_PAN,
        moved: false,
      };
    }
  }

  function onPointerMove(event: ReactPointerEvent<HTMLElement>) {
    if (!pointers.current.has(event.pointerId)) return;
    pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
    const held = gesture.current;
    if (!held) return;
    if (held.kind === "pinch") {
      const [first, second] = [...pointers.current.values()];
      if (!first || !second || held.distance === 0) return;
      const mid = fromCentre((first.x + second.x) / 2, (first.y + second.y) / 2, frameBox());
      const scale = held.scale * (distance(first, second) / held.distance);
      // The photo's point under the fingers' first midpoint follows the midpoint.
      const moved = { x: held.pan.x + mid.x - held.mid.x, y: held.pan.y + mid.y - held.mid.y };
      zoomTo(scale, mid, { ...current(), scale: held.scale, pan: moved });
      return;
    }
    const dx = event.clientX - held.x;
    const dy = event.clientY - held.y;
    if (Math.abs(dx) > DRAG_THRESHOLD || Math.abs(dy) > DRAG_THRESHOLD) held.moved = true;
    if (zoomed && content) {
      const pan = clampPan(
        { x: held.pan.x + dx, y: held.pan.y + dy },
        state.scale,
        content,
        frameSize(),
      );
      setState({ ...state, pan });
    }
  }

  function onPointerUp(event: ReactPointerEvent<HTMLElement>) {
    if (!pointers.current.delete(event.pointerId)) return;
    const held = gesture.current;
    if (held?.kind === "pinch") {
      if (pointers.current.size === 0) gesture.current = null;
      return;
    }
    gesture.current = null;
    if (!held) return;
    const dx = event.clientX - held.x;
    const dy = event.clientY - held.y;
    if (held.moved) {
      // The click that ends a drag keeps the zoom; a sideways swipe steps.
      swallowClick.current = true;
      if (!zoomed && Math.abs(dx) >= SWIPE_DISTANCE && Math.abs(dx) > 1.5 * Math.abs(dy)) {
        onSwipe?.(dx < 0 ? 1 : -1);
      }
      return;
    }
    const at = { x: event.clientX, y: event.clientY };
    const tap = lastTap.current;
    if (
      tap &&
      event.timeStamp - tap.time <= DOUBLE_TAP_MS &&
      distance(tap.at, at) <= DOUBLE_TAP_DISTANCE
    ) {
      lastTap.current = null;
      swallowClick.current = true;
      // The first tap's click left any zoom: the second zooms in from fitted.
      zoomTo(FULL_SIZE, fromCentre(at.x, at.y, frameBox()), {
        ...current(),
        scale: zoomRange(content ?? { width: 0, height: 0 }, frameSize()).min,
        pan: NO_PAN,
      });
      return;
    }
    lastTap.current = { at, time: event.timeStamp };
  }

  function onPointerCancel(event: ReactPointerEvent<HTMLElement>) {
    pointers.current.delete(event.pointerId);
    gesture.current = null;
  }

  /** A plain click leaves the zoom; the click closing a drag, a swipe or a double tap does not. */
  function onClick() {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    if (zoomed) leave();
  }

  function onWheel(event: ReactWheelEvent<HTMLElement>) {
    if (!content || event.deltaY === 0) return;
    pointerFrame.current = event.currentTarget;
    const now = current();
    zoomTo(
      now.scale * Math.exp(-event.deltaY * WHEEL_RATE),
      fromCentre(event.clientX, event.clientY, frameBox()),
      now,
    );
  }

  return {
    zoomed,
    scale: zoomed ? state.scale : FULL_SIZE,
    pan: zoomed ? state.pan : NO_PAN,
    bindFrame,
    frame: frameMeasured,
    toggleAtCentre,
    leave,
    handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel, onClick, onWheel },
  };
}
