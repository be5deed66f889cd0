// The pieces the ERP integration tests and the soak share: a store behind the
// page's host (the backend's command-line bridge, or the in-memory stand-in),
// a selection created through the real repository, and a real client and
// worker pointed at the ERP test server.

import { afterAll, beforeAll, describe, it } from "vitest";
import { type KavriHost, SessionRepository, type LocalSessionSnapshot } from "../../bridge";
import { ErpClient } from "../ErpClient";
import { conflictReportExporter, type SyncRunResult, SyncWorker } from "../SyncWorker";
import { photos, toggleEvent } from "./fixtures";
import { MemoryStore } from "../../test/memoryStore";
import { cliAvailable, cliPath, readConflictReports, startCliBridge } from "./processes.mjs";

export const DEVICE_TOKEN = "integration-device-token-0001";

export interface ConflictReport {
  sessionId: string;
  localJson: string;
  serverJson: string;
}

export interface StoreUnderTest {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Conflict pairs the backend wrote, oldest first. */
  reports(): Promise<ConflictReport[]>;
  close(): Promise<void>;
}

export interface StoreKind {
  name: string;
  /** Why this store cannot run here, or nothing when it can. */
  unavailable?: string;
  start(): Promise<StoreUnderTest>;
}

export const memoryStoreKind: StoreKind = {
  name: "the in-memory store",
  async start() {
    const store = new MemoryStore();
    const commands = store.commands();
    return {
      reports: async () => store.conflictReports,
      async invoke(command, args) {
        const handler = commands[command];
        if (!handler) throw `unknown command ${command}`;
        return structuredClone(await handler(args));
      },
      async close() {},
    };
  },
};

/** The real store behind the backend's command-line bridge, its conflict reports read from disk. */
export const cliStoreKind: StoreKind = {
  name: "the backend's command-line bridge",
  unavailable: cliAvailable()
    ? undefined
    : `no command-line bridge at ${cliPath} (build it, or set KAVRI_SELECT_CLI)`,
  async start() {
    const bridge = await startCliBridge();
    return {
      reports: async () => readConflictReports(bridge.dataDir),
      invoke: (command, args) => bridge.invoke(command, args),
      close: () => bridge.close(),
    };
  },
};

type NodeGlobals = { window?: { kavriHost?: KavriHost }; localStorage?: unknown };

/** Makes `store` the page's host in a Node test, where there is no window. */
export function installStoreAsHost(store: StoreUnderTest): void {
  const globals = globalThis as unknown as NodeGlobals;
  const host = { invoke: store.invoke } as KavriHost;
  globals.window = { ...globals.window, kavriHost: host };
  // The shared test set-up clears local storage after each test.
  globals.localStorage ??= { clear() {} };
}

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

/**
 * Declares `body`'s tests once for the in-memory store and once for the real
 * one, started before them and closed after; a store that cannot run here
 * fails the run. `body` reads the running store through the function it is given.
 */
export function describeEachStore(
  title: string,
  body: (store: () => StoreUnderTest) => void,
): void {
  describe.each<StoreKind>([memoryStoreKind, cliStoreKind])(`${title} with $name`, (kind) => {
    if (kind.unavailable) {
      it("finds what it runs against", () => {
        throw new Error(kind.unavailable);
      });
      return;
    }
    let store: StoreUnderTest;
    beforeAll(async () => {
      store = await kind.start();
    });
    afterAll(async () => {
      await store?.close();
    });
    body(() => store);
  });
}
