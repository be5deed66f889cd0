import { describe, expect, it } from "vitest";
import { keptLayers, layerId, type PreviewLayer } from "./previewLayers";
import { neighbourWindow } from "./viewerModel";

const layer = (n: number): PreviewLayer => ({ photoKey: `p${n}`, url: `/p${n}.jpg` });
const keys = (layers: readonly PreviewLayer[]) => layers.map((one) => one.photoKey);
const around = (...ns: number[]) => ns.map(layer);

describe("keptLayers", () => {
  it.each([
    {
      when: "a first photo not yet drawn keeps only itself",
      kept: [],
      current: 1,
      window: around(1, 2, 3, 4),
      admit: false,
      expected: ["p1"],
    },
    {
      when: "a drawn photo takes in its neighbours",
      kept: around(1),
      current: 1,
      window: around(1, 2, 3, 4),
      admit: true,
      expected: ["p1", "p2", "p3", "p4"],
    },
    {
      when: "a step keeps the neighbours it already has and takes in none before it is drawn",
      kept: around(1, 2, 3, 4, 5, 6),
      current: 4,
      window: around(2, 3, 4, 5, 6, 7),
      admit: false,
      expected: ["p2", "p3", "p4", "p5", "p6"],
    },
    {
      when: "a jump keeps the photo still on screen until the new one arrives",
      kept: around(1, 2, 3, 4),
      current: 40,
      window: around(38, 39, 40, 41),
      onScreen: 2,
      admit: false,
      expected: ["p2", "p40"],
    },
    {
      when: "a current photo outside the window is kept all the same",
      kept: around(1, 2),
      current: 9,
      window: around(1, 2),
      admit: true,
      expected: ["p1", "p2", "p9"],
    },
  ])("$when", ({ kept, current, window, onScreen, admit, expected }) => {
    const shown = onScreen === undefined ? undefined : layerId(layer(onScreen));
    expect(keys(keptLayers(kept, layer(current), window, shown, admit))).toEqual(expected);
  });

  it("stays within the neighbours and two over a 1,000-photo order, however it is walked", () => {
    const order = Array.from({ length: 1000 }, (_, index) => `p${index + 1}`);
    const windowOf = (key: string) => {
      const { previous, next } = neighbourWindow(order, key);
      return [...[...previous].reverse(), key, ...next].map((one) => layer(Number(one.slice(1))));
    };
    let kept: PreviewLayer[] = [];
    let onScreen: string | undefined;
    let largest = 0;
    // Forward, a jump back to the start (as from the overview), then backwards.
    const walk = [...order, "p1", "p700", ...order.slice(0, 700).reverse()];
    for (const key of walk) {
      const current = layer(Number(key.slice(1)));
      kept = keptLayers(kept, current, windowOf(key), onScreen, false);
      kept = keptLayers(kept, current, windowOf(key), onScreen, true);
      onScreen = layerId(current);
      largest = Math.max(largest, kept.length);
    }
    expect(largest).toBeLessThanOrEqual(7);
    expect(keys(kept)).toEqual(["p1", "p2", "p3", "p4"]);
  });
});
