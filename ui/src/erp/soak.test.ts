// @vitest-environment node
// Reliability soak, run on request only:
//   KAVRI_ERP_SOAK=1 [KAVRI_ERP_SOAK_SEED=N] npx vitest run src/erp/soak
// 2,000 events are appended while the ERP test server fails a random 30 % of
// requests (500, 429, dropped connections) and now and then loses the answer
// to an events call it has handled; then the server heals. The worker runs
// only from its 10-second timer on a simulated clock, so hours of back-off
// pass in seconds. The figures are printed as one JSON line.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SessionOwner } from "../bridge";
import { createSelection, DEVICE_TOKEN } from "./testing/integration";
import {
  cliStoreKind,
  installStoreAsHost,
  memoryStoreKind,
  type StoreUnderTest,
} from "../test/eachStore";
import {
  type ErpServerProcess,
  soakRequested,
  soakSeed as SEED,
  startErpServer,
} from "../test/processes.mjs";
import { seededRandom } from "../../../tools/erp-server/lib/seededRandom.mjs";
import { SYNC_INTERVAL_MS } from "./SyncController";
import { verifiedCompletion } from "./verifiedCompletion";

const EVENT_COUNT = 2_000;
const EVENTS_PER_TICK = 200;
const FAULTY_TICKS = 60;
const FAILURE_RATE = 0.3;
const TICK_LIMIT = 2_000;

describe.skipIf(!soakRequested)("sync soak", () => {
  const storeKind = cliStoreKind.unavailable ? memoryStoreKind : cliStoreKind;
  let server: ErpServerProcess;
  let store: StoreUnderTest;

  beforeAll(async () => {
    server = await startErpServer({ token: DEVICE_TOKEN });
    store = await storeKind.start();
  });
  afterAll(async () => {
    await store?.close();
    await server?.stop();
  });

  it(
    "delivers 2,000 events exactly once through a faulty period",
    { timeout: 600_000 },
    async () => {
      installStoreAsHost(store);
      const random = seededRandom(SEED);
      const sessionId = "5a0c0000-0000-4000-8000-000000002000";
      const selection = await createSelection({
        baseUrl: server.baseUrl,
        sessionId,
        jitter: (delay) => Math.round(delay * (random() * 0.2 - 0.1)),
      });
      const startedAt = selection.clock.now;
      const wallStart = performance.now();

      await server.setFaults({
        random: { rate: FAILURE_RATE, seed: SEED, mix: ["500", "429", "drop"] },
      });

      let appended = 0;
      let tick = 0;
      let healedAtTick: number | undefined;
      let lastFailureAt: number | undefined;
      let longestWaitAfterFailure = 0;
      let longestScheduledDelay = 0;
      const counts = { runs: 0, attempts: 0, failures: 0, synced: 0, waiting: 0, afterHealing: 0 };
      let drained = false;
      let firstDrain: { tick: number; attempts: number; failures: number } | undefined;

      while (!drained && tick < TICK_LIMIT) {
        tick += 1;
        selection.clock.now += SYNC_INTERVAL_MS;
        if (appended < EVENT_COUNT) {
          const count = Math.min(EVENTS_PER_TICK, EVENT_COUNT - appended);
          await selection.append(count);
          appended += count;
        }
        if (tick <= FAULTY_TICKS && tick % 10 === 0) {
          await server.setFaults({
            dropNext: { count: 1, route: "post-events", afterHandling: true },
          });
        }
        if (tick === FAULTY_TICKS + 1) {
          await server.clearFaults();
          healedAtTick = tick;
        }

        const result = await selection.worker.runOnce();
        counts.runs += 1;
        if (healedAtTick !== undefined) counts.afterHealing += 1;
        if (result.code === "WAITING_TO_RETRY") {
          counts.waiting += 1;
          continue;
        }
        counts.attempts += 1;
        if (lastFailureAt !== undefined) {
          longestWaitAfterFailure = Math.max(
            longestWaitAfterFailure,
            selection.clock.now - lastFailureAt,
          );
          lastFailureAt = undefined;
        }
        if (result.code === "RETRY_SCHEDULED") {
          counts.failures += 1;
          lastFailureAt = selection.clock.now;
          longestScheduledDelay = Math.max(
            longestScheduledDelay,
            result.nextAttemptAt - selection.clock.now,
          );
        } else if (result.code === "SYNCED") {
          counts.synced += 1;
        } else if (result.code === "IDLE") {
          if (appended === EVENT_COUNT && firstDrain === undefined) {
            firstDrain = { tick, attempts: counts.attempts, failures: counts.failures };
          }
          // Counted only once the server has healed, so the drain is that of the whole backlog.
          drained = appended === EVENT_COUNT && healedAtTick !== undefined;
        } else {
          throw new Error(`worker halted with ${result.code}`);
        }
      }
      expect(drained).toBe(true);

      const state = await server.state();
      const held = state.sessions[sessionId]!;
      const expectedIds = Array.from({ length: EVENT_COUNT }, (_, i) => `${sessionId}-${i + 1}`);
      expect(held.events.map((event) => event.sequence)).toEqual(expectedIds.map((_, i) => i + 1));
      expect(held.events.map((event) => event.clientEventId)).toEqual(expectedIds);
      const local = await selection.repository.loadSnapshot(sessionId);
      expect(local.pendingSyncCount).toBe(0);

      const completed = await verifiedCompletion({
        repository: selection.repository,
        log: new SessionOwner(local, selection.repository),
        worker: selection.worker,
        client: selection.client,
        sessionId,
      });
      expect(completed.status).toBe("completed");

      const figures = {
        store: storeKind.name,
        seed: SEED,
        events: EVENT_COUNT,
        failureRate: FAILURE_RATE,
        faultySimulatedSeconds: (FAULTY_TICKS * SYNC_INTERVAL_MS) / 1000,
        timerRunsUntilQueueEmpty: firstDrain?.tick,
        attemptsUntilQueueEmpty: firstDrain?.attempts,
        failedAttemptsUntilQueueEmpty: firstDrain?.failures,
        queueEmptyDuringFaults: (firstDrain?.tick ?? Infinity) <= FAULTY_TICKS,
        timerRuns: counts.runs,
        attempts: counts.attempts,
        failedAttempts: counts.failures,
        syncedRuns: counts.synced,
        runsWaitingForBackOff: counts.waiting,
        runsAfterHealing: counts.afterHealing,
        queueEmptyAfterSimulatedSeconds: ((firstDrain?.tick ?? 0) * SYNC_INTERVAL_MS) / 1000,
        endedAfterSimulatedSeconds: (selection.clock.now - startedAt) / 1000,
        serverEventsHeld: held.events.length,
        serverEventsDistinct: new Set(held.events.map((event) => event.clientEventId)).size,
        resentEventsAccepted: state.counters.duplicateEvents,
        faultsInjected: state.counters.faultsInjected,
        droppedConnections: state.counters.dropped,
        longestWaitAfterFailureSeconds: longestWaitAfterFailure / 1000,
        longestScheduledDelaySeconds: longestScheduledDelay / 1000,
        apiRequests: state.counters.requests,
        wallSeconds: Math.round((performance.now() - wallStart) / 100) / 10,
      };
      console.log(`ERP sync soak: ${JSON.stringify(figures)}`);
    },
  );
});
