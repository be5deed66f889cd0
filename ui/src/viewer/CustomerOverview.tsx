// The customer's contact sheet: every photo of the order as a thumbnail,
// kept ones bright and hidden ones dimmed with their mark. Only the rows in
// view (and a few around them) are drawn, so a thousand photos stay smooth.

import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import type { LocalSessionSnapshot, SessionCache } from "../bridge";
import { overviewMove, useKeyMoves } from "../shortcuts";
import { useWindowSize } from "./ViewerViewport";

export const OVERVIEW_CELL_WIDTH = 208;
export const OVERVIEW_ROW_HEIGHT = 176;
const OVERSCAN_ROWS = 2;
/** A thumbnail is 320 points at most: a 200-point picture grows up to 1.6 times, never blurred. */
const LARGEST_SCALE = 1.6;

/**
 * How much the sheet grows on a screen larger than 1920 × 1080, in proportion as the viewer's
 * type does, so that it reads from two metres on a 4K screen too; never below its own size.
 */
export function overviewScale(width: number, height: number): number {
  return Math.min(LARGEST_SCALE, Math.max(1, Math.min(width / 1920, height / 1080)));
}

export interface CustomerOverviewProps {
  session: LocalSessionSnapshot;
  cache: SessionCache;
  assetUrl: (path: string) => string;
  /** The photo shown before the overview opened; it has the focus first. */
  startKey: string;
  /** The package's photo count, when staff entered one at setup. */
  targetCount?: number | undefined;
  /** Enter (or a click) on a photo. */
  onOpen: (photoKey: string) => void;
  /** Escape. */
  onClose: () => void;
}

/** The rows to draw for a scroll position: those in view and a few around them. */
export function visibleRows(
  scrollTop: number,
  viewportHeight: number,
  rowCount: number,
  rowHeight = OVERVIEW_ROW_HEIGHT,
): { first: number; last: number } {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(
    rowCount - 1,
    Math.ceil((scrollTop + viewportHeight) / rowHeight) + OVERSCAN_ROWS,
  );
  return { first, last };
}

export function CustomerOverview({
  session,
  cache,
  assetUrl,
  startKey,
  targetCount,
  onOpen,
  onClose,
}: CustomerOverviewProps) {
  const photos = session.photos;
  const [focus, setFocus] = useState(() =>
    Math.max(
      0,
      photos.findIndex((photo) => photo.photoKey === startKey),
    ),
  );
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ scrollTop: 0, width: 0, height: 0 });
  const thumbnails = useMemo(
    () => new Map(cache.photos.map((photo) => [photo.photoKey, photo.thumbnail.path])),
    [cache],
  );

  const windowSize = useWindowSize();
  const scale = overviewScale(windowSize.width, windowSize.height);
  const cellWidth = OVERVIEW_CELL_WIDTH * scale;
  const rowHeight = OVERVIEW_ROW_HEIGHT * scale;
  const columns = Math.max(1, Math.floor((view.width || window.innerWidth) / cellWidth));
  const rowCount = Math.ceil(photos.length / columns);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return undefined;
    const measure = () =>
      setView({
        scrollTop: element.scrollTop,
        width: element.clientWidth,
        height: element.clientHeight || window.innerHeight,
      });
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);

  // The focused photo's row is kept in view.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const top = Math.floor(focus / columns) * rowHeight;
    const height = element.clientHeight || window.innerHeight;
    if (top < element.scrollTop) element.scrollTop = top;
    else if (top + rowHeight > element.scrollTop + height) {
      element.scrollTop = top + rowHeight - height;
    }
  }, [focus, columns, rowHeight]);

  useKeyMoves(
    overviewMove,
    (move) => {
      const step = { left: -1, right: 1, up: -columns, down: columns };
      if (move === "open") onOpen(photos[focus]!.photoKey);
      else if (move === "close") onClose();
      else setFocus(Math.min(photos.length - 1, Math.max(0, focus + step[move])));
    },
    "capture",
  );

  const { first, last } = visibleRows(view.scrollTop, view.height, rowCount, rowHeight);
  const cells = [];
  for (
    let index = first * columns;
    index < Math.min(photos.length, (last + 1) * columns);
    index++
  ) {
    const photo = photos[index]!;
    const thumbnail = thumbnails.get(photo.photoKey);
    const hidden = photo.state === "hidden";
    const className = [
      "overview-cell",
      hidden ? "is-hidden" : "",
      index === focus ? "is-focused" : "",
    ].join(" ");
    cells.push(
      <div
        key={photo.photoKey}
        role="option"
        aria-selected={index === focus}
        aria-label={`#${photo.sequenceNumber} ${photo.displayName}${hidden ? " 已隐藏" : ""}`}
        className={className.trim().replace(/\s+/g, " ")}
        data-testid={`overview-${photo.photoKey}`}
        style={{
          top: `${Math.floor(index / columns) * rowHeight}px`,
          left: `${(index % columns) * cellWidth}px`,
        }}
        onClick={() => onOpen(photo.photoKey)}
      >
        {thumbnail && <img src={assetUrl(thumbnail)} alt="" decoding="async" draggable={false} />}
        <span className="overview-name">
          #{photo.sequenceNumber} {photo.displayName}
        </span>
        {hidden && <span className="overview-mark">已隐藏</span>}
      </div>,
    );
  }

  const kept = session.keptCount;
  const over = targetCount !== undefined && kept > targetCount;
  return (
    <section
      className="customer-overview"
      aria-label="照片总览"
      style={{ "--overview-scale": scale } as CSSProperties}
    >
      <header className="overview-header">
        <span>照片总览</span>
        <span>保留 {kept} 张</span>
        {targetCount !== undefined && (
          <span className={over ? "overview-target is-over" : "overview-target"}>
            已选 {kept} / 套餐 {targetCount}
          </span>
        )}
      </header>
      <div
        ref={scroller}
        className="overview-scroll"
        onScroll={(event) => {
          const scrollTop = event.currentTarget.scrollTop;
          setView((current) => ({ ...current, scrollTop }));
        }}
      >
        <div
          role="listbox"
          aria-label="全部照片"
          className="overview-grid"
          style={{ height: `${rowCount * rowHeight}px` }}
        >
          {cells}
        </div>
      </div>
    </section>
  );
}
