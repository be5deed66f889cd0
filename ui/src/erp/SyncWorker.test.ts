import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  type LocalSessionSnapshot,
  SessionRepository,
  toEventRecord,
  type UiSelectionEvent,
} from "../bridge";
import { installFakeHost } from "../bridge/fakeHost";
import {
  ErpClientError,
  type ErpSessionItem,
  type ErpSessionSnapshot,
  type PostedEvents,
} from "./ErpClient";
import {
  conflictReportExporter,
  randomJitter,
  retryDelays,
  type SyncClient,
  type SyncRunResult,
  syncStatusText,
  SyncWorker,
} from "./SyncWorker";
import { photos, toggleEvent } from "./testing/fixtures";
import { MemoryStore } from "../test/memoryStore";

const SESSION_ID = "session-1";
const START = 1_700_000_000_000;

function acceptAll(_sessionId: string, events: UiSelectionEvent[]): Promise<PostedEvents> {
  return Promise.resolve({ acceptedEventIds: events.map((event) => event.id), version: 1 });
}

const serverSnapshot: ErpSessionSnapshot = {
  sessionId: SESSION_ID,
  orderId: "erp-A100",
  status: "in_progress",
  totalCount: 3,
  keptCount: 3,
  hiddenCount: 0,
  lastSequence: 0,
  pendingSyncCount: 0,
  photos: [{ photoKey: "k", state: "kept", note: "", extra: 1 } as ErpSessionItem],
};

let store: MemoryStore;
let session: LocalSessionSnapshot;
let clock: number;
let client: {
  ensureSession: ReturnType<typeof vi.fn<SyncClient["ensureSession"]>>;
  postEvents: ReturnType<typeof vi.fn<typeof acceptAll>>;
};

function appendEvents(count: number): void {
  const first = store.snapshot(SESSION_ID).lastSequence + 1;
  for (let sequence = first; sequence < first + count; sequence += 1) {
    store.append(toEventRecord(SESSION_ID, toggleEvent(sequence)));
  }
}

function makeWorker(jitter: (delay: number) => number = () => 0): SyncWorker {
  return new SyncWorker({
    repository: new SessionRepository(SESSION_ID),
    client,
    session,
    exporter: conflictReportExporter,
    now: () => clock,
    jitter,
  });
}

const postedSequences = () =>
  client.postEvents.mock.calls.map(([, events]) => events.map((event) => event.sequence));

const networkDown = () => new ErpClientError("NETWORK_ERROR", 0);

beforeEach(() => {
  store = new MemoryStore();
  installFakeHost({ commands: store.commands() });
  session = store.createSession(SESSION_ID, "A100", photos(3));
  clock = START;
  client = {
    ensureSession: vi.fn<SyncClient["ensureSession"]>(async () => ({ sessionId: SESSION_ID })),
    postEvents: vi.fn(acceptAll),
  };
});

describe("back-off", () => {
  it("follows 2, 5, 15, 30, 60 and then 300 s, and one success resets it", async () => {
    appendEvents(1);
    client.postEvents.mockRejectedValue(networkDown());
    const worker = makeWorker();
    const delays: number[] = [];
    for (let failure = 0; failure < 8; failure += 1) {
      const result = await worker.runOnce({ manual: true });
      expect(result.code).toBe("RETRY_SCHEDULED");
      delays.push((result as { nextAttemptAt: number }).nextAttemptAt - clock);
      clock += 1_000;
    }
    expect(delays).toEqual([...retryDelays, 300_000, 300_000]);
    expect(retryDelays).toEqual([2_000, 5_000, 15_000, 30_000, 60_000, 300_000]);

    client.postEvents.mockImplementationOnce(acceptAll);
    expect(await worker.runOnce({ manual: true })).toEqual({ code: "SYNCED" });
    appendEvents(1);
    const again = await worker.runOnce({ manual: true });
    expect(again).toEqual({ code: "RETRY_SCHEDULED", nextAttemptAt: clock + 2_000 });
  });

  it("adds the jitter, which by default stays within ±10 %", async () => {
    appendEvents(1);
    client.postEvents.mockRejectedValue(networkDown());
    const worker = makeWorker((delay) => delay / 10);
    expect(await worker.runOnce({ manual: true })).toMatchObject({ nextAttemptAt: clock + 2_200 });

    for (const delay of retryDelays) {
      for (let draw = 0; draw < 200; draw += 1) {
        const jitter = randomJitter(delay);
        expect(Number.isInteger(jitter)).toBe(true);
        expect(Math.abs(jitter)).toBeLessThanOrEqual(delay / 10);
      }
    }
  });

  it("makes automatic runs wait for the retry time while manual runs try at once", async () => {
    appendEvents(1);
    client.postEvents.mockRejectedValue(networkDown());
    const worker = makeWorker();
    await worker.runOnce();
    const callsAfterFailure = client.postEvents.mock.calls.length;

    clock += 1_000;
    expect(await worker.runOnce()).toEqual({
      code: "WAITING_TO_RETRY",
      nextAttemptAt: START + 2_000,
    });
    expect(client.postEvents.mock.calls.length).toBe(callsAfterFailure);

    // The manual run tries now, fails again, and moves the schedule one step on.
    expect(await worker.runOnce({ manual: true })).toEqual({
      code: "RETRY_SCHEDULED",
      nextAttemptAt: clock + 5_000,
    });
    expect(client.postEvents.mock.calls.length).toBe(callsAfterFailure + 1);

    clock += 5_000;
    client.postEvents.mockImplementation(acceptAll);
    expect(await worker.runOnce()).toEqual({ code: "SYNCED" });
  });
});

describe("one run", () => {
  it("creates the ERP session once, then posts 150 pending events as 100 and 50", async () => {
    appendEvents(150);
    const worker = makeWorker();
    const results = [await worker.runOnce(), await worker.runOnce(), await worker.runOnce()];
    expect(results.map((result) => result.code)).toEqual(["SYNCED", "SYNCED", "IDLE"]);
    const batches = postedSequences();
    expect(batches.map((batch) => batch.length)).toEqual([100, 50]);
    expect(batches.flat()).toEqual(Array.from({ length: 150 }, (_, index) => index + 1));
    expect(client.ensureSession).toHaveBeenCalledTimes(1);
    expect(client.ensureSession).toHaveBeenCalledWith(session);
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(0);
  });

  it("posts a batch in ascending sequence whatever order the store gives", async () => {
    appendEvents(3);
    const repository = new SessionRepository(SESSION_ID);
    const shuffled = vi
      .spyOn(repository, "pendingEvents")
      .mockResolvedValue([toggleEvent(3), toggleEvent(1), toggleEvent(2)]);
    const worker = new SyncWorker({ repository, client, session, now: () => clock });
    await worker.runOnce();
    expect(shuffled).toHaveBeenCalledWith(SESSION_ID, 100);
    expect(postedSequences()).toEqual([[1, 2, 3]]);
  });

  it("marks only what the ERP accepted and sends the rest again with newer events", async () => {
    appendEvents(100);
    client.postEvents.mockImplementationOnce(async (_id, events) => ({
      acceptedEventIds: events.slice(0, 60).map((event) => event.id),
      version: 61,
    }));
    const worker = makeWorker();
    expect(await worker.runOnce()).toEqual({ code: "SYNCED" });
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(40);

    appendEvents(80);
    await worker.runOnce();
    const second = postedSequences()[1]!;
    expect(second).toEqual(Array.from({ length: 100 }, (_, index) => index + 61));
  });

  it("answers SYNCED when nothing of the batch was accepted, and marks nothing", async () => {
    appendEvents(2);
    client.postEvents.mockResolvedValueOnce({ acceptedEventIds: [], version: 1 });
    const worker = makeWorker();
    expect(await worker.runOnce()).toEqual({ code: "SYNCED" });
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(2);
  });

  it("never marks an id the ERP names that was not in the batch", async () => {
    appendEvents(101);
    client.postEvents.mockImplementationOnce(async () => ({
      acceptedEventIds: ["event-1", "event-101"],
      version: 2,
    }));
    await makeWorker().runOnce();
    expect(store.pendingRecords(SESSION_ID, 200)[0]!.id).toBe("event-2");
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(100);
  });

  it("answers IDLE when nothing is pending, after making sure the session exists", async () => {
    expect(await makeWorker().runOnce()).toEqual({ code: "IDLE" });
    expect(client.ensureSession).toHaveBeenCalledTimes(1);
    expect(client.postEvents).not.toHaveBeenCalled();
  });

  it("tries to create the ERP session again after the creation failed", async () => {
    client.ensureSession.mockRejectedValueOnce(new ErpClientError("HTTP_503", 503));
    const worker = makeWorker();
    expect((await worker.runOnce()).code).toBe("RETRY_SCHEDULED");
    expect(await worker.runOnce({ manual: true })).toEqual({ code: "IDLE" });
    expect(client.ensureSession).toHaveBeenCalledTimes(2);
  });
});

describe("single flight", () => {
  it("shares one run between overlapping calls, whatever their options", async () => {
    appendEvents(1);
    let answer!: () => void;
    client.postEvents.mockImplementationOnce(
      (id, events) => new Promise((resolve) => (answer = () => resolve(acceptAll(id, events)))),
    );
    const worker = makeWorker();
    const automatic = worker.runOnce();
    const manual = worker.runOnce({ manual: true });
    expect(manual).toBe(automatic);
    await vi.waitFor(() => expect(client.postEvents).toHaveBeenCalledTimes(1));
    answer();
    expect(await manual).toEqual({ code: "SYNCED" });

    expect(await worker.runOnce()).toEqual({ code: "IDLE" });
    expect(client.postEvents).toHaveBeenCalledTimes(1);
  });

  it("drops the in-progress mark when a run fails", async () => {
    appendEvents(1);
    client.postEvents.mockRejectedValue(
      new ErpClientError("VERSION_CONFLICT", 409, { serverSnapshot }),
    );
    store.failNextReport = { code: "FILESYSTEM_ERROR", message: "disk full" };
    const worker = makeWorker();
    await expect(worker.runOnce()).rejects.toEqual({
      code: "FILESYSTEM_ERROR",
      message: "disk full",
    });
    // Not halted: the next run meets the conflict again and writes the pair this time.
    expect(await worker.runOnce()).toEqual({ code: "VERSION_CONFLICT" });
    expect(client.postEvents).toHaveBeenCalledTimes(2);
    expect(store.conflictReports).toHaveLength(1);
  });
});

describe("failures", () => {
  it.each<[string, unknown, SyncRunResult["code"]]>([
    ["no answer", new ErpClientError("NETWORK_ERROR", 0), "RETRY_SCHEDULED"],
    ["429", new ErpClientError("RATE_LIMITED", 429), "RETRY_SCHEDULED"],
    ["500", new ErpClientError("INTERNAL_ERROR", 500), "RETRY_SCHEDULED"],
    ["503", new ErpClientError("HTTP_503", 503), "RETRY_SCHEDULED"],
    ["a store failure", { code: "DATABASE_ERROR", message: "busy" }, "RETRY_SCHEDULED"],
    [
      "a missing keychain token",
      { code: "CREDENTIAL_STORE_ERROR", message: "no token" },
      "RETRY_SCHEDULED",
    ],
    ["a mapping failure", new Error("EVENT_PAYLOAD_INVALID"), "RETRY_SCHEDULED"],
    ["no token", new ErpClientError("DEVICE_AUTH_REQUIRED", 401), "DEVICE_AUTH_REQUIRED"],
    ["401", new ErpClientError("UNAUTHORIZED", 401, {}), "DEVICE_AUTH_REQUIRED"],
    ["409", new ErpClientError("VERSION_CONFLICT", 409, {}), "VERSION_CONFLICT"],
    ["400", new ErpClientError("INVALID_JSON", 400), "VALIDATION_FAILED"],
    ["403", new ErpClientError("HTTP_403", 403), "VALIDATION_FAILED"],
    ["404", new ErpClientError("SESSION_NOT_FOUND", 404), "VALIDATION_FAILED"],
    ["422", new ErpClientError("PHOTO_NOT_FOUND", 422), "VALIDATION_FAILED"],
    ["302", new ErpClientError("HTTP_302", 302), "VALIDATION_FAILED"],
    ["a junk 200", new ErpClientError("ERP_ANSWER_INVALID", 200, {}), "RETRY_SCHEDULED"],
    ["an endless 200", new ErpClientError("ERP_ANSWER_TOO_LARGE", 200, {}), "RETRY_SCHEDULED"],
    ["an endless 422", new ErpClientError("ERP_ANSWER_TOO_LARGE", 422, {}), "RETRY_SCHEDULED"],
    ["an endless 401", new ErpClientError("ERP_ANSWER_TOO_LARGE", 401, {}), "DEVICE_AUTH_REQUIRED"],
  ])("%s gives %s", async (_, error, code) => {
    appendEvents(1);
    client.postEvents.mockRejectedValueOnce(error);
    const worker = makeWorker();
    expect((await worker.runOnce()).code).toBe(code);
    const halts = code !== "RETRY_SCHEDULED";
    expect(worker.haltedResult).toEqual(halts ? { code } : undefined);

    // A halt is final: later runs, manual ones too, send nothing and answer it again.
    const next = await worker.runOnce({ manual: true });
    expect(next.code).toBe(halts ? code : "SYNCED");
    expect(client.postEvents).toHaveBeenCalledTimes(halts ? 1 : 2);
  });

  it("halts on a missing token before the ERP session exists", async () => {
    client.ensureSession.mockRejectedValueOnce(new ErpClientError("DEVICE_AUTH_REQUIRED", 401));
    const worker = makeWorker();
    expect(await worker.runOnce()).toEqual({ code: "DEVICE_AUTH_REQUIRED" });
    expect(await worker.runOnce({ manual: true })).toEqual({ code: "DEVICE_AUTH_REQUIRED" });
    expect(client.ensureSession).toHaveBeenCalledTimes(1);
  });
});

describe("conflict pair", () => {
  it("is written once, with both views as 2-space JSON", async () => {
    appendEvents(1);
    client.postEvents.mockRejectedValue(
      new ErpClientError("VERSION_CONFLICT", 409, { reason: "FORCED", serverSnapshot }),
    );
    const worker = makeWorker();
    expect(await worker.runOnce()).toEqual({ code: "VERSION_CONFLICT" });
    expect(await worker.runOnce({ manual: true })).toEqual({ code: "VERSION_CONFLICT" });
    expect(store.conflictReports).toHaveLength(1);

    const [report] = store.conflictReports;
    const local = store.snapshot(SESSION_ID);
    expect(report).toEqual({
      sessionId: SESSION_ID,
      localJson: JSON.stringify(local, null, 2),
      serverJson: JSON.stringify(serverSnapshot, null, 2),
    });
    expect(report!.serverJson).toContain('\n  "photos": [\n    {\n      "photoKey": "k",');
    expect(report!.serverJson).toContain('"extra": 1');
    expect(report!.localJson.endsWith("}")).toBe(true);
  });

  it.each([
    ["no server view", {}],
    ["a server view without photos", { serverSnapshot: { ...serverSnapshot, photos: null } }],
    ["a server view without a session id", { serverSnapshot: { ...serverSnapshot, sessionId: 1 } }],
    ["a server view with a text count", { serverSnapshot: { ...serverSnapshot, totalCount: "3" } }],
  ])("is not written for %s, and the worker halts", async (_, details) => {
    appendEvents(1);
    client.postEvents.mockRejectedValueOnce(new ErpClientError("VERSION_CONFLICT", 409, details));
    expect(await makeWorker().runOnce()).toEqual({ code: "VERSION_CONFLICT" });
    expect(store.conflictReports).toHaveLength(0);
  });
});

describe("syncStatusText", () => {
  it.each<[SyncRunResult, string]>([
    [{ code: "SYNCED" }, "已回传本批记录"],
    [{ code: "IDLE" }, "已与 ERP 同步"],
    [{ code: "WAITING_TO_RETRY", nextAttemptAt: 1 }, "网络不可用，已排队"],
    [{ code: "RETRY_SCHEDULED", nextAttemptAt: 1 }, "网络不可用，已排队"],
    [{ code: "DEVICE_AUTH_REQUIRED" }, "设备令牌需重新配置"],
    [{ code: "VERSION_CONFLICT" }, "数据冲突，已停止自动回传"],
    [{ code: "VALIDATION_FAILED" }, "ERP 拒绝了本批记录"],
  ])("%o reads %s", (result, text) => {
    expect(syncStatusText(result)).toBe(text);
  });
});

describe("a corrected connection", () => {
  const refusals: [string, ErpClientError][] = [
    ["DEVICE_AUTH_REQUIRED", new ErpClientError("DEVICE_AUTH_REQUIRED", 401)],
    ["VALIDATION_FAILED", new ErpClientError("NOT_FOUND", 404)],
    ["VERSION_CONFLICT", new ErpClientError("VERSION_CONFLICT", 409, {})],
  ];

  it.each<[string, boolean, boolean]>([
    ["DEVICE_AUTH_REQUIRED", false, true],
    ["DEVICE_AUTH_REQUIRED", true, true],
    ["VALIDATION_FAILED", false, false],
    ["VALIDATION_FAILED", true, true],
    ["VERSION_CONFLICT", false, false],
    ["VERSION_CONFLICT", true, false],
  ])("a %s halt, the address changed %s: lifted %s", async (code, addressChanged, lifted) => {
    appendEvents(1);
    client.postEvents.mockRejectedValueOnce(refusals.find(([name]) => name === code)![1]);
    const worker = makeWorker();
    expect((await worker.runOnce()).code).toBe(code);

    worker.connectionChanged({ addressChanged });
    expect(worker.haltedResult).toEqual(lifted ? undefined : { code });
    expect((await worker.runOnce()).code).toBe(lifted ? "SYNCED" : code);
    expect(client.postEvents).toHaveBeenCalledTimes(lifted ? 2 : 1);
  });

  it("makes sure of the session again at a new address, and tries at once", async () => {
    appendEvents(1);
    client.postEvents.mockRejectedValueOnce(networkDown());
    const worker = makeWorker();
    expect((await worker.runOnce()).code).toBe("RETRY_SCHEDULED");

    worker.connectionChanged({ addressChanged: true });
    // An automatic run does not wait for the old back-off.
    expect(await worker.runOnce()).toEqual({ code: "SYNCED" });
    expect(client.ensureSession).toHaveBeenCalledTimes(2);

    worker.connectionChanged({ addressChanged: false });
    appendEvents(1);
    expect(await worker.runOnce()).toEqual({ code: "SYNCED" });
    expect(client.ensureSession).toHaveBeenCalledTimes(2);
  });

  it("does not halt for a refusal of the old token that arrives after the change", async () => {
    appendEvents(1);
    let refuse!: (error: unknown) => void;
    client.postEvents.mockImplementationOnce(
      () => new Promise<PostedEvents>((_, reject) => (refuse = reject)),
    );
    const worker = makeWorker();
    const running = worker.runOnce();
    await vi.waitFor(() => expect(client.postEvents).toHaveBeenCalledTimes(1));

    worker.connectionChanged({ addressChanged: false });
    refuse(new ErpClientError("DEVICE_AUTH_REQUIRED", 401));
    expect(await running).toEqual({ code: "DEVICE_AUTH_REQUIRED" });
    expect(worker.haltedResult).toBeUndefined();
    expect(await worker.runOnce()).toEqual({ code: "SYNCED" });
  });
});
