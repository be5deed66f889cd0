import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { setupServices, type NewLocalSession, type SetupServices } from "../bridge";
import { installFakeHost } from "../bridge/fakeHost";
import { makeCacheManifest, makePhotos, makeSnapshot } from "../bridge/fixtures";
import type { ReadySelection } from "./readySelection";
import { SetupScreen } from "./SetupScreen";

const services: SetupServices = { ...setupServices };
delete services.previewCacheStatus;
const OFFER = "先开始浏览（其余照片在后台继续准备）";
const photos = makePhotos(5);

/** A backend whose preparation has made `made.count` photos and runs on. */
function backend(made: { count: number }) {
  return installFakeHost({
    openDialog: () => "/photos",
    commands: {
      load_latest_resumable_session: () => null,
      set_admin_password: () => null,
      scan_photo_folder: () =>
        photos.map((photo) => ({ ...photo, relativePath: photo.displayName, width: 6000 })),
      create_local_session: (args) => {
        const input = args.input as NewLocalSession;
        return makeSnapshot({ sessionId: input.id, photos });
      },
      start_session_cache: () => null,
      session_cache_progress: (args) => ({
        sessionId: args.sessionId,
        running: true,
        readyCount: made.count,
        total: photos.length,
        photos: photos
          .slice(args.since as number, made.count)
          .map((photo) => makeCacheManifest(photo.photoKey)),
      }),
    },
  });
}

async function submit() {
  const onReady = vi.fn<(selection: ReadySelection) => void>();
  render(
    <SetupScreen onReady={onReady} services={services} viewport={{ width: 10, height: 10 }} />,
  );
  fireEvent.change(screen.getByLabelText("订单编号"), { target: { value: "KV-1" } });
  fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: "secret1" } });
  fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
  await screen.findByText("/photos");
  fireEvent.click(screen.getByRole("button", { name: "生成高速预览" }));
  return onReady;
}

describe("the early start", () => {
  it("is offered once the first photos are ready and hands over what is ready", async () => {
    const made = { count: 2 };
    const host = backend(made);
    const onReady = await submit();
    await waitFor(() => expect(host.commandNames()).toContain("session_cache_progress"));
    expect(screen.queryByRole("button", { name: OFFER })).toBeNull();

    made.count = 3;
    fireEvent.click(await screen.findByRole("button", { name: OFFER }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    const selection = onReady.mock.calls[0]![0];
    expect(selection.preparing).toBeDefined();
    expect(selection.cache.photos.map((photo) => photo.photoKey)).toEqual(
      photos.slice(0, 3).map((photo) => photo.photoKey),
    );
    // Not ready to complete with: the whole cache is verified once it is made.
    expect(selection.cache.readiness.ready).toBe(false);
    expect(host.commandNames()).not.toContain("verify_cache_manifest");
    selection.preparing!.stop();
  });
});
