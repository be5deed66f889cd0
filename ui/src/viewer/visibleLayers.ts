// Which preview layers of the stage are visible. The mark that hides a layer (`data-held`) is
// written here and nowhere else; React's render only says which layers it wants visible.

import { useCallback, useLayoutEffect, useRef } from "react";

/**
 * Shows the kept, decoded layer of a photo at once, before the page's next draw; false (nothing
 * changed) when that photo cannot be shown that way.
 */
export type LayerFlip = (photoKey: string) => boolean;

export interface VisibleLayers {
  /** Told each layer's element as it enters and leaves the page. */
  bindLayer: (layer: string, element: HTMLElement | null) => void;
  flip: LayerFlip;
}

function show(elements: ReadonlyMap<string, HTMLElement>, visible: readonly string[]) {
  for (const [layer, element] of elements) {
    // Unchanged marks are not written again: the draw that catches up with a flip changes nothing.
    element.toggleAttribute("data-held", !visible.includes(layer));
  }
}

/**
 * Keeps the visible layers as the render chose them (`visible`, the current photo's among them),
 * or as a flip chose them ahead of it: a step onto a decoded neighbour (`flippable`: photo key →
 * layer) shows it in the key's own task, and the render that follows, on that photo, finds
 * nothing to change. A render on any other photo than the flip's puts its own choice back.
 */
export function useVisibleLayers(
  current: string,
  visible: readonly string[],
  flippable: ReadonlyMap<string, string>,
): VisibleLayers {
  const elements = useRef(new Map<string, HTMLElement>());
  const flipped = useRef<{ from: string; to: string }>(undefined);
  const latest = useRef({ current, flippable });
  useLayoutEffect(() => {
    latest.current = { current, flippable };
    if (flipped.current?.from !== current) flipped.current = undefined;
    show(elements.current, flipped.current ? [flipped.current.to] : visible);
  });

  const bindLayer = useCallback((layer: string, element: HTMLElement | null) => {
    if (element) elements.current.set(layer, element);
    else elements.current.delete(layer);
  }, []);
  const flip = useCallback((photoKey: string) => {
    const { current: from, flippable: ready } = latest.current;
    const to = ready.get(photoKey);
    // One flip at a time: the next waits for the render of this one.
    if (to === undefined || flipped.current !== undefined || !elements.current.has(to)) {
      return false;
    }
    flipped.current = { from, to };
    show(elements.current, [to]);
    return true;
  }, []);
  return { bindLayer, flip };
}
