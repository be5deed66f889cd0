import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { commandFailure, installFakeHost } from "../bridge/fakeHost";
import { makePhotos, makeSnapshot } from "../bridge/fixtures";
import { buildSelectionCsv } from "./content";
import { keptNameList } from "./keptOriginals";
import { OriginalsExport } from "./OriginalsExport";

const session = makeSnapshot({
  orderId: "KV/7",
  photos: [
    ...makePhotos(3).map((photo) =>
      photo.sequenceNumber === 2 ? { ...photo, state: "hidden" as const } : photo,
    ),
    { ...makePhotos(4)[3]!, displayName: "day 2/IMG_0001.JPG" },
    { ...makePhotos(5)[4]!, displayName: "DSC.0005.jpeg", sequenceNumber: 0 },
  ],
});

afterEach(() => vi.restoreAllMocks());

describe("keptNameList", () => {
  it("lists kept names in number order, without folder or extension, once each", () => {
    expect(keptNameList(session)).toBe("DSC.0005,IMG_0001,IMG_0003");
  });
});

describe("OriginalsExport", () => {
  it("copies into the chosen folder with the CSV, showing progress and then the result", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const host = installFakeHost({
      openDialog: () => "/media/retouch",
      commands: { export_kept_originals: () => new Promise((resolve) => (finish = resolve)) },
    });
    render(<OriginalsExport session={session} />);
    fireEvent.click(screen.getByRole("button", { name: "导出保留原片" }));
    await waitFor(() => expect(host.calls).toHaveLength(1));
    expect(host.calls[0]).toEqual({
      command: "export_kept_originals",
      args: {
        input: {
          sessionId: session.sessionId,
          targetFolder: "/media/retouch",
          csvFileName: "KV-7-选片结果.csv",
          csvContent: buildSelectionCsv(session),
        },
      },
    });
    act(() => host.emit("export://progress", { sessionId: "other", completed: 9, total: 9 }));
    act(() =>
      host.emit("export://progress", { sessionId: session.sessionId, completed: 2, total: 4 }),
    );
    expect(screen.getByText("正在复制原片 2 / 4")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "导出保留原片" })).toBeDisabled();
    await act(async () =>
      finish({ copied: 4, bytes: 10, csvPath: "/media/retouch/KV-7-选片结果.csv" }),
    );
    expect(screen.getByRole("status")).toHaveTextContent(
      "已复制并校验 4 张原片，备注 CSV：/media/retouch/KV-7-选片结果.csv",
    );
    expect(screen.getByRole("status")).not.toHaveClass("is-error");
    expect(host.listenerCount("export://progress")).toBe(0);
  });

  it.each([
    [
      commandFailure(
        "EXPORT_FAILED",
        "selection export failed: 导出文件夹中已有同名文件：IMG_0001.jpg",
      ),
      "导出保留原片失败：导出文件夹中已有同名文件：IMG_0001.jpg",
    ],
    [
      commandFailure("EXPORT_FAILED", "selection export failed: 磁盘空间不足，复制未完成"),
      "导出保留原片失败：磁盘空间不足，复制未完成",
    ],
    [
      commandFailure("FILESYSTEM_ERROR", "filesystem operation failed: EIO"),
      "导出保留原片失败，请重试",
    ],
  ])("shows the writer's reason in the error colour", async (failure, text) => {
    installFakeHost({
      openDialog: () => "/media/retouch",
      commands: {
        export_kept_originals: () => {
          throw failure;
        },
      },
    });
    render(<OriginalsExport session={session} />);
    fireEvent.click(screen.getByRole("button", { name: "导出保留原片" }));
    expect(await screen.findByRole("status")).toHaveTextContent(text);
    expect(screen.getByRole("status")).toHaveClass("is-error");
  });

  it("does nothing when the folder dialog is cancelled", async () => {
    const host = installFakeHost({ openDialog: () => null });
    render(<OriginalsExport session={session} />);
    fireEvent.click(screen.getByRole("button", { name: "导出保留原片" }));
    await waitFor(() => expect(host.openDialogCalls).toHaveLength(1));
    expect(host.calls).toEqual([]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("copies the name list, or shows it to copy by hand when the clipboard refuses", async () => {
    installFakeHost();
    const writeText = vi
      .fn()
      .mockResolvedValueOnce(undefined)
      .mockRejectedValueOnce(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    document.execCommand = vi.fn().mockReturnValue(false);
    render(<OriginalsExport session={session} />);
    fireEvent.click(screen.getByRole("button", { name: "复制文件名列表" }));
    expect(await screen.findByRole("status")).toHaveTextContent("已复制 3 个文件名");
    expect(writeText).toHaveBeenCalledWith("DSC.0005,IMG_0001,IMG_0003");

    fireEvent.click(screen.getByRole("button", { name: "复制文件名列表" }));
    expect(await screen.findByRole("textbox", { name: "保留照片文件名列表" })).toHaveValue(
      "DSC.0005,IMG_0001,IMG_0003",
    );
    expect(screen.getByRole("status")).toHaveClass("is-error");
  });
});
