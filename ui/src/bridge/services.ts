// The replaceable sets of backend operations that the screens receive.

import {
  abandonSession,
  describeDeviceTokens,
  enterLock,
  latestSession,
  leaveLock,
  loadCache,
  loadPreviewCacheStatus,
  loadSessionSource,
  openFileDialog,
  prepare,
  preparationProgress,
  resolveAppCacheDir,
  scan,
  setPassword,
  startPreparation,
  startVerification,
  storeDeviceToken,
  verify,
  verifyPassword,
} from "./commands";
import { loadLastPhotoFolder } from "./deviceMemories";
import { loadErpConnection, saveErpConnection } from "./erpConnections";
import { loadPackageTarget, savePackageTarget } from "./packageTargets";
import { SessionRepository } from "./SessionRepository";
import { loadViewerPosition } from "./viewerPositions";
import { currentHost } from "./host";
import type { CacheProgress } from "./types";

export const FOLDER_DIALOG_TITLE = "选择本订单的高清 JPG 文件夹";

/**
 * Opens the folder picker beside the last order's folder; resolves with the one chosen path, or
 * null.
 */
export async function chooseFolder(): Promise<string | null> {
  const last = loadLastPhotoFolder();
  const chosen = await openFileDialog({
    directory: true,
    multiple: false,
    title: FOLDER_DIALOG_TITLE,
    ...(last !== undefined && { defaultPath: last }),
  });
  return typeof chosen === "string" ? chosen : null;
}

function isCacheProgress(payload: unknown): payload is CacheProgress {
  if (typeof payload !== "object" || payload === null) return false;
  const { sessionId, completed, total } = payload as Record<string, unknown>;
  return (
    typeof sessionId === "string" && typeof completed === "number" && typeof total === "number"
  );
}

/**
 * Subscribes to a backend progress event; ignores malformed payloads. Progress is only
 * shown, so a host that cannot deliver it never stops the work.
 */
function listenProgress(
  eventName: string,
  callback: (progress: CacheProgress) => void,
): () => void {
  try {
    return currentHost().listen(eventName, (payload) => {
      if (isCacheProgress(payload)) callback(payload);
    });
  } catch {
    return () => {};
  }
}

/** Preview rendering progress. */
export function listenCacheProgress(callback: (progress: CacheProgress) => void): () => void {
  return listenProgress("cache://progress", callback);
}

/** Progress of the copy of the kept originals. */
export function listenExportProgress(callback: (progress: CacheProgress) => void): () => void {
  return listenProgress("export://progress", callback);
}

export interface SetupServices {
  setPassword: typeof setPassword;
  storeDeviceToken: typeof storeDeviceToken;
  chooseFolder: typeof chooseFolder;
  cacheRoot: typeof resolveAppCacheDir;
  createRepository: (sessionId: string) => SessionRepository;
  scan: typeof scan;
  prepare: typeof prepare;
  /** The preparation in the background, which lets the customer start early; absent, `prepare`. */
  startPreparation?: typeof startPreparation;
  preparationProgress?: typeof preparationProgress;
  /** A resume's cache checked in the background, followed as a preparation; absent, `loadCache`. */
  startVerification?: typeof startVerification;
  verify: typeof verify;
  latestSession: typeof latestSession;
  loadCache: typeof loadCache;
  saveErpConnection: typeof saveErpConnection;
  loadErpConnection: typeof loadErpConnection;
  savePackageTarget: typeof savePackageTarget;
  loadPackageTarget: typeof loadPackageTarget;
  listenCacheProgress: typeof listenCacheProgress;
  loadSessionSource: typeof loadSessionSource;
  abandonSession: typeof abandonSession;
  loadViewerPosition: typeof loadViewerPosition;
  /** Asked before an offered session is given up. */
  verifyPassword: typeof verifyPassword;
  /** The disk line; absent where no disk is looked at (tests of other things). */
  previewCacheStatus?: typeof loadPreviewCacheStatus;
  /** The tokens the credential store holds, offered instead of typing one again; absent: none. */
  savedDeviceTokens?: typeof describeDeviceTokens;
}

export const setupServices: SetupServices = {
  setPassword,
  storeDeviceToken,
  chooseFolder,
  cacheRoot: resolveAppCacheDir,
  createRepository: (sessionId) => new SessionRepository(sessionId),
  scan,
  prepare,
  startPreparation,
  preparationProgress,
  startVerification,
  verify,
  latestSession,
  loadCache,
  saveErpConnection,
  loadErpConnection,
  savePackageTarget,
  loadPackageTarget,
  listenCacheProgress,
  loadSessionSource,
  abandonSession,
  loadViewerPosition,
  verifyPassword,
  previewCacheStatus: loadPreviewCacheStatus,
  savedDeviceTokens: describeDeviceTokens,
};

/** The event the window sends when it refused the window manager's close request under the lock. */
export const CLOSE_REFUSED_EVENT = "window://close-refused";

/**
 * Subscribes to the window's refused close requests (Alt+F4 under the
 * customer lock). Without a host nothing can arrive, and nothing is listened to.
 */
export function listenCloseRefused(callback: () => void): () => void {
  try {
    return currentHost().listen(CLOSE_REFUSED_EVENT, () => callback());
  } catch {
    return () => {};
  }
}

export interface SecurityServices {
  verifyPassword: typeof verifyPassword;
  enterLock: typeof enterLock;
  leaveLock: typeof leaveLock;
  listenCloseRefused?: typeof listenCloseRefused;
}

export const securityServices: SecurityServices = {
  verifyPassword,
  enterLock,
  leaveLock,
  listenCloseRefused,
};
