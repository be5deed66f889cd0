import { PreviewFeed, type SessionCache, type SetupServices } from "../bridge";
import type { ReadySelection } from "./readySelection";
import { offeredSelection } from "./resuming";

/**
 * The previews of a session still prepared in the background (the customer started early), or
 * ended with photos that failed alone, or nothing: followed again from the first photo.
 */
async function runningPreparation(
  services: SetupServices,
  sessionId: string,
  order: readonly string[],
): Promise<PreviewFeed | undefined> {
  const { preparationProgress } = services;
  if (!preparationProgress) return undefined;
  const progress = await preparationProgress(sessionId, 0).catch(() => null);
  // A preparation that ended with photos failed alone is followed too: staff make them again.
  const followed = progress?.running || (progress?.failed ?? []).length > 0;
  if (!followed) return undefined;
  // Asks from the first photo: this page has none of them yet.
  const feed = new PreviewFeed(sessionId, order, preparationProgress);
  feed.start();
  return feed;
}

/**
 * `sessionId`'s customer mode again, for a page loaded anew while that session holds the
 * window's lock (the page's web process ended): its stored snapshot, events included, and its
 * verified cache, or the previews still being made when the customer had started early. Rejects
 * when neither is there.
 */
export async function resumeHeldSelection(
  services: SetupServices,
  sessionId: string,
): Promise<ReadySelection> {
  const session = await services.createRepository(sessionId).loadSnapshot(sessionId);
  const source = await services.loadSessionSource(sessionId).catch(() => null);
  const order = session.photos.map((photo) => photo.photoKey);
  const preparing = await runningPreparation(services, sessionId, order);
  if (preparing) {
    const cache: SessionCache = preparing.partialCache(order);
    return { ...offeredSelection(services, session, cache, source), preparing };
  }
  const cache = await services.loadCache(sessionId, await services.cacheRoot());
  if (!cache.readiness.ready) throw new Error("CACHE_NOT_PREPARED");
  return offeredSelection(services, session, cache, source);
}
