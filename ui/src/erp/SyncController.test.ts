import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  type LocalSessionSnapshot,
  SessionOwner,
  SessionRepository,
  toEventRecord,
  type UiSelectionEvent,
} from "../bridge";
import { type FakeHost, installFakeHost } from "../bridge/fakeHost";
import { type ErpClient, ErpClientError, type FetchedSession } from "./ErpClient";
import { STATUS_RUNNING, STATUS_WAITING, SyncController } from "./SyncController";
import { conflictReportExporter, type SyncClient, SyncWorker } from "./SyncWorker";
import { photos, toggleEvent } from "./testing/fixtures";
import { MemoryStore } from "../test/memoryStore";

const SESSION_ID = "session-1";

let store: MemoryStore;
let host: FakeHost;
let session: LocalSessionSnapshot;
let posted: UiSelectionEvent[];
let erpStatus: string;
let client: {
  ensureSession: ReturnType<typeof vi.fn<SyncClient["ensureSession"]>>;
  postEvents: ReturnType<typeof vi.fn<SyncClient["postEvents"]>>;
  fetchSession: ReturnType<typeof vi.fn<ErpClient["fetchSession"]>>;
  complete: ReturnType<typeof vi.fn<ErpClient["complete"]>>;
};

function makeController() {
  const repository = new SessionRepository(SESSION_ID);
  const worker = new SyncWorker({ repository, client, session, exporter: conflictReportExporter });
  const log = new SessionOwner(session, repository);
  const controller = new SyncController({ worker, client, repository, log });
  const labels: string[] = [];
  controller.subscribe((label) => labels.push(label));
  return { controller, worker, labels };
}

beforeEach(() => {
  store = new MemoryStore();
  host = installFakeHost({ commands: store.commands() });
  session = store.createSession(SESSION_ID, "A100", photos(2));
  posted = [];
  erpStatus = "in_progress";
  client = {
    ensureSession: vi.fn<SyncClient["ensureSession"]>(async () => ({ sessionId: SESSION_ID })),
    postEvents: vi.fn<SyncClient["postEvents"]>(async (_id, events) => {
      posted.push(...events);
      return { acceptedEventIds: events.map((event) => event.id), version: 2 };
    }),
    fetchSession: vi.fn(async (): Promise<FetchedSession> => ({
      version: 2,
      snapshot: { ...store.snapshot(SESSION_ID), status: erpStatus, pendingSyncCount: 0 },
    })),
    complete: vi.fn<ErpClient["complete"]>(async () => {
      erpStatus = "completed";
      return {};
    }),
  };
});

describe("status text", () => {
  it("starts waiting, shows the run, then the run's result", async () => {
    const { controller, labels } = makeController();
    expect(controller.label).toBe(STATUS_WAITING);
    store.append(toEventRecord(SESSION_ID, toggleEvent(1)));
    await controller.runOnce();
    await controller.runOnce();
    expect(labels).toEqual([STATUS_RUNNING, "已回传本批记录", STATUS_RUNNING, "已与 ERP 同步"]);
  });

  it("stays on the running text when a run fails", async () => {
    const { controller } = makeController();
    store.append(toEventRecord(SESSION_ID, toggleEvent(1)));
    client.postEvents.mockRejectedValueOnce(
      new ErpClientError("VERSION_CONFLICT", 409, {
        serverSnapshot: { sessionId: SESSION_ID, totalCount: 2, photos: [] },
      }),
    );
    store.failNextReport = { code: "EXPORT_FAILED", message: "selection export failed: x" };
    controller.trigger({ manual: true });
    await vi.waitFor(() => expect(store.failNextReport).toBeUndefined());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.conflictReports).toHaveLength(0);
    expect(controller.label).toBe(STATUS_RUNNING);
  });
});

describe("completion", () => {
  it("holds every other trigger until it settles, so the completion event is never posted", async () => {
    store.append(toEventRecord(SESSION_ID, toggleEvent(1)));
    session = store.snapshot(SESSION_ID);
    const { controller, worker } = makeController();
    const runOnce = vi.spyOn(worker, "runOnce");

    // Hold the completion between its local append and its marking.
    let releaseMark!: () => void;
    const marking = new Promise<void>((resolve) => (releaseMark = resolve));
    host.handle("mark_events_synced", async ({ eventIds }) => {
      // Only the completion event's marking waits; the hide delivered by the drain goes through.
      if (!(eventIds as string[]).includes("event-1")) await marking;
      store.markSynced(eventIds as string[]);
      return null;
    });

    const completion = controller.verifyAndComplete();
    expect(controller.verifyAndComplete()).toBe(completion);
    await vi.waitFor(() => expect(store.snapshot(SESSION_ID).status).toBe("completed"));
    const drainRuns = runOnce.mock.calls.length;
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(1);

    controller.trigger({ manual: false });
    controller.trigger({ manual: true });
    controller.trigger({ manual: false });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(runOnce).toHaveBeenCalledTimes(drainRuns);

    releaseMark();
    const completed = await completion;
    expect(completed.status).toBe("completed");
    // The held triggers start one manual run afterwards, which finds nothing to send.
    await vi.waitFor(() => expect(runOnce).toHaveBeenCalledTimes(drainRuns + 1));
    expect(runOnce.mock.calls.at(-1)).toEqual([{ manual: true }]);
    await vi.waitFor(() => expect(controller.label).toBe("已与 ERP 同步"));
    expect(posted.map((event) => event.type)).toEqual(["photo_hidden"]);
  });

  it("lets triggers run again after a failed completion", async () => {
    const { controller, worker } = makeController();
    client.fetchSession.mockRejectedValueOnce(new ErpClientError("NETWORK_ERROR", 0));
    const runOnce = vi.spyOn(worker, "runOnce");
    await expect(controller.verifyAndComplete()).rejects.toMatchObject({ code: "NETWORK_ERROR" });
    expect(controller.completing).toBe(false);
    controller.trigger({ manual: false });
    await vi.waitFor(() => expect(runOnce).toHaveBeenCalledTimes(2));
  });
});
