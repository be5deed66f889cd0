import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  photoReadiness,
  setupServices,
  type CachePreparationProgress,
  type SetupServices,
} from "../bridge";
import { commandFailure, installFakeHost } from "../bridge/fakeHost";
import { makeCacheManifest, makePhotos, makeSnapshot } from "../bridge/fixtures";
import type { ReadySelection } from "./readySelection";
import { SetupScreen } from "./SetupScreen";

const services: SetupServices = { ...setupServices };
delete services.previewCacheStatus;
delete services.savedDeviceTokens;
const resumable = makeSnapshot({
  sessionId: "b1c2d3e4-0000-4000-8000-000000000002",
  photos: makePhotos(4),
});
const keys = resumable.photos.map((photo) => photo.photoKey);
const INTEGRITY = commandFailure(
  "PHOTO_CACHE_FAILED",
  "photo cache failed: CACHE_INTEGRITY_FAILED",
);

/**
 * A resume whose verification has checked `checked.keys` so far; it ends failed once `failed`
 * is set, as the backend's verification does after a photo failed its check.
 */
function backend(checked: { keys: string[]; failed?: boolean }) {
  const progress = (since: number): CachePreparationProgress => {
    if (checked.failed) throw INTEGRITY;
    return {
      sessionId: resumable.sessionId,
      running: true,
      readyCount: checked.keys.length,
      total: keys.length,
      photos: checked.keys.slice(since).map((key) => makeCacheManifest(key)),
    };
  };
  return installFakeHost({
    commands: {
      load_latest_resumable_session: () => resumable,
      load_session_source: () => null,
      // Answers the progress from the start, as the backend does once the first photo is tried.
      start_cache_verification: () => progress(0),
      session_cache_progress: (args) => progress(args.since as number),
    },
  });
}

async function resume() {
  const onReady = vi.fn<(selection: ReadySelection) => void>();
  render(
    <SetupScreen onReady={onReady} services={services} viewport={{ width: 10, height: 10 }} />,
  );
  fireEvent.click(await screen.findByRole("button", { name: "继续上次选片" }));
  return onReady;
}

describe("a resume checked in the background", () => {
  it("hands over once the first photo has passed, with the rest still being checked", async () => {
    const checked = { keys: [] as string[], failed: false };
    const host = backend(checked);
    const onReady = await resume();
    await waitFor(() => expect(host.commandNames()).toContain("session_cache_progress"));
    expect(onReady).not.toHaveBeenCalled();

    checked.keys = keys.slice(0, 2);
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    const selection = onReady.mock.calls[0]![0];
    const feed = selection.preparing!;
    expect(selection.cache.photos.map((photo) => photo.photoKey)).toEqual(keys.slice(0, 2));
    // Not ready to complete with until the whole cache has passed.
    expect(selection.cache.readiness.ready).toBe(false);
    expect(photoReadiness(feed.getSnapshot(), keys[2]!)).toBe("waiting");

    // A photo that fails its check is never shown: it is the load failure, the others stay.
    checked.failed = true;
    const ended = await feed.ended();
    expect(photoReadiness(ended, keys[1]!)).toBe("ready");
    expect(photoReadiness(ended, keys[2]!)).toBe("failed");
    expect(host.commandNames()).not.toContain("load_session_cache");
  });

  it("hands over on the start's answer when the first photo's own record passed", async () => {
    const host = backend({ keys: keys.slice(0, 1) });
    let polledBefore: string[] = [];
    const onReady = await resume();
    onReady.mockImplementation(() => {
      polledBefore = host.commandNames();
    });
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    // No poll's wait between the button and the first photo.
    expect(polledBefore).not.toContain("session_cache_progress");
    expect(onReady.mock.calls[0]![0].cache.photos.map((photo) => photo.photoKey)).toEqual([
      keys[0],
    ]);
  });

  it.each([
    ["in the start's answer", { keys: [], failed: true }, false],
    ["on a later poll", { keys: [], failed: false }, true],
  ])("is refused as before when the first photo fails its check, %s", async (_, checked, later) => {
    const host = backend(checked);
    const onReady = await resume();
    if (later) {
      await waitFor(() => expect(host.commandNames()).toContain("session_cache_progress"));
      checked.failed = true;
    }
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "上次预览缓存不完整，请重新选择原片文件夹",
    );
    expect(onReady).not.toHaveBeenCalled();
  });
});
