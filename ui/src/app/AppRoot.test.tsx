import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makeSnapshot } from "../bridge/fixtures";
import { measureViewport } from "../setup/viewport";
import { AppRoot, mountApp } from "./AppRoot";
import { loadCustomerMode } from "./later";

// In the window the customer-mode chunk is fetched once the setup screen has painted, long
// before any hand-over; here its first import (a transform of every module) would take longer
// than a query waits.
beforeAll(() => loadCustomerMode(), 120_000);

describe("mountApp", () => {
  it("fails when the document has no root element", () => {
    const doc = document.implementation.createHTMLDocument("KAVRI SELECT");
    expect(() => mountApp(doc)).toThrow("KAVRI SELECT root element is missing");
  });
});

describe("AppRoot", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("shows the setup screen, then customer mode after the hand-off", async () => {
    const session = makeSnapshot({ orderId: "KV-2026-0417" });
    installFakeHost({
      commands: {
        load_latest_resumable_session: () => session,
        load_session_cache: () => makeCache(session),
      },
    });
    render(<AppRoot backlog={null} />);
    expect(screen.getByRole("heading", { name: "卡维店内选片系统" })).toBeInTheDocument();
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
    fireEvent.click(await screen.findByRole("button", { name: "继续上次选片" }));
    await waitFor(() =>
      expect(screen.getByRole("region", { name: "客户选片模式" })).toHaveTextContent(
        "KV-2026-0417",
      ),
    );
    expect(screen.queryByRole("heading", { name: "卡维店内选片系统" })).toBeNull();
  });
});

describe("AppRoot under a held lock", () => {
  afterEach(() => vi.unstubAllGlobals());

  // A page loaded again while session s-held's customer mode holds the window's lock.
  function heldHost(cacheReady: boolean) {
    const held = makeSnapshot({ sessionId: "s-held", orderId: "KV-HELD", lastSequence: 2 });
    const latest = makeSnapshot({ sessionId: "s-latest", orderId: "KV-LATEST" });
    return installFakeHost({
      commands: {
        load_customer_lock: () => ({ sessionId: "s-held" }),
        load_latest_resumable_session: () => latest,
        load_session_snapshot: ({ sessionId }) => (sessionId === "s-held" ? held : latest),
        load_session_cache: () => makeCache(held, cacheReady),
        load_session_source: () => null,
        enter_customer_lock: () => null,
      },
    });
  }

  it("goes straight back to that session's customer mode and keeps the lock", async () => {
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
    const host = heldHost(true);
    render(<AppRoot backlog={null} />);
    await waitFor(() =>
      expect(screen.getByRole("region", { name: "客户选片模式" })).toHaveTextContent("KV-HELD"),
    );
    await waitFor(() =>
      expect(host.calls).toContainEqual({
        command: "enter_customer_lock",
        args: { sessionId: "s-held" },
      }),
    );
    expect(screen.queryByLabelText("管理员密码")).toBeNull();
  });

  it("follows the previews again when they were still being made for an early start", async () => {
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
    const host = heldHost(false);
    const first = makeCache(makeSnapshot({ sessionId: "s-held" })).photos[0]!;
    host.handle("session_cache_progress", ({ since }) => ({
      sessionId: "s-held",
      running: true,
      readyCount: 1,
      total: 3,
      photos: since === 0 ? [first] : [],
    }));
    render(<AppRoot backlog={null} />);
    await waitFor(() => expect(screen.getByTestId("screen-preview")).toBeInTheDocument());
    expect(screen.getByRole("region", { name: "客户选片模式" })).toHaveTextContent("KV-HELD");
    expect(host.commandNames()).not.toContain("load_session_cache");
  });

  it("draws no setup form from its first render when the window marked the load as locked", async () => {
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
    heldHost(true);
    document.documentElement.setAttribute("data-customer-lock", "");
    try {
      render(<AppRoot backlog={null} />);
      // Before the backend has said which session holds the lock.
      expect(screen.getByRole("status")).toHaveTextContent("正在恢复选片…");
      expect(screen.queryByLabelText("订单编号")).toBeNull();
      await waitFor(() =>
        expect(screen.getByRole("region", { name: "客户选片模式" })).toHaveTextContent("KV-HELD"),
      );
    } finally {
      document.documentElement.removeAttribute("data-customer-lock");
    }
  });

  it("shows no setup form when that session cannot come back", async () => {
    heldHost(false);
    render(<AppRoot backlog={null} />);
    expect(await screen.findByText("无法恢复选片，请联系工作人员")).toBeInTheDocument();
    expect(screen.queryByLabelText("订单编号")).toBeNull();
    expect(screen.queryByLabelText("管理员密码")).toBeNull();
  });
});

describe("AppRoot between orders", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("starts the next order on an empty setup screen after a completed selection", async () => {
    const session = makeSnapshot({ orderId: "KV-2026-0417" });
    let latest: typeof session | null = session;
    const host = installFakeHost({
      commands: {
        load_latest_resumable_session: () => latest,
        load_session_cache: () => makeCache(session),
        enter_customer_lock: () => null,
        leave_customer_lock: () => null,
        verify_admin_password: () => true,
        append_selection_event: () => {
          latest = null; // a completed session is no longer offered
          return { ...session, status: "completed", lastSequence: 1, pendingSyncCount: 1 };
        },
      },
    });
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
    render(<AppRoot backlog={null} />);
    fireEvent.click(await screen.findByRole("button", { name: "继续上次选片" }));
    await screen.findByRole("region", { name: "客户选片模式" });
    fireEvent.keyDown(window, { key: "A", shiftKey: true, ctrlKey: true });
    fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: "studio1" } });
    fireEvent.click(screen.getByRole("button", { name: "解锁管理模式" }));
    fireEvent.click(await screen.findByRole("checkbox", { name: "我已核对保留数量和照片编号" }));
    fireEvent.click(screen.getByRole("button", { name: "确认完成选片" }));
    fireEvent.click(await screen.findByRole("button", { name: "开始下一单" }));

    expect(await screen.findByRole("heading", { name: "卡维店内选片系统" })).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "客户选片模式" })).toBeNull();
    expect(screen.getByLabelText("订单编号")).toHaveValue("");
    expect(screen.getByText("支持店内电脑或 NAS")).toBeInTheDocument();
    await waitFor(() =>
      expect(
        host.commandNames().filter((name) => name === "load_latest_resumable_session"),
      ).toHaveLength(2),
    );
    expect(screen.queryByRole("region", { name: "上次未完成选片" })).toBeNull();
  }, 30000);
});

describe("measureViewport", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    // The screen the window is on, not the window, in device pixels.
    [{ width: 1920, height: 1080 }, 1, { width: 1920, height: 1080 }],
    [{ width: 1920, height: 1080 }, 2, { width: 3840, height: 2160 }],
    [{ width: 1367, height: 769 }, 1.5, { width: 2051, height: 1154 }],
    [{ width: 1024, height: 768 }, 0, { width: 1024, height: 768 }],
    [{ width: 1024, height: 768 }, undefined, { width: 1024, height: 768 }],
    // An unknown screen size: the window's inner size stands in.
    [{ width: 0, height: 0 }, 2, { width: 2880, height: 1800 }],
    [undefined, 1, { width: 1440, height: 900 }],
  ])("screen %o at ratio %s in a 1440 × 900 window", (screenSize, ratio, expected) => {
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
    vi.stubGlobal("screen", screenSize);
    vi.stubGlobal("devicePixelRatio", ratio);
    expect(measureViewport()).toEqual(expected);
  });
});
