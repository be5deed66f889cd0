import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  commandErrorCode,
  photoReadiness,
  PreviewFeed,
  type CachePreparationProgress,
  type CacheReadiness,
  type DisplayPixels,
} from "../bridge";
import { commandFailure } from "../bridge/fakeHost";
import { makeCacheManifest, makePhotos, makeSnapshot } from "../bridge/fixtures";
import { memoryRepository } from "../test/memoryStore";
import {
  preparedCacheServices,
  usePreparedCache,
  type PreparedCacheServices,
} from "./usePreparedCache";

const session = makeSnapshot({ photos: makePhotos(3) });
const keys = session.photos.map((photo) => photo.photoKey);
const READY: CacheReadiness = { ready: true, code: "CACHE_READY" };

/** A preparation whose answers the test gives one poll at a time. */
function preparation() {
  const answers: ((since: number) => CachePreparationProgress)[] = [];
  let waiting: (() => void) | undefined;
  const feed = new PreviewFeed(
    session.sessionId,
    keys,
    (_id, since) =>
      new Promise((resolve, reject) => {
        waiting = () => {
          try {
            resolve(answers.shift()!(since));
          } catch (failure) {
            reject(failure);
          }
        };
      }),
    0,
  );
  const answer = async (next: (since: number) => CachePreparationProgress) => {
    answers.push(next);
    await waitFor(() => expect(waiting).toBeDefined());
    const release = waiting!;
    waiting = undefined;
    await act(async () => release());
  };
  return { feed, answer };
}

const running = (ready: number) => (since: number) => ({
  sessionId: session.sessionId,
  running: true,
  readyCount: ready,
  total: 3,
  photos: keys.slice(since, ready).map((key) => makeCacheManifest(key)),
});

const SETUP_DISPLAY: DisplayPixels = { width: 1600, height: 900 };

function render(
  feed: PreviewFeed,
  services: Partial<PreparedCacheServices> = {},
  displayPixels: DisplayPixels | undefined = SETUP_DISPLAY,
) {
  const selection = {
    session,
    cache: feed.partialCache(keys),
    preparing: feed,
    repository: memoryRepository(session) as never,
    ...(displayPixels && { displayPixels }),
  };
  return renderHook(() => usePreparedCache(selection, { ...preparedCacheServices, ...services }));
}

describe("customer mode's cache while the rest is prepared", () => {
  it("grows photo by photo and is ready to complete only once verified whole", async () => {
    const { feed, answer } = preparation();
    const { result } = render(feed);
    feed.start();
    await answer(running(1));
    expect(result.current.cache.photos.map((photo) => photo.photoKey)).toEqual([keys[0]]);
    await answer(running(2));
    expect(result.current.cache.photos).toHaveLength(2);
    expect(result.current.cache.readiness.ready).toBe(false);
    expect(photoReadiness(result.current.preparation!, keys[2]!)).toBe("waiting");

    await answer(() => ({ ...running(3)(2), running: false, readiness: READY }));
    await waitFor(() => expect(result.current.cache.readiness.ready).toBe(true));
    // Built from the photos given along the way, in viewing order.
    expect(result.current.cache.photos.map((photo) => photo.photoKey)).toEqual(keys);
  });

  it("never becomes ready when the whole cache fails its verification afresh", async () => {
    const { feed, answer } = preparation();
    const { result } = render(feed);
    feed.start();
    const failed: CacheReadiness = { ready: false, code: "CACHE_INTEGRITY_FAILED" };
    await answer(() => ({ ...running(3)(0), running: false, readiness: failed }));
    await waitFor(() => expect(result.current.cache.readiness.code).toBe("CACHE_INTEGRITY_FAILED"));
  });

  it("marks the photos that will not come as failed when the preparation fails", async () => {
    const { feed, answer } = preparation();
    const { result } = render(feed);
    feed.start();
    await answer(running(1));
    await answer(() => {
      throw commandFailure("IMAGE_DECODE_FAILED");
    });
    const state = result.current.preparation!;
    expect(keys.map((key) => photoReadiness(state, key))).toEqual(["ready", "failed", "failed"]);
    expect(commandErrorCode(state.failure)).toBe("IMAGE_DECODE_FAILED");
    expect(result.current.cache.readiness.ready).toBe(false);
  });

  const source = {
    sessionId: session.sessionId,
    folderPath: "/photos/KV-1",
    folderFound: true,
    excludedPaths: [],
    lastActivityAt: "2026-12-15T00:00:00.000Z",
    abandoned: false,
    targetCount: null,
    erpBaseUrl: null,
  };

  // A page loaded anew under the lock knows no display but the window's; the host's record wins.
  it.each<[string, DisplayPixels | undefined, DisplayPixels | undefined, DisplayPixels]>([
    [
      "the recorded one, on a page loaded anew",
      undefined,
      { width: 3840, height: 2160 },
      {
        width: 3840,
        height: 2160,
      },
    ],
    [
      "the recorded one over the setup's",
      SETUP_DISPLAY,
      { width: 3840, height: 2160 },
      {
        width: 3840,
        height: 2160,
      },
    ],
    ["the setup's when the host tells none", SETUP_DISPLAY, undefined, SETUP_DISPLAY],
  ])("makes failed photos again for %s", async (_, setup, recorded, expected) => {
    const { feed, answer } = preparation();
    const startPreparation = vi.fn(async () => undefined);
    const { result } = render(
      feed,
      {
        loadSessionSource: async () => source,
        cacheRoot: async () => "/cache",
        startPreparation,
        preparationProgress: async (_id, since) => ({ ...running(0)(since), photos: [] }),
        pollMs: 0,
      },
      setup,
    );
    feed.start();
    await answer(() => ({
      ...running(3)(0),
      photos: [keys[0]!, keys[2]!].map((key) => makeCacheManifest(key)),
      running: false,
      failed: [{ photoKey: keys[1]!, code: "IMAGE_DECODE_FAILED", message: "bad" }],
      ...(recorded && { displayPixels: recorded }),
    }));
    await act(async () => result.current.regenerate!());
    expect(startPreparation).toHaveBeenCalledWith(
      expect.objectContaining({ displayPixels: expected }),
    );
  });

  it("makes the photos that failed alone again in place, the others shown meanwhile", async () => {
    const { feed, answer } = preparation();
    const started: unknown[] = [];
    const repaired: ((since: number) => CachePreparationProgress)[] = [];
    const { result } = render(feed, {
      loadSessionSource: async () => source,
      cacheRoot: async () => "/cache",
      startPreparation: async (input) => void started.push(input),
      preparationProgress: async (_id, since) => repaired.shift()!(since),
      pollMs: 0,
    });
    feed.start();
    // The second photo's original cannot be read; the third is made all the same.
    const failedPhoto = { photoKey: keys[1]!, code: "IMAGE_DECODE_FAILED", message: "bad" };
    await answer(() => ({
      ...running(3)(0),
      photos: [keys[0]!, keys[2]!].map((key) => makeCacheManifest(key)),
      running: false,
      failed: [failedPhoto],
    }));
    const state = result.current.preparation!;
    expect(keys.map((key) => photoReadiness(state, key))).toEqual(["ready", "failed", "ready"]);
    expect(state.failure).toEqual(failedPhoto);
    expect(result.current.cache.readiness.ready).toBe(false);
    expect(result.current.regenerate).toBeDefined();

    // Made again with the display the previews were made for; the others stay shown.
    repaired.push(() => ({ ...running(0)(0), photos: [] }));
    repaired.push(() => ({
      ...running(3)(0),
      photos: [makeCacheManifest(keys[1]!)],
      running: false,
      readiness: READY,
    }));
    await act(async () => result.current.regenerate!());
    expect(started).toEqual([
      {
        sessionId: session.sessionId,
        folderPath: "/photos/KV-1",
        cacheRoot: "/cache",
        displayPixels: { width: 1600, height: 900 },
      },
    ]);
    await waitFor(() => expect(result.current.cache.readiness.ready).toBe(true));
    const after = result.current.preparation!;
    expect(keys.map((key) => photoReadiness(after, key))).toEqual(["ready", "ready", "ready"]);
    expect(result.current.regenerate).toBeUndefined();
  });

  it("says why the previews cannot be made again when the folder is gone", async () => {
    const { feed, answer } = preparation();
    const startPreparation = vi.fn();
    const { result } = render(feed, {
      loadSessionSource: async () => ({
        sessionId: session.sessionId,
        folderPath: "/photos/KV-1",
        folderFound: false,
        excludedPaths: [],
        lastActivityAt: "",
        abandoned: false,
        targetCount: null,
        erpBaseUrl: null,
      }),
      startPreparation,
    });
    feed.start();
    await answer(() => ({
      ...running(3)(0),
      running: false,
      failed: [{ photoKey: keys[0]!, code: "PHOTO_CACHE_FAILED", message: "x" }],
    }));
    await expect(result.current.regenerate!()).rejects.toThrow("原片文件夹已不存在：/photos/KV-1");
    expect(startPreparation).not.toHaveBeenCalled();
  });
});
