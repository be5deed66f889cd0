// The cache of customer mode when the customer started while the rest was being prepared: it
// grows with each photo read back as recorded, and is ready to complete with only once the
// preparation has ended, which it does only after the host has read the whole cache back afresh
// (the end's readiness is that verdict). Photos that failed alone can be made again in place; the
// previews already shown stay shown meanwhile.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import {
  loadSessionSource,
  partialCache,
  preparationProgress,
  resolveAppCacheDir,
  startPreparation,
  PREPARATION_POLL_MS,
  PreviewFeed,
  type CacheManifest,
  type FeedState,
  type SetupServices,
} from "../bridge";
import {
  measureViewport,
  startRegeneration,
  type ReadySelection,
  type RegenerationServices,
} from "../setup";

const settled: FeedState = {
  ready: new Map(),
  failed: new Map(),
  total: 0,
  ended: "done",
  cache: undefined,
  failure: undefined,
};
const noSubscription = () => () => undefined;
const settledState = () => settled;

/** What the cache of customer mode reads and starts besides the feed it was handed. */
export interface PreparedCacheServices extends RegenerationServices {
  preparationProgress: NonNullable<SetupServices["preparationProgress"]>;
  pollMs?: number;
}

export const preparedCacheServices: PreparedCacheServices = {
  preparationProgress,
  startPreparation,
  loadSessionSource,
  cacheRoot: resolveAppCacheDir,
};

/** The photos shown so far that did not fail: they stay shown while the rest is made again. */
function stillShown(state: FeedState): ReadonlyMap<string, CacheManifest> {
  return new Map([...state.ready].filter(([key]) => !state.failed.has(key)));
}

export function usePreparedCache(
  selection: ReadySelection,
  services: PreparedCacheServices = preparedCacheServices,
) {
  const [feed, setFeed] = useState<PreviewFeed | undefined>(selection.preparing);
  const state = useSyncExternalStore(
    feed?.subscribe ?? noSubscription,
    feed?.getSnapshot ?? settledState,
  );
  const whole = state.cache;

  useEffect(() => () => feed?.stop(), [feed]);

  const { session, cache: handedOver } = selection;
  const cache = useMemo(() => {
    if (!feed) return handedOver;
    if (!whole) {
      const order = session.photos.map((photo) => photo.photoKey);
      const partial = partialCache(state, session.sessionId, order);
      return state.ended === "failed"
        ? { ...partial, readiness: { ready: false, code: "CACHE_INTEGRITY_FAILED" as const } }
        : partial;
    }
    return whole;
  }, [feed, handedOver, whole, session, state]);

  /**
   * Makes the failed photos' previews again from their originals, in the background; rejects
   * with the text staff see when it cannot start. Offered only once the preparation has ended
   * without its cache.
   */
  async function regenerate(): Promise<void> {
    if (!feed || state.ended !== "failed") return;
    const { sessionId } = session;
    // The display the previews were made for, so that only the failed photos are made again; the
    // window's own size only when the host cannot tell (a page loaded anew knows no other).
    const display = state.displayPixels ?? selection.displayPixels ?? measureViewport();
    await startRegeneration(services, sessionId, display);
    const next = new PreviewFeed(
      sessionId,
      session.photos.map((photo) => photo.photoKey),
      services.preparationProgress,
      services.pollMs ?? PREPARATION_POLL_MS,
      stillShown(state),
    );
    next.start();
    setFeed(next);
  }

  return {
    cache,
    preparation: feed ? state : undefined,
    ...(feed && state.ended === "failed" && { regenerate }),
  };
}
