// Shapes exchanged with the backend commands and used across the page.

export type SelectionEventType =
  "photo_hidden" | "photo_restored" | "note_changed" | "session_completed" | "session_reopened";

/** One selection event in the page's own form. */
export interface UiSelectionEvent {
  id: string;
  sequence: number;
  type: SelectionEventType;
  /** Present exactly for "photo_hidden", "photo_restored" and "note_changed". */
  photoKey?: string;
  /** Present exactly for "note_changed"; may be empty. */
  note?: string;
  /** UTC instant, YYYY-MM-DDTHH:MM:SS.mmmZ. */
  at: string;
}

/** One selection event as the store keeps it. */
export interface SelectionEventRecord {
  id: string;
  sessionId: string;
  sequenceNumber: number;
  eventType: string;
  photoKey?: string | null;
  payloadJson: string;
  createdAt: string;
}

export type PhotoState = "kept" | "hidden";
export type SessionStatus = "in_progress" | "completed" | "reopened";

export interface SnapshotPhoto {
  photoKey: string;
  sequenceNumber: number;
  displayName: string;
  state: PhotoState;
  note: string;
}

export interface LocalSessionSnapshot {
  sessionId: string;
  orderId: string;
  status: SessionStatus;
  totalCount: number;
  keptCount: number;
  hiddenCount: number;
  lastSequence: number;
  pendingSyncCount: number;
  photos: SnapshotPhoto[];
}

export interface NewLocalPhoto {
  photoKey: string;
  sequenceNumber: number;
  displayName: string;
}

export interface NewLocalSession {
  id: string;
  orderId: string;
  createdAt: string;
  photos: NewLocalPhoto[];
  /** The folder the photos came from, kept so that previews can be made again. */
  folderPath?: string;
  /** Relative paths of the photos left out of the session (damaged files). */
  excludedPaths?: string[];
}

/** Where a session's photos came from, as the store keeps it. */
export interface SessionSource {
  sessionId: string;
  /** Null for a session created without a recorded folder. */
  folderPath: string | null;
  /** Whether that folder is there now. */
  folderFound: boolean;
  excludedPaths: string[];
  /** The session's last change, as the page stamped it. */
  lastActivityAt: string;
  abandoned: boolean;
}

export interface ScannedPhoto extends NewLocalPhoto {
  relativePath: string;
  width: number;
  height: number;
  byteLength: number;
  modifiedAtMillis: number;
  orientation: number;
}

export interface ScanInput {
  sessionId: string;
  folderPath: string;
  /** Relative paths left out unread. */
  excludedPaths?: string[];
}

export interface DisplayPixels {
  width: number;
  height: number;
}

export interface PrepareInput {
  sessionId: string;
  folderPath: string;
  cacheRoot: string;
  displayPixels: DisplayPixels;
  /** Relative paths left out unread. */
  excludedPaths?: string[];
}

export interface CacheEntry {
  path: string;
  byteLength: number;
  blake3: string;
}

export interface TileEntry {
  x: number;
  y: number;
  width: number;
  height: number;
  entry: CacheEntry;
}

/** One photo's record in a session's preview cache. */
export interface CacheManifest {
  photoKey: string;
  sourceWidth: number;
  sourceHeight: number;
  colorProfile: string;
  thumbnail: CacheEntry;
  screenPreview: CacheEntry;
  tiles: TileEntry[];
}

export type CacheReadinessCode = "CACHE_READY" | "CACHE_INTEGRITY_FAILED" | "CACHE_NOT_PREPARED";

export interface CacheReadiness {
  ready: boolean;
  code: CacheReadinessCode;
}

export interface SessionCache {
  sessionId: string;
  photos: CacheManifest[];
  readiness: CacheReadiness;
}

export interface ExportWriteInput {
  csvPath: string;
  csvContent: string;
  textContent: string;
}

export interface OriginalsExportInput {
  sessionId: string;
  /** An absolute folder outside the order's own folder. */
  targetFolder: string;
  /** A bare file name ending in ".csv", written beside the copies. */
  csvFileName: string;
  csvContent: string;
}

export interface OriginalsExportResult {
  copied: number;
  bytes: number;
  csvPath: string;
}

export interface SyncConflictWriteInput {
  sessionId: string;
  localJson: string;
  serverJson: string;
}

/** Payload of the "cache://progress" event emitted while previews render. */
export interface CacheProgress {
  sessionId: string;
  completed: number;
  total: number;
}

/** The previews' disk use: every cache once, and the free space of the disk that holds them. */
export interface PreviewCacheStatus {
  cacheBytes: number;
  /** null when the disk cannot tell. */
  freeBytes: number | null;
  retentionDays: number;
}
