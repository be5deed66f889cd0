import type { LocalSessionSnapshot } from "../bridge";

/** What customer mode and the workbench need of the ERP sync; absent without ERP. */
export interface SyncHandle {
  /** The current sync status text, shown in the "ERP 回传" tile. */
  label: string;
  /** Starts a manual sync run. */
  runNow(): void;
  /** Completes the selection only once the ERP's copy matches the local one. */
  verifyAndComplete(): Promise<LocalSessionSnapshot>;
  /** The ERP base URL in use, shown for correction. */
  erpBaseUrl?: string;
  /**
   * Corrects the ERP address and, when a token is given, the device token, for
   * this session; fails with a page error code when nothing could be changed.
   */
  updateConnection?(change: ErpConnectionChange): Promise<void>;
}

/** Staff's correction of the ERP connection; an empty or absent token keeps the stored one. */
export interface ErpConnectionChange {
  baseUrl: string;
  deviceToken?: string;
}
