// The stores the integration tests run against, each behind the page's host:
// the backend's command-line bridge (the real store) and the in-memory stand-in.

import { afterAll, afterEach, beforeAll, beforeEach, describe, it } from "vitest";
import type { KavriHost } from "../bridge";
import { MemoryStore } from "./memoryStore";
import { cliAvailable, cliPath, readConflictReports, startCliBridge } from "./processes.mjs";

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

/**
 * Declares `body`'s tests once for the in-memory store and once for the real
 * one; a store that cannot run here fails the run (nothing passes by being left
 * out). The store is started before the tests and closed after them, or, with
 * `storePerTest`, started afresh for each test. `body` reads the running store
 * through the function it is given.
 */
export function describeEachStore(
  title: string,
  body: (store: () => StoreUnderTest) => void,
  options: { storePerTest?: boolean } = {},
): void {
  describe.each<StoreKind>([memoryStoreKind, cliStoreKind])(`${title} with $name`, (kind) => {
    if (kind.unavailable) {
      it("finds what it runs against", () => {
        throw new Error(kind.unavailable);
      });
      return;
    }
    let store: StoreUnderTest;
    const [before, after] = options.storePerTest ? [beforeEach, afterEach] : [beforeAll, afterAll];
    before(async () => {
      store = await kind.start();
    });
    after(async () => {
      await store?.close();
    });
    body(() => store);
  });
}
