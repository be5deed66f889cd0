// Which screen previews the viewer keeps in the page. A step onto a kept neighbour only changes
// which of them is visible: its element is already there and its pixels already decoded.

/** One preview element of the stage. */
export interface PreviewLayer {
  photoKey: string;
  url: string;
}

/** A layer's identity: a new file (another version) is another element. */
export const layerId = (layer: PreviewLayer) => `${layer.photoKey}\n${layer.url}`;

/**
 * The layers to keep after a render: the current photo; its neighbours (`around`, in the order's
 * order), of which those not yet kept only when `admit` (once the current one is drawn: loading
 * them must not compete with its first frame); and the photo still on screen (`onScreen`) while
 * the current one arrives, even when a jump left it far behind. Kept in the order's order, so a
 * step adds and drops elements at the ends and moves none. Never more than `around` and two.
 */
export function keptLayers(
  kept: readonly PreviewLayer[],
  current: PreviewLayer,
  around: readonly PreviewLayer[],
  onScreen: string | undefined,
  admit: boolean,
): PreviewLayer[] {
  const keptIds = new Set(kept.map(layerId));
  const currentId = layerId(current);
  const layers = around.filter((layer) => {
    const id = layerId(layer);
    return id === currentId || admit || keptIds.has(id);
  });
  const ids = new Set(layers.map(layerId));
  if (!ids.has(currentId)) layers.push(current);
  const stillShown = kept.find((layer) => layerId(layer) === onScreen);
  if (stillShown && !ids.has(onScreen!) && onScreen !== currentId) layers.unshift(stillShown);
  return layers;
}

/** Whether two lists hold the same layers in the same order. */
export function sameLayers(a: readonly PreviewLayer[], b: readonly PreviewLayer[]): boolean {
  return a.length === b.length && a.every((layer, index) => layerId(layer) === layerId(b[index]!));
}
