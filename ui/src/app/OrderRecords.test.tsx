import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";
import type { OrderSummary } from "../orders";
import { buildSelectionCsv } from "../export";
import { MemoryStore } from "../test/memoryStore";
import { OrderRecords } from "./OrderRecords";

const DAY = "2026-12-14T09:05:00.000Z";

function order(sessionId: string, orderId: string, overrides: Partial<OrderSummary>): OrderSummary {
  return {
    sessionId,
    orderId,
    createdAt: DAY,
    updatedAt: DAY,
    status: "in_progress",
    orderStatus: "in_progress",
    totalCount: 3,
    keptCount: 2,
    hiddenCount: 1,
    targetCount: null,
    erpBaseUrl: null,
    erpState: "not_connected",
    pendingSyncCount: 0,
    conflictReport: null,
    ...overrides,
  };
}

const ORDERS = [
  order("s-1", "KV-1", {
    status: "completed",
    orderStatus: "completed",
    erpBaseUrl: "http://127.0.0.1:9",
    erpState: "synced",
  }),
  order("s-2", "KV-2", {
    erpBaseUrl: "http://127.0.0.1:9",
    erpState: "waiting",
    pendingSyncCount: 4,
    conflictReport: { localPath: "/data/s-2-1-local.json", serverPath: "/data/s-2-1-server.json" },
  }),
  order("s-3", "KV-3", { orderStatus: "abandoned" }),
];

function setUp(answer = true) {
  const store = new MemoryStore();
  for (const { sessionId, orderId } of ORDERS) {
    store.seed(makeSnapshot({ sessionId, orderId, photos: makePhotos(3), lastSequence: 0 }));
  }
  store.seed({ ...store.snapshot("s-1"), status: "completed", lastSequence: 0 });
  const host = installFakeHost({
    commands: {
      ...store.commands(),
      verify_admin_password: () => answer,
      load_session_source: ({ sessionId }) => ({
        sessionId,
        folderPath: "/photos",
        folderFound: true,
        excludedPaths: [],
        lastActivityAt: DAY,
        abandoned: false,
      }),
      load_session_cache: ({ sessionId }) => makeCache(store.snapshot(sessionId as string)),
      write_selection_exports: () => null,
    },
    saveDialog: () => "/exports/KV-1.csv",
  });
  const onReady = vi.fn();
  const onBack = vi.fn();
  render(
    <OrderRecords onBack={onBack} onReady={onReady} listOrders={() => Promise.resolve(ORDERS)} />,
  );
  return { store, host, onReady, onBack };
}

async function unlock() {
  fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: "123456" } });
  fireEvent.click(screen.getByRole("button", { name: "解锁管理模式" }));
  return screen.findByRole("region", { name: "订单记录" });
}

describe("订单记录", () => {
  it("asks for the admin password first; a wrong one shows nothing of the orders", async () => {
    const { onBack } = setUp(false);
    fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: "wrong1" } });
    fireEvent.click(screen.getByRole("button", { name: "解锁管理模式" }));
    expect(await screen.findByText("密码不正确")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "订单记录" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "返回选片" }));
    expect(onBack).toHaveBeenCalled();
  });

  it("lists each order with its time, counts, status and ERP state, and what can be done", async () => {
    setUp();
    const list = await unlock();
    const rows = await within(list).findAllByRole("row");
    const cells = rows.slice(1).map((row) =>
      within(row)
        .getAllByRole("cell")
        .slice(0, 5)
        .map((cell) => cell.textContent),
    );
    const local = new Date(DAY);
    const time = `2026-12-${String(local.getDate()).padStart(2, "0")} ${String(
      local.getHours(),
    ).padStart(2, "0")}:05`;
    expect(cells).toEqual([
      ["KV-1", time, "保留 2 / 共 3", "已完成", "已同步"],
      ["KV-2", time, "保留 2 / 共 3", "进行中", "4 条待同步"],
      ["KV-3", time, "保留 2 / 共 3", "已放弃", "未连接 ERP"],
    ]);
    const actions = rows.slice(1).map((row) =>
      within(row)
        .getAllByRole("button")
        .map((button) => button.textContent),
    );
    expect(actions).toEqual([
      ["再次导出", "重新打开此单"],
      ["再次导出", "冲突报告", "继续选片"],
      ["再次导出"],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "冲突报告 KV-2" }));
    expect(screen.getByText(/\/data\/s-2-1-local\.json/)).toBeInTheDocument();
  });

  it("exports an earlier order again from its stored selection", async () => {
    const { host, store } = setUp();
    await unlock();
    fireEvent.click(await screen.findByRole("button", { name: "再次导出 KV-1" }));
    expect(await screen.findByText("CSV 和 TXT 已导出")).toBeInTheDocument();
    const written = host.calls.find((call) => call.command === "write_selection_exports");
    expect(written?.args).toMatchObject({
      input: { csvPath: "/exports/KV-1.csv", csvContent: buildSelectionCsv(store.snapshot("s-1")) },
    });
  });

  it("reopens a completed order through its log, then opens it in customer mode", async () => {
    const { host, onReady } = setUp();
    await unlock();
    fireEvent.click(await screen.findByRole("button", { name: "重新打开此单 KV-1" }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    const appended = host.calls.filter((call) => call.command === "append_selection_event");
    expect(appended.map((call) => call.args.event)).toMatchObject([
      { sessionId: "s-1", sequenceNumber: 1, eventType: "session_reopened" },
    ]);
    expect(onReady.mock.calls[0]![0].session).toMatchObject({
      sessionId: "s-1",
      status: "reopened",
    });
  });

  it("resumes an unfinished order, and says why when its previews are gone", async () => {
    const { host, onReady } = setUp();
    await unlock();
    fireEvent.click(await screen.findByRole("button", { name: "继续选片 KV-2" }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(onReady.mock.calls[0]![0].session.sessionId).toBe("s-2");

    host.handle("load_session_cache", ({ sessionId }) => ({
      ...makeCache(makeSnapshot({ sessionId: sessionId as string })),
      readiness: { ready: false, code: "CACHE_INTEGRITY_FAILED", message: "" },
    }));
    fireEvent.click(screen.getByRole("button", { name: "继续选片 KV-2" }));
    expect(await screen.findByText("上次预览缓存不完整，请重新选择原片文件夹")).toHaveClass(
      "is-error",
    );
    expect(onReady).toHaveBeenCalledTimes(1);
  });
});
