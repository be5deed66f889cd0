// Space shows the centre of the photo at once: its tiles are fetched and decoded ahead, after the
// photo is drawn, for the current photo only, and never more of them than the bound.
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CacheManifest } from "../bridge";
import {
  makeCache,
  makeSnapshot,
  makePhotos,
  makeTiledManifest,
  photoKeyFor,
} from "../bridge/fixtures";
import { CENTRE_TILES_HELD, cacheTilePaths } from "../photo";
import { inShopWindow } from "../test/shopWindow";
import { press, renderViewer } from "./viewerTesting";

inShopWindow();

let stage = { width: 0, height: 0 };
/** Every image given a tile's source outside the page's markup: the tiles fetched ahead. */
let ahead: HTMLImageElement[] = [];

beforeEach(() => {
  ahead = [];
  const setSource = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src")!.set!;
  vi.spyOn(HTMLImageElement.prototype, "src", "set").mockImplementation(function (
    this: HTMLImageElement,
    url: string,
  ) {
    if (url.includes("/tile-") && !this.isConnected) ahead.push(this);
    setSource.call(this, url);
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
    this: HTMLElement,
  ) {
    const size = this.classList.contains("viewer-stage") ? stage : { width: 0, height: 0 };
    return new DOMRect(0, 0, size.width, size.height);
  });
});
afterEach(() => vi.restoreAllMocks());

/** Three kept photos of 12 × 8 tiles (6144 × 4096), the stage `width` × `height`. */
function renderTiled(width: number, height: number) {
  stage = { width, height };
  const session = makeSnapshot({ photos: makePhotos(3) });
  const cache = makeCache(session);
  cache.photos = cache.photos.map((photo) => makeTiledManifest(photo.photoKey, 12, 8));
  const loadTiles = vi.fn((photo: CacheManifest) => cacheTilePaths(photo));
  renderViewer(session, { cache, loadTiles });
  return { loadTiles };
}

const drawn = () => fireEvent.load(screen.getByTestId("screen-preview"));
const tileName = (image: HTMLImageElement) => image.src.match(/tile-\d+-\d+/)![0];

describe("centre tiles fetched ahead", () => {
  it("asks for the centre after the photo is drawn and lets it go when the photo changes", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { loadTiles } = renderTiled(1000, 400);
    act(() => vi.advanceTimersByTime(5000));
    expect(loadTiles).not.toHaveBeenCalled();
    vi.useRealTimers();
    drawn();
    await waitFor(() => expect(ahead).toHaveLength(4));
    // The stage at 100 % over the centre (3072, 2048) crosses two columns and two rows.
    expect(ahead.map(tileName).sort()).toEqual(
      ["tile-2560-1536", "tile-2560-2048", "tile-3072-1536", "tile-3072-2048"].sort(),
    );
    expect(ahead[0]!.src).toContain(photoKeyFor(1));
    const first = [...ahead];

    press("ArrowRight");
    expect(first.every((image) => !image.hasAttribute("src"))).toBe(true);
    drawn();
    await waitFor(() => expect(ahead).toHaveLength(8));
    expect(ahead.slice(4).every((image) => image.src.includes(photoKeyFor(2)))).toBe(true);
  });

  it("holds no more than the bound on a large stage, nearest the centre first", async () => {
    renderTiled(4000, 3000);
    drawn();
    await waitFor(() => expect(ahead).toHaveLength(CENTRE_TILES_HELD));
    expect(ahead.slice(0, 4).map(tileName).sort()).toEqual(
      ["tile-2560-1536", "tile-2560-2048", "tile-3072-1536", "tile-3072-2048"].sort(),
    );
  });

  it("the zoomed layer draws only the tiles crossing the stage and a margin around it", async () => {
    renderTiled(1000, 400);
    press(" ");
    const layer = await screen.findByTestId("tile-layer");
    const drawnTiles = [...layer.querySelectorAll("img")].map(tileName).sort();
    // 1000 × 400 grown by 256 on each side, over the centre: four columns, two rows.
    const columns = [2048, 2560, 3072, 3584];
    expect(drawnTiles).toEqual(columns.flatMap((x) => [`tile-${x}-1536`, `tile-${x}-2048`]).sort());
  });
});
