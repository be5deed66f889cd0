import { afterEach, beforeEach, vi } from "vitest";

/**
 * Runs every test of the calling file in a 1440 × 900 window, the shop
 * display's size. A test may stub other sizes; all are undone after it.
 */
export function inShopWindow(): void {
  beforeEach(() => {
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
  });
  afterEach(() => vi.unstubAllGlobals());
}
