import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { followCompositing, knownCompositing } from "../bridge";
import { PreviewImage, type LayerRole } from "./PreviewImage";
import { keptLayers, layerId, sameLayers, type PreviewLayer } from "./previewLayers";
import { useVisibleLayers, type LayerFlip } from "./visibleLayers";

export interface FadingPreviewProps {
  photoKey: string;
  url: string;
  alt: string;
  failed: boolean;
  onError: () => void;
  onLoad: () => void;
  /** The current photo's neighbours ready to show, in the order's order (the current among them). */
  around?: readonly PreviewLayer[] | undefined;
  /**
   * Told the key once this photo (or its failure) is on screen, a frame after it was drawn, and
   * told none once the preview leaves the screen.
   */
  onShown?: ((photoKey: string | undefined) => void) | undefined;
  /** Told the key once the photo's frame is painted and work ahead (neighbours, tiles) may start. */
  onQuiet?: ((photoKey: string) => void) | undefined;
  /** Given the stage's flip onto a neighbour while it is mounted (see visibleLayers). */
  flipRef?: RefObject<LayerFlip | undefined> | undefined;
}

function prefersReducedMotion(): boolean {
  return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
}

/** Whether the window composites the page: as last told, else assumed until it answers. */
function useCompositing(): boolean {
  const [compositing, setCompositing] = useState(() => knownCompositing() ?? true);
  useEffect(() => followCompositing(setCompositing), []);
  return compositing;
}

type Status = "ready" | "failed";
const NONE: readonly PreviewLayer[] = [];

/**
 * The current screen preview, never shown as an empty box: the photo on screen stays until the
 * next one is decoded and ready to paint, and only then does the next one fade in over it. The
 * neighbours are kept in the page as hidden, decoded elements, so a step onto one only changes
 * which element is visible. Where the window draws without a compositor the next photo replaces
 * the one on screen in a single frame, as with reduced motion: there every frame of the fade
 * repaints both full-screen photos in software, which delays the first frame and leaves the fade a
 * few uneven steps.
 */
export function FadingPreview(props: FadingPreviewProps) {
  const { photoKey, url, alt, failed, onShown, onQuiet, flipRef, around = NONE } = props;
  const id = `${photoKey}\n${url}`;
  /** The photo fully on screen (faded in), shown under the next until that one arrives. */
  const [settled, setSettled] = useState<string>();
  const [statuses, setStatuses] = useState<ReadonlyMap<string, Status>>(new Map());
  /** The photo on screen and painted (marked for those who wait for it); its neighbours may load. */
  const [shownId, setShownId] = useState<string>();
  const compositing = useCompositing();

  // A photo that cannot be shown leaves nothing underneath: the failure overlay covers the stage.
  const [failureSeen, setFailureSeen] = useState(failed);
  if (failed !== failureSeen) {
    setFailureSeen(failed);
    if (failed) setSettled(undefined);
  }
  const [layers, setLayers] = useState<PreviewLayer[]>([]);
  const wanted = keptLayers(layers, { photoKey, url }, around, settled, shownId === id);
  if (!sameLayers(wanted, layers)) {
    setLayers(wanted);
    const ids = new Set(wanted.map(layerId));
    setStatuses((known) => new Map([...known].filter(([layer]) => ids.has(layer))));
  }

  const status = statuses.get(id);
  const isReady = status === "ready";
  const swaps = !compositing || prefersReducedMotion();
  if (isReady && settled !== id && swaps) setSettled(id);

  const tell = useCallback((layer: string, value: Status) => {
    setStatuses((known) => (known.get(layer) === value ? known : new Map(known).set(layer, value)));
  }, []);
  const onReady = useCallback((layer: string) => tell(layer, "ready"), [tell]);
  const onFailed = useCallback((layer: string) => tell(layer, "failed"), [tell]);

  // The current photo's load and failure reach the viewer, however long ago its element loaded.
  const reportTo = useRef(props);
  useLayoutEffect(() => {
    reportTo.current = props;
  });
  useEffect(() => {
    if (status === "failed") reportTo.current.onError();
    else if (status === "ready") reportTo.current.onLoad();
  }, [id, status]);

  const shown = isReady || failed;
  useEffect(() => {
    if (!shown) return undefined;
    let frame = requestAnimationFrame(() => {
      onShown?.(photoKey);
      // Two frames on, the step's frame is painted: loading ahead can no longer delay it.
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => {
          setShownId(id);
          onQuiet?.(photoKey);
        });
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [id, photoKey, shown, onShown, onQuiet]);
  useEffect(() => () => onShown?.(undefined), [onShown]);

  const leaving = settled !== id && !failed ? settled : undefined;
  // Where photos swap in one frame, a settled photo's decoded neighbours may be flipped onto.
  const flippable = new Map(
    swaps && settled === id && !failed
      ? around.flatMap((layer) => {
          const key = layerId(layer);
          return key !== id && statuses.get(key) === "ready"
            ? [[layer.photoKey, key] as const]
            : [];
        })
      : [],
  );
  const { bindLayer, flip } = useVisibleLayers(id, leaving ? [id, leaving] : [id], flippable);
  useLayoutEffect(() => {
    if (!flipRef) return undefined;
    flipRef.current = flip;
    return () => {
      flipRef.current = undefined;
    };
  }, [flipRef, flip]);
  const role = (layer: string): LayerRole =>
    layer === id ? "current" : layer === leaving ? "leaving" : "held";
  const state = settled === id ? "" : isReady ? " is-arriving" : " is-pending";
  return wanted.map((layer) => {
    const key = layerId(layer);
    return (
      <PreviewImage
        key={key}
        layer={layer}
        id={key}
        role={role(key)}
        state={key === id ? state : ""}
        alt={key === id ? alt : ""}
        failed={key === id && failed}
        shown={key === id && shownId === id}
        onReady={onReady}
        onFailed={onFailed}
        onSettled={setSettled}
        bindLayer={bindLayer}
      />
    );
  });
}
