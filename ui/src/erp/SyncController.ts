// Customer mode's side of ERP delivery: starts runs from the timer, the online
// event and the staff button, keeps the status text, and runs the verified
// completion with every other trigger held, so that no run can post the
// completion event between its local append and its marking.

import type { LocalSessionSnapshot, SessionRepository } from "../bridge";
import type { ErpClient } from "./ErpClient";
import {
  type RunOptions,
  type SyncRunResult,
  type SyncRunner,
  type SyncWorker,
  syncStatusText,
} from "./SyncWorker";
import { verifiedCompletion } from "./verifiedCompletion";

export const SYNC_INTERVAL_MS = 10_000;
export const STATUS_WAITING = "等待回传";
export const STATUS_RUNNING = "正在同步…";

export interface SyncControllerOptions {
  worker: Pick<SyncWorker, "runOnce" | "sessionId">;
  client: Pick<ErpClient, "fetchSession" | "complete">;
  repository: Pick<SessionRepository, "loadSnapshot" | "appendEvent" | "markSynced">;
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
    const { client, repository, worker } = this.options;
    this.completion = verifiedCompletion({
      repository,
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

  private setLabel(label: string): void {
    this.currentLabel = label;
    for (const listener of [...this.listeners]) listener(label);
  }
}
