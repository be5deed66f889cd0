import { describe, expect, it } from "vitest";
import { makeCacheManifest } from "./fixtures";
import { PreviewFeed } from "./previewFeed";
import type { CacheManifest, CachePreparationProgress, CacheReadiness } from "./types";

const order = ["k0", "k1", "k2"];
const READY: CacheReadiness = { ready: true, code: "CACHE_READY" };

/**
 * A backend's preparation as the page sees it: the reports so far, answered from the asked place
 * on; `ended` once whole, after which the answer carries only the rest and the readiness.
 */
function preparation(reports: CacheManifest[], ended: () => boolean) {
  const asked: number[] = [];
  const poll = async (sessionId: string, since: number): Promise<CachePreparationProgress> => {
    asked.push(since);
    const done = ended();
    return {
      sessionId,
      running: !done,
      readyCount: new Set(reports.map((photo) => photo.photoKey)).size,
      total: order.length,
      photos: reports.slice(since),
      ...(done && { readiness: READY }),
    };
  };
  return { poll, asked };
}

describe("the preview feed", () => {
  it("builds the whole cache from the photos it was given when the end answer carries only the rest", async () => {
    const reports = [makeCacheManifest("k2"), makeCacheManifest("k0")];
    let polls = 0;
    const backend = preparation(reports, () => {
      polls += 1;
      // The last photo is made while the first answer is read.
      if (polls === 2) reports.push(makeCacheManifest("k1"));
      return polls >= 2;
    });
    const feed = new PreviewFeed("s1", order, backend.poll, 0);
    feed.start();
    const cache = await feed.result();
    expect(backend.asked).toEqual([0, 2]);
    expect(cache.photos.map((photo) => photo.photoKey)).toEqual(order);
    expect(cache.readiness).toEqual(READY);
  });

  it("asks for everything once when a page loaded anew follows a preparation", async () => {
    // Already ended whole; "k1" was made again with other products and reported again.
    const remade = makeCacheManifest("k1", "/cache/again");
    const reports = ["k0", "k1", "k2"].map((key) => makeCacheManifest(key));
    const backend = preparation([...reports, remade], () => true);
    const feed = new PreviewFeed("s1", order, backend.poll, 0);
    feed.start();
    const cache = await feed.result();
    expect(backend.asked).toEqual([0]);
    expect(cache.photos).toEqual([reports[0], remade, reports[2]]);
  });
});
