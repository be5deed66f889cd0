import { memo, useCallback, useEffect, useRef } from "react";
import type { PreviewLayer } from "./previewLayers";

/** How a layer takes part in what is on screen. */
export type LayerRole = "current" | "leaving" | "held";

export interface PreviewImageProps {
  layer: PreviewLayer;
  id: string;
  role: LayerRole;
  /** The current layer's state: "" settled, " is-arriving" fading in, " is-pending" not yet ready. */
  state: string;
  alt: string;
  failed: boolean;
  shown: boolean;
  /** Told the layer's id once its pixels can be painted, or that its file failed. */
  onReady: (id: string) => void;
  onFailed: (id: string) => void;
  /** Told the layer's id once its fade in has ended. */
  onSettled: (id: string) => void;
  /** Told the layer's element, for the one place that shows and hides layers. */
  bindLayer: (id: string, element: HTMLElement | null) => void;
}

/**
 * One screen preview of the stage, kept as one element for as long as it stays among the layers,
 * so that a step onto it (visible, or not) finds its pixels decoded. Only the current layer carries
 * the names tests and probes look for; the held ones stay hidden and out of reach of assistive
 * technology.
 */
export const PreviewImage = memo(function PreviewImage({
  layer,
  id,
  role,
  state,
  alt,
  failed,
  shown,
  onReady,
  onFailed,
  onSettled,
  bindLayer,
}: PreviewImageProps) {
  const image = useRef<HTMLImageElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const bindFrame = useCallback(
    (element: HTMLDivElement | null) => {
      frame.current = element;
      bindLayer(id, element);
    },
    [id, bindLayer],
  );
  // decode() resolves once the pixels can be painted; where it is missing, the load event stands in.
  useEffect(() => {
    const element = image.current;
    if (!element || typeof element.decode !== "function") return;
    let current = true;
    element.decode().then(
      () => current && onReady(id),
      () => {
        // A failed load reports through the error event.
      },
    );
    return () => {
      current = false;
    };
  }, [id, onReady]);

  // The fade's end settles the photo; listened to directly, as the event's name is the standard one.
  const arriving = role === "current" && state === " is-arriving";
  useEffect(() => {
    const element = frame.current;
    if (!element || !arriving) return;
    const settle = () => onSettled(id);
    element.addEventListener("animationend", settle);
    return () => element.removeEventListener("animationend", settle);
  }, [id, arriving, onSettled]);

  const isCurrent = role === "current";
  // Whether a held layer is hidden is not the render's to write (see visibleLayers).
  const className =
    role === "current"
      ? `viewer-photo${state}`
      : role === "leaving"
        ? "viewer-photo is-leaving"
        : "viewer-photo";
  return (
    <div
      className={className}
      data-testid={isCurrent ? `photo-${layer.photoKey}` : undefined}
      data-shown={isCurrent && shown ? "" : undefined}
      aria-hidden={isCurrent ? undefined : "true"}
      ref={bindFrame}
    >
      <img
        ref={image}
        className={isCurrent && failed ? "screen-preview is-load-failed" : "screen-preview"}
        data-testid={isCurrent ? "screen-preview" : undefined}
        src={layer.url}
        alt={alt}
        draggable={false}
        onError={() => onFailed(id)}
        onLoad={() => {
          if (typeof image.current?.decode !== "function") onReady(id);
        }}
      />
    </div>
  );
});
