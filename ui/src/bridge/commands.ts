// Generic command call, platform access and one thin wrapper per backend
// command the page uses. Argument keys are exactly those the backend decodes.

import { deviceTokenSaved } from "./deviceTokenEvents";
import { erpTokenAddress, loadErpConnection } from "./erpConnections";
import { currentHost, type OpenDialogOptions, type SaveDialogOptions } from "./host";
import { loadPackageTarget } from "./packageTargets";
import type {
  CachePreparationProgress,
  ExportWriteInput,
  PrepareInput,
  ScanInput,
  ScannedPhoto,
  SessionCache,
  CacheReadiness,
  LocalSessionSnapshot,
  OrderSummary,
  OriginalsExportInput,
  OriginalsExportResult,
  PreviewCacheStatus,
  SessionSource,
  StoredDeviceToken,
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

/**
 * What a session was made from: its folder, what was left out, its package count and ERP. A
 * session made before the store kept the last two takes them from the page's older memories.
 */
export async function loadSessionSource(sessionId: string): Promise<SessionSource> {
  const source = await callCommand<SessionSource>("load_session_source", { sessionId });
  return {
    ...source,
    targetCount: source.targetCount ?? loadPackageTarget(sessionId) ?? null,
    erpBaseUrl: source.erpBaseUrl ?? loadErpConnection(sessionId) ?? null,
  };
}

/** As the store lists it, with the ERP an older session left only in the page's memory. */
function withRememberedErp(order: OrderSummary): OrderSummary {
  if (order.erpBaseUrl !== null) return order;
  const remembered = loadErpConnection(order.sessionId);
  if (remembered === undefined) return order;
  const erpState = order.pendingSyncCount === 0 ? "synced" : "waiting";
  return { ...order, erpBaseUrl: remembered, erpState };
}

/** The orders changed at or after `since` (an instant), most recently changed first. */
export async function listOrders(since: string): Promise<OrderSummary[]> {
  const orders = await callCommand<OrderSummary[]>("list_orders", { since });
  return orders.map(withRememberedErp);
}

/** Every session whose events still wait for delivery, however old, oldest first. */
export async function listWaitingSessions(): Promise<OrderSummary[]> {
  const sessions = await callCommand<OrderSummary[]>("list_waiting_sessions");
  return sessions.map(withRememberedErp);
}

/** Points the session's deliveries at another ERP (staff's correction), or at none. */
export async function setSessionErpConnection(
  sessionId: string,
  erpBaseUrl: string | null,
): Promise<void> {
  await callCommand("set_session_erp_connection", { sessionId, erpBaseUrl });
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

/** The same preparation, answered once it has started; followed with `preparationProgress`. */
export async function startPreparation(input: PrepareInput): Promise<void> {
  await callCommand("start_session_cache", { input });
}

/** The running preparation's photos from place `since` on; fails as the preparation failed. */
export function preparationProgress(
  sessionId: string,
  since: number,
): Promise<CachePreparationProgress> {
  return callCommand("session_cache_progress", { sessionId, since });
}

/**
 * A resume's cache read back photo by photo in the background, from `firstPhotoKey` on; followed
 * with `preparationProgress` as a preparation. Answers the progress from the start, with the first
 * photo in it when its own record passed.
 */
export function startVerification(
  sessionId: string,
  cacheRoot: string,
  firstPhotoKey: string,
): Promise<CachePreparationProgress> {
  return callCommand("start_cache_verification", { sessionId, cacheRoot, firstPhotoKey });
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
 * Whether the window loaded this page under the customer lock: it marks the document element
 * before any script runs, so this is known before the backend is asked which session holds it.
 */
export function loadedUnderLock(doc: Document = document): boolean {
  return doc.documentElement.hasAttribute("data-customer-lock");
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

/**
 * Saves the device token for the ERP at `erpBaseUrl`: it is sent there and nowhere else.
 * Workers stopped for want of a token hear of it.
 */
export async function storeDeviceToken(token: string, erpBaseUrl: string): Promise<void> {
  const address = erpTokenAddress(erpBaseUrl);
  await callCommand("store_erp_device_token", {
    token,
    ...(address !== undefined && { erpBaseUrl: address }),
  });
  deviceTokenSaved(address);
}

/**
 * The device token saved for the ERP at `erpBaseUrl`. Fails with
 * "CREDENTIAL_STORE_ERROR" when no token is stored, or none for this ERP
 * (`isTokenForOtherErp`).
 */
export function loadDeviceToken(erpBaseUrl: string): Promise<string> {
  const address = erpTokenAddress(erpBaseUrl);
  if (address === undefined) return Promise.reject(new Error("ERP_URL_INVALID"));
  return callCommand("load_erp_device_token", { erpBaseUrl: address });
}

/** Whether a token read failed because the stored tokens are all for other ERPs. */
export function isTokenForOtherErp(error: unknown): boolean {
  if (commandErrorCode(error) !== "CREDENTIAL_STORE_ERROR") return false;
  const { message } = error as { message?: unknown };
  return typeof message === "string" && message.endsWith("DEVICE_TOKEN_FOR_OTHER_ERP");
}

/** Each stored token's ERP address and last four characters; the tokens stay in the store. */
export function describeDeviceTokens(): Promise<StoredDeviceToken[]> {
  return callCommand("describe_erp_device_tokens");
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
