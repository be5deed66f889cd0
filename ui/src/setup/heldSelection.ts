import type { SetupServices } from "../bridge";
import type { ReadySelection } from "./readySelection";
import { offeredSelection } from "./resuming";

/**
 * `sessionId`'s customer mode again, for a page loaded anew while that session holds the
 * window's lock (the page's web process ended): its stored snapshot, events included, and its
 * verified cache. Rejects when either is not there.
 */
export async function resumeHeldSelection(
  services: SetupServices,
  sessionId: string,
): Promise<ReadySelection> {
  const session = await services.createRepository(sessionId).loadSnapshot(sessionId);
  const cache = await services.loadCache(sessionId, await services.cacheRoot());
  if (!cache.readiness.ready) throw new Error("CACHE_NOT_PREPARED");
  const source = await services.loadSessionSource(sessionId).catch(() => null);
  return offeredSelection(services, session, cache, source);
}
