import type { LocalSessionSnapshot } from "../bridge";

/** What customer mode and the workbench need of the ERP sync; absent without ERP. */
export interface SyncHandle {
  /** The current sync status text, shown in the "ERP 回传" tile. */
  label: string;
  /** Starts a manual sync run. */
  runNow(): void;
  /** Completes the selection only once the ERP's copy matches the local one. */
  verifyAndComplete(): Promise<LocalSessionSnapshot>;
}
