import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  type LocalSessionSnapshot,
  SessionOwner,
  SessionRepository,
  toEventRecord,
  type UiSelectionEvent,
} from "../bridge";
import { installFakeHost } from "../bridge/fakeHost";
import { ErpClientError, type ErpSessionSnapshot, type FetchedSession } from "./ErpClient";
import { type SyncRunResult, type SyncRunner, SyncWorker } from "./SyncWorker";
import { photoKey, photos, toggleEvent } from "./testing/fixtures";
import { MemoryStore } from "../test/memoryStore";
import {
  assertSnapshotsMatch,
  DRAIN_RUN_LIMIT,
  drainSyncQueue,
  photoFingerprint,
  verifiedCompletion,
} from "./verifiedCompletion";

const SESSION_ID = "session-1";

/** The ERP's side: a second store that applies what is posted, with a version and a status. */
class FakeErp {
  readonly view = new MemoryStore();
  version = 1;
  status = "in_progress";
  down = false;
  /** Overrides the note the ERP reports for a photo. */
  reportedNotes = new Map<string, unknown>();
  completeCalls: number[] = [];

  constructor(session: LocalSessionSnapshot) {
    this.view.createSession(session.sessionId, session.orderId, session.photos);
  }

  private checkNetwork(): void {
    if (this.down) throw new ErpClientError("NETWORK_ERROR", 0);
  }

  ensureSession = vi.fn(async (session: LocalSessionSnapshot) => {
    this.checkNetwork();
    return { sessionId: session.sessionId };
  });

  postEvents = vi.fn(async (sessionId: string, events: UiSelectionEvent[]) => {
    this.checkNetwork();
    for (const event of events) this.view.append(toEventRecord(sessionId, event));
    this.version += events.length;
    return { acceptedEventIds: events.map((event) => event.id), version: this.version };
  });

  fetchSession = vi.fn(async (sessionId: string): Promise<FetchedSession> => {
    this.checkNetwork();
    const local = this.view.snapshot(sessionId);
    const snapshot: ErpSessionSnapshot = {
      ...local,
      status: this.status,
      pendingSyncCount: 0,
      photos: local.photos.map(({ photoKey: key, state, note }) => ({
        photoKey: key,
        state,
        note: this.reportedNotes.has(key) ? this.reportedNotes.get(key) : note,
      })),
    };
    return { version: this.version, snapshot };
  });

  complete = vi.fn(async (_sessionId: string, expectedVersion: number) => {
    this.checkNetwork();
    this.completeCalls.push(expectedVersion);
    this.status = "completed";
    this.version += 1;
    return {};
  });
}

let store: MemoryStore;
let session: LocalSessionSnapshot;
let erp: FakeErp;
let repository: SessionRepository;
let worker: SyncWorker;

function appendLocally(...events: UiSelectionEvent[]): void {
  for (const event of events) store.append(toEventRecord(SESSION_ID, event));
}

/** The completion, with the session's log as customer mode would own it now. */
const complete = () =>
  verifiedCompletion({
    repository,
    log: new SessionOwner(store.snapshot(SESSION_ID), repository),
    worker,
    client: erp,
    sessionId: SESSION_ID,
  });

beforeEach(() => {
  store = new MemoryStore();
  installFakeHost({ commands: store.commands() });
  session = store.createSession(SESSION_ID, "A100", photos(3));
  erp = new FakeErp(session);
  repository = new SessionRepository(SESSION_ID);
  worker = new SyncWorker({ repository, client: erp, session });
});

/** A runner that answers the given results in turn. */
function scriptedRunner(...results: SyncRunResult[]) {
  const runOnce = vi.fn(async () => results.shift() ?? { code: "SYNCED" as const });
  return { runOnce } satisfies SyncRunner;
}

describe("drainSyncQueue", () => {
  it("takes one manual run when nothing is pending", async () => {
    const runner = scriptedRunner({ code: "IDLE" });
    await drainSyncQueue(runner);
    expect(runner.runOnce.mock.calls).toEqual([[{ manual: true }]]);
  });

  it("posts 250 pending events as 100, 100 and 50 and then finds the queue empty", async () => {
    for (let sequence = 1; sequence <= 250; sequence += 1) appendLocally(toggleEvent(sequence));
    const runOnce = vi.spyOn(worker, "runOnce");
    await drainSyncQueue(worker);
    expect(erp.postEvents.mock.calls.map(([, events]) => events.length)).toEqual([100, 100, 50]);
    expect(runOnce).toHaveBeenCalledTimes(4);
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(0);
  });

  it.each<SyncRunResult>([
    { code: "RETRY_SCHEDULED", nextAttemptAt: 1 },
    { code: "WAITING_TO_RETRY", nextAttemptAt: 1 },
    { code: "DEVICE_AUTH_REQUIRED" },
    { code: "VERSION_CONFLICT" },
    { code: "VALIDATION_FAILED" },
  ])("fails with $code after a synced batch", async (result) => {
    await expect(drainSyncQueue(scriptedRunner({ code: "SYNCED" }, result))).rejects.toThrow(
      new Error(result.code),
    );
  });

  it("gives up after the run limit without an empty queue", async () => {
    const runner = scriptedRunner();
    await expect(drainSyncQueue(runner)).rejects.toThrow(new Error("SYNC_QUEUE_DRAIN_LIMIT"));
    expect(runner.runOnce).toHaveBeenCalledTimes(DRAIN_RUN_LIMIT);
  });
});

describe("assertSnapshotsMatch", () => {
  const photo = (n: number, state: string, note: unknown) => ({
    photoKey: photoKey(n),
    state,
    note,
  });
  const local = {
    totalCount: 2,
    keptCount: 1,
    hiddenCount: 1,
    photos: [photo(1, "hidden", ""), photo(2, "kept", "加修眼镜反光 ")],
  };

  it.each([
    ["equal views", {}],
    ["items in another order", { photos: [local.photos[1]!, local.photos[0]!] }],
    ["another order id, status, sequence and version", { orderId: "erp-1", status: "completed" }],
  ])("accepts %s", (_, change) => {
    expect(() => assertSnapshotsMatch(local, { ...local, ...change })).not.toThrow();
  });

  it.each([
    [
      "a note differing in case",
      [photo(1, "hidden", ""), photo(2, "kept", "加修眼镜反光 ".toUpperCase() + "X")],
    ],
    ["a note differing in white space", [photo(1, "hidden", ""), photo(2, "kept", "加修眼镜反光")]],
    ["a missing note", [photo(1, "hidden", undefined), photo(2, "kept", "加修眼镜反光 ")]],
    ["a null note", [photo(1, "hidden", null), photo(2, "kept", "加修眼镜反光 ")]],
    ["another state", [photo(1, "kept", ""), photo(2, "kept", "加修眼镜反光 ")]],
    ["another photo", [photo(3, "hidden", ""), photo(2, "kept", "加修眼镜反光 ")]],
  ])("refuses %s", (_, serverPhotos) => {
    expect(() => assertSnapshotsMatch(local, { ...local, photos: serverPhotos })).toThrow(
      new Error("ERP_SNAPSHOT_MISMATCH"),
    );
  });

  it.each(["totalCount", "keptCount", "hiddenCount"] as const)("refuses another %s", (count) => {
    expect(() => assertSnapshotsMatch(local, { ...local, [count]: local[count] + 1 })).toThrow(
      new Error("ERP_SNAPSHOT_MISMATCH"),
    );
  });

  it("fingerprints photos sorted by key as key, state and note", () => {
    expect(photoFingerprint({ ...local, photos: [local.photos[1]!, local.photos[0]!] })).toBe(
      `${photoKey(1)}\u0000hidden\u0000\u0001${photoKey(2)}\u0000kept\u0000加修眼镜反光 `,
    );
  });
});

describe("verifiedCompletion", () => {
  it("delivers, completes at the ERP at the version read, then records the event as synced", async () => {
    appendLocally(toggleEvent(1), toggleEvent(2), toggleEvent(3));
    const completed = await complete();

    expect(erp.completeCalls).toEqual([4]);
    expect(erp.status).toBe("completed");
    expect(completed.status).toBe("completed");
    expect(completed.lastSequence).toBe(4);
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(0);
    expect(store.pendingRecords(SESSION_ID, 10)).toEqual([]);
    // The completion event never reaches the ERP.
    const postedTypes = erp.postEvents.mock.calls.flatMap(([, events]) =>
      events.map((e) => e.type),
    );
    expect(postedTypes).not.toContain("session_completed");
  });

  it("stores and delivers a customer's hide still being retried before it compares", async () => {
    let openRetry = () => {};
    const log = new SessionOwner(session, repository, () => new Promise((r) => (openRetry = r)));
    const host = installFakeHost({ commands: store.commands() });
    host.handle("append_selection_event", () => {
      host.handle("append_selection_event", (args) => store.append(args.event as never));
      throw { code: "DATABASE_ERROR", message: "database error: busy" };
    });
    void log.record({ type: "photo_hidden", photoKey: photoKey(1) }, { by: "customer" });
    const completing = verifiedCompletion({
      repository,
      log,
      worker,
      client: erp,
      sessionId: SESSION_ID,
    });
    setTimeout(() => openRetry(), 0);
    const completed = await completing;
    expect(completed).toMatchObject({ status: "completed", lastSequence: 2, hiddenCount: 1 });
    expect(erp.view.snapshot(SESSION_ID).hiddenCount).toBe(1);
    expect(store.pendingRecords(SESSION_ID, 10)).toEqual([]);
  });

  it("does not ask the ERP to complete when a note differs", async () => {
    appendLocally({ ...toggleEvent(1), type: "note_changed", note: "Retouch" });
    erp.reportedNotes.set(photoKey(1), "retouch");
    await expect(complete()).rejects.toThrow(new Error("ERP_SNAPSHOT_MISMATCH"));
    expect(erp.complete).not.toHaveBeenCalled();
    expect(store.snapshot(SESSION_ID).status).toBe("in_progress");
  });

  it("skips the completion call when the ERP session is already completed", async () => {
    erp.status = "completed";
    const completed = await complete();
    expect(erp.complete).not.toHaveBeenCalled();
    expect(erp.fetchSession).toHaveBeenCalledTimes(2);
    expect(completed.status).toBe("completed");
  });

  it("fails with ERP_COMPLETION_NOT_CONFIRMED when the ERP still reports it open", async () => {
    erp.complete.mockResolvedValueOnce({});
    await expect(complete()).rejects.toThrow(new Error("ERP_COMPLETION_NOT_CONFIRMED"));
    expect(store.snapshot(SESSION_ID).lastSequence).toBe(0);
  });

  it("checks the read-back against the local view again", async () => {
    erp.complete.mockImplementationOnce(async () => {
      erp.status = "completed";
      erp.reportedNotes.set(photoKey(2), "changed meanwhile");
      return {};
    });
    await expect(complete()).rejects.toThrow(new Error("ERP_SNAPSHOT_MISMATCH"));
    expect(store.snapshot(SESSION_ID).status).toBe("in_progress");
  });

  it("repairs a completion that reached the ERP but not the local store", async () => {
    const host = installFakeHost({ commands: store.commands() });
    host.handle("append_selection_event", () => {
      throw { code: "DATABASE_ERROR", message: "database error: busy" };
    });
    await expect(complete()).rejects.toEqual({
      code: "DATABASE_ERROR",
      message: "database error: busy",
    });
    expect(erp.status).toBe("completed");

    host.handle("append_selection_event", ({ event }) => store.append(event as never));
    const completed = await complete();
    expect(erp.complete).toHaveBeenCalledTimes(1);
    expect(completed.status).toBe("completed");
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(0);
  });

  describe("while the network is down", () => {
    it("fails at once with RETRY_SCHEDULED when events are pending, despite an earlier back-off", async () => {
      appendLocally(toggleEvent(1));
      erp.down = true;
      expect((await worker.runOnce()).code).toBe("RETRY_SCHEDULED");
      await expect(complete()).rejects.toThrow(new Error("RETRY_SCHEDULED"));
      expect(erp.ensureSession).toHaveBeenCalledTimes(2);
    });

    it("fails with RETRY_SCHEDULED when the ERP session is not known to exist", async () => {
      erp.down = true;
      await expect(complete()).rejects.toThrow(new Error("RETRY_SCHEDULED"));
    });

    it("fails with NETWORK_ERROR from the first read when nothing is pending", async () => {
      expect(await worker.runOnce()).toEqual({ code: "IDLE" });
      erp.down = true;
      await expect(complete()).rejects.toMatchObject({ code: "NETWORK_ERROR", status: 0 });
      expect(erp.complete).not.toHaveBeenCalled();
    });
  });
});
