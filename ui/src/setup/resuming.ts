// Resuming the latest unfinished selection from its previews, without a rescan.
import { useEffect, useRef, useState } from "react";
import {
  PreviewFeed,
  type LocalSessionSnapshot,
  type SessionCache,
  type SessionSource,
  type SetupServices,
} from "../bridge";
import { setupFailureText } from "./failures";
import type { ReadySelection } from "./readySelection";
import { SETUP_TEXT } from "./texts";
import type { SetupContext, SetupOutcome } from "./workflow";

/** The session offered for resuming and what it was made from (null while unknown). */
export function useResumeOffer(services: SetupServices) {
  const [resumable, setResumable] = useState<LocalSessionSnapshot | null>(null);
  const [source, setSource] = useState<SessionSource | null>(null);
  const shown = useRef(true);

  /** Asks for the session to offer, and what it was made from; failures show no card. */
  async function refresh() {
    let snapshot: LocalSessionSnapshot | null;
    try {
      snapshot = await services.latestSession();
    } catch {
      // No resume card when the store cannot say; a new selection still works.
      return;
    }
    if (!shown.current) return;
    setResumable(snapshot);
    setSource(null);
    if (snapshot === null) return;
    const found = await services.loadSessionSource(snapshot.sessionId).catch(() => null);
    if (shown.current) setSource(found);
  }

  useEffect(() => {
    shown.current = true;
    void refresh();
    return () => {
      shown.current = false;
    };
    // Asked once, when the screen appears; later offers come from the resume card's actions.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const known = resumable !== null && source?.sessionId === resumable.sessionId ? source : null;
  return { resumable, source: known, refresh };
}

/** What a resumed or re-prepared session brings along besides its snapshot and cache. */
function rememberedFor(services: SetupServices, sessionId: string, source: SessionSource | null) {
  // The store keeps both with the session; the page's older memories serve when it cannot say.
  const kept = source?.sessionId === sessionId ? source : undefined;
  const erpBaseUrl = kept ? (kept.erpBaseUrl ?? undefined) : services.loadErpConnection(sessionId);
  const targetCount = kept
    ? (kept.targetCount ?? undefined)
    : services.loadPackageTarget(sessionId);
  const initialPhotoKey = services.loadViewerPosition(sessionId);
  const excludedPaths = source?.sessionId === sessionId ? source.excludedPaths : [];
  return {
    ...(erpBaseUrl !== undefined && { erpBaseUrl }),
    ...(targetCount !== undefined && { targetCount }),
    ...(initialPhotoKey !== undefined && { initialPhotoKey }),
    ...(excludedPaths.length > 0 && { excludedPaths }),
  };
}

/** The offered session, as it was loaded when the screen appeared, with its previews. */
export function offeredSelection(
  services: SetupServices,
  snapshot: LocalSessionSnapshot,
  cache: SessionCache,
  source: SessionSource | null,
): ReadySelection {
  return {
    session: snapshot,
    cache,
    repository: services.createRepository(snapshot.sessionId),
    ...rememberedFor(services, snapshot.sessionId, source),
  };
}

/** A resume's feed is asked more often: the customer waits for its first photo. */
const RESUME_POLL_MS = 100;

/** Today's refusal of a cache whose photos fail their check; other failures as they are. */
function refusal(failure: unknown): unknown {
  const message = (failure as { message?: unknown } | undefined)?.message;
  const integrity = typeof message === "string" && message.includes("CACHE_INTEGRITY_FAILED");
  return integrity ? new Error(SETUP_TEXT.resumeIncomplete) : failure;
}

/**
 * The cache checked photo by photo in the background: the customer starts once the first photo
 * shown has passed, the rest follows as in an early start. Today's refusal when that photo or
 * the cache's record fails.
 */
async function resumeInBackground(
  services: SetupServices,
  snapshot: LocalSessionSnapshot,
  source: SessionSource | null,
  cacheRoot: string,
): Promise<ReadySelection> {
  const { startVerification, preparationProgress } = services;
  const { sessionId } = snapshot;
  if (!startVerification || !preparationProgress) {
    const cache = await services.loadCache(sessionId, cacheRoot);
    if (!cache.readiness.ready) throw new Error(SETUP_TEXT.resumeIncomplete);
    return offeredSelection(services, snapshot, cache, source);
  }
  const order = snapshot.photos.map((photo) => photo.photoKey);
  const first = services.loadViewerPosition(sessionId) ?? order[0] ?? "";
  const feed = new PreviewFeed(sessionId, order, preparationProgress, RESUME_POLL_MS);
  // Its answer holds the first photo already when that photo's own record passed.
  feed.start(
    await startVerification(sessionId, cacheRoot, first).catch((failure: unknown) => {
      throw refusal(failure);
    }),
  );
  const state = await feed.photoSettled(first);
  if (state.cache?.readiness.ready) {
    feed.stop();
    return offeredSelection(services, snapshot, state.cache, source);
  }
  if (!state.ready.has(first) || state.failed.has(first)) {
    feed.stop();
    throw refusal(state.failed.get(first) ?? state.failure);
  }
  return {
    ...offeredSelection(services, snapshot, feed.partialCache(order), source),
    preparing: feed,
  };
}

export async function resumeSelection(
  { services, showStatus, viewport }: SetupContext,
  snapshot: LocalSessionSnapshot,
  source: SessionSource | null,
): Promise<SetupOutcome> {
  showStatus(SETUP_TEXT.resuming);
  try {
    const cacheRoot = await services.cacheRoot();
    const selection = await resumeInBackground(services, snapshot, source, cacheRoot);
    // A regeneration from the setup screen would make them for this display too.
    return { selection: { ...selection, displayPixels: viewport } };
  } catch (failure) {
    return { error: setupFailureText(failure, SETUP_TEXT.resumeFailed) };
  }
}
