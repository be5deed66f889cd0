// Making a session's previews again from its own folder; every recorded event stays.
import type { LocalSessionSnapshot, SessionCache, SessionSource } from "../bridge";
import { setupFailureText } from "./failures";
import { offeredSelection } from "./resuming";
import { SETUP_TEXT } from "./texts";
import type { SetupContext, SetupOutcome } from "./workflow";

/** Every photo of the session has its previews in the cache. */
function coversSession(cache: SessionCache, session: LocalSessionSnapshot): boolean {
  const cached = new Set(cache.photos.map((photo) => photo.photoKey));
  return session.photos.every((photo) => cached.has(photo.photoKey));
}

/** The folder previews can be made again from, or undefined when it is unknown or gone. */
export function regenerableFolder(source: SessionSource | null): string | undefined {
  return source?.folderFound ? (source.folderPath ?? undefined) : undefined;
}

export async function regeneratePreviews(
  context: SetupContext,
  snapshot: LocalSessionSnapshot,
  source: SessionSource,
  folderPath: string,
): Promise<SetupOutcome> {
  const { services, showStatus } = context;
  showStatus(SETUP_TEXT.regenerating(snapshot.totalCount));
  try {
    context.showProgress(snapshot.sessionId);
    const cacheRoot = await services.cacheRoot();
    const cache = await services.prepare({
      sessionId: snapshot.sessionId,
      folderPath,
      cacheRoot,
      displayPixels: context.viewport,
      ...(source.excludedPaths.length > 0 && { excludedPaths: source.excludedPaths }),
    });
    const verdict = await services.verify(snapshot.sessionId);
    if (!verdict.ready || !cache.readiness.ready) throw new Error(SETUP_TEXT.verifyFailed);
    // Files changed since the session was made would leave photos without previews.
    if (!coversSession(cache, snapshot)) throw new Error(SETUP_TEXT.folderChanged);
    showStatus(SETUP_TEXT.verified);
    return { selection: offeredSelection(services, snapshot, cache, source) };
  } catch (failure) {
    return { error: setupFailureText(failure, SETUP_TEXT.regenerateFailed) };
  }
}
