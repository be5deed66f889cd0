// Nothing typed is lost by accident: Enter saves a note, unsaved rows say so,
// and leaving the notes tab with unsaved edits asks for a second switch.
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { type LocalSessionSnapshot, SessionOwner } from "../bridge";
import { makeCache, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { defaultShortcuts } from "../shortcuts";
import { inShopWindow } from "../test/shopWindow";
import { memoryRepository } from "../test/memoryStore";
import { StaffWorkbench, type StaffWorkbenchProps } from "./StaffWorkbench";

function renderWorkbench(props: Partial<StaffWorkbenchProps> = {}) {
  const session = makeSnapshot({ photos: makePhotos(3), lastSequence: 4 });
  const store = memoryRepository(session);
  const log = new SessionOwner(session, store);
  const element = (snapshot: LocalSessionSnapshot) => (
    <StaffWorkbench
      session={snapshot}
      cache={makeCache(session)}
      assetUrl={(path) => path}
      log={log}
      onSessionChange={(changed) => view.rerender(element(changed))}
      platform="windows"
      shortcuts={defaultShortcuts("windows")}
      onShortcutsChange={() => undefined}
      onRelock={() => undefined}
      {...props}
    />
  );
  const view = render(element(session));
  return { store };
}

const noteField = (name: string) => screen.getByRole("textbox", { name: `备注 ${name}` });
const type = (name: string, text: string) =>
  fireEvent.change(noteField(name), { target: { value: text } });
const unsavedRows = () =>
  screen
    .queryAllByRole("img", { name: "未保存" })
    .map((dot) => within(dot.closest("li")!).getByRole("textbox").getAttribute("aria-label"));
const tab = (name: string) => screen.getByRole("tab", { name });

inShopWindow();

describe("notes", { timeout: 30000 }, () => {
  it("Enter saves that note as the button does, and the row is then saved", async () => {
    const { store } = renderWorkbench();
    type("IMG_0002.jpg", "加修眼镜反光");
    expect(unsavedRows()).toEqual(["备注 IMG_0002.jpg"]);

    // Enter that ends an input method's composition is the input method's.
    fireEvent.keyDown(noteField("IMG_0002.jpg"), { key: "Enter", isComposing: true });
    expect(store.attempts).toEqual([]);

    fireEvent.keyDown(noteField("IMG_0002.jpg"), { key: "Enter" });
    expect(await screen.findByText("备注已保存")).toBeInTheDocument();
    expect(store.stored).toMatchObject([
      { sequence: 5, type: "note_changed", photoKey: photoKeyFor(2), note: "加修眼镜反光" },
    ]);
    expect(unsavedRows()).toEqual([]);
    // Typing back the stored text is not an unsaved edit either.
    type("IMG_0002.jpg", "x");
    type("IMG_0002.jpg", "加修眼镜反光");
    expect(unsavedRows()).toEqual([]);
  });

  it("warns once before a tab switch discards unsaved edits", () => {
    renderWorkbench();
    type("IMG_0001.jpg", "去痣");
    type("IMG_0003.jpg", "调亮");

    fireEvent.click(tab("已隐藏"));
    expect(screen.getByRole("alert")).toHaveTextContent("有 2 条备注未保存");
    expect(tab("选片")).toHaveAttribute("aria-selected", "true");
    expect(noteField("IMG_0001.jpg")).toHaveValue("去痣");

    fireEvent.click(tab("对比"));
    expect(tab("对比")).toHaveAttribute("aria-selected", "true");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(tab("选片"));
    expect(noteField("IMG_0001.jpg")).toHaveValue("");
    expect(unsavedRows()).toEqual([]);
  });

  it("switches at once when nothing is unsaved, and forgets a warning once the edits are saved", async () => {
    renderWorkbench();
    fireEvent.click(tab("设置"));
    expect(tab("设置")).toHaveAttribute("aria-selected", "true");
    fireEvent.click(tab("选片"));

    type("IMG_0001.jpg", "去痣");
    fireEvent.click(tab("已隐藏"));
    expect(screen.getByRole("alert")).toHaveTextContent("有 1 条备注未保存");
    fireEvent.click(screen.getByRole("button", { name: "保存 IMG_0001.jpg 备注" }));
    await screen.findByText("备注已保存");
    expect(screen.queryByRole("alert")).toBeNull();
    type("IMG_0002.jpg", "调亮");
    fireEvent.click(tab("已隐藏"));
    // A new unsaved edit is warned about afresh.
    expect(tab("选片")).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("alert")).toHaveTextContent("有 1 条备注未保存");
  });
});

describe("the summary panel", { timeout: 30000 }, () => {
  it("names the damaged photos left out of the session", () => {
    renderWorkbench({ excludedPaths: ["2024/IMG_0042.jpg", "2024/IMG_0107.jpg"] });
    const summary = screen.getByRole("heading", {
      name: "已排除 2 张无法读取的照片",
    }).parentElement!;
    expect(
      within(summary)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["2024/IMG_0042.jpg", "2024/IMG_0107.jpg"]);
  });

  it("says nothing of left-out photos when there were none", () => {
    renderWorkbench();
    expect(screen.queryByText(/已排除/)).toBeNull();
  });
});
