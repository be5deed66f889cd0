// Delivers the waiting events of every session the page does not work on,
// however old: orders given up, left behind for a newer one, or finished
// while their ERP was away. The store says which sessions wait and where each
// delivers; customer mode's worker delivers only its own session.
//
// A device token goes only to the ERP it was saved for: sessions of an ERP
// without one are held, without a request, until staff save that ERP's token.
// Each ERP is delivered to on its own (a few at a time), so one that hangs
// costs only its own sessions.

import type { LocalSessionSnapshot, OrderSummary } from "../bridge";
import { type DeviceTokenSource, ErpClient, type Fetcher } from "./ErpClient";
import {
  type ConflictExporter,
  type SyncRepository,
  type SyncRunResult,
  SyncWorker,
  syncStatusText,
} from "./SyncWorker";

/** How many ERPs are delivered to at once. */
export const PARALLEL_ERPS = 4;

export const NEEDS_DEVICE_TOKEN_TEXT = "需要该 ERP 的设备令牌";

/** Where a waiting session's delivery stands: held for a token, or its worker's last result. */
export type BacklogState = { code: "NEEDS_DEVICE_TOKEN" } | SyncRunResult;

export function backlogStateText(state: BacklogState): string {
  return state.code === "NEEDS_DEVICE_TOKEN" ? NEEDS_DEVICE_TOKEN_TEXT : syncStatusText(state);
}

export interface BacklogSources {
  /** Every session with waiting events and the ERP it delivers to (none for a local order). */
  waitingSessions(): Promise<OrderSummary[]>;
  /** The session the setup screen offers to resume; it is delivered once resumed. */
  latestResumable(): Promise<LocalSessionSnapshot | null>;
  /** The ERPs a device token is stored for. */
  tokenAddresses(): Promise<ReadonlySet<string>>;
  /** The form in which addresses are compared with the token's. */
  addressOf(erpBaseUrl: string): string | undefined;
  repository: SyncRepository;
  deviceToken: DeviceTokenSource;
  fetcher?: Fetcher;
  exporter?: ConflictExporter;
  /** The client's time-out per request; its default when absent. */
  timeoutMs?: number;
}

interface BacklogWorker {
  baseUrl: string;
  worker: SyncWorker;
}

/** Results after which the rest of an ERP's sessions would only meet the same failure. */
const STOPS_THE_ERP = new Set(["RETRY_SCHEDULED", "DEVICE_AUTH_REQUIRED"]);

export class BacklogDelivery {
  /** One worker per session, so that back-off and halts carry over from run to run. */
  private readonly workers = new Map<string, BacklogWorker>();
  /** ERPs whose sessions are being delivered; a later run leaves them to it. */
  private readonly busyErps = new Set<string>();
  private readonly current = new Map<string, BacklogState>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly sources: BacklogSources) {}

  /** The last known state of each waiting session that was looked at, by session id. */
  get states(): ReadonlyMap<string, BacklogState> {
    return this.current;
  }

  /** Calls `listener` whenever a state changes; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Staff saved a device token: every worker stopped on authorisation may try
   * again, and held sessions are looked at afresh by the next run.
   */
  deviceTokenSaved(): void {
    for (const { worker } of this.workers.values()) {
      if (worker.haltedResult?.code === "DEVICE_AUTH_REQUIRED") {
        worker.connectionChanged({ addressChanged: false });
      }
    }
    for (const [sessionId, state] of this.current) {
      if (state.code === "NEEDS_DEVICE_TOKEN" || state.code === "DEVICE_AUTH_REQUIRED") {
        this.current.delete(sessionId);
      }
    }
    this.changed();
  }

  /**
   * One automatic run for every waiting session of an ERP, except
   * `activeSessionId` (customer mode's own) and the one offered for resuming.
   * An ERP still busy from an earlier run is left to it. Failures are left
   * for the next run. Resolves, once this run's ERPs are done, with the state
   * of each session it looked at.
   */
  async runOnce(activeSessionId?: string): Promise<Map<string, BacklogState>> {
    const results = new Map<string, BacklogState>();
    let waiting: OrderSummary[];
    let latest: LocalSessionSnapshot | null;
    let withToken: ReadonlySet<string>;
    try {
      [waiting, latest, withToken] = await Promise.all([
        this.sources.waitingSessions(),
        this.sources.latestResumable().catch(() => null),
        this.sources.tokenAddresses(),
      ]);
    } catch {
      return results; // the store or the credential service failed: the next run asks again
    }
    const workedOn = new Set([activeSessionId, latest?.sessionId]);
    for (const sessionId of workedOn) if (sessionId) this.forget(sessionId);

    const byErp = new Map<string, OrderSummary[]>();
    for (const session of waiting) {
      const address = session.erpBaseUrl && this.sources.addressOf(session.erpBaseUrl);
      if (!address || workedOn.has(session.sessionId)) continue;
      if (!withToken.has(address)) {
        this.forget(session.sessionId);
        this.record(results, session.sessionId, { code: "NEEDS_DEVICE_TOKEN" });
        continue;
      }
      if (this.busyErps.has(address)) continue;
      byErp.set(address, [...(byErp.get(address) ?? []), session]);
    }

    const queue = [...byErp.entries()];
    for (const [address] of queue) this.busyErps.add(address);
    const lane = async () => {
      for (let next = queue.shift(); next !== undefined; next = queue.shift()) {
        const [address, sessions] = next;
        try {
          await this.deliverErp(sessions, results);
        } finally {
          this.busyErps.delete(address);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL_ERPS, queue.length) }, lane));
    return results;
  }

  /** One ERP's sessions, one after another, until one shows that the ERP cannot take more now. */
  private async deliverErp(sessions: OrderSummary[], results: Map<string, BacklogState>) {
    for (const session of sessions) {
      try {
        const worker = await this.workerFor(session.sessionId, session.erpBaseUrl!);
        const result = await worker.runOnce();
        this.record(results, session.sessionId, result);
        if (STOPS_THE_ERP.has(result.code)) return;
      } catch {
        // The store failed outside the worker's own handling: the next run retries.
      }
    }
  }

  private async workerFor(sessionId: string, baseUrl: string): Promise<SyncWorker> {
    const known = this.workers.get(sessionId);
    if (known !== undefined && known.baseUrl === baseUrl) return known.worker;
    const { repository, deviceToken, fetcher, exporter, timeoutMs } = this.sources;
    const session = await repository.loadSnapshot(sessionId);
    const client = new ErpClient({
      baseUrl,
      deviceToken,
      fetcher,
      ...(timeoutMs !== undefined && { timeoutMs }),
    });
    const worker = new SyncWorker({ repository, client, session, exporter });
    this.workers.set(sessionId, { baseUrl, worker });
    return worker;
  }

  private forget(sessionId: string): void {
    this.workers.delete(sessionId);
    if (this.current.delete(sessionId)) this.changed();
  }

  private record(results: Map<string, BacklogState>, sessionId: string, state: BacklogState) {
    results.set(sessionId, state);
    this.current.set(sessionId, state);
    this.changed();
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
