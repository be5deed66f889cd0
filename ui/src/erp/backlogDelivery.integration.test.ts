// @vitest-environment node
// Delivery of every waiting session nobody works on: the real client against
// ERP test servers on loopback, with the real store behind the page's host.
// The credential store is a stand-in with its rule: one token per ERP address.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { erpTokenAddress, listWaitingSessions, SessionRepository } from "../bridge";
import { BacklogDelivery, type BacklogSources } from "./BacklogDelivery";
import { photos, toggleEvent } from "./testing/fixtures";
import { createSelection, DEVICE_TOKEN } from "./testing/integration";
import { describeEachStore, installStoreAsHost } from "../test/eachStore";
import { type ErpServerProcess, startErpServer } from "../test/processes.mjs";

// Nothing listens on port 1: the connection is refused at once.
const DEAD_ERP = "http://127.0.0.1:1";
const OLD_TOKEN = "old-erp-device-token-000000001";

let server: ErpServerProcess;
let run = 0;
const sessionId = (name: string) => `backlog-${name}-${run}-${Date.now()}`;

beforeAll(async () => {
  server = await startErpServer({ token: DEVICE_TOKEN });
});

afterAll(async () => {
  await server?.stop();
});

/** The credential service: a token per ERP address, answered only for its own address. */
function tokenStandIn(initial: [string, string][]) {
  const tokens = new Map(initial);
  return {
    tokens,
    tokenAddresses: async () => new Set(tokens.keys()),
    deviceToken: async (baseUrl: string) => tokens.get(baseUrl),
  };
}

function backlogFor(
  credentials: ReturnType<typeof tokenStandIn>,
  extra: Partial<BacklogSources> = {},
): BacklogDelivery {
  const repository = new SessionRepository("");
  return new BacklogDelivery({
    waitingSessions: listWaitingSessions,
    latestResumable: async () => null,
    tokenAddresses: credentials.tokenAddresses,
    addressOf: erpTokenAddress,
    repository,
    deviceToken: credentials.deviceToken,
    fetcher: (url, init) => fetch(url, init),
    ...extra,
  });
}

async function heldEvents(erp: ErpServerProcess, id: string): Promise<number> {
  return (await erp.state()).sessions[id]?.events.length ?? 0;
}

// A store of its own for each test: the deliverer takes every waiting session it holds.
describeEachStore(
  "backlog delivery",
  (store) => {
    beforeEach(async () => {
      installStoreAsHost(store());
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
      // A local order (no ERP) waits for ever and is never sent anywhere.
      const local = new SessionRepository(sessionId("local"));
      await local.createSession({
        id: local.sessionId,
        orderId: "KV-LOCAL",
        createdAt: "2026-12-14T05:00:00.000Z",
        photos: photos(2),
      });
      await local.appendEvent(toggleEvent(1, local.sessionId));

      const repository = new SessionRepository("");
      const idOf = (name: string) => sessions.get(name) ?? "";
      const credentials = tokenStandIn([
        [server.baseUrl, DEVICE_TOKEN],
        [DEAD_ERP, DEVICE_TOKEN],
      ]);
      const backlog = backlogFor(credentials, {
        latestResumable: () => repository.loadSnapshot(idOf("resumable")),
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

    it("delivers every waiting session however many there are, the oldest too", async () => {
      const ids = Array.from({ length: 55 }, (_, index) => sessionId(`many-${index}`));
      for (const id of ids) {
        const selection = await createSelection({ baseUrl: server.baseUrl, sessionId: id });
        await selection.append(2);
      }
      const backlog = backlogFor(tokenStandIn([[server.baseUrl, DEVICE_TOKEN]]));
      const results = await backlog.runOnce();
      expect(ids.filter((id) => results.get(id)?.code !== "SYNCED")).toEqual([]);
      const held = (await server.state()).sessions;
      expect(ids.filter((id) => held[id]?.events.length !== 2)).toEqual([]);
      const repository = new SessionRepository("");
      for (const id of ids.slice(0, 3)) expect(await repository.pendingEvents(id, 10)).toEqual([]);
    });

    describe("with an ERP at an older address", () => {
      let oldErp: ErpServerProcess;
      beforeAll(async () => {
        oldErp = await startErpServer({ token: OLD_TOKEN });
      });
      afterAll(async () => {
        await oldErp?.stop();
      });
      beforeEach(async () => {
        await oldErp.reset();
      });

      it("sends a token only to the ERP it was saved for, and holds the others until staff save theirs", async () => {
        const current = sessionId("current");
        const older = [sessionId("older-1"), sessionId("older-2")];
        await (await createSelection({ baseUrl: server.baseUrl, sessionId: current })).append(2);
        for (const id of older) {
          await (await createSelection({ baseUrl: oldErp.baseUrl, sessionId: id })).append(1);
        }
        const credentials = tokenStandIn([[server.baseUrl, DEVICE_TOKEN]]);
        const backlog = backlogFor(credentials);

        for (let pass = 0; pass < 2; pass += 1) {
          const results = await backlog.runOnce();
          expect(results.get(older[0]!)).toEqual({ code: "NEEDS_DEVICE_TOKEN" });
          expect(results.get(older[1]!)).toEqual({ code: "NEEDS_DEVICE_TOKEN" });
        }
        expect(backlog.states.get(current)).toEqual({ code: "SYNCED" });
        expect(await heldEvents(server, current)).toBe(2);
        // Not a single request reached the older ERP, so no token did either.
        expect(await oldErp.requests()).toEqual([]);

        credentials.tokens.set(oldErp.baseUrl, OLD_TOKEN);
        backlog.deviceTokenSaved();
        const results = await backlog.runOnce();
        expect(older.map((id) => results.get(id)?.code)).toEqual(["SYNCED", "SYNCED"]);
        for (const id of older) expect(await heldEvents(oldErp, id)).toBe(1);
        expect((await oldErp.state()).counters.unauthorized).toBe(0);
      });

      it("a saved token re-arms the sessions stopped on authorisation, without a restart", async () => {
        const ids = [sessionId("refused-1"), sessionId("refused-2")];
        for (const id of ids) {
          await (await createSelection({ baseUrl: oldErp.baseUrl, sessionId: id })).append(2);
        }
        const credentials = tokenStandIn([[oldErp.baseUrl, "a-token-the-old-erp-never-issued"]]);
        const backlog = backlogFor(credentials);

        expect((await backlog.runOnce()).get(ids[0]!)).toEqual({ code: "DEVICE_AUTH_REQUIRED" });
        const refused = (await oldErp.requests()).length;
        // Halted: the next runs send nothing, and the ERP's other session is not tried either.
        for (let pass = 0; pass < 2; pass += 1) {
          const results = await backlog.runOnce();
          expect([...results.entries()]).toEqual([[ids[0], { code: "DEVICE_AUTH_REQUIRED" }]]);
        }
        expect(await oldErp.requests()).toHaveLength(refused);

        credentials.tokens.set(oldErp.baseUrl, OLD_TOKEN);
        backlog.deviceTokenSaved();
        const results = await backlog.runOnce();
        expect(ids.map((id) => results.get(id)?.code)).toEqual(["SYNCED", "SYNCED"]);
        for (const id of ids) expect(await heldEvents(oldErp, id)).toBe(2);
      });

      it("an ERP that hangs holds up only its own sessions", async () => {
        const hanging = [sessionId("hanging-1"), sessionId("hanging-2")];
        const healthy = [sessionId("healthy-1"), sessionId("healthy-2"), sessionId("healthy-3")];
        for (const id of hanging) {
          await (await createSelection({ baseUrl: oldErp.baseUrl, sessionId: id })).append(1);
        }
        const healthySelections = [];
        for (const id of healthy) {
          const selection = await createSelection({ baseUrl: server.baseUrl, sessionId: id });
          await selection.append(2);
          healthySelections.push(selection);
        }
        await oldErp.setFaults({ hangNext: { count: 100 } });
        const credentials = tokenStandIn([
          [server.baseUrl, DEVICE_TOKEN],
          [oldErp.baseUrl, OLD_TOKEN],
        ]);
        // Far longer than the healthy deliveries take: the hang ends when its ERP goes away.
        const backlog = backlogFor(credentials, { timeoutMs: 120_000 });

        let settled = false;
        const running = backlog.runOnce().finally(() => {
          settled = true;
        });
        await vi.waitFor(
          async () => {
            for (const id of healthy) expect(await heldEvents(server, id)).toBe(2);
          },
          { timeout: 60_000, interval: 50 },
        );
        // Every healthy session arrived while the hanging ERP still held its first request.
        expect(settled).toBe(false);
        expect(backlog.states.get(healthy[2]!)).toEqual({ code: "SYNCED" });
        expect(await oldErp.requests()).toHaveLength(1);
        // A timer tick meanwhile leaves the busy ERP alone and delivers what is new elsewhere.
        await healthySelections[0]!.append(1);
        expect([...(await backlog.runOnce()).entries()]).toEqual([
          [healthy[0], { code: "SYNCED" }],
        ]);
        expect(await heldEvents(server, healthy[0]!)).toBe(3);

        await oldErp.stop();
        const results = await running;
        expect(results.get(hanging[0]!)?.code).toBe("RETRY_SCHEDULED");
        // Its other session is not made to wait out the same failure in this run.
        expect(results.has(hanging[1]!)).toBe(false);
        oldErp = await startErpServer({ token: OLD_TOKEN });
      }, 180_000);
    });
  },
  { storePerTest: true },
);
