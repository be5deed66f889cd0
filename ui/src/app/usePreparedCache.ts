// The cache of customer mode when the customer started while the rest was being prepared: it
// grows with each photo read back as recorded, and is ready to complete with only once the
// preparation has ended and the whole cache has been verified afresh.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import {
  partialCache,
  verify,
  type CacheReadiness,
  type FeedState,
  type PreviewFeed,
} from "../bridge";
import type { ReadySelection } from "../setup";

const settled: FeedState = {
  ready: new Map(),
  total: 0,
  ended: "done",
  cache: undefined,
  failure: undefined,
};
const noSubscription = () => () => undefined;
const settledState = () => settled;
const notYet: CacheReadiness = { ready: false, code: "CACHE_NOT_PREPARED" };

export function usePreparedCache(
  selection: ReadySelection,
  verifyCache: (sessionId: string) => Promise<CacheReadiness> = verify,
) {
  const feed: PreviewFeed | undefined = selection.preparing;
  const state = useSyncExternalStore(
    feed?.subscribe ?? noSubscription,
    feed?.getSnapshot ?? settledState,
  );
  const [verdict, setVerdict] = useState<CacheReadiness>();
  const whole = state.cache;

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

  return { cache, preparation: feed ? state : undefined };
}
