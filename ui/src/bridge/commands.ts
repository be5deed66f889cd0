// Generic command call, platform access and one thin wrapper per backend
// command the page uses. Argument keys are exactly those the backend decodes.

import { currentHost, type OpenDialogOptions, type SaveDialogOptions } from "./host";
import type {
  ExportWriteInput,
  PrepareInput,
  ScanInput,
  ScannedPhoto,
  SessionCache,
  CacheReadiness,
  LocalSessionSnapshot,
  OriginalsExportInput,
  OriginalsExportResult,
  PreviewCacheStatus,
  SessionSource,
  SyncConflictWriteInput,
} from "./types";

/** Calls a backend command. Failures pass through unchanged (usually the error envelope). */
export function callCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return currentHost().invoke(command, args) as Promise<T>;
}

/** The `code` of an error envelope, or "" for anything that carries no string code. */
export function commandErrorCode(error: unknown): string {
  if (typeof error === "object" && error !== null && "code" in error) {
    const code = (error as { code: unknown }).code;
    return typeof code === "string" ? code : "";
  }
  return "";
}

export function toAssetUrl(path: string): string {
  return currentHost().assetUrl(path);
}

export function resolveAppCacheDir(): Promise<string> {
  return currentHost().appCacheDir();
}

export async function openFileDialog(
  options: OpenDialogOptions,
): Promise<string | string[] | undefined> {
  return (await currentHost().openDialog(options)) ?? undefined;
}

export async function saveFileDialog(options: SaveDialogOptions): Promise<string | undefined> {
  return (await currentHost().saveDialog(options)) ?? undefined;
}

export function latestSession(): Promise<LocalSessionSnapshot | null> {
  return callCommand("load_latest_resumable_session");
}

/** The session's folder, what was left out of it, and its last activity. */
export function loadSessionSource(sessionId: string): Promise<SessionSource> {
  return callCommand("load_session_source", { sessionId });
}

/** The session stays in the store with all its events; it is only never offered again. */
export async function abandonSession(sessionId: string): Promise<void> {
  await callCommand("abandon_session", { sessionId });
}

export function scan(input: ScanInput): Promise<ScannedPhoto[]> {
  return callCommand("scan_photo_folder", { input });
}

export function prepare(input: PrepareInput): Promise<SessionCache> {
  return callCommand("prepare_session_cache", { input });
}

export function verify(sessionId: string): Promise<CacheReadiness> {
  return callCommand("verify_cache_manifest", { sessionId });
}

/** Note: this command takes its two members at the top level, not inside `input`. */
export function loadCache(sessionId: string, cacheRoot: string): Promise<SessionCache> {
  return callCommand("load_session_cache", { sessionId, cacheRoot });
}

/**
 * The previews' disk use and the retention setting. Asked when the setup screen shows, which is
 * also when the backend deletes the caches nobody needs any more.
 */
export function loadPreviewCacheStatus(): Promise<PreviewCacheStatus> {
  return callCommand("load_preview_cache_status");
}

/** Days a completed or abandoned order's previews stay on disk, 0 to 365. */
export async function savePreviewRetentionDays(days: number): Promise<void> {
  await callCommand("save_preview_retention_days", { days });
}

export async function setPassword(password: string): Promise<void> {
  await callCommand("set_admin_password", { password });
}

/** True for the right password; a wrong one answers false however the backend reports it. */
export async function verifyPassword(password: string): Promise<boolean> {
  try {
    return await callCommand<boolean>("verify_admin_password", { password });
  } catch (error) {
    if (commandErrorCode(error) === "PASSWORD_INVALID") return false;
    throw error;
  }
}

/** Locks the window for `sessionId`'s customer mode, which a reloaded page returns to. */
export async function enterLock(sessionId: string): Promise<void> {
  await callCommand("enter_customer_lock", { sessionId });
}

/**
 * The session whose customer mode holds the window's lock, when the page was loaded again under
 * it (its web process ended); null otherwise, and when the window cannot say.
 */
export async function heldLockSession(): Promise<string | null> {
  try {
    const held = await callCommand<{ sessionId: string } | null>("load_customer_lock");
    return held?.sessionId ?? null;
  } catch {
    return null;
  }
}

export async function leaveLock(): Promise<void> {
  await callCommand("leave_customer_lock");
}

export async function storeDeviceToken(token: string): Promise<void> {
  await callCommand("store_erp_device_token", { token });
}

/** Fails with "CREDENTIAL_STORE_ERROR" when no token is stored. */
export function loadDeviceToken(): Promise<string> {
  return callCommand("load_erp_device_token");
}

export async function writeSelectionExports(input: ExportWriteInput): Promise<void> {
  await callCommand("write_selection_exports", { input });
}

/**
 * Copies the session's kept originals into the folder, each checked against its source, and
 * writes the CSV beside them; never replaces a file. Progress arrives as "export://progress".
 */
export function exportKeptOriginals(input: OriginalsExportInput): Promise<OriginalsExportResult> {
  return callCommand("export_kept_originals", { input });
}

/** Resolves with the paths of the two report files written. */
export function writeSyncConflictReport(input: SyncConflictWriteInput): Promise<string[]> {
  return callCommand("write_sync_conflict_report", { input });
}
