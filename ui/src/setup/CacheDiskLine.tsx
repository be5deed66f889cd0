import { useEffect, useState } from "react";
import type { SetupServices } from "../bridge";
import { formatBytes, SETUP_TEXT } from "./texts";

/**
 * "预览缓存 3.4 GB · 可用 212 GB": what the previews take and what the disk has left, asked again
 * whenever the screen is idle, so a preparation's or a clean-up's change shows.
 */
export function CacheDiskLine({
  load,
  busy,
}: {
  load: SetupServices["previewCacheStatus"];
  busy: boolean;
}) {
  const [line, setLine] = useState("");
  useEffect(() => {
    if (load === undefined || busy) return;
    let shown = true;
    Promise.resolve()
      .then(load)
      .then((status) => {
        if (!shown) return;
        const free = status.freeBytes === null ? "--" : formatBytes(status.freeBytes);
        setLine(SETUP_TEXT.cacheDisk(formatBytes(status.cacheBytes), free));
      })
      .catch(() => undefined);
    return () => {
      shown = false;
    };
  }, [load, busy]);
  // The line holds its place before the answer, so the controls below it never move.
  return <p className="cache-disk-line">{line}</p>;
}
