// Customer mode's side of ERP delivery: starts runs from the timer, the online
// event and the staff button, keeps the status text, runs the verified
// completion with every other trigger held, so that no run can post the
// completion event between its local append and its marking, and takes
// staff's corrections of the ERP address and device token.

import {
  loadDeviceToken,
  MIN_DEVICE_TOKEN_LENGTH,
  type LocalSessionSnapshot,
  normaliseErpUrl,
  type SessionEvents,
  type SessionRepository,
  setSessionErpConnection,
  storeDeviceToken,
} from "../bridge";
import type { ErpClient } from "./ErpClient";
import {
  type RunOptions,
  type SyncRunResult,
  type SyncRunner,
  type SyncWorker,
  syncStatusText,
} from "./SyncWorker";
import { verifiedCompletion } from "./verifiedCompletion";
import type { ErpConnectionChange } from "./syncHandle";

export { SYNC_INTERVAL_MS } from "./syncInterval";
export const STATUS_WAITING = "等待回传";
export const STATUS_RUNNING = "正在同步…";

/** Where corrected settings are kept: the credential store and the session's record in the store. */
export interface ConnectionStores {
  storeDeviceToken: (token: string, erpBaseUrl: string) => Promise<void>;
  /** The stored token, only when it was saved for `erpBaseUrl`. */
  loadDeviceToken: (erpBaseUrl: string) => Promise<string>;
  saveErpConnection: (sessionId: string, baseUrl: string) => Promise<void>;
}

export const connectionStores: ConnectionStores = {
  storeDeviceToken,
  loadDeviceToken,
  saveErpConnection: setSessionErpConnection,
};

export interface SyncControllerOptions {
  worker: Pick<SyncWorker, "runOnce" | "sessionId"> &
    Partial<Pick<SyncWorker, "connectionChanged" | "haltedResult">>;
  client: Pick<ErpClient, "fetchSession" | "complete"> &
    Partial<Pick<ErpClient, "baseUrl" | "useBaseUrl">>;
  repository: Pick<SessionRepository, "loadSnapshot" | "markSynced">;
  /** The session's event log, which stores the completion. */
  log: SessionEvents;
  stores?: ConnectionStores;
}

export class SyncController implements SyncRunner {
  private currentLabel = STATUS_WAITING;
  private readonly listeners = new Set<(label: string) => void>();
  private completion: Promise<LocalSessionSnapshot> | undefined;
  /** A trigger that arrived during a completion; run once the completion settles. */
  private heldTrigger: RunOptions | undefined;

  constructor(private readonly options: SyncControllerOptions) {}

  get label(): string {
    return this.currentLabel;
  }

  get completing(): boolean {
    return this.completion !== undefined;
  }

  /** Calls `listener` with every new status text; returns the unsubscribe function. */
  subscribe(listener: (label: string) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** A run from the timer (automatic), the online event or the button (manual). */
  trigger(options: RunOptions): void {
    if (this.completing) {
      const manual = (this.heldTrigger?.manual ?? false) || (options.manual ?? false);
      this.heldTrigger = { manual };
      return;
    }
    // A failed run (a conflict pair that could not be written) is retried by the next trigger.
    this.runOnce(options).catch(() => undefined);
  }

  /** One worker run with the status text around it; the text stays "running" if the run fails. */
  async runOnce(options: RunOptions = {}): Promise<SyncRunResult> {
    this.setLabel(STATUS_RUNNING);
    const result = await this.options.worker.runOnce(options);
    this.setLabel(syncStatusText(result));
    return result;
  }

  /** The verified completion, during which the drain is the only run. */
  verifyAndComplete(): Promise<LocalSessionSnapshot> {
    if (this.completion) return this.completion;
    const { client, repository, log, worker } = this.options;
    this.completion = verifiedCompletion({
      repository,
      log,
      client,
      worker: this,
      sessionId: worker.sessionId,
    }).finally(() => {
      this.completion = undefined;
      const held = this.heldTrigger;
      this.heldTrigger = undefined;
      if (held) this.trigger(held);
    });
    return this.completion;
  }

  /** The ERP base URL the client sends to now. */
  get baseUrl(): string {
    return this.options.client.baseUrl ?? "";
  }

  /** A device token was saved: a stop for want of one is lifted, and a run starts. */
  deviceTokenSaved(): void {
    const { worker } = this.options;
    if (worker.haltedResult?.code !== "DEVICE_AUTH_REQUIRED") return;
    worker.connectionChanged?.({ addressChanged: false });
    this.trigger({ manual: true });
  }

  /**
   * Staff's correction of the ERP address or the device token. The token goes
   * to the credential store first, saved for the address the session uses
   * from now on; when that fails nothing has changed. A new address without a
   * token of its own and without a new one gets a copy of the old address's
   * (staff moved this session there; no token goes anywhere unasked).
   * Then the address is kept with the session and used from the next request
   * on, the halt the old settings caused is lifted, and a manual run starts.
   * Fails with "ERP_URL_INVALID", "DEVICE_TOKEN_TOO_SHORT" or
   * "ERP_SETTINGS_UNCHANGED" before changing anything.
   */
  async updateConnection(change: ErpConnectionChange): Promise<void> {
    const { client, worker } = this.options;
    const stores = this.options.stores ?? connectionStores;
    const baseUrl = normaliseErpUrl(change.baseUrl);
    if (baseUrl === undefined) throw new Error("ERP_URL_INVALID");
    const token = change.deviceToken ?? "";
    if (token !== "" && token.length < MIN_DEVICE_TOKEN_LENGTH) {
      throw new Error("DEVICE_TOKEN_TOO_SHORT");
    }
    const addressChanged = baseUrl !== this.baseUrl;
    if (!addressChanged && token === "") throw new Error("ERP_SETTINGS_UNCHANGED");

    if (token !== "") {
      await stores.storeDeviceToken(token, baseUrl);
    } else if (addressChanged) {
      const ownToken = await stores.loadDeviceToken(baseUrl).then(
        () => true,
        () => false,
      );
      const moved = ownToken
        ? undefined
        : await stores.loadDeviceToken(this.baseUrl).catch(() => undefined);
      if (moved !== undefined) await stores.storeDeviceToken(moved, baseUrl);
    }
    if (addressChanged) {
      await stores.saveErpConnection(worker.sessionId, baseUrl);
      client.useBaseUrl?.(baseUrl);
    }
    worker.connectionChanged?.({ addressChanged });
    this.trigger({ manual: true });
  }

  private setLabel(label: string): void {
    this.currentLabel = label;
    for (const listener of [...this.listeners]) listener(label);
  }
}
