// A fake host for looking at the page in an ordinary browser. Only the
// preview build (vite --mode preview) includes it. "?scenario=resume" offers
// an unfinished selection.

import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";

export function installPreviewHost(): void {
  const scenario = new URLSearchParams(window.location.search).get("scenario");
  const resumable = makeSnapshot({
    orderId: "KV-2026-0417",
    photos: makePhotos(48).map((photo, index) =>
      index % 7 === 3 ? { ...photo, state: "hidden" } : photo,
    ),
  });
  installFakeHost({
    openDialog: () => "/Volumes/门店NAS/2026/KV-2026-0418 王女士 全家福/精修原片",
    commands: {
      load_latest_resumable_session: () => (scenario === "resume" ? resumable : null),
      load_session_cache: () => makeCache(resumable),
      set_admin_password: () => null,
      store_erp_device_token: () => null,
      scan_photo_folder: () => [],
    },
  });
}
