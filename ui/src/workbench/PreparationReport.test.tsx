import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SessionOwner, type FeedState } from "../bridge";
import { makeCacheManifest, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { defaultShortcuts } from "../shortcuts";
import { memoryRepository } from "../test/memoryStore";
import { inShopWindow } from "../test/shopWindow";
import { StaffWorkbench } from "./StaffWorkbench";

inShopWindow();

const session = makeSnapshot({ photos: makePhotos(4) });

/** Photos 1 and 4 ready; 2's previews failed their check and 3's original could not be read. */
function failedAlone(ended: FeedState["ended"]): FeedState {
  return {
    ready: new Map(
      [1, 4].map((place) => [photoKeyFor(place), makeCacheManifest(photoKeyFor(place))]),
    ),
    failed: new Map([
      [
        photoKeyFor(2),
        {
          photoKey: photoKeyFor(2),
          code: "PHOTO_CACHE_FAILED",
          message: "photo cache failed: CACHE_INTEGRITY_FAILED",
        },
      ],
      [
        photoKeyFor(3),
        {
          photoKey: photoKeyFor(3),
          code: "IMAGE_DECODE_FAILED",
          message: "image decoding failed: bad (photo: IMG_0003.jpg)",
        },
      ],
    ]),
    total: 4,
    ended,
    cache: undefined,
    failure: undefined,
  };
}

function renderWorkbench(preparation: FeedState, onRegenerate?: () => Promise<void>) {
  const store = memoryRepository(session);
  return render(
    <StaffWorkbench
      session={session}
      cache={{
        sessionId: session.sessionId,
        photos: [...preparation.ready.values()],
        readiness: { ready: false, code: "CACHE_INTEGRITY_FAILED" },
      }}
      assetUrl={(path) => `asset:${path}`}
      log={new SessionOwner(session, store)}
      onSessionChange={() => undefined}
      platform="windows"
      shortcuts={defaultShortcuts("windows")}
      onShortcutsChange={() => undefined}
      onRelock={() => undefined}
      preparation={preparation}
      {...(onRegenerate && { onRegenerate })}
    />,
  );
}

describe("the workbench's report of photos that failed in the background", () => {
  it("reads an original's failure by its end, whatever its path holds", () => {
    const state = failedAlone("failed");
    const original = {
      photoKey: photoKeyFor(3),
      code: "PHOTO_CACHE_FAILED",
      message: "photo cache failed: ICC_PROFILE_INVALID (photo: CACHE_INTEGRITY_FAILED/a.jpg)",
    };
    renderWorkbench({ ...state, failed: new Map([...state.failed, [photoKeyFor(3), original]]) });
    const rows = within(screen.getByRole("alert")).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "IMG_0002.jpg预览校验未通过",
      "IMG_0003.jpg无法读取原片",
    ]);
  });

  it("names each failed photo with its cause and offers to make them again", async () => {
    let finish: (() => void) | undefined;
    const onRegenerate = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          finish = resolve;
        }),
    );
    renderWorkbench(failedAlone("failed"), onRegenerate);
    const report = screen.getByRole("alert");
    expect(report).toHaveTextContent("预览准备失败，2 张照片无法显示");
    const rows = within(report).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "IMG_0002.jpg预览校验未通过",
      "IMG_0003.jpg无法读取原片",
    ]);
    // Completion stays refused while photos are missing.
    expect(screen.getByRole("checkbox", { name: "我已核对保留数量和照片编号" })).toBeDisabled();

    const button = within(report).getByRole("button", { name: "重新生成预览" });
    fireEvent.click(button);
    expect(onRegenerate).toHaveBeenCalledTimes(1);
    expect(button).toBeDisabled();
    expect(report).toHaveTextContent("正在重新生成 2 张高速预览…");
    fireEvent.click(button);
    expect(onRegenerate).toHaveBeenCalledTimes(1);
    await act(async () => finish!());
    expect(button).toBeEnabled();
  });

  it("says why the previews could not be made again, and may be asked again", async () => {
    const onRegenerate = vi.fn(async () => {
      throw new Error("原片文件夹已不存在：/photos/KV-1");
    });
    renderWorkbench(failedAlone("failed"), onRegenerate);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "重新生成预览" }));
    });
    expect(screen.getByRole("alert")).toHaveTextContent("原片文件夹已不存在：/photos/KV-1");
    expect(screen.getByRole("button", { name: "重新生成预览" })).toBeEnabled();
  });

  it("names the failed photos while the rest is still made, and offers nothing yet", () => {
    renderWorkbench(failedAlone(undefined), vi.fn());
    const report = screen.getByText(/预览仍在后台准备：已就绪 2 \/ 4/).closest("div")!;
    expect(within(report).getAllByRole("listitem")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "重新生成预览" })).toBeNull();
  });
});
