// After a completed selection: the next order, the customer's end screen; a
// resumed selection opening where the customer was; the unlock sheet's Escape.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LocalSessionSnapshot } from "../bridge";
import { commandFailure, installFakeHost, type FakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { memoryRepository } from "../test/memoryStore";
import { inShopWindow } from "../test/shopWindow";
import { photoDrawn } from "../viewer/viewerTesting";
import { LockedExperience, type LockedExperienceProps } from "./LockedExperience";

const PASSWORD = "kavri-2026";

async function setUp(
  session: LocalSessionSnapshot = makeSnapshot({ photos: makePhotos(4) }),
  props: Partial<LockedExperienceProps> = {},
) {
  const host = installFakeHost({
    commands: {
      verify_admin_password: ({ password }) => {
        if (password === PASSWORD) return true;
        throw commandFailure("PASSWORD_INVALID");
      },
      enter_customer_lock: () => null,
      leave_customer_lock: () => null,
    },
  });
  const store = memoryRepository(session);
  const rememberPhoto = vi.fn<(sessionId: string, photoKey: string) => void>();
  render(
    <LockedExperience
      session={session}
      cache={makeCache(session)}
      repository={store}
      assetUrl={(path) => path}
      retryPause={async () => undefined}
      rememberPhoto={rememberPhoto}
      {...props}
    />,
  );
  // The viewer shows, with its keys, once the lock is in place; keys act once its photo is drawn.
  await waitFor(() => expect(document.querySelector(".is-entering")).toBeNull());
  await photoDrawn();
  return { host, store, rememberPhoto };
}

async function unlock(host: FakeHost) {
  fireEvent.keyDown(window, { key: "A", shiftKey: true, ctrlKey: true });
  fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: PASSWORD } });
  fireEvent.click(screen.getByRole("button", { name: "解锁管理模式" }));
  await waitFor(() => expect(host.commandNames()).toContain("leave_customer_lock"));
  await screen.findByText("选片管理台");
}

async function completeLocally() {
  fireEvent.click(screen.getByRole("checkbox", { name: "我已核对保留数量和照片编号" }));
  fireEvent.click(screen.getByRole("button", { name: "确认完成选片" }));
  await screen.findByText("本轮选片已完成");
}

function position() {
  return within(screen.getByRole("region", { name: "客户选片模式" })).getByRole("banner")
    .lastElementChild!.textContent;
}

inShopWindow();

describe("after a completed selection", { timeout: 30000 }, () => {
  it("offers the next order only once the selection is completed", async () => {
    const onNextOrder = vi.fn();
    const { host } = await setUp(undefined, { onNextOrder });
    await unlock(host);
    expect(screen.queryByRole("button", { name: "开始下一单" })).toBeNull();
    await completeLocally();
    fireEvent.click(screen.getByRole("button", { name: "开始下一单" }));
    expect(onNextOrder).toHaveBeenCalledTimes(1);
  });

  it("offers no next order when nothing can take the application back to setup", async () => {
    const { host } = await setUp();
    await unlock(host);
    await completeLocally();
    expect(screen.queryByRole("button", { name: "开始下一单" })).toBeNull();
  });

  it("shows the customer a calm end screen on which no key changes anything", async () => {
    const { host, store } = await setUp();
    fireEvent.keyDown(window, { key: "Delete" });
    await waitFor(() => expect(store.stored).toHaveLength(1));
    await unlock(host);
    await completeLocally();
    fireEvent.click(screen.getByRole("button", { name: "锁定并返回客户模式" }));

    const end = screen.getByRole("region", { name: "选片已完成" });
    expect(end).toHaveTextContent("选片已完成，感谢您的耐心");
    expect(end).toHaveTextContent("共保留 3 张照片");
    const before = position();
    // The photo underneath is drawn: only the completion keeps the keys away.
    await photoDrawn();
    for (const key of ["Delete", "ArrowRight", " ", "Backspace"])
      fireEvent.keyDown(window, { key });
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    await act(async () => {});
    expect(store.attempts.map((event) => event.type)).toEqual([
      "photo_hidden",
      "session_completed",
    ]);
    expect(position()).toBe(before);

    // Staff can still come back in.
    fireEvent.keyDown(window, { key: "A", shiftKey: true, ctrlKey: true });
    expect(screen.getByRole("form", { name: "管理员解锁" })).toBeInTheDocument();
  });
});

describe("where the customer was", { timeout: 30000 }, () => {
  const session = makeSnapshot({
    photos: makePhotos(4).map((photo) =>
      photo.sequenceNumber === 2 ? { ...photo, state: "hidden" } : photo,
    ),
  });

  it.each<[string, string | undefined, string]>([
    ["the remembered photo", photoKeyFor(3), "2 / 3"],
    ["the first kept photo when the remembered one was hidden", photoKeyFor(2), "1 / 3"],
    ["the first kept photo when nothing is remembered", undefined, "1 / 3"],
  ])("opens on %s", async (_, initialPhotoKey, shown) => {
    await setUp(session, { initialPhotoKey });
    expect(position()).toBe(shown);
  });

  it("remembers every photo shown, for its session", async () => {
    const { rememberPhoto } = await setUp(session);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(rememberPhoto.mock.calls).toEqual([
      [session.sessionId, photoKeyFor(1)],
      [session.sessionId, photoKeyFor(3)],
    ]);
  });
});

describe("the unlock sheet", { timeout: 30000 }, () => {
  it("closes on Escape, and the viewer's keys work again", async () => {
    await setUp();
    fireEvent.keyDown(window, { key: "A", shiftKey: true, ctrlKey: true });
    expect(screen.getByRole("form", { name: "管理员解锁" })).toBeInTheDocument();
    fireEvent.keyDown(screen.getByLabelText("管理员密码"), { key: "Escape" });
    expect(screen.queryByRole("form", { name: "管理员解锁" })).toBeNull();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(position()).toBe("2 / 4");
  });
});
