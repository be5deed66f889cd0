import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { followCompositing } from "../bridge";

export interface FadingPreviewProps {
  photoKey: string;
  url: string;
  alt: string;
  failed: boolean;
  onError: () => void;
  onLoad: () => void;
  /**
   * Told the key once this photo (or its failure) is on screen, a frame after it was drawn, and
   * told none once the preview leaves the screen.
   */
  onShown?: ((photoKey: string | undefined) => void) | undefined;
}

interface Layer {
  id: string;
  url: string;
}

function prefersReducedMotion(): boolean {
  return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
}

/** Whether the window composites the page; assumed until it says otherwise. */
function useCompositing(): boolean {
  const [compositing, setCompositing] = useState(true);
  useEffect(() => followCompositing(setCompositing), []);
  return compositing;
}

/**
 * The current screen preview, never shown as an empty box: the photo on screen
 * stays until the next one is decoded and ready to paint, and only then does
 * the next one fade in over it. The photo underneath keeps its own element, so
 * its decoded pixels never leave the screen. Where the window draws without a
 * compositor the next photo replaces the one on screen in a single frame, as with
 * reduced motion: there every frame of the fade repaints both full-screen photos
 * in software, which delays the first frame and leaves the fade a few uneven steps.
 */
export function FadingPreview({
  photoKey,
  url,
  alt,
  failed,
  onError,
  onLoad,
  onShown,
}: FadingPreviewProps) {
  const id = `${photoKey}\n${url}`;
  /** The photo fully on screen (faded in), shown under the next until that one arrives. */
  const [settled, setSettled] = useState<Layer>();
  /** The photo whose image is decoded and fading in. */
  const [readyId, setReadyId] = useState<string>();
  const image = useRef<HTMLImageElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const compositing = useCompositing();

  const isSettled = settled?.id === id;
  const isReady = isSettled || readyId === id;

  function arrived() {
    if (readyId === id || isSettled) return;
    setReadyId(id);
    if (!compositing || prefersReducedMotion()) setSettled({ id, url });
  }
  const arrivedNow = useRef(arrived);
  useLayoutEffect(() => {
    arrivedNow.current = arrived;
  });

  // decode() resolves once the pixels can be painted; where it is missing, the load event stands in.
  useEffect(() => {
    const element = image.current;
    if (!element || typeof element.decode !== "function") return;
    let current = true;
    element.decode().then(
      () => {
        if (current) arrivedNow.current();
      },
      () => {
        // A failed load reports through the error event.
      },
    );
    return () => {
      current = false;
    };
  }, [id]);

  // The fade's end settles the photo; listened to directly, as the event's name is the standard one.
  useEffect(() => {
    const element = layer.current;
    if (!element || readyId !== id) return;
    const settle = () => setSettled({ id, url });
    element.addEventListener("animationend", settle);
    return () => element.removeEventListener("animationend", settle);
  }, [id, url, readyId]);

  const shown = isReady || failed;
  /** The photo on screen (marked for those who wait for it: keys act on it from then on). */
  const [shownId, setShownId] = useState<string>();
  useEffect(() => {
    if (!shown) return undefined;
    const frame = requestAnimationFrame(() => {
      setShownId(id);
      onShown?.(photoKey);
    });
    return () => cancelAnimationFrame(frame);
  }, [id, photoKey, shown, onShown]);
  useEffect(() => () => onShown?.(undefined), [onShown]);

  // A photo that cannot be shown leaves nothing underneath: the failure overlay covers the stage.
  const [failureSeen, setFailureSeen] = useState(failed);
  if (failed !== failureSeen) {
    setFailureSeen(failed);
    if (failed) setSettled(undefined);
  }

  const leaving = settled && !isSettled && !failed ? settled : undefined;
  const state = isSettled ? "" : isReady ? " is-arriving" : " is-pending";
  return (
    <>
      {leaving && (
        <div key={leaving.id} className="viewer-photo is-leaving" aria-hidden="true">
          <img className="screen-preview" src={leaving.url} alt="" draggable={false} />
        </div>
      )}
      <div
        key={id}
        className={`viewer-photo${state}`}
        data-testid={`photo-${photoKey}`}
        data-shown={shownId === id ? "" : undefined}
        ref={layer}
      >
        <img
          ref={image}
          className={failed ? "screen-preview is-load-failed" : "screen-preview"}
          data-testid="screen-preview"
          src={url}
          alt={alt}
          draggable={false}
          onError={onError}
          onLoad={() => {
            onLoad();
            if (typeof image.current?.decode !== "function") arrived();
          }}
        />
      </div>
    </>
  );
}
