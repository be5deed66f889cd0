// The cache of customer mode when the customer started while the rest was being prepared: it
// grows with each photo read back as recorded, and is ready to complete with only once the
// preparation has ended and the whole cache has been verified afresh. Photos that failed alone
// can be made again in place; the previews already shown stay shown meanwhile.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import {
  loadSessionSource,
  partialCache,
  preparationProgress,
  resolveAppCacheDir,
  startPreparation,
  PREPARATION_POLL_MS,
  PreviewFeed,
  verify,
  type CacheManifest,
  type CacheReadiness,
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
const notYet: CacheReadiness = { ready: false, code: "CACHE_NOT_PREPARED" };

/** What the cache of customer mode reads and starts besides the feed it was handed. */
export interface PreparedCacheServices extends RegenerationServices {
  verify: (sessionId: string) => Promise<CacheReadiness>;
  preparationProgress: NonNullable<SetupServices["preparationProgress"]>;
  pollMs?: number;
}

export const preparedCacheServices: PreparedCacheServices = {
  verify,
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
  const [verdict, setVerdict] = useState<CacheReadiness>();
  const whole = state.cache;
  const verifyCache = services.verify;

  useEffect(() => {
    if (!feed || !whole) return;
    let current = true;
    // Completion waits for this: the whole cache read back once more.
    verifyCache(whole.sessionId).then(
      (answer) => current && setVerdict(answer),
      () => current && setVerdict({ ready: false, code: "CACHE_INTEGRITY_FAILED" }),
    );
    return () => {
      current = false;
    };
  }, [feed, whole, verifyCache]);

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
    if (verdict === undefined) return { ...whole, readiness: notYet };
    return whole.readiness.ready ? { ...whole, readiness: verdict } : whole;
  }, [feed, handedOver, whole, verdict, session, state]);

  /**
   * Makes the failed photos' previews again from their originals, in the background; rejects
   * with the text staff see when it cannot start. Offered only once the preparation has ended
   * without its cache.
   */
  async function regenerate(): Promise<void> {
    if (!feed || state.ended !== "failed") return;
    const { sessionId } = session;
    await startRegeneration(services, sessionId, selection.displayPixels ?? measureViewport());
    const next = new PreviewFeed(
      sessionId,
      session.photos.map((photo) => photo.photoKey),
      services.preparationProgress,
      services.pollMs ?? PREPARATION_POLL_MS,
      stillShown(state),
    );
    next.start();
    setVerdict(undefined);
    setFeed(next);
  }

  return {
    cache,
    preparation: feed ? state : undefined,
    ...(feed && state.ended === "failed" && { regenerate }),
  };
}
