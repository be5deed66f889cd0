import { afterEach, describe, expect, it, vi } from "vitest";
import { measureViewport } from "./viewport";

describe("measureViewport", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [1440, 900, 2, { width: 2880, height: 1800 }],
    [1367, 769, 1.5, { width: 2051, height: 1154 }],
    [1280, 720, 0, { width: 1280, height: 720 }],
    [1280, 720, undefined, { width: 1280, height: 720 }],
  ])("%i × %i at ratio %s", (width, height, ratio, expected) => {
    vi.stubGlobal("innerWidth", width);
    vi.stubGlobal("innerHeight", height);
    vi.stubGlobal("devicePixelRatio", ratio);
    expect(measureViewport()).toEqual(expected);
  });
});
