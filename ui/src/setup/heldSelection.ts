import type { SetupServices } from "../bridge";
import type { ReadySelection } from "./readySelection";

/** What a resumed session brings along besides its snapshot and cache. */
export function rememberedFor(
  services: SetupServices,
  sessionId: string,
  excludedPaths: readonly string[],
): Pick<ReadySelection, "erpBaseUrl" | "targetCount" | "initialPhotoKey" | "excludedPaths"> {
  const erpBaseUrl = services.loadErpConnection(sessionId);
  const targetCount = services.loadPackageTarget?.(sessionId);
  const initialPhotoKey = services.loadViewerPosition?.(sessionId);
  return {
    ...(erpBaseUrl !== undefined && { erpBaseUrl }),
    ...(targetCount !== undefined && { targetCount }),
    ...(initialPhotoKey !== undefined && { initialPhotoKey }),
    ...(excludedPaths.length > 0 && { excludedPaths: [...excludedPaths] }),
  };
}

/**
 * `sessionId`'s customer mode again, for a page loaded anew while that session holds the
 * window's lock (the page's web process ended): its stored snapshot, events included, and its
 * verified cache. Rejects when either is not there.
 */
export async function resumeHeldSelection(
  services: SetupServices,
  sessionId: string,
): Promise<ReadySelection> {
  const repository = services.createRepository(sessionId);
  const session = await repository.loadSnapshot(sessionId);
  if (services.loadCache === undefined) throw new Error("CACHE_NOT_PREPARED");
  const cache = await services.loadCache(sessionId, await services.cacheRoot());
  if (!cache.readiness.ready) throw new Error("CACHE_NOT_PREPARED");
  const source = await services.loadSessionSource?.(sessionId).catch(() => null);
  return {
    session,
    cache,
    repository,
    ...rememberedFor(services, sessionId, source?.excludedPaths ?? []),
  };
}
