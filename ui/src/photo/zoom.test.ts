import { describe, expect, it } from "vitest";
import { makeTiledManifest, photoKeyFor } from "../bridge/fixtures";
import { tilesInView, type Pan, type Size } from "./zoom";

// 2048 × 1536: four columns and three rows; tile index = row * 4 + column.
const photo = makeTiledManifest(photoKeyFor(1), 4, 3);
const CENTRE: Pan = { x: 0, y: 0 };

describe("tilesInView", () => {
  it.each<[string, Pan, number, Size, number, number[]]>([
    [
      "an unmeasured frame shows every tile",
      CENTRE,
      1,
      { width: 0, height: 0 },
      0,
      [...Array(12).keys()],
    ],
    [
      "100 % at the centre: the two middle tiles",
      CENTRE,
      1,
      { width: 1000, height: 400 },
      0,
      [5, 6],
    ],
    [
      "a margin adds the tiles beside them, farther ones last",
      CENTRE,
      1,
      { width: 1000, height: 400 },
      20,
      [5, 6, 4, 7],
    ],
    [
      "panned right, the left tiles come into view",
      { x: 600, y: 0 },
      1,
      { width: 1000, height: 400 },
      0,
      [4, 5],
    ],
    [
      "a tile only touching the frame's edge is not drawn",
      CENTRE,
      1,
      { width: 1024, height: 512 },
      0,
      [5, 6],
    ],
    [
      "scaled down to fit, every tile",
      CENTRE,
      0.25,
      { width: 1000, height: 400 },
      0,
      [5, 6, 1, 2, 9, 10, 4, 7, 0, 3, 8, 11],
    ],
  ])("%s", (_case, pan, scale, frame, margin, expected) => {
    expect(tilesInView(photo, pan, scale, frame, margin)).toEqual(expected);
  });
});
