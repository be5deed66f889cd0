import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { securityServices } from "../bridge";
import { commandFailure, installFakeHost, type FakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { memoryRepository } from "../test/memoryStore";
import { LockedExperience } from "./LockedExperience";
import { inShopWindow } from "../test/shopWindow";
import { buildSelectionCsv } from "../export/content";
import { photoDrawn } from "../viewer/viewerTesting";

const PASSWORD = "kavri-2026";

interface SetUpOptions {
  leaveLockFails?: boolean;
  enterLockFails?: boolean;
  /** How a failed customer event waits before it is tried again; at once by default. */
  retryPause?: () => Promise<void>;
}

async function setUp(options: SetUpOptions = {}) {
  const host = installFakeHost({
    commands: {
      verify_admin_password: ({ password }) => {
        if (password === PASSWORD) return true;
        throw commandFailure("PASSWORD_INVALID", "password invalid");
      },
      enter_customer_lock: () => {
        if (options.enterLockFails) throw commandFailure("WINDOW_ERROR", "window error");
        return null;
      },
      leave_customer_lock: () => {
        if (options.leaveLockFails) throw commandFailure("WINDOW_ERROR", "window error");
        return null;
      },
    },
  });
  const session = makeSnapshot({ photos: makePhotos(4), orderId: "KV-2026-0418" });
  const store = memoryRepository(session);
  render(
    <LockedExperience
      session={session}
      cache={makeCache(session)}
      repository={store}
      assetUrl={(path) => path}
      retryPause={options.retryPause ?? (async () => undefined)}
    />,
  );
  // The viewer shows, with its keys, once the lock is in place; keys act once its photo is drawn.
  await waitFor(() => expect(document.querySelector(".is-entering")).toBeNull());
  await photoDrawn();
  return { host, store };
}

function pressUnlock(init: KeyboardEventInit = { metaKey: true }) {
  fireEvent.keyDown(window, { key: "A", shiftKey: true, ...init });
}

async function unlock(host: FakeHost) {
  pressUnlock();
  fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: PASSWORD } });
  fireEvent.click(screen.getByRole("button", { name: "解锁管理模式" }));
  await waitFor(() => expect(host.commandNames()).toContain("leave_customer_lock"));
}

function lockCalls(host: FakeHost) {
  return host.commandNames().filter((name) => name.endsWith("_customer_lock"));
}

function position() {
  return within(screen.getByRole("region", { name: "客户选片模式" })).getByRole("banner")
    .lastElementChild!.textContent;
}

inShopWindow();

describe("LockedExperience", () => {
  it("enters the kiosk lock once when customer mode starts", async () => {
    const { host } = await setUp();
    await waitFor(() => expect(lockCalls(host)).toEqual(["enter_customer_lock"]));
  });

  it("shows the viewer as usual when entering the lock fails", async () => {
    const { host } = await setUp({ enterLockFails: true });
    await waitFor(() => expect(lockCalls(host)).toEqual(["enter_customer_lock"]));
    expect(screen.getByRole("region", { name: "客户选片模式" })).toBeInTheDocument();
  });

  it.each<[string, KeyboardEventInit]>([
    ["Command+Shift+A", { metaKey: true }],
    ["Control+Shift+A", { ctrlKey: true }],
    ["Control+Shift+a", { ctrlKey: true, key: "a" }],
  ])("%s opens the sheet and turns the viewer's keys off until cancelled", async (_case, init) => {
    await setUp();
    const event = new KeyboardEvent("keydown", {
      key: "A",
      shiftKey: true,
      cancelable: true,
      ...init,
    });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(screen.getByRole("form", { name: "管理员解锁" })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(position()).toBe("1 / 4");
    fireEvent.click(screen.getByRole("button", { name: "返回选片" }));
    expect(screen.queryByRole("form")).toBeNull();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(position()).toBe("2 / 4");
  });

  it("opens the sheet when the window refused a close request, but not over the workbench", async () => {
    const { host } = await setUp();
    act(() => host.emit("window://close-refused", {}));
    expect(screen.getByRole("form", { name: "管理员解锁" })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(position()).toBe("1 / 4");
    fireEvent.click(screen.getByRole("button", { name: "返回选片" }));
    await unlock(host);
    await screen.findByRole("heading", { name: "选片管理台" });
    act(() => host.emit("window://close-refused", {}));
    expect(screen.queryByRole("form", { name: "管理员解锁" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "锁定并返回客户模式" }));
    expect(screen.queryByRole("form", { name: "管理员解锁" })).toBeNull();
  });

  it("does not open the sheet without Shift or without Meta/Control", async () => {
    await setUp();
    pressUnlock({ metaKey: false, ctrlKey: false, altKey: true });
    fireEvent.keyDown(window, { key: "a", ctrlKey: true });
    expect(screen.queryByRole("form")).toBeNull();
  });

  it("the saved unlock combination opens the sheet, and the fixed one still does", async () => {
    // A map that moves unlock elsewhere and even gives the fixed chord to another action.
    localStorage.setItem(
      "kavri-select-shortcuts:windows",
      JSON.stringify({ next: "Control+Shift+A", unlock: "Control+Shift+U" }),
    );
    try {
      await setUp();
      fireEvent.keyDown(window, { key: "U", ctrlKey: true, shiftKey: true });
      expect(screen.getByRole("form", { name: "管理员解锁" })).toBeInTheDocument();
      fireEvent.click(screen.getByRole("button", { name: "返回选片" }));
      pressUnlock({ ctrlKey: true });
      expect(screen.getByRole("form", { name: "管理员解锁" })).toBeInTheDocument();
      expect(position()).toBe("1 / 4");
    } finally {
      localStorage.clear();
    }
  });

  it("opens the workbench on the selection tab with the counts of hides made just before", async () => {
    const { host, store } = await setUp();
    fireEvent.keyDown(window, { key: "Delete" });
    await unlock(host);
    const strip = await screen.findByRole("region", { name: "选片统计" });
    expect(strip).toHaveTextContent("全部 4保留 3隐藏 1套餐目标 --");
    expect(screen.getByRole("tab", { name: "选片" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("heading", { name: "选片管理台" })).toBeInTheDocument();
    expect(screen.queryByRole("form")).toBeNull();
    expect(lockCalls(host)).toEqual(["enter_customer_lock", "leave_customer_lock"]);
    await waitFor(() => expect(store.stored).toHaveLength(1));
  });

  it.each([
    ["hides made while the store is busy", { failures: 3, held: false }],
    ["hides made while earlier ones still wait for the store", { failures: 0, held: true }],
  ])(
    "%s: the viewer, the counts and the export agree with the store",
    async (_case, { failures, held }) => {
      const { host, store } = await setUp();
      store.failAppends = failures;
      store.holdAppends = held;
      for (let hide = 0; hide < 3; hide += 1) {
        fireEvent.keyDown(window, { key: "Delete" });
        if (hide < 2) await photoDrawn();
      }
      expect(position()).toBe("1 / 1");
      // The store's answers arrive one by one, each drawn before the next arrives.
      for (let answer = 0; held && answer < 3; answer += 1) {
        await waitFor(() => expect(store.heldCount).toBe(1));
        await store.settleNext();
      }
      await waitFor(() => expect(store.stored).toHaveLength(3));
      await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
      expect(store.snapshot.keptCount).toBe(1);
      expect(position()).toBe("1 / 1");

      await unlock(host);
      expect(await screen.findByRole("region", { name: "选片统计" })).toHaveTextContent(
        "全部 4保留 1隐藏 3",
      );
      const written: { csvContent: string }[] = [];
      host.saveDialog = () => Promise.resolve("/tmp/selection.csv");
      host.handle("write_selection_exports", ({ input }) => {
        written.push(input as { csvContent: string });
        return null;
      });
      fireEvent.click(screen.getByRole("button", { name: "导出选片结果" }));
      await waitFor(() => expect(written).toHaveLength(1));
      expect(written[0]!.csvContent).toBe(buildSelectionCsv(store.snapshot));
    },
  );

  it("stores a note saved while the customer's hide is still retried after that hide, with no refusal", async () => {
    const retries: (() => void)[] = [];
    const { host, store } = await setUp({
      retryPause: () => new Promise<void>((resolve) => retries.push(resolve)),
    });
    store.failAppends = 1;
    fireEvent.keyDown(window, { key: "Delete" });
    await waitFor(() => expect(retries).toHaveLength(1));
    await unlock(host);
    fireEvent.click(await screen.findByRole("button", { name: "保存 IMG_0003.jpg 备注" }));
    await act(async () => retries[0]!());
    expect(await screen.findByText("备注已保存")).toBeInTheDocument();
    expect(store.stored.map((event) => [event.sequence, event.type, event.photoKey])).toEqual([
      [1, "photo_hidden", photoKeyFor(1)],
      [2, "note_changed", photoKeyFor(3)],
    ]);
    expect(screen.queryByText(/未能保存/)).toBeNull();
  });

  it("keeps the sheet open, empty and silent when the lock cannot be left", async () => {
    const { host } = await setUp({ leaveLockFails: true });
    await unlock(host);
    await waitFor(() =>
      expect(screen.getByRole("button", { name: "解锁管理模式" })).toBeInTheDocument(),
    );
    expect(screen.getByLabelText("管理员密码")).toHaveValue("");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("region", { name: "选片统计" })).toBeNull();
  });

  it("shows 密码不正确 for a wrong password and leaves the lock alone", async () => {
    const { host } = await setUp();
    pressUnlock({ ctrlKey: true });
    fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: "guess" } });
    fireEvent.click(screen.getByRole("button", { name: "解锁管理模式" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("密码不正确");
    expect(lockCalls(host)).toEqual(["enter_customer_lock"]);
  });

  it("relocks: closes the workbench, enters the lock and gives the viewer its keys back", async () => {
    const { host } = await setUp();
    await unlock(host);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(position()).toBe("1 / 4");
    // The combination in the workbench only marks the sheet open, for after the relock.
    pressUnlock();
    fireEvent.click(screen.getByRole("button", { name: "锁定并返回客户模式" }));
    expect(screen.queryByRole("region", { name: "选片统计" })).toBeNull();
    await waitFor(() =>
      expect(lockCalls(host)).toEqual([
        "enter_customer_lock",
        "leave_customer_lock",
        "enter_customer_lock",
      ]),
    );
    expect(screen.getByRole("form", { name: "管理员解锁" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "返回选片" }));
    await photoDrawn();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(position()).toBe("2 / 4");
  });

  it("a photo restored in the workbench is kept again in the viewer", async () => {
    const { host, store } = await setUp();
    fireEvent.keyDown(window, { key: "Delete" });
    await waitFor(() => expect(store.stored).toHaveLength(1));
    await unlock(host);
    fireEvent.click(await screen.findByRole("tab", { name: "已隐藏" }));
    fireEvent.click(screen.getByRole("button", { name: "恢复 IMG_0001.jpg" }));
    expect(await screen.findByText("没有匹配的照片")).toBeInTheDocument();
    expect(store.stored.map((event) => [event.sequence, event.type, event.photoKey])).toEqual([
      [1, "photo_hidden", photoKeyFor(1)],
      [2, "photo_restored", photoKeyFor(1)],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "锁定并返回客户模式" }));
    expect(position()).toBe("2 / 4");
    await photoDrawn();
    fireEvent.keyDown(window, { key: "Delete" });
    await waitFor(() => expect(store.stored).toHaveLength(3));
    expect(store.stored[2]).toMatchObject({ sequence: 3, photoKey: photoKeyFor(2) });
  });
});

describe("the hand-over to customer mode", () => {
  it("draws the viewer, and gives it its keys, only once the window covers the screen", async () => {
    let entered: () => void = () => undefined;
    const security = {
      ...securityServices,
      enterLock: () => new Promise<void>((resolve) => (entered = resolve)),
    };
    vi.stubGlobal("screen", { width: 1920, height: 1080 });
    const session = makeSnapshot({ photos: makePhotos(3) });
    const store = memoryRepository(session);
    const { container } = render(
      <LockedExperience
        session={session}
        cache={makeCache(session)}
        repository={store}
        security={security}
        assetUrl={(path) => path}
      />,
    );
    const experience = container.querySelector(".locked-experience")!;
    // The photo is drawn underneath: only the lock keeps the keys away.
    await photoDrawn();
    fireEvent.keyDown(window, { key: "Delete" });
    await act(async () => entered());
    // Entered, but the window manager has not yet made the window full screen.
    expect(experience).toHaveClass("is-entering");
    fireEvent.keyDown(window, { key: "Delete" });
    act(() => {
      vi.stubGlobal("innerWidth", 1920);
      vi.stubGlobal("innerHeight", 1080);
      window.dispatchEvent(new Event("resize"));
    });
    expect(experience).not.toHaveClass("is-entering");
    expect(store.attempts).toEqual([]);
    fireEvent.keyDown(window, { key: "Delete" });
    await waitFor(() => expect(store.stored).toHaveLength(1));
  });
});
