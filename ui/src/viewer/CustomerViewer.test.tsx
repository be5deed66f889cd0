import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import { COMPOSITING_EVENT, type CacheManifest, SessionOwner } from "../bridge";
import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { CustomerViewer } from "./CustomerViewer";
import {
  nextFrame,
  photoDrawn,
  photoPainted,
  position,
  press,
  pressDrawn,
  renderViewer,
  shownKey,
} from "./viewerTesting";
import { memoryRepository } from "../test/memoryStore";
import { inShopWindow } from "../test/shopWindow";

const EMPTY_TEXT = "本轮浏览已完成，请联系工作人员";
/** Cache files are asked for with their digest, which the fixtures give as 64 zeros. */
const versioned = (url: string) => `${url}?v=${"0".repeat(64)}`;
const BLOCKER_TEXT = "屏幕分辨率不足，请联系管理员";

inShopWindow();

describe("CustomerViewer layout", () => {
  it("shows the order, the position and the fixed footer around the first kept photo", () => {
    const photos = makePhotos(4);
    photos[0] = { ...photos[0]!, state: "hidden" };
    renderViewer(makeSnapshot({ photos, orderId: "KV-2026-0501" }));
    const viewer = screen.getByRole("region", { name: "客户选片模式" });
    expect(viewer).toHaveClass("customer-viewer");
    expect(screen.getByRole("banner")).toHaveTextContent("KAVRI SELECTKV-2026-05011 / 3");
    expect(screen.getByRole("contentinfo")).toHaveTextContent(
      "←→浏览DEL 跳过SPACE 细节G 总览C 对比Ctrl+Z 撤销",
    );
    expect(shownKey()).toBe(photoKeyFor(2));
    expect(screen.getByTestId("screen-preview")).toHaveAttribute(
      "src",
      versioned(`/cache/session/${photoKeyFor(2)}/screen-preview.jpg`),
    );
  });

  it.each([
    [1279, 900, true],
    [1400, 719, true],
    [1280, 720, false],
  ])("a %i × %i window is refused: %s", (width, height, refused) => {
    vi.stubGlobal("innerWidth", width);
    vi.stubGlobal("innerHeight", height);
    renderViewer();
    expect(screen.getByTestId("viewer-viewport")).toBeInTheDocument();
    expect(screen.queryByText(BLOCKER_TEXT) !== null).toBe(refused);
    expect(screen.queryByRole("region", { name: "客户选片模式" }) === null).toBe(refused);
  });

  it("re-checks the window size when it redraws", async () => {
    renderViewer();
    await photoDrawn();
    vi.stubGlobal("innerWidth", 1024);
    press("ArrowRight");
    expect(screen.getByText(BLOCKER_TEXT)).toBeInTheDocument();
  });

  it("follows the window into a screen too small, and back, without a key", () => {
    renderViewer();
    act(() => {
      vi.stubGlobal("innerWidth", 1024);
      vi.stubGlobal("innerHeight", 768);
      window.dispatchEvent(new Event("resize"));
    });
    expect(screen.getByText(BLOCKER_TEXT)).toBeInTheDocument();
    act(() => {
      vi.stubGlobal("innerWidth", 1440);
      vi.stubGlobal("innerHeight", 900);
      window.dispatchEvent(new Event("resize"));
    });
    expect(screen.getByRole("region", { name: "客户选片模式" })).toBeInTheDocument();
  });

  it("shows the empty state, with no keys bound, when nothing is kept", () => {
    const photos = makePhotos(2).map((photo) => ({ ...photo, state: "hidden" as const }));
    const { store } = renderViewer(makeSnapshot({ photos }));
    expect(screen.getByText(EMPTY_TEXT)).toHaveClass("viewer-empty");
    press("Delete");
    press("Control", { ctrlKey: true, key: "z" });
    expect(store.attempts).toEqual([]);
  });

  it("shows the empty state when the current photo has no cache record", () => {
    const session = makeSnapshot({ photos: makePhotos(2) });
    renderViewer(session, { cache: { ...makeCache(session), photos: [] } });
    expect(screen.getByText(EMPTY_TEXT)).toBeInTheDocument();
  });
});

describe("CustomerViewer moving", () => {
  it("moves one kept photo per key, without wrapping at either end", async () => {
    renderViewer(makeSnapshot({ photos: makePhotos(3) }));
    await photoDrawn();
    await pressDrawn("ArrowLeft");
    expect(position()).toBe("1 / 3");
    await pressDrawn("ArrowRight");
    await pressDrawn("ArrowRight");
    expect(shownKey()).toBe(photoKeyFor(3));
    await pressDrawn("ArrowRight");
    expect(position()).toBe("3 / 3");
    // Past the last photo comes the end card; the next key leaves it, on the last photo.
    expect(screen.getByRole("status")).toHaveTextContent("已看完全部 3 张 · 保留 3 张");
    await pressDrawn("ArrowLeft");
    expect(screen.queryByRole("status")).toBeNull();
    expect(position()).toBe("3 / 3");
    press("ArrowLeft");
    expect(position()).toBe("2 / 3");
  });

  it("ignores arrows with Shift held", () => {
    renderViewer();
    press("ArrowRight", { shiftKey: true });
    expect(position()).toBe("1 / 5");
  });

  it("keeps the 2 previous and 3 next previews in the page once the photo is on screen", async () => {
    renderViewer(makeSnapshot({ photos: makePhotos(8) }));
    const held = () =>
      [...document.querySelectorAll(".viewer-photo[data-held] img")].map((image) =>
        image.getAttribute("src"),
      );
    await photoDrawn();
    await pressDrawn("ArrowRight");
    await pressDrawn("ArrowRight");
    await photoPainted();
    const preview = (sequence: number) =>
      versioned(`/cache/session/${photoKeyFor(sequence)}/screen-preview.jpg`);
    expect(held()).toEqual([1, 2, 4, 5, 6].map(preview));
    // Nothing new is asked for while the step's own photo is being drawn; photo 1 leaves the page.
    press("ArrowRight");
    expect(held()).toEqual([2, 3, 5, 6].map(preview));
    await photoDrawn();
    // Still none while its frame is being painted; then those around it.
    expect(held()).toEqual([2, 3, 5, 6].map(preview));
    await photoPainted();
    // Around photo 4: photos 2, 3, then 5, 6, 7.
    expect(held()).toEqual([2, 3, 5, 6, 7].map(preview));
  });
});

describe("CustomerViewer fade", () => {
  // The photos on screen or arriving; the neighbours kept hidden in the page are not among them.
  const layers = () => [...document.querySelectorAll(".viewer-photo:not([data-held])")];
  const images = () => layers().map((layer) => layer.querySelector("img")!);

  function arrive() {
    fireEvent.load(screen.getByTestId("screen-preview"));
  }

  it("keeps the photo on screen until the next can be painted, then fades the next in over it", async () => {
    renderViewer(makeSnapshot({ photos: makePhotos(3) }));
    expect(layers().map((layer) => layer.className)).toEqual(["viewer-photo is-pending"]);
    arrive();
    expect(layers().map((layer) => layer.className)).toEqual(["viewer-photo is-arriving"]);
    await nextFrame();
    fireEvent.animationEnd(layers()[0]!);
    expect(layers().map((layer) => layer.className)).toEqual(["viewer-photo"]);
    const firstImage = images()[0];

    press("ArrowRight");
    // The first photo stays, in its own element (its decoded pixels), under the waiting second.
    expect(layers().map((layer) => layer.className)).toEqual([
      "viewer-photo is-leaving",
      "viewer-photo is-pending",
    ]);
    expect(images()[0]).toBe(firstImage);
    expect(layers()[0]).toHaveAttribute("aria-hidden", "true");
    expect(shownKey()).toBe(photoKeyFor(2));
    expect(position()).toBe("2 / 3");

    // A third photo asked for before the second is on screen waits for it; the first still stays.
    press("ArrowRight");
    expect(position()).toBe("2 / 3");
    await photoDrawn();
    expect(position()).toBe("3 / 3");
    expect(images().map((image) => image.getAttribute("src"))).toEqual(
      [1, 3].map((sequence) =>
        versioned(`/cache/session/${photoKeyFor(sequence)}/screen-preview.jpg`),
      ),
    );
    arrive();
    expect(layers().map((layer) => layer.className)).toEqual([
      "viewer-photo is-leaving",
      "viewer-photo is-arriving",
    ]);
    fireEvent.animationEnd(layers()[1]!);
    expect(layers().map((layer) => layer.className)).toEqual(["viewer-photo"]);
    expect(shownKey()).toBe(photoKeyFor(3));
  });

  it("waits for decode() where the web view has it, not for the load event", async () => {
    // jsdom has no decode(); this one resolves when the test says the pixels are ready.
    const decodes: Array<() => void> = [];
    Object.defineProperty(HTMLImageElement.prototype, "decode", {
      configurable: true,
      value: () => new Promise<void>((resolve) => decodes.push(resolve)),
    });
    try {
      renderViewer(makeSnapshot({ photos: makePhotos(2) }));
      arrive();
      expect(layers()[0]).toHaveClass("is-pending");
      await act(async () => decodes.forEach((resolve) => resolve()));
      expect(layers()[0]).toHaveClass("is-arriving");
    } finally {
      delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
    }
  });

  // Without a fade the next photo replaces the one on screen in its first frame; the window's
  // answer and its later changes (the renderer probe) both count.
  const FADED = ["viewer-photo is-leaving", "viewer-photo is-arriving"];
  it.each([
    { when: "the user prefers reduced motion", reduce: true, expected: ["viewer-photo"] },
    {
      when: "the window draws without a compositor",
      compositing: false,
      expected: ["viewer-photo"],
    },
    { when: "the window composites", compositing: true, expected: FADED },
    {
      when: "compositing is turned off later",
      compositing: true,
      change: false,
      expected: ["viewer-photo"],
    },
    { when: "compositing is turned on later", compositing: false, change: true, expected: FADED },
  ])(
    "$when: the next photo arrives as $expected",
    async ({ reduce, compositing, change, expected }) => {
      if (reduce) {
        vi.stubGlobal("matchMedia", (query: string) => ({ matches: query.includes("reduce") }));
        onTestFinished(() => void vi.unstubAllGlobals());
      }
      const host = compositing === undefined ? undefined : installFakeHost({ compositing });
      renderViewer(makeSnapshot({ photos: makePhotos(2) }));
      await photoDrawn();
      fireEvent.animationEnd(layers()[0]!);
      if (change !== undefined) act(() => host!.emit(COMPOSITING_EVENT, { on: change }));
      press("ArrowRight");
      expect(layers()).toHaveLength(2);
      arrive();
      expect(layers().map((layer) => layer.className)).toEqual(expected);
    },
  );

  it("drops the photo underneath when the next one fails to load", () => {
    renderViewer(makeSnapshot({ photos: makePhotos(2) }));
    arrive();
    fireEvent.animationEnd(layers()[0]!);
    press("ArrowRight");
    fireEvent.error(screen.getByTestId("screen-preview"));
    expect(layers()).toHaveLength(1);
    expect(screen.getByRole("status")).toHaveTextContent("照片加载失败");
  });

  it("asks for a rewritten cache file under a new URL", () => {
    const session = makeSnapshot({ photos: makePhotos(1) });
    const cache = makeCache(session);
    const rewritten = {
      ...cache,
      photos: cache.photos.map((photo) => ({
        ...photo,
        screenPreview: { ...photo.screenPreview, blake3: "ab".repeat(32) },
      })),
    };
    const { view } = renderViewer(session, { cache });
    const before = screen.getByTestId("screen-preview").getAttribute("src");
    view.rerender(
      <CustomerViewer
        initialSession={session}
        cache={rewritten}
        repository={memoryRepository(session)}
      />,
    );
    const after = screen.getByTestId("screen-preview").getAttribute("src");
    expect(after).not.toBe(before);
    expect(after).toBe(`/cache/session/${photoKeyFor(1)}/screen-preview.jpg?v=${"ab".repeat(32)}`);
  });
});

describe("CustomerViewer steps without a compositor", () => {
  const visible = () =>
    [...document.querySelectorAll(".viewer-photo:not([data-held]) img")].map((image) =>
      image.getAttribute("src"),
    );
  const preview = (sequence: number) =>
    versioned(`/cache/session/${photoKeyFor(sequence)}/screen-preview.jpg`);

  it("shows the decoded next photo in the key's task and draws the rest of the step after it", async () => {
    installFakeHost({ compositing: false });
    const { store } = renderViewer(makeSnapshot({ photos: makePhotos(5) }));
    await act(async () => undefined);
    await photoDrawn();
    await photoPainted();
    for (const image of document.querySelectorAll(".viewer-photo[data-held] img")) {
      fireEvent.load(image);
    }
    press("ArrowRight");
    expect(visible()).toEqual([preview(2)]);
    expect(position()).toBe("1 / 5");
    // Until the step is drawn, nothing acts on the photo shown ahead: no hide, no repeat; a
    // fresh press waits and steps once the second photo is on screen.
    press("Delete");
    press("ArrowRight", { repeat: true });
    press("ArrowRight");
    await waitFor(() => expect(position()).toBe("2 / 5"));
    await waitFor(() => expect(position()).toBe("3 / 5"));
    expect(visible()).toEqual([preview(3)]);
    await photoPainted();
    expect(position()).toBe("3 / 5");
    expect(store.attempts).toEqual([]);
  });
});

describe("CustomerViewer hiding", () => {
  it.each([
    ["a middle photo shows the next one", 2, 3, "2 / 2"],
    ["the last photo shows the previous one", 3, 2, "2 / 2"],
  ])("hiding %s", async (_case, steps, expectedSequence, expectedPosition) => {
    const { store } = renderViewer(makeSnapshot({ photos: makePhotos(3), lastSequence: 4 }));
    await photoDrawn();
    for (let step = 1; step < steps; step += 1) await pressDrawn("ArrowRight");
    const hiddenKey = shownKey();
    press("Delete");
    expect(shownKey()).toBe(photoKeyFor(expectedSequence));
    expect(position()).toBe(expectedPosition);
    expect(store.attempts).toMatchObject([
      { sequence: 5, type: "photo_hidden", photoKey: hiddenKey },
    ]);
    await waitFor(() => expect(store.stored).toHaveLength(1));
  });

  it("hiding the only kept photo shows the empty state", async () => {
    const { store, sessions } = renderViewer(makeSnapshot({ photos: makePhotos(1) }));
    await photoDrawn();
    press("Delete");
    expect(screen.getByText(EMPTY_TEXT)).toBeInTheDocument();
    await waitFor(() => expect(store.stored).toHaveLength(1));
    await waitFor(() => expect(sessions.at(-1)).toEqual(store.snapshot));
  });

  it("two quick hides append 1 then 2, the second after the first settles", async () => {
    const { store, sessions } = renderViewer(makeSnapshot({ photos: makePhotos(4) }));
    store.holdAppends = true;
    await photoDrawn();
    await pressDrawn("Delete");
    press("Delete");
    expect(position()).toBe("1 / 2");
    await act(async () => undefined);
    expect(store.attempts.map((event) => event.sequence)).toEqual([1]);
    await act(() => store.settleNext());
    expect(store.attempts.map((event) => event.sequence)).toEqual([1, 2]);
    await act(() => store.settleNext());
    expect(store.stored.map((event) => [event.sequence, event.photoKey])).toEqual([
      [1, photoKeyFor(1)],
      [2, photoKeyFor(2)],
    ]);
    expect(sessions.at(-1)).toEqual(store.snapshot);
    expect(position()).toBe("1 / 2");
  });

  it("keeps every hide when the store fails for a while, and shows no error", async () => {
    const { store, sessions } = renderViewer(makeSnapshot({ photos: makePhotos(5) }));
    store.failAppends = 4;
    await photoDrawn();
    await pressDrawn("Delete");
    await pressDrawn("Delete");
    press("Delete");
    expect(screen.queryByRole("status")).toBeNull();
    await waitFor(() => expect(store.stored).toHaveLength(3));
    expect(store.stored.map((event) => event.sequence)).toEqual([1, 2, 3]);
    await waitFor(() => expect(sessions.at(-1)).toEqual(store.snapshot));
    expect(position()).toBe("1 / 2");
  });
});

describe("CustomerViewer load failure", () => {
  it("blocks hiding a photo whose preview failed, but not moving or zooming", async () => {
    const { store } = renderViewer(makeSnapshot({ photos: makePhotos(3) }));
    fireEvent.error(screen.getByTestId("screen-preview"));
    const overlay = screen.getByRole("status");
    expect(overlay).toHaveClass("viewer-load-error");
    expect(overlay).toHaveTextContent("照片加载失败本张不会被跳过，请联系工作人员");
    expect(screen.getByTestId("screen-preview")).toHaveClass("is-load-failed");
    // The failure's overlay is what the customer sees: the arrows go on from it, Delete does not.
    await nextFrame();
    press("Delete");
    expect(store.attempts).toEqual([]);
    press(" ");
    expect(await screen.findByTestId("tile-layer")).toBeInTheDocument();
    await pressDrawn("ArrowRight");
    expect(shownKey()).toBe(photoKeyFor(2));
    expect(screen.queryByRole("status")).toBeNull();
    press("ArrowLeft");
    expect(screen.getByRole("status")).toHaveTextContent("照片加载失败");
    fireEvent.load(screen.getByTestId("screen-preview"));
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("CustomerViewer zoom", () => {
  it("shows the tiles at 100 % over the preview and leaves with the zoom key", async () => {
    const assetUrl = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;
    renderViewer(undefined, { assetUrl });
    press(" ");
    const layer = await screen.findByTestId("tile-layer");
    expect(screen.getByTestId("viewer-stage")).toHaveClass("is-zoomed");
    expect(layer).toHaveStyle({ width: "1024px", height: "768px" });
    const tiles = layer.querySelectorAll("img");
    expect(tiles).toHaveLength(4);
    expect(tiles[3]).toHaveAttribute(
      "src",
      versioned(assetUrl(`/cache/session/${photoKeyFor(1)}/tile-512-512.jpg`)),
    );
    expect(tiles[3]).toHaveStyle({ left: "512px", top: "512px", width: "512px", height: "256px" });
    press(" ");
    expect(screen.queryByTestId("tile-layer")).toBeNull();
    expect(screen.getByTestId("viewer-stage")).not.toHaveClass("is-zoomed");
  });

  it("ignores a held zoom key", async () => {
    renderViewer();
    press(" ");
    press(" ", { repeat: true });
    expect(await screen.findByTestId("tile-layer")).toBeInTheDocument();
  });

  it("discards a tile list that arrives after the zoom was left and asked again", async () => {
    const pending: ((paths: string[]) => void)[] = [];
    const loadTiles = (_photo: CacheManifest) =>
      new Promise<string[]>((resolve) => pending.push(resolve));
    renderViewer(undefined, { loadTiles });
    press(" ");
    press(" ");
    press(" ");
    await act(async () => pending[1]!(["new-0", "new-1", "new-2", "new-3"]));
    await act(async () => pending[0]!(["late-0", "late-1", "late-2", "late-3"]));
    const sources = [...screen.getByTestId("tile-layer").querySelectorAll("img")].map((img) =>
      img.getAttribute("src"),
    );
    expect(sources).toEqual(["new-0", "new-1", "new-2", "new-3"].map(versioned));
  });

  it("leaves a zoom whose tiles never arrive", () => {
    renderViewer(undefined, { loadTiles: () => new Promise(() => undefined) });
    press(" ");
    expect(screen.getByTestId("viewer-stage")).toHaveClass("is-zoomed");
    fireEvent.click(screen.getByTestId("viewer-stage"));
    expect(screen.getByTestId("viewer-stage")).not.toHaveClass("is-zoomed");
  });

  it.each([
    ["3 points each way leaves zoom", 3, 3, false],
    ["−3 points each way leaves zoom", -3, -3, false],
    ["4 points across keeps zoom", 4, 0, true],
    ["4 points down keeps zoom", 0, -4, true],
  ])("a drag of %s on its click", async (_case, dx, dy, staysZoomed) => {
    renderViewer();
    press(" ");
    const stage = screen.getByTestId("viewer-stage");
    const layer = await screen.findByTestId("tile-layer");
    fireEvent.pointerDown(stage, { clientX: 100, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(stage, { clientX: 100 + dx, clientY: 100 + dy, pointerId: 1 });
    expect(layer).toHaveStyle({ left: `calc(50% + ${dx}px)`, top: `calc(50% + ${dy}px)` });
    fireEvent.pointerUp(stage, { pointerId: 1 });
    fireEvent.click(stage);
    expect(stage.classList.contains("is-zoomed")).toBe(staysZoomed);
    // The click after a drag is spent; the next plain click leaves zoom.
    fireEvent.click(stage);
    expect(stage).not.toHaveClass("is-zoomed");
  });

  it("a click while not zoomed changes nothing, and pointer moves do not pan", () => {
    renderViewer();
    const stage = screen.getByTestId("viewer-stage");
    fireEvent.pointerDown(stage, { clientX: 10, clientY: 10 });
    fireEvent.pointerMove(stage, { clientX: 90, clientY: 90 });
    fireEvent.click(stage);
    expect(stage).not.toHaveClass("is-zoomed");
    expect(position()).toBe("1 / 5");
  });

  it("moving leaves zoom", async () => {
    renderViewer();
    await photoDrawn();
    press(" ");
    await screen.findByTestId("tile-layer");
    press("ArrowRight");
    expect(screen.queryByTestId("tile-layer")).toBeNull();
    expect(screen.getByTestId("viewer-stage")).not.toHaveClass("is-zoomed");
  });
});

describe("CustomerViewer undo", () => {
  it("restores the photos this customer hid, most recent first, and shows each", async () => {
    const { store } = renderViewer(makeSnapshot({ photos: makePhotos(4) }));
    await photoDrawn();
    await pressDrawn("Delete");
    await pressDrawn("Delete");
    expect(shownKey()).toBe(photoKeyFor(3));
    press("z", { ctrlKey: true });
    expect(shownKey()).toBe(photoKeyFor(2));
    expect(position()).toBe("1 / 3");
    press("z", { ctrlKey: true });
    expect(shownKey()).toBe(photoKeyFor(1));
    press("z", { ctrlKey: true });
    await waitFor(() => expect(store.stored).toHaveLength(4));
    expect(store.stored.map((event) => [event.sequence, event.type, event.photoKey])).toEqual([
      [1, "photo_hidden", photoKeyFor(1)],
      [2, "photo_hidden", photoKeyFor(2)],
      [3, "photo_restored", photoKeyFor(2)],
      [4, "photo_restored", photoKeyFor(1)],
    ]);
    expect(store.snapshot.keptCount).toBe(4);
  });

  it("an older copy of the session handed in again does not replace the newer one", async () => {
    const session = makeSnapshot({ photos: makePhotos(3) });
    const { store, view, sessions } = renderViewer(session);
    await photoDrawn();
    await pressDrawn("Delete");
    press("Delete");
    await waitFor(() => expect(store.stored).toHaveLength(2));
    expect(position()).toBe("1 / 1");
    // A copy from before the hides comes back, as an echo through the locked experience can.
    view.rerender(
      <CustomerViewer
        initialSession={{ ...session }}
        cache={makeCache(session)}
        repository={store}
        onSessionChange={(changed) => sessions.push(changed)}
      />,
    );
    expect(position()).toBe("1 / 1");
    expect(sessions.at(-1)).toEqual(store.snapshot);
  });

  it("passes over a photo that staff restored meanwhile, and does nothing when none is left", async () => {
    const session = makeSnapshot({ photos: makePhotos(3) });
    const store = memoryRepository(session);
    const owner = new SessionOwner(session, store);
    renderViewer(session, { owner });
    await photoDrawn();
    await pressDrawn("Delete");
    await waitFor(() => expect(store.stored).toHaveLength(1));
    // Staff restore it in the workbench, through the session's one log.
    await act(() =>
      owner.record({ type: "photo_restored", photoKey: photoKeyFor(1) }, { by: "staff" }),
    );
    // Photo 1 is back in the kept list in its place; photo 2 stays current.
    expect(position()).toBe("2 / 3");
    await pressDrawn("z", { ctrlKey: true });
    expect(shownKey()).toBe(photoKeyFor(2));
    press("Delete");
    await waitFor(() => expect(store.stored).toHaveLength(3));
    expect(store.stored[2]).toMatchObject({ sequence: 3, type: "photo_hidden" });
  });
});

describe("CustomerViewer keyboard", () => {
  it("binds nothing while keyboardEnabled is false, and follows a given map", async () => {
    const { store, view } = renderViewer(undefined, { keyboardEnabled: false });
    press("ArrowRight");
    press("Delete");
    expect(position()).toBe("1 / 5");
    view.unmount();
    const second = renderViewer(undefined, {
      shortcuts: { previous: "J", next: "K", hide: "X", zoom: "Space", undo: "U" },
    });
    await photoDrawn();
    await pressDrawn("k");
    expect(position()).toBe("2 / 5");
    press("x");
    press("u");
    await waitFor(() =>
      expect(second.store.stored.map((event) => event.type)).toEqual([
        "photo_hidden",
        "photo_restored",
      ]),
    );
    expect(store.attempts).toEqual([]);
  });
});
