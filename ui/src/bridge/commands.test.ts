import { describe, expect, it } from "vitest";
import {
  callCommand,
  commandErrorCode,
  enterLock,
  heldLockSession,
  latestSession,
  leaveLock,
  loadCache,
  describeDeviceTokens,
  loadDeviceToken,
  setSessionErpConnection,
  prepare,
  scan,
  setPassword,
  storeDeviceToken,
  verify,
  verifyPassword,
  writeSelectionExports,
  writeSyncConflictReport,
} from "./commands";
import { commandFailure, installFakeHost } from "./fakeHost";
import { newEventId, newSessionId, nowInstant } from "./ids";
import { chooseFolder, listenCacheProgress } from "./services";
import { SessionRepository } from "./SessionRepository";

describe("commandErrorCode", () => {
  it.each<[unknown, string]>([
    [{ code: "PASSWORD_LOCKED", message: "x" }, "PASSWORD_LOCKED"],
    [{ code: 5 }, ""],
    [{ message: "x" }, ""],
    [null, ""],
    ["unknown command", ""],
    [new Error("PHOTO_NOT_FOUND"), ""],
  ])("%j → %j", (error, code) => {
    expect(commandErrorCode(error)).toBe(code);
  });
});

describe("command wrappers", () => {
  const repository = new SessionRepository("bound-session");
  const displayPixels = { width: 2880, height: 1800 };

  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["latestSession", () => latestSession(), "load_latest_resumable_session", {}],
    [
      "scan",
      () => scan({ sessionId: "s", folderPath: "/p" }),
      "scan_photo_folder",
      { input: { sessionId: "s", folderPath: "/p" } },
    ],
    [
      "prepare",
      () => prepare({ sessionId: "s", folderPath: "/p", cacheRoot: "/c", displayPixels }),
      "prepare_session_cache",
      { input: { sessionId: "s", folderPath: "/p", cacheRoot: "/c", displayPixels } },
    ],
    ["verify", () => verify("s"), "verify_cache_manifest", { sessionId: "s" }],
    [
      "loadCache",
      () => loadCache("s", "/c"),
      "load_session_cache",
      { sessionId: "s", cacheRoot: "/c" },
    ],
    ["setPassword", () => setPassword("secret1"), "set_admin_password", { password: "secret1" }],
    ["enterLock", () => enterLock("s"), "enter_customer_lock", { sessionId: "s" }],
    ["heldLockSession", () => heldLockSession(), "load_customer_lock", {}],
    ["leaveLock", () => leaveLock(), "leave_customer_lock", {}],
    [
      "storeDeviceToken",
      () => storeDeviceToken("t".repeat(24), "HTTP://ERP.Example/shop/"),
      "store_erp_device_token",
      { token: "t".repeat(24), erpBaseUrl: "http://erp.example/shop" },
    ],
    [
      "loadDeviceToken",
      () => loadDeviceToken("http://erp.example/shop//"),
      "load_erp_device_token",
      { erpBaseUrl: "http://erp.example/shop" },
    ],
    ["describeDeviceTokens", () => describeDeviceTokens(), "describe_erp_device_tokens", {}],
    [
      "setSessionErpConnection",
      () => setSessionErpConnection("s", null),
      "set_session_erp_connection",
      { sessionId: "s", erpBaseUrl: null },
    ],
    [
      "writeSelectionExports",
      () => writeSelectionExports({ csvPath: "/a.csv", csvContent: "c", textContent: "t" }),
      "write_selection_exports",
      { input: { csvPath: "/a.csv", csvContent: "c", textContent: "t" } },
    ],
    [
      "writeSyncConflictReport",
      () => writeSyncConflictReport({ sessionId: "s", localJson: "{}", serverJson: "{}" }),
      "write_sync_conflict_report",
      { input: { sessionId: "s", localJson: "{}", serverJson: "{}" } },
    ],
    [
      "createSession",
      () => repository.createSession({ id: "s", orderId: "o", createdAt: "t", photos: [] }),
      "create_local_session",
      { input: { id: "s", orderId: "o", createdAt: "t", photos: [] } },
    ],
    [
      "loadSnapshot",
      () => repository.loadSnapshot("other"),
      "load_session_snapshot",
      { sessionId: "other" },
    ],
    [
      "pendingEvents",
      () => repository.pendingEvents("other", 100),
      "list_pending_sync_events",
      { sessionId: "other", limit: 100 },
    ],
    [
      "markSynced",
      () => repository.markSynced(["e1", "e2"]),
      "mark_events_synced",
      { eventIds: ["e1", "e2"] },
    ],
    [
      "appendEvent (bound session id)",
      () => repository.appendEvent({ id: "e1", sequence: 1, type: "session_completed", at: "t" }),
      "append_selection_event",
      {
        event: {
          id: "e1",
          sessionId: "bound-session",
          sequenceNumber: 1,
          eventType: "session_completed",
          photoKey: null,
          payloadJson: "{}",
          createdAt: "t",
        },
      },
    ],
  ])("%s sends its command with exactly its argument keys", async (_, call, command, args) => {
    const host = installFakeHost();
    host.handle(command, () => (command === "list_pending_sync_events" ? [] : null));
    await call();
    expect(host.calls).toEqual([{ command, args }]);
  });

  it("passes a command failure through unchanged", async () => {
    installFakeHost({
      commands: {
        scan_photo_folder: () => {
          throw commandFailure("PHOTO_CATALOG_FAILED", "photo catalog failed: X");
        },
      },
    });
    await expect(scan({ sessionId: "s", folderPath: "/p" })).rejects.toEqual({
      code: "PHOTO_CATALOG_FAILED",
      message: "photo catalog failed: X",
    });
    await expect(callCommand("no_such_command")).rejects.toBe("unknown command no_such_command");
  });

  it("fails the whole pending listing when one record does not map", async () => {
    installFakeHost({
      commands: {
        list_pending_sync_events: () => [
          {
            id: "e1",
            sessionId: "s",
            sequenceNumber: 1,
            eventType: "photo_hidden",
            photoKey: "k",
            payloadJson: "{}",
            createdAt: "t",
          },
          {
            id: "e2",
            sessionId: "s",
            sequenceNumber: 2,
            eventType: "photo_hidden",
            photoKey: "",
            payloadJson: "{}",
            createdAt: "t",
          },
        ],
      },
    });
    await expect(new SessionRepository("s").pendingEvents("s", 100)).rejects.toThrow(
      "PHOTO_NOT_FOUND",
    );
  });
});

describe("heldLockSession", () => {
  it.each<[string, () => unknown, string | null]>([
    ["a held lock", () => ({ sessionId: "s-1" }), "s-1"],
    ["no held lock", () => null, null],
    [
      "a failure",
      () => {
        throw commandFailure("DATABASE_ERROR");
      },
      null,
    ],
  ])("answers the session of %s", async (_case, answer, sessionId) => {
    installFakeHost({ commands: { load_customer_lock: answer } });
    await expect(heldLockSession()).resolves.toBe(sessionId);
  });
});

describe("verifyPassword", () => {
  it.each<[string, () => unknown, boolean]>([
    ["the right password", () => true, true],
    ["a false answer", () => false, false],
    [
      "a PASSWORD_INVALID failure",
      () => {
        throw commandFailure("PASSWORD_INVALID");
      },
      false,
    ],
  ])("resolves for %s", async (_, handler, expected) => {
    installFakeHost({ commands: { verify_admin_password: handler } });
    await expect(verifyPassword("secret1")).resolves.toBe(expected);
  });

  it("passes a lockout on", async () => {
    const lockout = commandFailure("PASSWORD_LOCKED", "password operation failed: PASSWORD_LOCKED");
    installFakeHost({
      commands: {
        verify_admin_password: () => {
          throw lockout;
        },
      },
    });
    await expect(verifyPassword("secret1")).rejects.toEqual(lockout);
  });
});

describe("chooseFolder", () => {
  it.each<[string | string[] | null, string | null]>([
    ["/photos/KV-1", "/photos/KV-1"],
    [["/a", "/b"], null],
    [null, null],
  ])("dialog answer %j → %j", async (answer, expected) => {
    const host = installFakeHost({ openDialog: () => answer });
    await expect(chooseFolder()).resolves.toBe(expected);
    expect(host.openDialogCalls).toEqual([
      { directory: true, multiple: false, title: "选择本订单的高清 JPG 文件夹" },
    ]);
  });
});

describe("listenCacheProgress", () => {
  it("passes well-formed progress on and survives a host without events", () => {
    const host = installFakeHost();
    const seen: unknown[] = [];
    const stop = listenCacheProgress((progress) => seen.push(progress));
    host.emit("cache://progress", { sessionId: "s", completed: 1, total: 3 });
    host.emit("cache://progress", { sessionId: "s", completed: "1" });
    stop();
    host.emit("cache://progress", { sessionId: "s", completed: 2, total: 3 });
    expect(seen).toEqual([{ sessionId: "s", completed: 1, total: 3 }]);

    host.listen = () => {
      throw new TypeError("listen is not available");
    };
    expect(() => listenCacheProgress(() => {})()).not.toThrow();
  });
});

describe("ids and instants", () => {
  it("makes lowercase v4 UUIDs", () => {
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(newSessionId()).toMatch(uuid);
    expect(newEventId()).toMatch(uuid);
  });

  it("falls back to ids that every cache command accepts", () => {
    const randomUUID = crypto.randomUUID;
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      expect(newSessionId()).toMatch(/^session-\d+-\d+$/);
      expect(newEventId()).toMatch(/^event-\d+-\d+$/);
    } finally {
      Object.defineProperty(crypto, "randomUUID", { value: randomUUID, configurable: true });
    }
  });

  it("writes instants with milliseconds and Z", () => {
    expect(nowInstant()).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });
});
