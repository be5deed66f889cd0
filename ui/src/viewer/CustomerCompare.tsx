// The customer's own comparison: the photo they were on at the left, another
// kept photo at the right. The arrows change the right-hand photo, Tab (or a
// tap) moves the focus, the hide key hides the focused photo and keeps the
// other, Space zooms both to 100 % together, and the compare key or Escape
// returns to the single view on the photo that stayed.

import { useMemo, useState } from "react";
import type { CacheManifest, LocalSessionSnapshot } from "../bridge";
import { TileLayer, useTiles, useZoomView, type Size } from "../photo";
import {
  defaultShortcuts,
  detectPlatform,
  useShortcutKeys,
  type KeyActions,
  type ShortcutMap,
} from "../shortcuts";
import { Hint, hideOrZoomHint, keyHint } from "./ViewerChrome";
import { WaitingMark } from "./PendingStage";
import { previewUrl } from "./previewCache";

export interface CustomerCompareProps {
  session: LocalSessionSnapshot;
  keptKeys: string[];
  cachePhotos: ReadonlyMap<string, CacheManifest>;
  startKey: string;
  assetUrl: (path: string) => string;
  loadTiles: (photo: CacheManifest) => Promise<string[]>;
  shortcuts: ShortcutMap | undefined;
  keysOn: boolean;
  onHide: (photoKey: string) => void;
  /** Back to the single view, on the photo that stayed. */
  onClose: (photoKey: string) => void;
}

type Side = "left" | "right";

/** The kept photo `step` places from `from`, passing over `skip`. */
function stepFrom(keys: string[], from: string, step: -1 | 1, skip: string): string | undefined {
  let place = keys.indexOf(from);
  do place += step;
  while (keys[place] === skip);
  return keys[place];
}

export function CustomerCompare(props: CustomerCompareProps) {
  const { session, keptKeys, cachePhotos, startKey, assetUrl, loadTiles } = props;
  const [left, setLeft] = useState(startKey);
  const [right, setRight] = useState(
    () =>
      stepFrom(keptKeys, startKey, 1, startKey) ?? stepFrom(keptKeys, startKey, -1, startKey) ?? "",
  );
  const [focus, setFocus] = useState<Side>("left");
  const [stayed, setStayed] = useState(startKey);
  /** The photo each pane has drawn; a changed pane shows the one before until the next loads. */
  const [drawn, setDrawn] = useState<Record<Side, string>>({ left: "", right: "" });
  const leftPhoto = cachePhotos.get(left);
  const rightPhoto = cachePhotos.get(right);
  // Both move together, so the pan stays within the smaller photo on each axis.
  const content = useMemo<Size | undefined>(
    () =>
      leftPhoto && rightPhoto
        ? {
            width: Math.min(leftPhoto.sourceWidth, rightPhoto.sourceWidth),
            height: Math.min(leftPhoto.sourceHeight, rightPhoto.sourceHeight),
          }
        : undefined,
    [leftPhoto, rightPhoto],
  );
  const zoom = useZoomView(content, `${left}:${right}`);
  const leftTiles = useTiles(leftPhoto, zoom.zoomed, loadTiles, assetUrl);
  const rightTiles = useTiles(rightPhoto, zoom.zoomed, loadTiles, assetUrl);

  function changeRight(step: -1 | 1) {
    const next = stepFrom(keptKeys, right, step, left);
    if (next !== undefined) setRight(next);
  }

  function hideFocused() {
    const hidden = focus === "left" ? left : right;
    const other = focus === "left" ? right : left;
    // Only the photo on screen is hidden, never one still being drawn over the one before.
    if (drawn[focus] !== hidden) return;
    props.onHide(hidden);
    const rest = keptKeys.filter((key) => key !== hidden);
    const replacement = stepFrom(rest, other, 1, other) ?? stepFrom(rest, other, -1, other);
    setStayed(other);
    if (replacement === undefined) {
      props.onClose(other);
      return;
    }
    if (focus === "left") setLeft(replacement);
    else setRight(replacement);
  }

  const actions: KeyActions = {
    previous: () => changeRight(-1),
    next: () => changeRight(1),
    tab: () => setFocus((side) => (side === "left" ? "right" : "left")),
    hide: hideFocused,
    zoom: zoom.toggleAtCentre,
    compare: () => props.onClose(stayed),
    escape: () => props.onClose(stayed),
  };
  useShortcutKeys(actions, props.keysOn, props.shortcuts);

  const panes: [Side, string, CacheManifest | undefined, string[] | undefined][] = [
    ["left", left, leftPhoto, leftTiles],
    ["right", right, rightPhoto, rightTiles],
  ];
  const map = props.shortcuts ?? defaultShortcuts(detectPlatform());
  const label = keyHint;
  return (
    <section className="customer-compare" aria-label="照片对比">
      {panes.map(([side, key, photo, tiles]) => {
        const shown = session.photos.find((candidate) => candidate.photoKey === key);
        return (
          <figure
            key={side}
            ref={side === "left" ? zoom.bindFrame : undefined}
            className={focus === side ? "compare-pane is-focused" : "compare-pane"}
            data-testid={`compare-${side}`}
            data-shown={drawn[side] === key ? "" : undefined}
            {...zoom.handlers}
            onPointerDown={(event) => {
              setFocus(side);
              zoom.handlers.onPointerDown(event);
            }}
          >
            {!photo && <WaitingMark photoKey={key} />}
            {photo && (
              <img
                className="screen-preview"
                src={previewUrl(photo, assetUrl)}
                alt={shown?.displayName ?? ""}
                draggable={false}
                onLoad={() => setDrawn((panes) => ({ ...panes, [side]: key }))}
              />
            )}
            {photo && zoom.zoomed && tiles && (
              <TileLayer
                photo={photo}
                urls={tiles}
                pan={zoom.pan}
                scale={zoom.scale}
                frame={zoom.frame}
              />
            )}
            <figcaption>{shown ? `#${shown.sequenceNumber} ${shown.displayName}` : ""}</figcaption>
          </figure>
        );
      })}
      <footer className="viewer-footer compare-footer">
        <Hint onPress={() => changeRight(-1)}>←</Hint>
        <Hint onPress={() => changeRight(1)}>→</Hint>
        <span>换右图</span>
        <Hint onPress={actions.tab!}>Tab 切换</Hint>
        <Hint onPress={hideFocused}>{hideOrZoomHint(map, "hide", "跳过")}</Hint>
        <Hint onPress={zoom.toggleAtCentre}>{hideOrZoomHint(map, "zoom", "细节")}</Hint>
        <Hint onPress={() => props.onClose(stayed)}>{label(map.compare, "返回")}</Hint>
      </footer>
    </section>
  );
}
