// Making a session's previews again from its own folder; every recorded event stays.
import type {
  DisplayPixels,
  LocalSessionSnapshot,
  PrepareInput,
  SessionCache,
  SessionSource,
  SetupServices,
} from "../bridge";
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

/** Why previews cannot be made again from the session's folder, or undefined when they can. */
export function folderMissing(source: SessionSource | null): string | undefined {
  if (source === null) return undefined;
  if (source.folderPath === null) return SETUP_TEXT.folderUnknown;
  return source.folderFound ? undefined : SETUP_TEXT.folderGone(source.folderPath);
}

/**
 * The preparation that makes a session's previews again from `folderPath`: what is on disk and
 * still as recorded is taken, the rest is made from the originals.
 */
export function regenerationInput(
  source: SessionSource,
  folderPath: string,
  cacheRoot: string,
  displayPixels: DisplayPixels,
): PrepareInput {
  return {
    sessionId: source.sessionId,
    folderPath,
    cacheRoot,
    displayPixels,
    ...(source.excludedPaths.length > 0 && { excludedPaths: source.excludedPaths }),
  };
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
    const cache = await services.prepare(
      regenerationInput(source, folderPath, cacheRoot, context.viewport),
    );
    const verdict = await services.verify(snapshot.sessionId);
    if (!verdict.ready || !cache.readiness.ready) throw new Error(SETUP_TEXT.verifyFailed);
    // Files changed since the session was made would leave photos without previews.
    if (!coversSession(cache, snapshot)) throw new Error(SETUP_TEXT.folderChanged);
    showStatus(SETUP_TEXT.verified);
    return {
      selection: {
        ...offeredSelection(services, snapshot, cache, source),
        displayPixels: context.viewport,
      },
    };
  } catch (failure) {
    return { error: setupFailureText(failure, SETUP_TEXT.regenerateFailed) };
  }
}

/** What making previews again in the background needs. */
export type RegenerationServices = Pick<SetupServices, "loadSessionSource" | "cacheRoot"> & {
  startPreparation: NonNullable<SetupServices["startPreparation"]>;
};

/**
 * Starts making the session's previews again in the background, while the customer carries on:
 * only the photos whose previews are missing or not as recorded are made from their originals.
 * Rejects with an error whose message is the text staff see.
 */
export async function startRegeneration(
  services: RegenerationServices,
  sessionId: string,
  displayPixels: DisplayPixels,
): Promise<void> {
  try {
    const source = await services.loadSessionSource(sessionId);
    const folderPath = regenerableFolder(source);
    if (folderPath === undefined) {
      throw new Error(folderMissing(source) ?? SETUP_TEXT.regenerateFailed);
    }
    const cacheRoot = await services.cacheRoot();
    await services.startPreparation(
      regenerationInput(source, folderPath, cacheRoot, displayPixels),
    );
  } catch (failure) {
    throw new Error(setupFailureText(failure, SETUP_TEXT.regenerateFailed));
  }
}
