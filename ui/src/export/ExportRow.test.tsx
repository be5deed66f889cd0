import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { commandFailure, installFakeHost, type FakeHost } from "../bridge/fakeHost";
import { makeSnapshot } from "../bridge/fixtures";
import { buildSelectionCsv, buildSelectionText } from "./content";
import { ExportRow } from "./ExportRow";

const session = makeSnapshot({ orderId: "KV/2026:04" });

function clickExport() {
  fireEvent.click(screen.getByRole("button", { name: "导出选片结果" }));
}

describe("ExportRow", () => {
  it("proposes a safe file name and writes both contents", async () => {
    const host = installFakeHost({
      saveDialog: () => "/Users/shop/Desktop/out.csv",
      commands: { write_selection_exports: () => null },
    });
    render(<ExportRow session={session} />);
    clickExport();
    expect(await screen.findByRole("status")).toHaveTextContent(
      "CSV 和 TXT 已导出：/Users/shop/Desktop/out.csv 和 /Users/shop/Desktop/out.txt",
    );
    expect(host.saveDialogCalls).toEqual([
      {
        title: "导出选片结果",
        defaultPath: "KV-2026-04-选片结果.csv",
        filters: [{ name: "CSV", extensions: ["csv"] }],
      },
    ]);
    expect(host.calls).toEqual([
      {
        command: "write_selection_exports",
        args: {
          input: {
            csvPath: "/Users/shop/Desktop/out.csv",
            csvContent: buildSelectionCsv(session),
            textContent: buildSelectionText(session),
          },
        },
      },
    ]);
  });

  it("does nothing and shows nothing when the dialog is cancelled", async () => {
    const host = installFakeHost({ saveDialog: () => null });
    render(<ExportRow session={session} />);
    clickExport();
    await waitFor(() => expect(host.saveDialogCalls).toHaveLength(1));
    expect(host.calls).toEqual([]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each<[string, (host: FakeHost) => void]>([
    [
      "the writer fails",
      (host) =>
        host.handle("write_selection_exports", () => {
          throw commandFailure("EXPORT_FAILED", "selection export failed: 无法写入导出文件");
        }),
    ],
    [
      "the dialog fails",
      (host) => {
        host.saveDialog = () => Promise.reject(new Error("dialog unavailable"));
      },
    ],
  ])("reports a failure when %s", async (_, breakIt) => {
    const host = installFakeHost({ saveDialog: () => "/tmp/out.csv" });
    breakIt(host);
    render(<ExportRow session={session} />);
    clickExport();
    expect(await screen.findByRole("status")).toHaveTextContent("导出失败，请重试");
    expect(screen.getByRole("status")).toHaveClass("export-message", "is-error");
  });
});

describe("the export folder", () => {
  it("opens the next dialog in the folder of the last export and names both files", async () => {
    const host = installFakeHost({
      saveDialog: () => "/home/shop/文档/订单/KV-1.CSV",
      commands: { write_selection_exports: () => null },
    });
    render(<ExportRow session={session} />);
    clickExport();
    expect(await screen.findByRole("status")).toHaveTextContent(
      "CSV 和 TXT 已导出：/home/shop/文档/订单/KV-1.CSV 和 /home/shop/文档/订单/KV-1.txt",
    );
    clickExport();
    await waitFor(() => expect(host.saveDialogCalls).toHaveLength(2));
    expect(host.saveDialogCalls[1]!.defaultPath).toBe(
      "/home/shop/文档/订单/KV-2026-04-选片结果.csv",
    );
  });

  it("remembers no folder from a failed or cancelled export", async () => {
    let answer: string | null = null;
    const host = installFakeHost({
      saveDialog: () => answer,
      commands: {
        write_selection_exports: () => {
          throw commandFailure("EXPORT_FAILED", "selection export failed: 导出目录不存在");
        },
      },
    });
    render(<ExportRow session={session} />);
    clickExport();
    await waitFor(() => expect(host.saveDialogCalls).toHaveLength(1));
    answer = "/gone/out.csv";
    clickExport();
    expect(await screen.findByRole("status")).toHaveTextContent("导出失败，请重试");
    clickExport();
    await waitFor(() => expect(host.saveDialogCalls).toHaveLength(3));
    expect(host.saveDialogCalls.map((call) => call.defaultPath)).toEqual(
      Array(3).fill("KV-2026-04-选片结果.csv"),
    );
  });
});
