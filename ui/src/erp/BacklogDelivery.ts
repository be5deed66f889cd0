// Delivers the waiting events of sessions the page no longer works on: an
// order given up from the resume card, or one left behind for a newer order.
// Customer mode's worker delivers only its own session; without this, what a
// customer decided in a session that was given up would never reach the ERP.

import type { LocalSessionSnapshot } from "../bridge";
import { type DeviceTokenSource, ErpClient, type Fetcher } from "./ErpClient";
import {
  type ConflictExporter,
  type SyncRepository,
  type SyncRunResult,
  SyncWorker,
} from "./SyncWorker";

export interface BacklogSources {
  /** Session id → the ERP base URL it was connected to. */
  connections(): Map<string, string>;
  /** The session the setup screen offers to resume; it is delivered once resumed. */
  latestResumable(): Promise<LocalSessionSnapshot | null>;
  repository: SyncRepository;
  deviceToken: DeviceTokenSource;
  fetcher?: Fetcher;
  exporter?: ConflictExporter;
}

interface BacklogWorker {
  baseUrl: string;
  worker: SyncWorker;
}

export class BacklogDelivery {
  /** One worker per session, so that back-off and halts carry over from run to run. */
  private readonly workers = new Map<string, BacklogWorker>();
  /**
   * Sessions found with nothing waiting while nobody worked on them: none can gain an event
   * until it is resumed, so the store is not asked again (its calls queue beside the hides).
   */
  private readonly settled = new Set<string>();
  private inFlight: Promise<Map<string, SyncRunResult>> | undefined;

  constructor(private readonly sources: BacklogSources) {}

  /**
   * One automatic run for every connected session with waiting events, except
   * `activeSessionId` (customer mode's own) and the one offered for resuming.
   * Single flight; failures are left for the next run. Resolves with each
   * delivered session's result.
   */
  runOnce(activeSessionId?: string): Promise<Map<string, SyncRunResult>> {
    this.inFlight ??= this.run(activeSessionId).finally(() => {
      this.inFlight = undefined;
    });
    return this.inFlight;
  }

  private async run(activeSessionId: string | undefined): Promise<Map<string, SyncRunResult>> {
    const results = new Map<string, SyncRunResult>();
    const connections = this.sources.connections();
    if (connections.size === 0) return results;
    const latest = await this.sources.latestResumable().catch(() => null);
    const workedOn = new Set([activeSessionId, latest?.sessionId]);
    for (const [sessionId, baseUrl] of connections) {
      if (workedOn.has(sessionId)) {
        this.workers.delete(sessionId);
        this.settled.delete(sessionId);
        continue;
      }
      if (this.settled.has(sessionId)) continue;
      try {
        // A session with nothing waiting is never contacted, so none is created on the ERP.
        const waiting = await this.sources.repository.pendingEvents(sessionId, 1);
        if (waiting.length === 0) {
          this.workers.delete(sessionId);
          this.settled.add(sessionId);
          continue;
        }
        const worker = await this.workerFor(sessionId, baseUrl);
        results.set(sessionId, await worker.runOnce());
      } catch {
        // The store or the ERP failed outside the worker's own handling: the next run retries.
      }
    }
    return results;
  }

  private async workerFor(sessionId: string, baseUrl: string): Promise<SyncWorker> {
    const known = this.workers.get(sessionId);
    if (known !== undefined && known.baseUrl === baseUrl) return known.worker;
    const { repository, deviceToken, fetcher, exporter } = this.sources;
    const session = await repository.loadSnapshot(sessionId);
    const client = new ErpClient({ baseUrl, deviceToken, fetcher });
    const worker = new SyncWorker({ repository, client, session, exporter });
    this.workers.set(sessionId, { baseUrl, worker });
    return worker;
  }
}
