import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CacheProgress } from "../bridge";
import { commandFailure } from "../bridge/fakeHost";
import { CacheDiskLine } from "./CacheDiskLine";
import { setupFailureText } from "./failures";
import { PreparationProgress, progressText } from "./PreparationProgress";
import { formatBytes, formatDuration } from "./texts";

const at = (completed: number, total = 150): CacheProgress => ({
  sessionId: "s",
  completed,
  total,
});

describe("the preparation's count and time left", () => {
  it.each([
    ["the first report gives no estimate", at(1), { completed: 1, at: 0 }, 0, "已完成 1 / 150"],
    // 36 photos in 60 s: 113 left take 188 s.
    [
      "the pace of the photos done so far",
      at(37),
      { completed: 1, at: 0 },
      60_000,
      "已完成 37 / 150 · 约剩 3 分 8 秒",
    ],
    // 90 taken from disk at the start do not count as fast work.
    [
      "photos taken from disk are not the pace",
      at(120),
      { completed: 90, at: 0 },
      30_000,
      "已完成 120 / 150 · 约剩 30 秒",
    ],
    ["done", at(150), { completed: 1, at: 0 }, 99_000, "已完成 150 / 150"],
  ])("%s", (_name, progress, start, now, text) => {
    expect(progressText(progress, start, now)).toBe(text);
  });

  it("shows the count beside the bar as reports arrive", () => {
    let report: (progress: CacheProgress) => void = () => {};
    let clock = 0;
    render(
      <PreparationProgress
        sessionId="s"
        listen={(callback) => {
          report = callback;
          return () => {};
        }}
        now={() => clock}
      />,
    );
    act(() => report(at(10, 20)));
    expect(screen.getByText("已完成 10 / 20")).toBeInTheDocument();
    clock = 5000;
    act(() => report({ ...at(15, 20), sessionId: "other" }));
    act(() => report(at(15, 20)));
    expect(screen.getByText("已完成 15 / 20 · 约剩 5 秒")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "15");
  });

  it.each([
    [70, "1 分 10 秒"],
    [45, "45 秒"],
    [0.2, "1 秒"],
    [3900, "1 小时 5 分"],
  ])("%s s reads %s", (seconds, text) => expect(formatDuration(seconds)).toBe(text));
});

describe("the disk line", () => {
  it.each([
    [3_400_000_000, "3.4 GB"],
    [212_345_000_000, "212 GB"],
    [504_000_000, "504 MB"],
    [0, "0 B"],
  ])("%s bytes read %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it("shows what the previews take and what the disk has left", async () => {
    render(
      <CacheDiskLine
        busy={false}
        load={() =>
          Promise.resolve({
            cacheBytes: 3_400_000_000,
            freeBytes: 212_000_000_000,
            retentionDays: 7,
          })
        }
      />,
    );
    expect(await screen.findByText("预览缓存 3.4 GB · 可用 212 GB")).toBeInTheDocument();
  });

  it.each([
    [
      "a disk too small, refused before rendering",
      "photo cache failed: CACHE_DISK_SPACE_INSUFFICIENT: needed 1200000000 bytes, free 800000000 bytes",
      "磁盘空间不足：生成预览约需 1.2 GB，预览缓存所在磁盘仅剩 800 MB。请清理磁盘后重试",
    ],
    [
      "a folder that no longer holds the session's photos",
      "photo cache failed: CACHE_CATALOG_MISMATCH",
      "原片文件夹中的照片已变化，无法重新生成预览",
    ],
    [
      "a manifest past the load limit",
      "photo cache failed: CACHE_MANIFEST_TOO_LARGE",
      "照片数量或尺寸超出预览缓存的上限，请将订单分批选片",
    ],
  ])("%s has its own text", (_name, message, text) => {
    expect(setupFailureText(commandFailure("PHOTO_CACHE_FAILED", message), "准备选片失败")).toBe(
      text,
    );
  });
});
