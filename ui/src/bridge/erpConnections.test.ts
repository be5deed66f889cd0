import { describe, expect, it, vi } from "vitest";
import {
  ERP_CONNECTIONS_KEY,
  loadErpConnection,
  normaliseStoredErpUrl,
  readErpConnections,
  saveErpConnection,
} from "./erpConnections";
import { loadPackageTarget, PACKAGE_TARGETS_KEY, savePackageTarget } from "./packageTargets";
import { listOrders, listWaitingSessions, loadSessionSource } from "./commands";
import { installFakeHost } from "./fakeHost";
import type { OrderSummary } from "./types";

const stored = () => JSON.parse(localStorage.getItem(ERP_CONNECTIONS_KEY) ?? "null");

describe("normaliseStoredErpUrl", () => {
  it.each([
    ["HTTPS://ERP.Example.COM/", "https://erp.example.com"],
    ["https://erp.example.com:443/api/", "https://erp.example.com/api"],
    ["http://127.0.0.1:8080", "http://127.0.0.1:8080"],
    ["https://erp.example.com/api//", "https://erp.example.com/api/"],
    ["ftp://erp.example.com", undefined],
    ["https://user:pw@erp.example.com", undefined],
    ["https://user@erp.example.com", undefined],
    ["erp.example.com", undefined],
    ["", undefined],
  ])("%s → %s", (text, expected) => {
    expect(normaliseStoredErpUrl(text)).toBe(expected);
  });
});

describe("ERP connection memory", () => {
  it("stores the normalised URL and recalls it", () => {
    saveErpConnection("s1", "HTTPS://ERP.EXAMPLE.COM/");
    expect(stored()).toEqual({ s1: "https://erp.example.com" });
    expect(loadErpConnection("s1")).toBe("https://erp.example.com");
    expect(loadErpConnection("s2")).toBeUndefined();
  });

  it.each([
    ["another scheme", "s1", "ftp://erp.example.com"],
    ["credentials", "s1", "https://a:b@erp.example.com"],
    ["a session id with a full stop", "session-1.5", "https://erp.example.com"],
    ["a session id with a space", "session 1", "https://erp.example.com"],
    ["an empty session id", "", "https://erp.example.com"],
  ])("does not remember %s", (_, sessionId, url) => {
    saveErpConnection(sessionId, url);
    expect(localStorage.getItem(ERP_CONNECTIONS_KEY)).toBeNull();
  });

  it("drops the earliest of 51 sessions and keeps a rewritten one in place", () => {
    for (let index = 1; index <= 50; index += 1)
      saveErpConnection(`s${index}`, `https://erp${index}.test`);
    saveErpConnection("s1", "https://moved.test");
    expect([...readErpConnections().keys()][0]).toBe("s1");
    expect(loadErpConnection("s1")).toBe("https://moved.test");

    saveErpConnection("s51", "https://erp51.test");
    const keys = [...readErpConnections().keys()];
    expect(keys).toHaveLength(50);
    expect(keys[0]).toBe("s2");
    expect(keys.at(-1)).toBe("s51");
  });

  it.each([
    ["not JSON", "{oops", {}],
    ["an array", '["https://a.test"]', {}],
    ["null", "null", {}],
    ["a number member", '{"s1":5,"s2":"https://b.test"}', { s2: "https://b.test" }],
    [
      "a bad session id",
      '{"a.b":"https://a.test","s2":"https://b.test"}',
      { s2: "https://b.test" },
    ],
  ])(
    "reads a malformed entry (%s) as what survives and rewrites it on save",
    (_, raw, survivors) => {
      localStorage.setItem(ERP_CONNECTIONS_KEY, raw);
      expect(Object.fromEntries(readErpConnections())).toEqual(survivors);
      saveErpConnection("s3", "https://c.test");
      expect(stored()).toEqual({ ...survivors, s3: "https://c.test" });
    },
  );

  it("recalls nothing for a remembered value that is no longer acceptable", () => {
    localStorage.setItem(ERP_CONNECTIONS_KEY, '{"s1":"ftp://a.test"}');
    expect(loadErpConnection("s1")).toBeUndefined();
  });

  it("reads unavailable storage as empty", () => {
    const getItem = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    try {
      expect(loadErpConnection("s1")).toBeUndefined();
      expect(() => saveErpConnection("s1", "https://a.test")).not.toThrow();
    } finally {
      getItem.mockRestore();
    }
  });

  it("ignores a failing storage write and keeps the previous entry", () => {
    saveErpConnection("s1", "https://a.test");
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    try {
      expect(() => saveErpConnection("s2", "https://b.test")).not.toThrow();
    } finally {
      Storage.prototype.setItem = setItem;
    }
    expect(stored()).toEqual({ s1: "https://a.test" });
  });
});

describe("package target memory", () => {
  it("remembers positive whole counts per session and refuses the rest", () => {
    savePackageTarget("s1", 30);
    savePackageTarget("s2", 0);
    savePackageTarget("s3", 2.5);
    expect(loadPackageTarget("s1")).toBe(30);
    expect(loadPackageTarget("s2")).toBeUndefined();
    expect(loadPackageTarget("s3")).toBeUndefined();
    expect(JSON.parse(localStorage.getItem(PACKAGE_TARGETS_KEY)!)).toEqual({ s1: 30 });
  });
});

describe("sessions made before the store kept their ERP and package count", () => {
  const order = (
    sessionId: string,
    erpBaseUrl: string | null,
    pendingSyncCount: number,
  ): OrderSummary => ({
    sessionId,
    orderId: "A100",
    createdAt: "2026-12-01T09:00:00.000Z",
    updatedAt: "2026-12-01T09:00:00.000Z",
    status: "in_progress",
    orderStatus: "in_progress",
    totalCount: 3,
    keptCount: 3,
    hiddenCount: 0,
    targetCount: null,
    erpBaseUrl,
    erpState: erpBaseUrl === null ? "not_connected" : pendingSyncCount === 0 ? "synced" : "waiting",
    pendingSyncCount,
    conflictReport: null,
  });

  it("take them from the page's older memories; what the store keeps wins", async () => {
    saveErpConnection("older", "https://old.example");
    saveErpConnection("kept", "https://stale.example");
    savePackageTarget("older", 30);
    const host = installFakeHost();
    const rows = [
      order("older", null, 2),
      order("kept", "https://erp.example", 0),
      order("local", null, 4),
    ];
    host.handle("list_waiting_sessions", () => rows);
    host.handle("list_orders", () => rows);
    host.handle("load_session_source", ({ sessionId }) => ({
      sessionId,
      folderPath: null,
      folderFound: false,
      excludedPaths: [],
      lastActivityAt: "",
      abandoned: false,
      targetCount: sessionId === "kept" ? 12 : null,
      erpBaseUrl: sessionId === "kept" ? "https://erp.example" : null,
    }));

    const since = "2026-11-14T00:00:00.000Z";
    for (const listed of [await listWaitingSessions(), await listOrders(since)]) {
      expect(listed.map(({ erpBaseUrl, erpState }) => [erpBaseUrl, erpState])).toEqual([
        ["https://old.example", "waiting"],
        ["https://erp.example", "synced"],
        [null, "not_connected"],
      ]);
    }
    expect(host.calls.slice(0, 2)).toEqual([
      { command: "list_waiting_sessions", args: {} },
      { command: "list_orders", args: { since } },
    ]);
    expect(await loadSessionSource("older")).toMatchObject({
      erpBaseUrl: "https://old.example",
      targetCount: 30,
    });
    expect(await loadSessionSource("kept")).toMatchObject({
      erpBaseUrl: "https://erp.example",
      targetCount: 12,
    });
    expect(await loadSessionSource("local")).toMatchObject({ erpBaseUrl: null, targetCount: null });
  });
});
