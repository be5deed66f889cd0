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
  /** The package's photo count, kept with the session. */
  targetCount?: number;
  /** The ERP the session delivers to and completes through, kept with the session. */
  erpBaseUrl?: string;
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
  /** The package's photo count given at creation, or null. */
  targetCount: number | null;
  /** The ERP the session delivers to, or null for a local order. */
  erpBaseUrl: string | null;
}

/** Where an order stands, for the order list: "进行中", "已完成", "已放弃". */
export type OrderStatus = "in_progress" | "completed" | "abandoned";

/** What its ERP holds of an order: "已同步", "{n} 条待同步", "未连接 ERP". */
export type OrderErpState = "synced" | "waiting" | "not_connected";

/** One order of the order list, or one session with events still waiting for its ERP. */
export interface OrderSummary {
  sessionId: string;
  orderId: string;
  createdAt: string;
  /** The last change, as the page stamped it. */
  updatedAt: string;
  status: SessionStatus;
  orderStatus: OrderStatus;
  totalCount: number;
  keptCount: number;
  hiddenCount: number;
  targetCount: number | null;
  erpBaseUrl: string | null;
  erpState: OrderErpState;
  pendingSyncCount: number;
  /** The newest conflict report pair written for the session, if any. */
  conflictReport: { localPath: string; serverPath: string } | null;
}

/** What staff may see of a stored device token. */
export interface StoredDeviceToken {
  /** The ERP base URL it was saved for; null for a token saved before addresses were kept. */
  erpBaseUrl: string | null;
  lastFour: string;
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

/** A preparation running in the background: its photos as they are read back as recorded. */
export interface CachePreparationProgress {
  sessionId: string;
  running: boolean;
  /** Photos ready so far, those before the asked place included. */
  readyCount: number;
  total: number;
  /**
   * The ready photos from the asked place on, in the order they became ready; a photo made again
   * with other products comes again.
   */
  photos: CacheManifest[];
  /**
   * Every photo failed so far, with the failure as an error envelope: its original could not be
   * read, or its previews did not read back as recorded. The others go on.
   */
  failed?: FailedPreview[];
  /**
   * Once the preparation has ended whole: the verdict of the whole cache read back afresh, which
   * the host does before it ends the run. The cache itself is the latest record given of each
   * photo, from the first poll on.
   */
  readiness?: CacheReadiness;
  /**
   * The display the session's previews are made for: the preparation's own, or for a resume the
   * one their records were made for. Absent when no record tells it.
   */
  displayPixels?: DisplayPixels;
}

/** A photo whose previews a background preparation could not make ready. */
export interface FailedPreview {
  photoKey: string;
  code: string;
  message: string;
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
