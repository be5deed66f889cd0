// Delivers the session's pending events to the ERP in the background: one
// batch of at most 100 per run, in sequence order, with a fixed back-off after
// retryable failures, and a permanent stop on authorisation, conflict and
// validation refusals.

import { writeSyncConflictReport } from "../bridge";
import type { LocalSessionSnapshot, SessionRepository } from "../bridge";
import {
  type ErpClient,
  type ErpSessionSnapshot,
  isErpClientError,
  isUnreadableAnswer,
} from "./ErpClient";

export const BATCH_LIMIT = 100;

/** Delays after the 1st, 2nd, … retryable failure in a row; the last one repeats. */
export const retryDelays: readonly number[] = [2_000, 5_000, 15_000, 30_000, 60_000, 300_000];

export type HaltCode = "DEVICE_AUTH_REQUIRED" | "VERSION_CONFLICT" | "VALIDATION_FAILED";

export type SyncRunResult =
  | { code: "IDLE" | "SYNCED" }
  | { code: "WAITING_TO_RETRY" | "RETRY_SCHEDULED"; nextAttemptAt: number }
  | { code: HaltCode };

export type SyncResultCode = SyncRunResult["code"];

export interface RunOptions {
  /** Manual runs ignore the back-off time; automatic ones wait for it. */
  manual?: boolean;
}

/** Anything that can start a run: the worker itself, or a host that also shows its status. */
export interface SyncRunner {
  runOnce(options?: RunOptions): Promise<SyncRunResult>;
}

export interface ConflictExporter {
  writeConflictPair(local: LocalSessionSnapshot, server: ErpSessionSnapshot): Promise<void>;
}

export type SyncRepository = Pick<
  SessionRepository,
  "pendingEvents" | "markSynced" | "loadSnapshot"
>;
export type SyncClient = Pick<ErpClient, "ensureSession" | "postEvents">;

export interface SyncWorkerOptions {
  repository: SyncRepository;
  client: SyncClient;
  /** The snapshot handed to customer mode; used to create the session on the ERP. */
  session: LocalSessionSnapshot;
  exporter?: ConflictExporter;
  /** Milliseconds since the Unix epoch. */
  now?: () => number;
  /** Given a delay, the amount to add to it. */
  jitter?: (delay: number) => number;
}

/** A report text: 2-space indentation, members in their given order, no final line break. */
export function conflictReportJson(snapshot: unknown): string {
  return JSON.stringify(snapshot, null, 2);
}

/** Writes the local and the ERP view of a conflicting session through the backend. */
export const conflictReportExporter: ConflictExporter = {
  async writeConflictPair(local, server) {
    await writeSyncConflictReport({
      sessionId: local.sessionId,
      localJson: conflictReportJson(local),
      serverJson: conflictReportJson(server),
    });
  },
};

const writesNothing: ConflictExporter = { async writeConflictPair() {} };

/** ±10 % of the delay, so that kiosks that failed together do not retry together. */
export function randomJitter(delay: number): number {
  return Math.round(delay * (Math.random() * 0.2 - 0.1));
}

/**
 * No answer (a time-out and a refused redirect included), rate limiting,
 * server faults, an answer too large or not the ERP's, and every failure that
 * is not an ERP answer at all.
 */
export function isRetryable(error: unknown): boolean {
  if (!isErpClientError(error)) return true;
  if (isUnreadableAnswer(error)) return true;
  return error.status === 0 || error.status === 429 || error.status >= 500;
}

const STATUS_TEXTS: Record<SyncResultCode, string> = {
  SYNCED: "已回传本批记录",
  IDLE: "已与 ERP 同步",
  WAITING_TO_RETRY: "网络不可用，已排队",
  RETRY_SCHEDULED: "网络不可用，已排队",
  DEVICE_AUTH_REQUIRED: "设备令牌需重新配置",
  VERSION_CONFLICT: "数据冲突，已停止自动回传",
  VALIDATION_FAILED: "ERP 拒绝了本批记录",
};

export function syncStatusText(result: SyncRunResult): string {
  return STATUS_TEXTS[result.code];
}

function isServerSnapshot(value: unknown): value is ErpSessionSnapshot {
  if (typeof value !== "object" || value === null) return false;
  const candidate = value as Record<string, unknown>;
  return (
    typeof candidate.sessionId === "string" &&
    typeof candidate.totalCount === "number" &&
    Array.isArray(candidate.photos)
  );
}

export class SyncWorker implements SyncRunner {
  private readonly repository: SyncRepository;
  private readonly client: SyncClient;
  private readonly session: LocalSessionSnapshot;
  private readonly exporter: ConflictExporter;
  private readonly now: () => number;
  private readonly jitter: (delay: number) => number;

  private retryIndex = 0;
  private nextAttemptAt = 0;
  private remoteReady = false;
  private halted: SyncRunResult | undefined;
  private conflictExported = false;
  private inFlight: Promise<SyncRunResult> | undefined;
  /** Counts staff's connection changes; a run started before one may not halt the worker. */
  private connectionGeneration = 0;

  constructor(options: SyncWorkerOptions) {
    this.repository = options.repository;
    this.client = options.client;
    this.session = options.session;
    this.exporter = options.exporter ?? writesNothing;
    this.now = options.now ?? Date.now;
    this.jitter = options.jitter ?? randomJitter;
  }

  get sessionId(): string {
    return this.session.sessionId;
  }

  /** The result the worker stopped with for good, if it has stopped. */
  get haltedResult(): SyncRunResult | undefined {
    return this.halted;
  }

  /** Single flight: a call during a run shares that run's result, whatever its own options. */
  runOnce(options: RunOptions = {}): Promise<SyncRunResult> {
    if (this.inFlight) return this.inFlight;
    const run = this.run(options.manual ?? false).finally(() => {
      this.inFlight = undefined;
    });
    this.inFlight = run;
    return run;
  }

  /**
   * Staff corrected the device token or the ERP address. A halt that the old
   * settings caused is lifted: a refused token always, a refusal of any other
   * kind when it came from another address. A conflict stays. At a new address
   * the session is made sure of again, and the next run tries at once.
   */
  connectionChanged(change: { addressChanged: boolean }): void {
    this.connectionGeneration += 1;
    const halt = this.halted?.code;
    if (
      halt === "DEVICE_AUTH_REQUIRED" ||
      (halt === "VALIDATION_FAILED" && change.addressChanged)
    ) {
      this.halted = undefined;
    }
    if (change.addressChanged) this.remoteReady = false;
    this.resetRetry();
  }

  private async run(manual: boolean): Promise<SyncRunResult> {
    if (this.halted) return this.halted;
    if (!manual && this.now() < this.nextAttemptAt) {
      return { code: "WAITING_TO_RETRY", nextAttemptAt: this.nextAttemptAt };
    }
    const generation = this.connectionGeneration;
    try {
      if (!this.remoteReady) {
        await this.client.ensureSession(this.session);
        // Known at the address it was made sure of, not necessarily at a newer one.
        if (generation === this.connectionGeneration) this.remoteReady = true;
      }
      const pending = await this.repository.pendingEvents(this.session.sessionId, BATCH_LIMIT);
      if (pending.length === 0) {
        this.resetRetry();
        return { code: "IDLE" };
      }
      const batch = [...pending].sort((a, b) => a.sequence - b.sequence);
      const { acceptedEventIds } = await this.client.postEvents(this.session.sessionId, batch);
      // Only ids of this batch: an id the ERP names by mistake must not be marked delivered.
      const batchIds = new Set(batch.map((event) => event.id));
      const accepted = acceptedEventIds.filter((id) => batchIds.has(id));
      if (accepted.length > 0) await this.repository.markSynced(accepted);
      this.resetRetry();
      return { code: "SYNCED" };
    } catch (error) {
      return this.afterFailure(error, generation);
    }
  }

  private async afterFailure(error: unknown, generation: number): Promise<SyncRunResult> {
    if (isErpClientError(error) && error.status === 401) {
      return this.halt("DEVICE_AUTH_REQUIRED", generation);
    }
    if (isErpClientError(error) && error.status === 409) {
      const serverSnapshot = error.details?.serverSnapshot;
      if (!this.conflictExported && isServerSnapshot(serverSnapshot)) {
        // A failing write fails the run without halting, so the next run writes the pair again.
        const local = await this.repository.loadSnapshot(this.session.sessionId);
        await this.exporter.writeConflictPair(local, serverSnapshot);
        this.conflictExported = true;
      }
      return this.halt("VERSION_CONFLICT", generation);
    }
    if (isRetryable(error)) {
      const delay = retryDelays[Math.min(this.retryIndex, retryDelays.length - 1)]!;
      this.retryIndex += 1;
      this.nextAttemptAt = this.now() + delay + this.jitter(delay);
      return { code: "RETRY_SCHEDULED", nextAttemptAt: this.nextAttemptAt };
    }
    return this.halt("VALIDATION_FAILED", generation);
  }

  /** Stops for good, unless staff changed the connection while the failed run was under way. */
  private halt(code: HaltCode, generation: number): SyncRunResult {
    if (generation !== this.connectionGeneration) return { code };
    this.halted = { code };
    return this.halted;
  }

  private resetRetry(): void {
    this.retryIndex = 0;
    this.nextAttemptAt = 0;
  }
}
