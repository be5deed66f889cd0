// The customer view as a sales room: the counter against the package, key
// hints that are buttons, the end card, held keys, keys only over a visible
// photo, the customer's comparison, touch and bounded panning, and sizes that
// follow the screen.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { inShopWindow } from "../test/shopWindow";
import {
  nextFrame,
  photoDrawn,
  position,
  press,
  pressDrawn,
  renderViewer as renderWithStore,
  shownKey,
} from "./viewerTesting";
import { viewerTextSizes } from "./ViewerViewport";

inShopWindow();
afterEach(() => vi.restoreAllMocks());

const renderViewer = (...args: Parameters<typeof renderWithStore>) =>
  renderWithStore(...args).store;
const hint = (name: string) => screen.getByRole("button", { name });

describe("the header's package counter", () => {
  it("follows every hide and undo, with the overflow in the accent colour", async () => {
    renderViewer(undefined, { targetCount: 3 });
    const header = screen.getByRole("banner");
    expect(header).toHaveTextContent("已选 5 / 套餐 3");
    expect(within(header).getByText("超出 2 张")).toHaveClass("viewer-over");
    await photoDrawn();
    await pressDrawn("Delete");
    await pressDrawn("Delete");
    expect(header).toHaveTextContent("已选 3 / 套餐 3");
    expect(within(header).queryByText(/超出/)).toBeNull();
    press("z", { ctrlKey: true });
    expect(header).toHaveTextContent("已选 4 / 套餐 3");
    expect(within(header).getByText("超出 1 张")).toBeInTheDocument();
  });

  it("is not shown without a package", () => {
    renderViewer();
    expect(screen.getByRole("banner")).not.toHaveTextContent("套餐");
  });
});

describe("key hints", () => {
  it("name the current keys in people's words and do their action when pressed", async () => {
    const store = renderViewer(undefined, {
      shortcuts: {
        previous: "ArrowLeft",
        next: "ArrowRight",
        hide: "Delete",
        zoom: "Space",
        undo: "Control+Alt+Z",
        overview: "O",
        compare: "Control+Shift+C",
      },
    });
    const footer = screen.getByRole("contentinfo");
    expect(footer).toHaveTextContent("O 总览");
    expect(footer).toHaveTextContent("Ctrl+Shift+C 对比");
    expect(footer).toHaveTextContent("Ctrl+Alt+Z 撤销");
    expect(footer.textContent).not.toMatch(/Arrow|Control|Meta/);

    await photoDrawn();
    fireEvent.click(hint("→"));
    expect(position()).toBe("2 / 5");
    await photoDrawn();
    fireEvent.click(hint("←"));
    expect(position()).toBe("1 / 5");
    await photoDrawn();
    fireEvent.click(hint("DEL 跳过"));
    expect(position()).toBe("1 / 4");
    fireEvent.click(hint("Ctrl+Alt+Z 撤销"));
    await waitFor(() =>
      expect(store.stored.map((event) => event.type)).toEqual(["photo_hidden", "photo_restored"]),
    );
    fireEvent.click(hint("SPACE 细节"));
    expect(await screen.findByTestId("tile-layer")).toBeInTheDocument();
    fireEvent.click(hint("O 总览"));
    expect(screen.getByRole("region", { name: "照片总览" })).toBeInTheDocument();
  });
});

describe("the end card", () => {
  it("counts what was seen and kept, takes no selection key, and leaves by the overview or back", async () => {
    const photos = makePhotos(4);
    photos[1] = { ...photos[1]!, state: "hidden" };
    const store = renderViewer(makeSnapshot({ photos }), { initialPhotoKey: photoKeyFor(4) });
    await photoDrawn();
    await pressDrawn("ArrowRight");
    const card = screen.getByRole("status");
    expect(card).toHaveTextContent("已看完全部 4 张 · 保留 3 张");
    for (const key of ["Delete", " "]) press(key);
    press("z", { ctrlKey: true });
    expect(screen.queryByTestId("tile-layer")).toBeNull();
    expect(store.attempts).toEqual([]);
    fireEvent.click(within(card).getByRole("button", { name: "← 返回" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(shownKey()).toBe(photoKeyFor(4));
    await nextFrame();
    press("ArrowRight");
    fireEvent.click(within(screen.getByRole("status")).getByRole("button", { name: "G 总览" }));
    expect(screen.getByRole("region", { name: "照片总览" })).toBeInTheDocument();
  });
});

describe("held keys", () => {
  it("drop repeats until the last step is on screen", async () => {
    renderViewer();
    await photoDrawn();
    press("ArrowRight");
    press("ArrowRight", { repeat: true });
    press("ArrowRight", { repeat: true });
    expect(position()).toBe("2 / 5");
    await photoDrawn();
    press("ArrowRight", { repeat: true });
    expect(position()).toBe("3 / 5");
    // A repeat made while that step was drawn, handled only after it: dropped.
    const queued = new KeyboardEvent("keydown", { key: "ArrowRight", repeat: true });
    Object.defineProperty(queued, "timeStamp", { value: performance.now() });
    await photoDrawn();
    act(() => {
      window.dispatchEvent(queued);
    });
    expect(position()).toBe("3 / 5");
    // A fresh press is never dropped.
    await photoDrawn();
    press("ArrowLeft");
    expect(position()).toBe("2 / 5");
  });

  it("keep a fresh press made while a photo is drawn, one at most, and step once it is on screen", async () => {
    renderViewer();
    press("ArrowRight");
    expect(position()).toBe("1 / 5");
    await photoDrawn();
    expect(position()).toBe("2 / 5");
    press("ArrowRight");
    press("ArrowRight");
    press("ArrowRight", { repeat: true });
    expect(position()).toBe("2 / 5");
    await photoDrawn();
    expect(position()).toBe("3 / 5");
    await photoDrawn();
    expect(position()).toBe("3 / 5");
    // A press the other way takes back the one waiting.
    press("ArrowRight");
    press("ArrowRight");
    press("ArrowLeft");
    await photoDrawn();
    expect(position()).toBe("4 / 5");
    // The press that waits on the last photo shows the end card once that photo is on screen.
    press("ArrowRight");
    press("ArrowRight");
    expect(screen.queryByRole("status")).toBeNull();
    await photoDrawn();
    expect(screen.getByRole("status")).toHaveTextContent("已看完全部 5 张");
  });

  it.each([
    ["the overview opens and closes", ["g", "g"]],
    ["undo shows the photo hidden before", ["z"]],
  ])("forget a waiting press when %s", async (_, keys) => {
    renderViewer();
    await photoDrawn();
    press("Delete");
    await photoDrawn();
    press("ArrowRight");
    press("ArrowRight");
    const shown = () => `${position()} ${shownKey()}`;
    for (const key of keys) press(key, { ctrlKey: key === "z" });
    const before = shown();
    await photoDrawn();
    expect(shown()).toBe(before);
  });

  it("stop at the end card instead of leaving it again", async () => {
    renderViewer(undefined, { initialPhotoKey: photoKeyFor(5) });
    await photoDrawn();
    press("ArrowRight", { repeat: true });
    press("ArrowRight", { repeat: true });
    expect(screen.getByRole("status")).toHaveTextContent("已看完全部");
    // Once the card is on screen, the held key still does not take it away; a fresh press does.
    await nextFrame();
    press("ArrowRight", { repeat: true });
    press("ArrowLeft", { repeat: true });
    expect(screen.getByRole("status")).toHaveTextContent("已看完全部");
    press("ArrowLeft");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("hide and undo once per press, never from a repeat", async () => {
    const store = renderViewer();
    await photoDrawn();
    press("Delete");
    await photoDrawn();
    press("Delete", { repeat: true });
    press("Delete", { repeat: true });
    press("z", { ctrlKey: true });
    press("z", { ctrlKey: true, repeat: true });
    await waitFor(() => expect(store.stored).toHaveLength(2));
    expect(store.stored.map((event) => event.type)).toEqual(["photo_hidden", "photo_restored"]);
  });
});

describe("hiding only the photo on screen", () => {
  it.each([
    ["before the first photo is drawn", async () => undefined],
    [
      "while the next photo is drawn",
      async () => {
        await photoDrawn();
        press("ArrowRight");
      },
    ],
    [
      "while the photo after a hidden one is drawn",
      async () => {
        await photoDrawn();
        press("Delete");
      },
    ],
  ])("Delete hides nothing %s, then the photo that arrives", async (_, before) => {
    const store = renderViewer();
    await before();
    const attempts = store.attempts.length;
    const arriving = shownKey();
    press("Delete");
    fireEvent.click(hint("DEL 跳过"));
    expect(store.attempts).toHaveLength(attempts);
    await photoDrawn();
    press("Delete");
    expect(store.attempts.at(-1)).toMatchObject({ type: "photo_hidden", photoKey: arriving });
  });
});

describe("keys where no photo is visible", () => {
  it("change nothing behind the small-screen notice", () => {
    vi.stubGlobal("innerWidth", 1024);
    vi.stubGlobal("innerHeight", 768);
    const store = renderViewer();
    for (const key of ["Delete", "ArrowRight", "Delete", "c", "g"]) press(key);
    press("z", { ctrlKey: true });
    expect(screen.getByText("屏幕分辨率不足，请联系管理员")).toBeInTheDocument();
    expect(store.attempts).toEqual([]);
  });
});

describe("sizes that follow the screen", () => {
  it.each([
    [1920, 1080, "28px", "20px"],
    [3840, 2160, "56px", "40px"],
    [1280, 720, "19px", "13px"],
    [1280, 1024, "19px", "13px"],
  ])("at %i × %i the position is %s and the hints %s", (width, height, position, hint) => {
    vi.stubGlobal("innerWidth", width);
    vi.stubGlobal("innerHeight", height);
    renderViewer();
    const viewport = screen.getByTestId("viewer-viewport");
    expect(viewport.style.getPropertyValue("--viewer-position")).toBe(position);
    expect(viewport.style.getPropertyValue("--viewer-hint")).toBe(hint);
  });

  it("never go below the small sizes of the page", () => {
    const sizes = viewerTextSizes(1280, 720) as Record<string, string>;
    expect(parseInt(sizes["--viewer-position"]!)).toBeGreaterThanOrEqual(13);
    expect(parseInt(sizes["--viewer-hint"]!)).toBeGreaterThanOrEqual(12);
  });
});

/** The stage is 800 × 600 points at the origin; the fixtures' photos are 1024 × 768. */
function stageOf800x600(width = 800) {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(
    new DOMRect(0, 0, width, 600),
  );
  return screen.getByTestId("viewer-stage");
}

const layerStyle = () => screen.getByTestId("tile-layer").style;
/** The pan of the tile layer, read back from its "calc(50% ± …px)" edges. */
function layerPan(): { x: number; y: number } {
  const offset = (text: string) => {
    const match = /calc\(50% ([+-]) (-?[\d.]+)px\)/.exec(text);
    if (!match) return text === "50%" ? 0 : NaN;
    return (match[1] === "-" ? -1 : 1) * Number(match[2]);
  };
  return { x: offset(layerStyle().left), y: offset(layerStyle().top) };
}
const touch = (id: number, x: number, y: number) => ({
  pointerId: id,
  pointerType: "touch",
  clientX: x,
  clientY: y,
});

describe("touch and pointer", () => {
  it("a sideways swipe steps forward and back; a short or upright one does not", async () => {
    renderViewer();
    const stage = stageOf800x600();
    const swipe = (from: number, to: number, dy = 0) => {
      fireEvent.pointerDown(stage, touch(1, from, 300));
      fireEvent.pointerMove(stage, touch(1, to, 300 + dy));
      fireEvent.pointerUp(stage, touch(1, to, 300 + dy));
      fireEvent.click(stage);
    };
    await photoDrawn();
    swipe(600, 200);
    expect(position()).toBe("2 / 5");
    await photoDrawn();
    swipe(200, 600);
    expect(position()).toBe("1 / 5");
    swipe(400, 440);
    swipe(400, 500, 200);
    expect(position()).toBe("1 / 5");
  });

  it("a double tap zooms to 100 % at that point, and a plain tap leaves", async () => {
    renderViewer();
    const stage = stageOf800x600();
    for (let tap = 0; tap < 2; tap++) {
      fireEvent.pointerDown(stage, touch(1, 600, 450));
      fireEvent.pointerUp(stage, touch(1, 600, 450));
      fireEvent.click(stage);
    }
    await screen.findByTestId("tile-layer");
    // The point 200, 150 from the centre stays under the finger: 200 − 200 × (1 / 0.78125).
    expect(layerPan()).toEqual({ x: -56, y: -42 });
    expect(layerStyle().transform).toBe("translate(-50%, -50%)");
    fireEvent.pointerDown(stage, touch(1, 100, 100));
    fireEvent.pointerUp(stage, touch(1, 100, 100));
    fireEvent.click(stage);
    expect(screen.queryByTestId("tile-layer")).toBeNull();
  });

  it("two fingers pinch the zoom between fitted and 100 %", async () => {
    renderViewer();
    const stage = stageOf800x600();
    fireEvent.pointerDown(stage, touch(1, 300, 300));
    fireEvent.pointerDown(stage, touch(2, 500, 300));
    fireEvent.pointerMove(stage, touch(2, 540, 300));
    await screen.findByTestId("tile-layer");
    // 0.78125 × 240 / 200.
    expect(layerStyle().transform).toBe("translate(-50%, -50%) scale(0.9375)");
    fireEvent.pointerMove(stage, touch(2, 900, 300));
    expect(layerStyle().transform).toBe("translate(-50%, -50%)");
    fireEvent.pointerMove(stage, touch(2, 420, 300));
    expect(screen.queryByTestId("tile-layer")).toBeNull();
    fireEvent.pointerUp(stage, touch(1, 300, 300));
    fireEvent.pointerUp(stage, touch(2, 420, 300));
    expect(position()).toBe("1 / 5");
  });

  it("the wheel zooms in at the pointer and back out to fitted", async () => {
    renderViewer();
    const stage = stageOf800x600();
    fireEvent.wheel(stage, { deltaY: -1000, clientX: 400, clientY: 300 });
    await screen.findByTestId("tile-layer");
    expect(layerStyle().transform).toBe("translate(-50%, -50%)");
    fireEvent.wheel(stage, { deltaY: 1000, clientX: 400, clientY: 300 });
    expect(screen.queryByTestId("tile-layer")).toBeNull();
  });
});

describe("bounded panning", () => {
  const s90 = 0.78125 * Math.exp(0.15);
  // Zoomed by the wheel at the stage's centre, then dragged far each way: the pan stops where
  // the photo's edge meets the stage's, and a photo narrower than the stage stays centred.
  it.each([
    ["100 % on 800 × 600", 800, -1000, { x: 112, y: 84 }],
    ["about 90 % on 800 × 600", 800, -100, { x: (1024 * s90 - 800) / 2, y: (768 * s90 - 600) / 2 }],
    ["about 90 % on 1000 × 600", 1000, -100, { x: 0, y: (768 * s90 - 600) / 2 }],
    ["100 % on 1000 × 600", 1000, -1000, { x: 12, y: 84 }],
  ])("at %s", async (_, width, deltaY, bound) => {
    renderViewer();
    const stage = stageOf800x600(width);
    fireEvent.wheel(stage, { deltaY, clientX: width / 2, clientY: 300 });
    await screen.findByTestId("tile-layer");
    fireEvent.pointerDown(stage, { pointerId: 1, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(stage, { pointerId: 1, clientX: 2100, clientY: 2100 });
    expect(layerPan().x).toBeCloseTo(bound.x, 3);
    expect(layerPan().y).toBeCloseTo(bound.y, 3);
    fireEvent.pointerMove(stage, { pointerId: 1, clientX: -3000, clientY: -3000 });
    expect(layerPan().x).toBeCloseTo(-bound.x, 3);
    expect(layerPan().y).toBeCloseTo(-bound.y, 3);
  });
});

const left = () => screen.getByTestId("compare-left");
const right = () => screen.getByTestId("compare-right");
/** The photos of both panes have loaded. */
function comparedDrawn() {
  for (const pane of [left(), right()]) fireEvent.load(pane.querySelector("img")!);
}
/** Both panes 800 × 600 points, side by side with a gap of 8. */
function panesOf800x600() {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
    this: HTMLElement,
  ) {
    return new DOMRect(this.dataset.testid === "compare-right" ? 808 : 0, 0, 800, 600);
  });
}
const tap = (pane: HTMLElement, x: number, y: number) => {
  fireEvent.pointerDown(pane, touch(1, x, y));
  fireEvent.pointerUp(pane, touch(1, x, y));
  fireEvent.click(pane);
};

describe("the customer's comparison", () => {
  it("shows the current and the next kept photo, changes the right one, and hides the focused one", async () => {
    const store = renderViewer(undefined, { initialPhotoKey: photoKeyFor(2) });
    press("c");
    expect(left()).toHaveTextContent("#2");
    expect(right()).toHaveTextContent("#3");
    expect(left()).toHaveClass("is-focused");
    press("ArrowRight");
    expect(right()).toHaveTextContent("#4");
    press("ArrowLeft");
    press("ArrowLeft");
    // The left photo is passed over.
    expect(right()).toHaveTextContent("#1");
    press("Tab");
    expect(right()).toHaveClass("is-focused");
    comparedDrawn();
    press("Delete");
    await waitFor(() => expect(store.stored).toHaveLength(1));
    expect(store.stored[0]).toMatchObject({ type: "photo_hidden", photoKey: photoKeyFor(1) });
    // The other photo stays; a new one takes the hidden one's place.
    expect(left()).toHaveTextContent("#2");
    expect(right()).toHaveTextContent("#3");
    fireEvent.pointerDown(left(), { pointerId: 1, clientX: 10, clientY: 10 });
    expect(left()).toHaveClass("is-focused");
    press(" ");
    await waitFor(() => expect(screen.getAllByTestId("tile-layer")).toHaveLength(2));
    press("Escape");
    expect(shownKey()).toBe(photoKeyFor(2));
    expect(position()).toBe("1 / 4");
  });

  it("returns with the compare key to the photo that stayed", async () => {
    const store = renderViewer();
    press("c");
    comparedDrawn();
    press("Delete");
    await waitFor(() => expect(store.stored).toHaveLength(1));
    press("c");
    expect(shownKey()).toBe(photoKeyFor(2));
  });

  it("hides nothing while the focused pane still shows the photo before its new one", async () => {
    const store = renderViewer();
    press("c");
    comparedDrawn();
    press("Tab");
    press("ArrowRight");
    press("Delete");
    fireEvent.click(hint("DEL 跳过"));
    expect(store.attempts).toEqual([]);
    comparedDrawn();
    press("Delete");
    expect(store.attempts).toMatchObject([{ type: "photo_hidden", photoKey: photoKeyFor(3) }]);
  });

  it("zooms both photos at the point under the pointer in either pane", async () => {
    renderViewer();
    press("c");
    panesOf800x600();
    fireEvent.wheel(screen.getByTestId("compare-right"), {
      deltaY: -1000,
      clientX: 808 + 600,
      clientY: 450,
    });
    const layers = await screen.findAllByTestId("tile-layer");
    expect(layers).toHaveLength(2);
    expect(layers.map((layer) => layer.style.left)).toEqual([
      "calc(50% - 56px)",
      "calc(50% - 56px)",
    ]);
  });

  it("a tap moves the focus ring to the tapped photo", () => {
    renderViewer();
    press("c");
    panesOf800x600();
    tap(right(), 808 + 400, 300);
    expect(right()).toHaveClass("is-focused");
    expect(left()).not.toHaveClass("is-focused");
    tap(left(), 400, 300);
    expect(left()).toHaveClass("is-focused");
    expect(screen.queryByTestId("tile-layer")).toBeNull();
  });

  it("a double tap in either pane zooms both to 100 % at that point; a plain tap leaves", async () => {
    renderViewer();
    press("c");
    panesOf800x600();
    tap(right(), 808 + 600, 450);
    tap(right(), 808 + 600, 450);
    const layers = await screen.findAllByTestId("tile-layer");
    expect(
      layers.map((layer) => [layer.style.left, layer.style.top, layer.style.transform]),
    ).toEqual(Array(2).fill(["calc(50% - 56px)", "calc(50% - 42px)", "translate(-50%, -50%)"]));
    tap(left(), 100, 100);
    expect(screen.queryByTestId("tile-layer")).toBeNull();
    expect(left()).toHaveClass("is-focused");
  });

  it("two fingers pinch both photos together between fitted and 100 %", async () => {
    renderViewer();
    press("c");
    panesOf800x600();
    const transforms = () =>
      screen.queryAllByTestId("tile-layer").map((layer) => layer.style.transform);
    fireEvent.pointerDown(left(), touch(1, 300, 300));
    fireEvent.pointerDown(left(), touch(2, 500, 300));
    fireEvent.pointerMove(left(), touch(2, 540, 300));
    await waitFor(() => expect(transforms()).toHaveLength(2));
    // 0.78125 × 240 / 200.
    expect(transforms()).toEqual(Array(2).fill("translate(-50%, -50%) scale(0.9375)"));
    fireEvent.pointerMove(left(), touch(2, 900, 300));
    expect(transforms()).toEqual(Array(2).fill("translate(-50%, -50%)"));
    fireEvent.pointerMove(left(), touch(2, 420, 300));
    expect(transforms()).toEqual([]);
    fireEvent.pointerUp(left(), touch(1, 300, 300));
    fireEvent.pointerUp(left(), touch(2, 420, 300));
    // A pinch is no swipe and no tap: the photos and the focus stay.
    expect(left()).toHaveTextContent("#1");
    expect(right()).toHaveTextContent("#2");
  });
});
