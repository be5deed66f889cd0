// @vitest-environment node
// Delivery of given-up sessions: the real client against the ERP test server
// on loopback, with the real store behind the page's host where it is built.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { SessionRepository } from "../bridge";
import { BacklogDelivery } from "./BacklogDelivery";
import {
  cliStoreKind,
  createSelection,
  DEVICE_TOKEN,
  installStoreAsHost,
  memoryStoreKind,
  type StoreKind,
  type StoreUnderTest,
} from "./testing/integration";
import { type ErpServerProcess, startErpServer } from "./testing/processes.mjs";

// Nothing listens on port 1: the connection is refused at once.
const DEAD_ERP = "http://127.0.0.1:1";

let server: ErpServerProcess;
let run = 0;
const sessionId = (name: string) => `backlog-${name}-${run}-${Date.now()}`;

beforeAll(async () => {
  server = await startErpServer({ token: DEVICE_TOKEN });
});

afterAll(async () => {
  await server?.stop();
});

describe.each<StoreKind>([memoryStoreKind, cliStoreKind])("with $name", (kind) => {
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
  beforeEach(async () => {
    installStoreAsHost(store);
    await server.reset();
    run += 1;
  });

  it("delivers only the sessions nobody else delivers, and no dead ERP holds up the rest", async () => {
    const cases = [
      { name: "abandoned", waiting: 3, baseUrl: server.baseUrl, delivered: 3 },
      { name: "behind-dead-erp", waiting: 2, baseUrl: DEAD_ERP, delivered: 0 },
      { name: "resumable", waiting: 2, baseUrl: server.baseUrl, delivered: 0 },
      { name: "in-customer-mode", waiting: 1, baseUrl: server.baseUrl, delivered: 0 },
      { name: "nothing-waiting", waiting: 0, baseUrl: server.baseUrl, delivered: 0 },
    ].map((entry) => ({ ...entry, sessionId: sessionId(entry.name) }));
    const sessions = new Map<string, string>();
    for (const entry of cases) {
      const selection = await createSelection({
        baseUrl: entry.baseUrl,
        sessionId: entry.sessionId,
      });
      await selection.append(entry.waiting);
      sessions.set(entry.name, entry.sessionId);
    }
    const repository = new SessionRepository("");
    const idOf = (name: string) => sessions.get(name) ?? "";
    const backlog = new BacklogDelivery({
      connections: () => new Map(cases.map((entry) => [entry.sessionId, entry.baseUrl])),
      latestResumable: () => repository.loadSnapshot(idOf("resumable")),
      repository,
      deviceToken: async () => DEVICE_TOKEN,
      fetcher: (url, init) => fetch(url, init),
    });

    const results = await backlog.runOnce(idOf("in-customer-mode"));
    expect(Object.fromEntries(results)).toEqual({
      [idOf("abandoned")]: { code: "SYNCED" },
      [idOf("behind-dead-erp")]: { code: "RETRY_SCHEDULED", nextAttemptAt: expect.any(Number) },
    });

    const held = (await server.state()).sessions;
    for (const entry of cases) {
      expect(held[entry.sessionId]?.events.length ?? 0, entry.name).toBe(entry.delivered);
      const left = await repository.pendingEvents(entry.sessionId, 100);
      expect(left.length, entry.name).toBe(entry.waiting - entry.delivered);
    }

    // Delivered sessions are left alone; the dead ERP's back-off holds its automatic retry.
    const again = await backlog.runOnce(idOf("in-customer-mode"));
    expect([...again.entries()]).toEqual([
      [idOf("behind-dead-erp"), { code: "WAITING_TO_RETRY", nextAttemptAt: expect.any(Number) }],
    ]);
  });
});
