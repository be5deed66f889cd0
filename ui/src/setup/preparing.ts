// Preparing a new selection: protect the staff entry, store the device token, scan the folder,
// create the session, make and verify its previews.
import {
  newSessionId,
  nowInstant,
  PreviewFeed,
  type PrepareInput,
  type SessionCache,
} from "../bridge";
import { packageForSession } from "./erpPackage";
import { damagedPhotoPath, setupFailureText } from "./failures";
import type { PreparationPlan } from "./form";
import { SETUP_TEXT } from "./texts";
import type { SetupContext, SetupOutcome } from "./workflow";

/**
 * The whole cache with the verdict of its verification afresh, or the feed of photos when staff
 * started the customer before it was whole.
 */
type Prepared = { cache: SessionCache } | { feed: PreviewFeed; cache: SessionCache };

async function makePreviews(
  { services, followPreparation }: SetupContext,
  input: PrepareInput,
  order: readonly string[],
): Promise<Prepared> {
  const { startPreparation, preparationProgress } = services;
  if (!startPreparation || !preparationProgress || !followPreparation) {
    const cache = await services.prepare(input);
    // Verified afresh whatever the preparation reported.
    const verdict = await services.verify(input.sessionId);
    return { cache: cache.readiness.ready ? { ...cache, readiness: verdict } : cache };
  }
  // A preparation followed to its end has read the whole cache back afresh before it ended.
  await startPreparation(input);
  const feed = new PreviewFeed(input.sessionId, order, preparationProgress);
  feed.start();
  if ((await followPreparation(feed, order)) === "early") {
    return { feed, cache: feed.partialCache(order) };
  }
  return { cache: await feed.result() };
}

/** A token store that takes longer than this is waiting for the system keyring's own dialog. */
const KEYRING_PROMPT_DELAY_MS = 1000;

/**
 * How a preparation ended; a damaged photo that stopped it is offered for leaving out. It stops
 * before anything is made when staff must choose between the ERP's package count and theirs.
 */
export type PreparationOutcome =
  SetupOutcome | { error: string; damaged: string } | { packageChoice: true };

async function storeDeviceToken(
  { services, showStatus }: SetupContext,
  token: string,
  erpBaseUrl: string,
) {
  showStatus(SETUP_TEXT.storingToken);
  // The system keyring may be asking for its password in a dialog of its own.
  const keyringHint = setTimeout(
    () => showStatus(SETUP_TEXT.keyringPrompt),
    KEYRING_PROMPT_DELAY_MS,
  );
  try {
    await services.storeDeviceToken(token, erpBaseUrl);
  } finally {
    clearTimeout(keyringHint);
  }
}

export async function prepareSelection(
  context: SetupContext,
  run: PreparationPlan,
  excludedPaths: readonly string[],
): Promise<PreparationOutcome> {
  const { services, showStatus } = context;
  let sessionId = "";
  let scannedPaths: string[] = [];
  let sessionCreated = false;
  const leftOut = excludedPaths.length > 0 ? { excludedPaths: [...excludedPaths] } : {};
  try {
    sessionId = newSessionId();
    showStatus(SETUP_TEXT.protecting);
    await services.setPassword(run.password);
    if (run.deviceToken !== undefined && run.erpBaseUrl !== undefined) {
      await storeDeviceToken(context, run.deviceToken, run.erpBaseUrl);
    }
    const targetCount = await packageForSession(context, run);
    if (targetCount === "choose") return { packageChoice: true };
    showStatus(SETUP_TEXT.scanning);
    const scanned = await services.scan({ sessionId, folderPath: run.folderPath, ...leftOut });
    scannedPaths = scanned.map((photo) => photo.relativePath);
    if (scanned.length === 0) throw new Error(SETUP_TEXT.noPhotos);

    const repository = services.createRepository(sessionId);
    const session = await repository.createSession({
      id: sessionId,
      orderId: run.orderId,
      createdAt: nowInstant(),
      photos: scanned.map(({ photoKey, sequenceNumber, displayName }) => ({
        photoKey,
        sequenceNumber,
        displayName,
      })),
      folderPath: run.folderPath,
      ...leftOut,
      // Kept with the session from the start, so that a resume or a regeneration after any
      // kill delivers to and completes through the same ERP, against the same package.
      ...(targetCount !== undefined && { targetCount }),
      ...(run.erpBaseUrl !== undefined && { erpBaseUrl: run.erpBaseUrl }),
    });
    sessionCreated = true;

    showStatus(SETUP_TEXT.preparing(scanned.length));
    context.showProgress(sessionId);
    const cacheRoot = await services.cacheRoot();
    const prepared = await makePreviews(
      context,
      {
        sessionId,
        folderPath: run.folderPath,
        cacheRoot,
        displayPixels: context.viewport,
        ...leftOut,
      },
      scanned.map((photo) => photo.photoKey),
    );
    const { cache } = prepared;
    if (!("feed" in prepared)) {
      if (!cache.readiness.ready) throw new Error(SETUP_TEXT.verifyFailed);
      showStatus(SETUP_TEXT.verified);
    }
    return {
      selection: {
        session,
        cache,
        ...("feed" in prepared && { preparing: prepared.feed }),
        repository,
        ...(run.erpBaseUrl !== undefined && { erpBaseUrl: run.erpBaseUrl }),
        ...(targetCount !== undefined && { targetCount }),
        ...leftOut,
        displayPixels: context.viewport,
      },
    };
  } catch (failure) {
    const damaged = damagedPhotoPath(failure, scannedPaths);
    if (damaged === undefined || excludedPaths.includes(damaged)) {
      return { error: setupFailureText(failure, SETUP_TEXT.prepareFailed, scannedPaths) };
    }
    // The session made before the photo failed is never offered: the next attempt makes a new one.
    if (sessionCreated) await services.abandonSession(sessionId).catch(() => undefined);
    return { error: SETUP_TEXT.damagedPhoto(damaged), damaged };
  }
}
