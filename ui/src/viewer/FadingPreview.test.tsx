import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../bridge/fakeHost";
import { FadingPreview } from "./FadingPreview";
import type { PreviewLayer } from "./previewLayers";
import type { LayerFlip } from "./visibleLayers";
import { nextFrame, photoPainted } from "./viewerTesting";

const layer = (n: number): PreviewLayer => ({ photoKey: `p${n}`, url: `/p${n}.jpg` });
const ORDER = [1, 2, 3, 4].map(layer);

afterEach(() => {
  delete window.kavriHost;
});

/** A stage over photos 1–4, on `at`; `onError` sees the current photo's failures. */
function stage(at: number, onError = vi.fn(), flipRef?: { current: LayerFlip | undefined }) {
  const props = (n: number) => ({
    photoKey: `p${n}`,
    url: `/p${n}.jpg`,
    alt: `photo ${n}`,
    failed: false,
    onError,
    onLoad: () => undefined,
    around: ORDER.slice(Math.max(0, n - 3), n + 2),
    flipRef,
  });
  const view = render(<FadingPreview {...props(at)} />);
  return { ...view, go: (n: number) => view.rerender(<FadingPreview {...props(n)} />) };
}

const layerOf = (n: number) =>
  document.querySelector(`img[src="/p${n}.jpg"]`)!.parentElement as HTMLElement;
/** Each layer's class, or "held" where it is hidden in the page. */
const classes = () =>
  Object.fromEntries(
    [...document.querySelectorAll("img")].map((image) => [
      image.getAttribute("src"),
      image.parentElement!.hasAttribute("data-held") ? "held" : image.parentElement!.className,
    ]),
  );

/** The photo on screen is drawn and its neighbours' previews arrive in their hidden elements. */
async function drawnWithNeighbours(at: number) {
  fireEvent.load(layerOf(at).querySelector("img")!);
  await nextFrame();
  await photoPainted();
  for (const image of document.querySelectorAll("[data-held] img")) fireEvent.load(image);
}

describe("FadingPreview", () => {
  it.each([
    {
      when: "without a compositor, the neighbour replaces the photo at once",
      compositing: false,
      expected: { "/p1.jpg": "held", "/p2.jpg": "viewer-photo" },
    },
    {
      when: "with a compositor, the neighbour fades in over the photo",
      compositing: true,
      expected: { "/p1.jpg": "viewer-photo is-leaving", "/p2.jpg": "viewer-photo is-arriving" },
    },
  ])("$when, in the element that held it", async ({ compositing, expected }) => {
    installFakeHost({ compositing });
    const { go } = stage(1);
    await act(async () => undefined);
    await drawnWithNeighbours(1);
    fireEvent.animationEnd(layerOf(1));
    const held = layerOf(2).querySelector("img");
    go(2);
    expect(layerOf(2).querySelector("img")).toBe(held);
    expect(held).toHaveAttribute("data-testid", "screen-preview");
    expect(held).toHaveAttribute("alt", "photo 2");
    expect(classes()).toMatchObject({ ...expected, "/p3.jpg": "held" });
  });

  it("reports a neighbour that failed while hidden once it is the current photo", async () => {
    const onError = vi.fn();
    const { go } = stage(1, onError);
    await drawnWithNeighbours(1);
    fireEvent.error(layerOf(2).querySelector("img")!);
    expect(onError).not.toHaveBeenCalled();
    go(2);
    expect(onError).toHaveBeenCalledTimes(1);
  });

  it("drops the neighbours that leave the window and takes in new ones once drawn", async () => {
    const { go } = stage(1);
    await drawnWithNeighbours(1);
    fireEvent.animationEnd(layerOf(1));
    go(4);
    // Photo 1 is still on screen: it stays until photo 4 is drawn.
    expect(Object.keys(classes())).toEqual(["/p1.jpg", "/p2.jpg", "/p3.jpg", "/p4.jpg"]);
    fireEvent.load(layerOf(4).querySelector("img")!);
    fireEvent.animationEnd(layerOf(4));
    await nextFrame();
    await photoPainted();
    expect(Object.keys(classes())).toEqual(["/p2.jpg", "/p3.jpg", "/p4.jpg"]);
  });

  it("remembers the window's answer: a later stage never fades before the window answers again", async () => {
    const host = installFakeHost({ compositing: false });
    const first = stage(1);
    await act(async () => undefined);
    first.unmount();
    host.compositing = () => new Promise<boolean>(() => undefined);
    const { go } = stage(1);
    await drawnWithNeighbours(1);
    go(2);
    expect(classes()).toMatchObject({
      "/p1.jpg": "held",
      "/p2.jpg": "viewer-photo",
    });
  });

  it.each([
    { compositing: false, flips: true },
    { compositing: true, flips: false },
  ])(
    "compositing $compositing: a decoded neighbour is flipped onto at once: $flips",
    async ({ compositing, flips }) => {
      installFakeHost({ compositing });
      const flipRef = { current: undefined as LayerFlip | undefined };
      const { go } = stage(1, vi.fn(), flipRef);
      await act(async () => undefined);
      await drawnWithNeighbours(1);
      fireEvent.animationEnd(layerOf(1));
      // Photo 4 is not kept around photo 1.
      expect(flipRef.current!("p4")).toBe(false);
      expect(flipRef.current!("p2")).toBe(flips);
      if (!flips) return;
      expect(classes()).toMatchObject({ "/p1.jpg": "held", "/p2.jpg": "viewer-photo" });
      // One flip at a time; the render that follows on another photo shows that one instead.
      expect(flipRef.current!("p3")).toBe(false);
      go(3);
      expect(classes()).toMatchObject({
        "/p1.jpg": "held",
        "/p2.jpg": "held",
        "/p3.jpg": "viewer-photo",
      });
    },
  );
});
