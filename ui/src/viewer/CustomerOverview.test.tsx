import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LocalSessionSnapshot } from "../bridge";
import { makeCache, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { memoryRepository } from "../test/memoryStore";
import { inShopWindow } from "../test/shopWindow";
import { OVERVIEW_ROW_HEIGHT, visibleRows } from "./CustomerOverview";
import { CustomerViewer, type CustomerViewerProps } from "./CustomerViewer";
import { photoDrawn } from "./viewerTesting";

function press(key: string, init: KeyboardEventInit = {}) {
  fireEvent.keyDown(window, { key, ...init });
}

function renderViewer(session: LocalSessionSnapshot, props: Partial<CustomerViewerProps> = {}) {
  const store = memoryRepository(session);
  render(
    <CustomerViewer
      initialSession={session}
      cache={makeCache(session)}
      repository={store}
      retryPause={async () => undefined}
      {...props}
    />,
  );
  return { store };
}

const overview = () => screen.getByRole("region", { name: "照片总览" });
const focused = () =>
  within(overview())
    .getAllByRole("option")
    .find((cell) => cell.getAttribute("aria-selected") === "true")!.dataset.testid;
const shownKey = () => screen.getByTestId(/^photo-/).dataset.testid!.slice("photo-".length);

inShopWindow();

describe("the customer's overview", () => {
  it("G shows every photo, hidden ones marked, with the package count; G returns to the photo", async () => {
    const photos = makePhotos(5).map((photo) =>
      photo.sequenceNumber === 2 ? { ...photo, state: "hidden" as const } : photo,
    );
    renderViewer(makeSnapshot({ photos }), { targetCount: 3 });
    await photoDrawn();
    press("ArrowRight");
    press("g");
    const cells = within(overview()).getAllByRole("option");
    expect(cells).toHaveLength(5);
    expect(cells[1]).toHaveClass("is-hidden");
    expect(cells[1]).toHaveAccessibleName("#2 IMG_0002.jpg 已隐藏");
    expect(cells[1]!.querySelector("img")).toHaveAttribute(
      "src",
      `/cache/session/${photoKeyFor(2)}/thumbnail.jpg`,
    );
    expect(overview()).toHaveTextContent("保留 4 张");
    expect(screen.getByText("已选 4 / 套餐 3")).toHaveClass("is-over");
    // The focus starts on the photo shown before.
    expect(focused()).toBe(`overview-${photoKeyFor(3)}`);
    press("ArrowRight");
    press("g");
    expect(screen.queryByRole("region", { name: "照片总览" })).toBeNull();
    expect(shownKey()).toBe(photoKeyFor(3));
  });

  it("arrows move the focus; Enter opens a kept photo; Escape returns without change", () => {
    const { store } = renderViewer(makeSnapshot({ photos: makePhotos(12) }));
    press("g");
    press("ArrowDown");
    press("ArrowRight");
    press("ArrowUp");
    press("ArrowLeft");
    press("ArrowLeft");
    expect(focused()).toBe(`overview-${photoKeyFor(1)}`);
    press("ArrowRight");
    press("ArrowRight");
    press("Enter");
    expect(shownKey()).toBe(photoKeyFor(3));
    press("g");
    press("ArrowRight");
    press("Escape");
    expect(shownKey()).toBe(photoKeyFor(3));
    expect(store.attempts).toEqual([]);
  });

  // From two metres a 4K screen needs the sheet larger: its cells grow as the viewer's type does
  // (never past the thumbnails' own size), and ↓ still moves by one row of the sheet drawn.
  it.each([
    [1440, 900, 1, 6],
    [2560, 1440, 2560 / 1920, 9],
    [3840, 2160, 1.6, 11],
  ])(
    "on a %i × %i screen the sheet grows %f times, %i photos a row",
    (width, height, scale, row) => {
      vi.stubGlobal("innerWidth", width);
      vi.stubGlobal("innerHeight", height);
      renderViewer(makeSnapshot({ photos: makePhotos(30) }));
      press("g");
      const cells = within(overview()).getAllByRole("option");
      expect(overview().style.getPropertyValue("--overview-scale")).toBe(String(scale));
      expect(parseFloat(cells[1]!.style.left)).toBeCloseTo(208 * scale);
      expect(parseFloat(cells[row]!.style.top)).toBeCloseTo(176 * scale);
      press("ArrowDown");
      expect(focused()).toBe(`overview-${photoKeyFor(row + 1)}`);
    },
  );

  it("Enter on a hidden photo restores it with the undo event and shows it", async () => {
    const { store } = renderViewer(makeSnapshot({ photos: makePhotos(3) }));
    await photoDrawn();
    press("Delete");
    press("g");
    press("ArrowLeft");
    expect(focused()).toBe(`overview-${photoKeyFor(1)}`);
    press("Enter");
    expect(shownKey()).toBe(photoKeyFor(1));
    await waitFor(() => expect(store.stored).toHaveLength(2));
    expect(store.stored.map((event) => [event.sequence, event.type, event.photoKey])).toEqual([
      [1, "photo_hidden", photoKeyFor(1)],
      [2, "photo_restored", photoKeyFor(1)],
    ]);
  });

  it("opens when nothing is kept, so a hidden photo can be brought back", async () => {
    const photos = makePhotos(2).map((photo) => ({ ...photo, state: "hidden" as const }));
    const { store } = renderViewer(makeSnapshot({ photos, lastSequence: 2 }));
    press("g");
    press("ArrowRight");
    press("Enter");
    expect(shownKey()).toBe(photoKeyFor(2));
    await waitFor(() => expect(store.stored).toHaveLength(1));
  });

  it("draws only the rows around the view for a thousand photos", () => {
    renderViewer(makeSnapshot({ photos: makePhotos(1000) }));
    press("g");
    const drawn = within(overview()).getAllByRole("option").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(200);
  });

  it.each([
    [0, 900, 100, { first: 0, last: 8 }],
    [OVERVIEW_ROW_HEIGHT * 50, 900, 100, { first: 48, last: 58 }],
    [OVERVIEW_ROW_HEIGHT * 97, 900, 100, { first: 95, last: 99 }],
  ])("visibleRows at %i in %i of %i rows", (scrollTop, height, rows, expected) => {
    expect(visibleRows(scrollTop, height, rows)).toEqual(expected);
  });
});
