import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { type FeedState, partialCache } from "../bridge";
import { makeCacheManifest, makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { inShopWindow } from "../test/shopWindow";
import { CustomerViewer } from "./CustomerViewer";
import { photoDrawn, position, pressDrawn, renderViewer, shownKey } from "./viewerTesting";

inShopWindow();

const session = makeSnapshot({ photos: makePhotos(4) });
const order = session.photos.map((photo) => photo.photoKey);

/**
 * A preparation in the background with the first `ready` photos of the order made, and the
 * photos at the places `failed` (1-based) failed alone.
 */
function preparation(ready: number, ended?: FeedState["ended"], failed: number[] = []): FeedState {
  return {
    ready: new Map(order.slice(0, ready).map((key) => [key, makeCacheManifest(key)])),
    failed: new Map(
      failed.map((place) => {
        const photoKey = photoKeyFor(place);
        return [photoKey, { photoKey, code: "IMAGE_DECODE_FAILED", message: "" }];
      }),
    ),
    total: order.length,
    ended,
    cache: undefined,
    failure: undefined,
  };
}

function viewerProps(state: FeedState) {
  return { cache: partialCache(state, session.sessionId, order), preparation: state };
}

const waitingMark = () => screen.queryByRole("progressbar", { name: "照片准备中" });

describe("a photo still prepared in the background", () => {
  it("is waited for with a quiet mark and arrives in place, never hidden unseen", async () => {
    const early = preparation(1);
    const { view, sessions, store } = renderViewer(session, viewerProps(early));
    expect(shownKey()).toBe(photoKeyFor(1));
    await photoDrawn();

    await pressDrawn("ArrowRight");
    expect(position()).toBe("2 / 4");
    expect(waitingMark()).toBeInTheDocument();
    expect(screen.queryByTestId("screen-preview")).toBeNull();
    // Nothing the customer cannot see is hidden.
    await pressDrawn("Delete");
    expect(sessions.at(-1)!.hiddenCount).toBe(0);
    expect(position()).toBe("2 / 4");

    const later = preparation(2);
    view.rerender(
      <CustomerViewer initialSession={session} repository={store} {...viewerProps(later)} />,
    );
    expect(waitingMark()).toBeNull();
    expect(shownKey()).toBe(photoKeyFor(2));
    expect(screen.getByTestId("screen-preview").getAttribute("src")).toContain(
      `${photoKeyFor(2)}/screen-preview.jpg`,
    );
  });

  it("shows the load failure once the preparation ended without it; browsing goes on", async () => {
    renderViewer(session, viewerProps(preparation(1, "failed")));
    await photoDrawn();
    await pressDrawn("ArrowRight");
    expect(waitingMark()).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(
      "照片加载失败本张不会被跳过，请联系工作人员",
    );
    await pressDrawn("ArrowLeft");
    expect(shownKey()).toBe(photoKeyFor(1));
  });

  it("shows a photo that failed alone as failed while the next ones still arrive", async () => {
    renderViewer(session, viewerProps(preparation(1, undefined, [2])));
    await photoDrawn();
    await pressDrawn("ArrowRight");
    expect(screen.getByRole("status")).toHaveTextContent("照片加载失败");
    await pressDrawn("ArrowRight");
    expect(position()).toBe("3 / 4");
    expect(waitingMark()).toBeInTheDocument();
  });

  it("waits with the same mark in a comparison pane, and hides nothing there", async () => {
    const { sessions } = renderViewer(session, viewerProps(preparation(1)));
    await photoDrawn();
    await pressDrawn("c");
    const right = screen.getByTestId("compare-right");
    expect(within(right).getByRole("progressbar", { name: "照片准备中" })).toBeInTheDocument();
    await pressDrawn("Tab");
    await pressDrawn("Delete");
    expect(sessions.at(-1)!.hiddenCount).toBe(0);
  });
});
