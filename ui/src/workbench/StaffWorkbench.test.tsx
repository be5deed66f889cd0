import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  type LocalSessionSnapshot,
  type SessionCache,
  SessionOwner,
  type SnapshotPhoto,
} from "../bridge";
import { makeCache, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { defaultShortcuts } from "../shortcuts";
import { memoryRepository } from "../test/memoryStore";
import { matchesPhotoQuery } from "./photoSearch";
import { StaffWorkbench, type StaffWorkbenchProps } from "./StaffWorkbench";
import type { SyncHandle } from "../erp";
import { inShopWindow } from "../test/shopWindow";

function photosWith(count: number, changes: Record<number, Partial<SnapshotPhoto>>) {
  return makePhotos(count).map((photo) => ({ ...photo, ...changes[photo.sequenceNumber] }));
}

/** A workbench whose session follows its own changes, as in the locked experience. */
function renderWorkbench(
  session: LocalSessionSnapshot = makeSnapshot({ photos: makePhotos(3), lastSequence: 6 }),
  props: Partial<StaffWorkbenchProps> & { cache?: SessionCache } = {},
) {
  const store = memoryRepository(session);
  const log = new SessionOwner(session, store);
  const sessions: LocalSessionSnapshot[] = [];
  let current = session;
  const element = (snapshot: LocalSessionSnapshot) => (
    <StaffWorkbench
      session={snapshot}
      cache={props.cache ?? makeCache(session)}
      assetUrl={(path) => `asset:${path}`}
      log={log}
      onSessionChange={(changed) => {
        sessions.push(changed);
        current = changed;
        view.rerender(element(changed));
      }}
      platform="windows"
      shortcuts={defaultShortcuts("windows")}
      onShortcutsChange={() => undefined}
      onRelock={() => undefined}
      {...props}
    />
  );
  const view = render(element(session));
  return { store, sessions, current: () => current, view };
}

inShopWindow();

describe("StaffWorkbench frame", () => {
  it("shows the header, the counts with the package target, and four tabs", () => {
    renderWorkbench(makeSnapshot({ photos: photosWith(5, { 2: { state: "hidden" } }) }), {
      targetCount: 3,
    });
    expect(screen.getByRole("heading", { name: "选片管理台" }).nextSibling).toHaveTextContent(
      "KV-2026-0418",
    );
    expect(screen.getByRole("region", { name: "选片统计" })).toHaveTextContent(
      "全部 5保留 4隐藏 1套餐目标 3",
    );
    const tabs = within(screen.getByRole("tablist", { name: "管理功能" })).getAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["选片", "对比", "已隐藏", "设置"]);
    expect(tabs[0]).toHaveClass("is-active");
    fireEvent.click(tabs[3]!);
    expect(tabs[3]).toHaveAttribute("aria-selected", "true");
    expect(tabs[0]).toHaveAttribute("aria-selected", "false");
    expect(screen.getByRole("region", { name: "快捷键设置" })).toBeInTheDocument();
  });

  it("calls onRelock from its header button", () => {
    const onRelock = vi.fn();
    renderWorkbench(undefined, { onRelock });
    fireEvent.click(screen.getByRole("button", { name: "锁定并返回客户模式" }));
    expect(onRelock).toHaveBeenCalledTimes(1);
  });

  it("discards a panel's search when its tab is left", () => {
    renderWorkbench(makeSnapshot({ photos: photosWith(3, { 1: { state: "hidden" } }) }));
    fireEvent.click(screen.getByRole("tab", { name: "已隐藏" }));
    fireEvent.change(screen.getByRole("searchbox", { name: "查找已隐藏照片" }), {
      target: { value: "nothing" },
    });
    fireEvent.click(screen.getByRole("tab", { name: "选片" }));
    fireEvent.click(screen.getByRole("tab", { name: "已隐藏" }));
    expect(screen.getByRole("searchbox", { name: "查找已隐藏照片" })).toHaveValue("");
  });
});

describe("selection tab", () => {
  it.each([
    [1100, true],
    [1101, false],
  ])("at %i points wide stacks the notes under the summary: %s", (width, stacked) => {
    vi.stubGlobal("innerWidth", width);
    renderWorkbench();
    expect(screen.getByRole("heading", { name: "当前选片结果" })).toBeInTheDocument();
    // Every control stays reachable on a small display: the notes are stacked, not dropped.
    const notes = screen.getByRole("heading", { name: "修片备注" });
    expect(notes.closest(".selection-workspace")!.classList.contains("is-single-column")).toBe(
      stacked,
    );
  });

  it("follows a resize across the boundary", () => {
    renderWorkbench();
    vi.stubGlobal("innerWidth", 1000);
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(document.querySelector(".selection-workspace")).toHaveClass("is-single-column");
  });

  it("without ERP says the order stays on this computer, with no count and no sync button", () => {
    renderWorkbench(makeSnapshot({ photos: makePhotos(2), pendingSyncCount: 7, hiddenCount: 0 }));
    expect(screen.getByText("客户保留 2 张，隐藏 0 张。")).toBeInTheDocument();
    expect(screen.getByText("高速缓存").nextSibling).toHaveTextContent("已就绪");
    expect(screen.getByText("原片位置").nextSibling).toHaveTextContent("本机 / NAS");
    expect(screen.getByText("ERP 回传").nextSibling).toHaveTextContent(/^未连接 ERP · 仅本机保存$/);
    expect(screen.queryByRole("button", { name: "立即同步 ERP" })).toBeNull();
    expect(screen.getByRole("button", { name: "导出选片结果" })).toBeInTheDocument();
  });

  it("with ERP shows the handle's label and runs a sync on request", () => {
    const sync: SyncHandle = {
      label: "已同步",
      runNow: vi.fn(),
      verifyAndComplete: vi.fn(),
    };
    renderWorkbench(undefined, { sync });
    expect(screen.getByText("ERP 回传").nextSibling).toHaveTextContent("已同步");
    fireEvent.click(screen.getByRole("button", { name: "立即同步 ERP" }));
    expect(sync.runNow).toHaveBeenCalledTimes(1);
  });
});

function reviewCounts() {
  return screen.getByRole("heading", { name: "完成前复核" }).nextElementSibling!.textContent;
}

function confirmAndComplete() {
  fireEvent.click(screen.getByRole("checkbox", { name: "我已核对保留数量和照片编号" }));
  fireEvent.click(screen.getByRole("button", { name: "确认完成选片" }));
}

describe("CompletionReview", () => {
  it.each([
    [undefined, "全部 5保留 4隐藏 1套餐 --超出 --"],
    [3, "全部 5保留 4隐藏 1套餐 3超出 1"],
    [6, "全部 5保留 4隐藏 1套餐 6超出 0"],
  ])("with target %s counts %s", (targetCount, text) => {
    renderWorkbench(
      makeSnapshot({ photos: photosWith(5, { 4: { state: "hidden" } }) }),
      targetCount === undefined ? {} : { targetCount },
    );
    expect(reviewCounts()).toBe(text);
  });

  it("completes without ERP through one appended event, then disables itself", async () => {
    const { store, current } = renderWorkbench();
    const button = screen.getByRole("button", { name: "确认完成选片" });
    expect(button).toBeDisabled();
    confirmAndComplete();
    expect(await screen.findByRole("status")).toHaveTextContent("本轮选片已完成");
    expect(store.stored).toMatchObject([{ sequence: 7, type: "session_completed" }]);
    expect(store.stored[0]!.photoKey).toBeUndefined();
    expect(current().status).toBe("completed");
    expect(screen.getByRole("checkbox")).toBeDisabled();
    expect(button).toBeDisabled();
  });

  it("can be retried with the same number after a failed append, the box staying ticked", async () => {
    const { store } = renderWorkbench();
    store.failAppends = 1;
    confirmAndComplete();
    expect(await screen.findByRole("status")).toHaveTextContent("完成操作未保存，请重试");
    expect(screen.getByRole("checkbox")).toBeChecked();
    fireEvent.click(screen.getByRole("button", { name: "确认完成选片" }));
    await screen.findByText("本轮选片已完成");
    expect(store.attempts.map((event) => event.sequence)).toEqual([7, 7]);
  });

  it("completes through the ERP handle when there is one, and reports its failure", async () => {
    const session = makeSnapshot({ photos: makePhotos(3), lastSequence: 6 });
    const completed = { ...session, status: "completed" as const, lastSequence: 7 };
    const verifyAndComplete = vi
      .fn<() => Promise<LocalSessionSnapshot>>()
      .mockRejectedValueOnce(new Error("ERP_SNAPSHOT_MISMATCH"))
      .mockResolvedValueOnce(completed);
    const sync: SyncHandle = { label: "同步中", runNow: () => undefined, verifyAndComplete };
    const { store, current } = renderWorkbench(session, { sync });
    confirmAndComplete();
    expect(await screen.findByRole("status")).toHaveTextContent("完成操作未保存，请重试");
    fireEvent.click(screen.getByRole("button", { name: "确认完成选片" }));
    expect(await screen.findByText("本轮选片已完成")).toBeInTheDocument();
    expect(current()).toEqual(completed);
    expect(store.attempts).toEqual([]);
  });

  it("refuses to complete when the cache is not ready", () => {
    const session = makeSnapshot({ photos: makePhotos(2) });
    renderWorkbench(session, { cache: makeCache(session, false) });
    expect(screen.getByText("高速缓存").nextSibling).toHaveTextContent("异常");
    expect(screen.getByText("高速缓存校验未通过")).toHaveClass("integrity-error");
    expect(screen.getByRole("checkbox")).toBeDisabled();
    expect(screen.getByRole("button", { name: "确认完成选片" })).toBeDisabled();
  });
});

describe("PhotoNotes", () => {
  function noteField(name: string) {
    return screen.getByRole("textbox", { name: `备注 ${name}` });
  }
  function saveButton(name: string) {
    return screen.getByRole("button", { name: `保存 ${name} 备注` });
  }

  it("lists kept and hidden photos and saves an edited note", async () => {
    const { store, current } = renderWorkbench(
      makeSnapshot({
        photos: photosWith(3, { 2: { state: "hidden", note: "去痣" } }),
        lastSequence: 6,
      }),
    );
    expect(noteField("IMG_0002.jpg")).toHaveValue("去痣");
    fireEvent.change(noteField("IMG_0003.jpg"), { target: { value: "加修眼镜反光" } });
    fireEvent.click(saveButton("IMG_0003.jpg"));
    expect(saveButton("IMG_0003.jpg")).toBeDisabled();
    expect(await screen.findByText("备注已保存")).toHaveClass("admin-message");
    expect(store.stored).toMatchObject([
      { sequence: 7, type: "note_changed", photoKey: photoKeyFor(3), note: "加修眼镜反光" },
    ]);
    expect(current().photos[2]!.note).toBe("加修眼镜反光");
    expect(noteField("IMG_0003.jpg")).toHaveValue("加修眼镜反光");
    expect(saveButton("IMG_0003.jpg")).toBeEnabled();
  });

  it("saves an unchanged note as an event too", async () => {
    const { store } = renderWorkbench();
    fireEvent.click(saveButton("IMG_0001.jpg"));
    await screen.findByText("备注已保存");
    expect(store.stored).toMatchObject([{ type: "note_changed", note: "" }]);
  });

  it("gives the number back when a save fails, so the next save takes it", async () => {
    const { store } = renderWorkbench();
    store.failAppends = 1;
    fireEvent.click(saveButton("IMG_0002.jpg"));
    expect(await screen.findByText("未能保存 IMG_0002.jpg 的备注")).toBeInTheDocument();
    fireEvent.click(saveButton("IMG_0002.jpg"));
    await screen.findByText("备注已保存");
    expect(store.attempts.map((event) => event.sequence)).toEqual([7, 7]);
  });

  it("rows saved in quick succession are stored one after the other, with consecutive numbers", async () => {
    const { store } = renderWorkbench();
    store.holdAppends = true;
    fireEvent.click(saveButton("IMG_0001.jpg"));
    fireEvent.click(saveButton("IMG_0002.jpg"));
    await waitFor(() => expect(store.heldCount).toBe(1));
    await act(() => store.settleNext());
    fireEvent.click(saveButton("IMG_0003.jpg"));
    for (let answer = 0; answer < 2; answer += 1) {
      await waitFor(() => expect(store.heldCount).toBe(1));
      await act(() => store.settleNext());
    }
    expect(store.stored.map((event) => [event.sequence, event.photoKey])).toEqual([
      [7, photoKeyFor(1)],
      [8, photoKeyFor(2)],
      [9, photoKeyFor(3)],
    ]);
    expect(screen.queryByText(/未能保存/)).toBeNull();
  });

  it("filters rows by the search", () => {
    renderWorkbench(makeSnapshot({ photos: makePhotos(12) }));
    fireEvent.change(screen.getByRole("searchbox", { name: "查找照片备注" }), {
      target: { value: " img_0011 " },
    });
    expect(screen.getAllByRole("button", { name: /^保存 / })).toHaveLength(1);
  });
});

describe("HiddenPhotos", () => {
  function openHidden(photos: SnapshotPhoto[]) {
    const rendered = renderWorkbench(makeSnapshot({ photos, lastSequence: 6 }));
    fireEvent.click(screen.getByRole("tab", { name: "已隐藏" }));
    return rendered;
  }

  it("lists the hidden photos with their notes and restores one", async () => {
    const { store, current } = openHidden(
      photosWith(4, { 2: { state: "hidden", note: "闭眼" }, 4: { state: "hidden" } }),
    );
    const list = screen.getByRole("list");
    expect(list).toHaveClass("hidden-photo-list");
    expect(
      within(list)
        .getAllByRole("listitem")
        .map((row) => row.textContent),
    ).toEqual(["#2IMG_0002.jpg闭眼恢复 IMG_0002.jpg", "#4IMG_0004.jpg无备注恢复 IMG_0004.jpg"]);
    fireEvent.click(screen.getByRole("button", { name: "恢复 IMG_0004.jpg" }));
    expect(screen.getByRole("button", { name: "恢复 IMG_0004.jpg" })).toBeDisabled();
    expect(await screen.findByText("已恢复 IMG_0004.jpg")).toBeInTheDocument();
    expect(store.stored).toMatchObject([
      { sequence: 7, type: "photo_restored", photoKey: photoKeyFor(4) },
    ]);
    expect(current().keptCount).toBe(3);
    expect(screen.queryByRole("button", { name: "恢复 IMG_0004.jpg" })).toBeNull();
  });

  it("restoring the only hidden photo leaves 没有匹配的照片", async () => {
    openHidden(photosWith(2, { 1: { state: "hidden" } }));
    fireEvent.click(screen.getByRole("button", { name: "恢复 IMG_0001.jpg" }));
    expect(await screen.findByText("没有匹配的照片")).toBeInTheDocument();
  });

  it("reports a failed restore and gives the number back", async () => {
    const { store } = openHidden(photosWith(2, { 1: { state: "hidden" } }));
    store.failAppends = 1;
    fireEvent.click(screen.getByRole("button", { name: "恢复 IMG_0001.jpg" }));
    expect(await screen.findByText("恢复失败，请重试")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "恢复 IMG_0001.jpg" }));
    await screen.findByText("已恢复 IMG_0001.jpg");
    expect(store.attempts.map((event) => event.sequence)).toEqual([7, 7]);
  });

  it.each([
    ["0042", ["IMG_0042.jpg"]],
    ["42", ["IMG_0042.jpg", "IMG_0142.jpg"]],
    ["  闭眼 ", ["IMG_0007.jpg"]],
    ["nothing", []],
  ])("searching %s finds %j", (query, names) => {
    const photos = photosWith(150, {
      7: { state: "hidden", note: "闭眼" },
      42: { state: "hidden" },
      142: { state: "hidden" },
    });
    openHidden(photos);
    fireEvent.change(screen.getByRole("searchbox", { name: "查找已隐藏照片" }), {
      target: { value: query },
    });
    const found = screen
      .queryAllByRole("button", { name: /^恢复 / })
      .map((button) => button.textContent!.slice("恢复 ".length));
    expect(found).toEqual(names);
    if (names.length === 0) expect(screen.getByText("没有匹配的照片")).toBeInTheDocument();
  });
});

describe("matchesPhotoQuery", () => {
  const photo: SnapshotPhoto = {
    photoKey: photoKeyFor(42),
    sequenceNumber: 42,
    displayName: "DSC_7781.JPG",
    state: "hidden",
    note: "Remove Glare",
  };
  it.each([
    ["", true],
    ["   ", true],
    ["42", true],
    ["0042", false],
    ["dsc_77", true],
    ["glare", true],
    ["43", false],
  ])("%j matches: %s", (query, expected) => {
    expect(matchesPhotoQuery(photo, query)).toBe(expected);
  });
});

describe("CompareWorkspace", () => {
  function openCompare(photos: SnapshotPhoto[]) {
    renderWorkbench(makeSnapshot({ photos }));
    fireEvent.click(screen.getByRole("tab", { name: "对比" }));
  }
  function pickerButton(side: string) {
    return screen.getByRole("button", { name: new RegExp(`^${side}`) });
  }
  function choose(side: string, text: string) {
    const list = screen.getByRole("listbox", { name: side });
    fireEvent.click(within(list).getByRole("option", { name: text }));
  }
  function imageTransform() {
    return screen.getAllByTestId("compare-photo").map((image) => image.style.transform);
  }

  it("starts on the first two kept photos and lets both sides pick the same one", () => {
    openCompare(photosWith(4, { 1: { state: "hidden" } }));
    expect(pickerButton("左图")).toHaveTextContent("#2 IMG_0002.jpg");
    expect(pickerButton("右图")).toHaveTextContent("#3 IMG_0003.jpg");
    fireEvent.click(pickerButton("右图"));
    const options = within(screen.getByRole("listbox", { name: "右图" })).getAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual([
      "#2 IMG_0002.jpg",
      "#3 IMG_0003.jpg",
      "#4 IMG_0004.jpg",
    ]);
    expect(options[1]).toHaveAttribute("aria-selected", "true");
    choose("右图", "#2 IMG_0002.jpg");
    expect(screen.queryByRole("listbox")).toBeNull();
    const images = screen.getAllByTestId("compare-photo");
    expect(images.map((image) => image.getAttribute("src"))).toEqual([
      `asset:/cache/session/${photoKeyFor(2)}/screen-preview.jpg`,
      `asset:/cache/session/${photoKeyFor(2)}/screen-preview.jpg`,
    ]);
    expect(images[0]).toHaveAttribute("alt", "IMG_0002.jpg");
  });

  it("with one kept photo shows one pane and asks for two", () => {
    openCompare(photosWith(2, { 2: { state: "hidden" } }));
    expect(screen.getAllByTestId("compare-photo")).toHaveLength(1);
    expect(screen.getByText("至少需要两张保留照片")).toBeInTheDocument();
  });

  it("keeps the zoom within 0.5 and 3 and applies one transform to both photos", () => {
    openCompare(makePhotos(3));
    for (let press = 0; press < 9; press += 1) {
      fireEvent.click(screen.getByRole("button", { name: "+" }));
    }
    expect(imageTransform()).toEqual([
      "translate(0px, 0px) scale(3)",
      "translate(0px, 0px) scale(3)",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "100% 细节" }));
    for (let press = 0; press < 3; press += 1) {
      fireEvent.click(screen.getByRole("button", { name: "−" }));
    }
    expect(imageTransform()[0]).toBe("translate(0px, 0px) scale(0.5)");
  });

  it("reaches one source pixel per point at 100 %, with the tiles over both photos", async () => {
    // Panes of 512 × 384 points show the fixtures' 1024 × 768 photos fitted at half size.
    const box = vi
      .spyOn(HTMLElement.prototype, "getBoundingClientRect")
      .mockReturnValue(new DOMRect(0, 0, 512, 384));
    openCompare(makePhotos(3));
    fireEvent.click(screen.getByRole("button", { name: "100% 细节" }));
    expect(imageTransform()).toEqual([
      "translate(0px, 0px) scale(2)",
      "translate(0px, 0px) scale(2)",
    ]);
    const layers = await screen.findAllByTestId("tile-layer");
    expect(layers.map((layer) => layer.style.transform)).toEqual([
      "translate(-50%, -50%)",
      "translate(-50%, -50%)",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "+" }));
    expect(imageTransform()[0]).toBe("translate(0px, 0px) scale(2.25)");
    fireEvent.click(screen.getByRole("button", { name: "适应屏幕" }));
    expect(screen.queryByTestId("tile-layer")).toBeNull();
    box.mockRestore();
  });

  it("pans both photos by the drag, keeps the pan for 100 % and a new pick, and fits again", () => {
    openCompare(makePhotos(3));
    const grid = screen.getAllByTestId("compare-photo")[0]!.closest(".compare-grid")!;
    fireEvent.pointerDown(grid, { clientX: 200, clientY: 200, pointerId: 1 });
    fireEvent.pointerMove(grid, { clientX: 230, clientY: 190, pointerId: 1 });
    fireEvent.pointerUp(grid, { pointerId: 1 });
    fireEvent.pointerMove(grid, { clientX: 400, clientY: 400, pointerId: 1 });
    fireEvent.click(screen.getByRole("button", { name: "+" }));
    fireEvent.click(screen.getByRole("button", { name: "100% 细节" }));
    fireEvent.click(pickerButton("右图"));
    choose("右图", "#1 IMG_0001.jpg");
    expect(imageTransform()).toEqual([
      "translate(30px, -10px) scale(1)",
      "translate(30px, -10px) scale(1)",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "适应屏幕" }));
    expect(imageTransform()[1]).toBe("translate(0px, 0px) scale(1)");
  });
});

describe("the workbench's lists", () => {
  const thumbnail = (sequence: number) =>
    `asset:/cache/session/${photoKeyFor(sequence)}/thumbnail.jpg`;
  function thumbnailsIn(element: HTMLElement) {
    return [...element.querySelectorAll("img.photo-thumb")].map((image) =>
      image.getAttribute("src"),
    );
  }

  it.each<[string, () => HTMLElement, number[]]>([
    ["the notes list", () => screen.getByRole("list"), [1, 2, 3]],
    [
      "the hidden list",
      () => {
        fireEvent.click(screen.getByRole("tab", { name: "已隐藏" }));
        return screen.getByRole("list");
      },
      [2],
    ],
    [
      "a comparison picker",
      () => {
        fireEvent.click(screen.getByRole("tab", { name: "对比" }));
        fireEvent.click(screen.getByRole("button", { name: /^左图/ }));
        return screen.getByRole("listbox", { name: "左图" });
      },
      [1, 3],
    ],
  ])("show each photo's cached thumbnail in %s", (_, open, sequences) => {
    renderWorkbench(makeSnapshot({ photos: photosWith(3, { 2: { state: "hidden" } }) }));
    expect(thumbnailsIn(open())).toEqual(sequences.map(thumbnail));
  });

  it("take no change once the selection is completed, and say why", () => {
    const { store } = renderWorkbench(
      makeSnapshot({ status: "completed", photos: photosWith(2, { 2: { state: "hidden" } }) }),
    );
    const reason = "本单已完成选片，备注和照片不能再修改；如需修改，请在“订单记录”中重新打开此单";
    expect(screen.getByText(reason)).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "备注 IMG_0001.jpg" })).toHaveAttribute("readonly");
    fireEvent.keyDown(screen.getByRole("textbox", { name: "备注 IMG_0001.jpg" }), {
      key: "Enter",
    });
    expect(screen.getByRole("button", { name: "保存 IMG_0001.jpg 备注" })).toBeDisabled();
    fireEvent.click(screen.getByRole("tab", { name: "已隐藏" }));
    expect(screen.getByText(reason)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "恢复 IMG_0002.jpg" })).toBeDisabled();
    expect(store.attempts).toEqual([]);
  });

  it("show a failure in the error colour and a success in the confirmation colour", async () => {
    const { store } = renderWorkbench();
    store.failAppends = 1;
    fireEvent.click(screen.getByRole("button", { name: "保存 IMG_0001.jpg 备注" }));
    expect(await screen.findByText("未能保存 IMG_0001.jpg 的备注")).toHaveClass(
      "admin-message",
      "is-error",
    );
    fireEvent.click(screen.getByRole("button", { name: "保存 IMG_0001.jpg 备注" }));
    expect(await screen.findByText("备注已保存")).not.toHaveClass("is-error");
  });
});
