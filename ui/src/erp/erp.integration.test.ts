// @vitest-environment node
// The real client and worker against the ERP test server on loopback, with
// the real store behind the page's host where the backend is built.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { type LocalSessionSnapshot, SessionOwner } from "../bridge";
import { photos } from "./testing/fixtures";
import { createSelection, DEVICE_TOKEN, runUntilIdle } from "./testing/integration";
import { describeEachStore, installStoreAsHost } from "../test/eachStore";
import { type ErpServerProcess, startErpServer } from "../test/processes.mjs";
import { SyncController } from "./SyncController";
import { assertSnapshotsMatch, verifiedCompletion } from "./verifiedCompletion";

let server: ErpServerProcess;
let sessionCounter = 0;
const nextSessionId = () =>
  `00000000-0000-4000-8000-${String(++sessionCounter).padStart(12, "0")}-${Date.now()}`;

beforeAll(async () => {
  server = await startErpServer({ token: DEVICE_TOKEN });
});

afterAll(async () => {
  await server?.stop();
});

async function serverEvents(sessionId: string) {
  const state = await server.state();
  return state.sessions[sessionId]?.events ?? [];
}

async function expectDeliveredExactlyOnce(sessionId: string, localIds: string[]) {
  const events = await serverEvents(sessionId);
  expect(events.map((event) => event.sequence)).toEqual(localIds.map((_, index) => index + 1));
  expect(events.map((event) => event.clientEventId)).toEqual(localIds);
}

const localEventIds = (sessionId: string, count: number) =>
  Array.from({ length: count }, (_, index) => `${sessionId}-${index + 1}`);

describeEachStore("delivery", (store) => {
  beforeEach(async () => {
    installStoreAsHost(store());
    await server.reset();
  });

  it("delivers every event exactly once, in order, across 500, 429, drops and partial acceptance", async () => {
    const sessionId = nextSessionId();
    const selection = await createSelection({ baseUrl: server.baseUrl, sessionId });
    await selection.append(230);

    await server.setFaults({
      failNext: { count: 2, status: 500 },
      dropNext: { count: 2, route: "post-events", afterHandling: true },
      acceptLimit: 30,
    });
    const firstRuns = [];
    for (let run = 0; run < 6; run += 1)
      firstRuns.push(await selection.worker.runOnce({ manual: true }));
    expect(firstRuns.map((result) => result.code)).toContain("RETRY_SCHEDULED");

    await server.setFaults({
      failNext: { count: 2, status: 429, route: "post-events" },
      dropNext: { count: 1, route: "post-events" },
    });
    await selection.append(20);
    const codes = (await runUntilIdle(selection.worker)).map((result) => result.code);
    expect(codes.filter((code) => code === "RETRY_SCHEDULED").length).toBeGreaterThanOrEqual(3);

    await server.clearFaults();
    await selection.append(40);
    await runUntilIdle(selection.worker);

    await expectDeliveredExactlyOnce(sessionId, localEventIds(sessionId, 290));
    // Answers lost after handling made the worker send those events again.
    const events = await serverEvents(sessionId);
    expect(events.some((event) => event.deliveries > 1)).toBe(true);
    const local = await selection.repository.loadSnapshot(sessionId);
    expect(local.pendingSyncCount).toBe(0);
    const faults = (await server.requests()).map((request) => request.fault).filter(Boolean);
    expect(faults.length).toBeGreaterThanOrEqual(7);
    assertSnapshotsMatch(local, (await selection.client.fetchSession(sessionId)).snapshot);
  });

  it("goes on with an ERP session that already exists", async () => {
    const sessionId = nextSessionId();
    const first = await createSelection({ baseUrl: server.baseUrl, sessionId });
    await first.client.ensureSession(first.session);
    await first.append(3);
    expect((await first.worker.runOnce()).code).toBe("SYNCED");
    await expectDeliveredExactlyOnce(sessionId, localEventIds(sessionId, 3));
  });

  it("halts on a forced conflict and writes the pair once", async () => {
    const sessionId = nextSessionId();
    const selection = await createSelection({ baseUrl: server.baseUrl, sessionId });
    await selection.append(3);
    await runUntilIdle(selection.worker);
    await server.setFaults({ conflictNext: 1 });
    await selection.append(2);

    expect(await selection.worker.runOnce()).toEqual({ code: "VERSION_CONFLICT" });
    const requestsAfterHalt = (await server.requests()).length;
    expect(await selection.worker.runOnce({ manual: true })).toEqual({
      code: "VERSION_CONFLICT",
    });
    expect((await server.requests()).length).toBe(requestsAfterHalt);

    const reports = (await store().reports()).filter((report) => report.sessionId === sessionId);
    expect(reports).toHaveLength(1);
    const local = await selection.repository.loadSnapshot(sessionId);
    expect(reports[0]!.localJson).toBe(JSON.stringify(local, null, 2));
    const serverView = JSON.parse(reports[0]!.serverJson);
    expect(serverView).toMatchObject({ sessionId, lastSequence: 3, pendingSyncCount: 0 });
    const held = (await server.state()).sessions[sessionId]!;
    expect(serverView.photos).toEqual(held.items);
    expect(local.pendingSyncCount).toBe(2);
  });

  it("halts on a real conflict: another device took the next sequence number", async () => {
    const sessionId = nextSessionId();
    const selection = await createSelection({ baseUrl: server.baseUrl, sessionId });
    await selection.append(1);
    await runUntilIdle(selection.worker);
    const intruder = await fetch(
      `${server.baseUrl}/api/photo-selection-sessions/${sessionId}/events`,
      {
        method: "POST",
        headers: { Authorization: `Bearer ${DEVICE_TOKEN}`, "Content-Type": "application/json" },
        body: JSON.stringify({
          events: [
            {
              clientEventId: "other-device-2",
              sequence: 2,
              type: "note_changed",
              photoKey: photos(1)[0]!.photoKey,
              note: "from elsewhere",
              at: "2026-12-14T05:00:00.000Z",
            },
          ],
        }),
      },
    );
    expect(intruder.status).toBe(200);
    await selection.append(1);
    expect(await selection.worker.runOnce()).toEqual({ code: "VERSION_CONFLICT" });
    const report = (await store().reports()).find(
      (candidate) => candidate.sessionId === sessionId,
    )!;
    expect(JSON.parse(report.serverJson).photos[0].note).toBe("from elsewhere");
  });

  it.each([
    ["an unknown device token", { token: "not-the-device-token" }, "DEVICE_AUTH_REQUIRED"],
    ["an injected 401", { failNext: { count: 1, status: 401 } }, "DEVICE_AUTH_REQUIRED"],
    ["an injected 422", { failNext: { count: 1, status: 422 } }, "VALIDATION_FAILED"],
  ])("halts on %s", async (_, setting, code) => {
    const sessionId = nextSessionId();
    const { token, ...faults } = setting as { token?: string };
    const selection = await createSelection({
      baseUrl: server.baseUrl,
      sessionId,
      deviceToken: async () => token ?? DEVICE_TOKEN,
    });
    await selection.append(1);
    if (Object.keys(faults).length > 0) await server.setFaults(faults);
    expect(await selection.worker.runOnce()).toEqual({ code });
    expect(await selection.worker.runOnce({ manual: true })).toEqual({ code });
  });

  describe("verified completion", () => {
    async function selectionWithNotes() {
      const sessionId = nextSessionId();
      const selection = await createSelection({ baseUrl: server.baseUrl, sessionId });
      await selection.append(3);
      await selection.repository.appendEvent({
        id: `${sessionId}-note`,
        sequence: 4,
        type: "note_changed",
        photoKey: photos(2)[1]!.photoKey,
        note: "加修眼镜反光",
        at: "2026-12-14T05:01:00.000Z",
      });
      // The session's log as customer mode would own it, from the store's state now.
      const log = new SessionOwner(
        await selection.repository.loadSnapshot(sessionId),
        selection.repository,
      );
      const controller = new SyncController({
        worker: selection.worker,
        client: selection.client,
        repository: selection.repository,
        log,
      });
      return { sessionId, selection, controller, log };
    }

    it("completes when the ERP's snapshot matches, without posting the completion event", async () => {
      const { sessionId, selection, controller } = await selectionWithNotes();
      await server.setFaults({ acceptLimit: 2 });
      const completed: LocalSessionSnapshot = await controller.verifyAndComplete();

      expect(completed.status).toBe("completed");
      expect(completed.lastSequence).toBe(5);
      const held = (await server.state()).sessions[sessionId]!;
      expect(held.session.status).toBe("completed");
      expect(held.events.map((event) => event.type)).not.toContain("session_completed");
      expect(held.events).toHaveLength(4);
      expect((await selection.repository.loadSnapshot(sessionId)).pendingSyncCount).toBe(0);
      expect(await selection.worker.runOnce()).toEqual({ code: "IDLE" });
    });

    it("refuses when the ERP reports a note differing in case, and leaves both sides open", async () => {
      const { sessionId, selection, log } = await selectionWithNotes();
      await server.setFaults({
        noteOverride: { photoKey: photos(2)[1]!.photoKey, note: "加修眼镜反光 " },
      });
      await expect(
        verifiedCompletion({
          repository: selection.repository,
          log,
          worker: selection.worker,
          client: selection.client,
          sessionId,
        }),
      ).rejects.toThrow(new Error("ERP_SNAPSHOT_MISMATCH"));
      const routes = (await server.requests()).map((request) => request.route);
      expect(routes).not.toContain("complete-session");
      expect((await server.state()).sessions[sessionId]!.session.status).toBe("in_progress");
      expect((await selection.repository.loadSnapshot(sessionId)).status).toBe("in_progress");
    });

    it("fails at once with RETRY_SCHEDULED while the ERP cannot be reached, and succeeds after", async () => {
      const { sessionId, selection, controller } = await selectionWithNotes();
      await server.setFaults({ dropNext: { count: 1 } });
      await expect(controller.verifyAndComplete()).rejects.toThrow(new Error("RETRY_SCHEDULED"));
      expect((await selection.repository.loadSnapshot(sessionId)).status).toBe("in_progress");
      expect((await controller.verifyAndComplete()).status).toBe("completed");
    });
  });
});
