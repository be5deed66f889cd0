// The pieces the ERP integration tests and the soak share: a selection created
// through the real repository (in whichever store test/eachStore.ts put behind
// the page's host), and a real client and worker pointed at the ERP test server.

import { SessionRepository, type LocalSessionSnapshot } from "../../bridge";
import { ErpClient } from "../ErpClient";
import { conflictReportExporter, type SyncRunResult, SyncWorker } from "../SyncWorker";
import { photos, toggleEvent } from "./fixtures";

export const DEVICE_TOKEN = "integration-device-token-0001";

export interface Selection {
  session: LocalSessionSnapshot;
  repository: SessionRepository;
  client: ErpClient;
  worker: SyncWorker;
  /** Appends `count` more events to the local store, as the viewer would. */
  append(count: number): Promise<void>;
  /** The worker's clock; advance it to let automatic runs through. */
  clock: { now: number };
}

export async function createSelection(options: {
  baseUrl: string;
  sessionId: string;
  orderId?: string;
  photoCount?: number;
  deviceToken?: () => Promise<string | undefined>;
  jitter?: (delay: number) => number;
  /** The client's time-out per request; its default when absent. */
  timeoutMs?: number;
  /** What carries the client's requests; the platform's fetch when absent. */
  fetcher?: (url: string, init: RequestInit) => Promise<Response>;
}): Promise<Selection> {
  const repository = new SessionRepository(options.sessionId);
  const session = await repository.createSession({
    id: options.sessionId,
    orderId: options.orderId ?? "KV-2026/0418 A",
    createdAt: "2026-12-14T05:00:00.000Z",
    photos: photos(options.photoCount ?? 5),
    // Kept with the session, as the setup screen does: the backlog finds it there.
    erpBaseUrl: options.baseUrl,
  });
  const client = new ErpClient({
    baseUrl: options.baseUrl,
    deviceToken: options.deviceToken ?? (async () => DEVICE_TOKEN),
    fetcher: options.fetcher ?? ((url, init) => fetch(url, init)),
    ...(options.timeoutMs !== undefined && { timeoutMs: options.timeoutMs }),
  });
  const clock = { now: Date.UTC(2026, 11, 14, 5) };
  const worker = new SyncWorker({
    repository,
    client,
    session,
    exporter: conflictReportExporter,
    now: () => clock.now,
    jitter: options.jitter ?? (() => 0),
  });
  let lastSequence = session.lastSequence;
  return {
    session,
    repository,
    client,
    worker,
    clock,
    async append(count) {
      for (let step = 0; step < count; step += 1) {
        lastSequence += 1;
        await repository.appendEvent(toggleEvent(lastSequence, options.sessionId));
      }
    },
  };
}

/** Manual runs until the queue is empty; the codes of every run, in order. */
export async function runUntilIdle(worker: SyncWorker, maxRuns = 200): Promise<SyncRunResult[]> {
  const results: SyncRunResult[] = [];
  while (results.length < maxRuns) {
    const result = await worker.runOnce({ manual: true });
    results.push(result);
    if (result.code === "IDLE") return results;
    if (worker.haltedResult) throw new Error(`worker halted: ${result.code}`);
  }
  throw new Error(`queue not empty after ${maxRuns} runs`);
}
